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

#include <chrono>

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

// The schedule of a run in stages. A stage ends after this many
// generations in a row without a gain: a best better than the stage's best
// at its last gain by more than STAGE_GAIN of it.
constexpr int STAGNANT_GENERATIONS = 3;
constexpr double STAGE_GAIN = 1e-5;
// Each stage's generation is this many times the last one's (the last
// stage's at most LargestGenerationSize).
constexpr int STAGE_GROWTH = 2;
// A run with a time budget begins the next stage when the time left holds
// this share of it, by the last stage's time: by the last few generations
// a stage rarely gains much.
constexpr double STAGE_START_SHARE = 0.5;
// The first stage's size unless option Z is given: its children keep 15
// processors busy, and on the photograph's blocks, at 15 threads, a stage
// of 32 cut by a budget of a second is better than stages of 16 and 32
// ended in it (bench/quality_per_second.sh).
constexpr int FIRST_STAGE = 32;
// The size of the last stage unless the front asks for a smaller one: the
// largest generation option Z allows.
constexpr int LARGEST_STAGE = 100;
// GLA iterations of every new solution in every stage, unless option G is
// given.
constexpr int STAGE_GLA_ITERATIONS = 8;
// The longest budget taken (about 31 years): beyond it a value is a
// mistake.
constexpr double MAX_BUDGET_SECONDS = 1e9;

// A run in stages, an addition of this project (vqbreed's --budget, the
// Python package's budget): each stage is a run of its own from a new
// initial generation, ending when its best distortion has not improved for
// a few generations; each stage's generation is twice the last one's, up
// to the largest, and the run keeps the best solution of all stages. What
// the front asks for:
struct BreedBudget {
  bool Staged = false;
  // The time the run may take, counted from Start; 0: no limit (the stages
  // alone end the run). The time decides only after which generation the
  // run ends, never what a generation computes.
  double Seconds = 0;
  // When the time is counted from: the front's start; the default, the
  // start of the run's entry.
  std::chrono::steady_clock::time_point Start{};
  // Option N was given: a run of N > 0 makes at most N generations in all
  // its stages together. Else only the stages and the time end it.
  bool GenerationsGiven = false;
  // Option Z was given: the first stage has Z solutions. Else FIRST_STAGE
  // (or the last stage's size, if that is smaller).
  bool GenerationSizeGiven = false;
  // Option G was given: every stage takes its values. Else the stages take
  // the GLA of the schedule (STAGE_GLA_ITERATIONS).
  bool GLAGiven = false;
  // The size of the last stage, from 1 (and the first stage's size when Z
  // is given) to LARGEST_STAGE: the work of a run in stages that no time
  // limits.
  int LargestGenerationSize = LARGEST_STAGE;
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
  // A run in stages (BreedBudget); GenerationSize is the first stage's.
  bool Staged;                // false: one run by the table's settings alone
  double BudgetSeconds;       // the time of a run in stages; 0: no limit
  int GenerationLimit;        // most generations of all stages together; 0: no limit
  int StagnantGenerations;    // generations without a better best that end a stage
  int LargestGenerationSize;  // the size of the last stage
};

// The settings of the option values and the budget. Values outside their
// rows' ranges are refused ("ERROR: Parameter %c(%i) = %i is out of range
// [%i,%i].\n" through PrintProgramMessage, ExitProcessing(-1)), and so is
// a budget of negative or not finite seconds. A run without console gets
// Quiet 0. A run in stages takes the schedule's GLA unless G was given.
BreedSettings MakeBreedSettings(const BreedOptions& options, bool console, const BreedBudget& budget = {});

}  // namespace vqbreed
