// settings.h - the settings of one vqbreed run: the option values as the
// option table holds them (BreedOptions), and the record of named fields
// that the run's entry (Breed) makes from them once and hands to every step
// (BreedSettings). No step reads the option table.
//
// A new setting is a field of BreedSettings with its line below, filled by
// MakeBreedSettings: from its row of the option table, or, for a setting
// that has no row (an addition such as a long option), from a field of
// BreedRun (breed.h) that the fronts set.
#pragma once

#include "ga/crossingmethod.h"
#include "options.h"

namespace vqbreed {

// The value of every row of the option table, indexed by the row numbers
// of options.h (Value[0] is unused). Row O (overwrite) is a matter of the
// output file and is not read by a run.
struct BreedOptions {
  int Value[TEMPCHANGE + 1] = {};
  int& operator[](int row) { return Value[row]; }
  int operator[](int row) const { return Value[row]; }
};

// The table's defaults: what the program runs with when no option is given.
BreedOptions DefaultBreedOptions();

// The values of the table in force (vqbreed's, after the command line was
// parsed). For the program's start-up.
BreedOptions CurrentBreedOptions();

// One run's settings, one field per option.
struct BreedSettings {
  int Quiet;                       // Q: what the run prints; 0 for a run without console
  int CodebookSize;                // S: code vectors of every solution
  int Generations;                 // N: generations after generation 0; 0 until one brings no gain
  int GenerationSize;              // Z: solutions of a generation
  InitialMethod Initial;           // I: how generation 0 is made
  int Mutations;                   // M(1): mutations of every new solution
  bool FrequencyWeighted;          // M(2): random training vectors drawn by frequency (else alike)
  SelectionMethod Selection;       // E: the survivors and the pairs crossed
  CrossingMethod Crossing;         // C(1): how a pair makes a new solution
  bool RemoveEmptyClusters;        // C(2): the fast PNN merge removes empty clusters first
  int GLAIterations;               // G(1): GLA iterations of a refined solution
  int GLABest;                     // G(2): the best this many are refined each generation; 0: each new one
  RandomizingMethod Randomizing;   // R(1): which vectors get annealing noise
  NoiseDistribution Distribution;  // R(2): the noise's distribution
  TemperatureDecrease Decrease;    // R(3): how the temperature falls
  int InitialTemperature;          // R(4): percent of the training set's MaxValue
  int TemperatureChange;           // R(5): the fall per generation
};

// The settings of the option values. Values outside their rows' ranges
// are refused ("ERROR: Parameter %c(%i) = %i is out of range [%i,%i].\n"
// through PrintProgramMessage, ExitProcessing(-1)). A run without console
// gets Quiet 0.
BreedSettings MakeBreedSettings(const BreedOptions& options, bool console);

}  // namespace vqbreed
