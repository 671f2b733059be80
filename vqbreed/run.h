// run.h - vqbreed's in-process entry: a training set and the options in,
// the best codebook, its optimal partitioning and the distortion of every
// generation out, with no file touched. The program (vqbreed.cpp and
// driver.cpp) and the Python package are thin fronts over Breed.
//
// Process-wide state held by a run. A run installs vqbreed's option table
// with the run's values (the table in force, params.h), seeds the one
// random generator (random.h) from the run's state words, prints through
// the console (interfc.h) and uses the thread pool (parallel.h) and the
// full PNN module's settings (pnn.h). It owns all of these from its start
// to its return; runs therefore follow one another, never overlap, and
// whoever runs them from several threads serialises them (the Python
// package holds a lock). The table stays installed with the run's values
// afterwards.
#pragma once

#include <functional>
#include <vector>

#include "model/codebook.h"
#include "model/partition.h"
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
// parsed).
BreedOptions CurrentBreedOptions();

// Everything a run needs besides the training set.
struct BreedRun {
  BreedOptions Options = DefaultBreedOptions();
  // The generator's state words at the start (setrangen2): a run is a pure
  // function of the training set, the options and these two words.
  // SeedWordsFromInteger turns an integer seed into them; getseeds2 after
  // InitRandomForRun gives the program's.
  int Seed1 = 12345;
  int Seed2 = 67890;
  // true: the run prints what vqbreed prints at the run's quiet level
  // (option Q): progress lines, step messages and the final report. false:
  // it prints nothing at all, errors excepted.
  bool Console = true;
  // Called once after the set-up checks (codebook size, distinct vectors),
  // before generation 0; the program refuses an output file here, so that a
  // run whose result could not be written ends before its work.
  std::function<void()> Ready;
  // Called after each generation's progress line (generation 0 first) with
  // the generation number and the best distortion (unscaled, as
  // AverageErrorForSolution gives it).
  std::function<void(int generation, double best)> OnGeneration;
  // Asked after each generation from 1 on, where the program tests for the
  // Esc key: true ends the run after that generation. Empty: ExitRequested.
  std::function<bool()> StopRequested;
};

// What a run leaves.
struct BreedResult {
  // The best codebook of the last generation, sorted in DATA_DESCENDING
  // order as the program writes it.
  Codebook CB;
  // The optimal partitioning of the training set by CB: every training
  // vector in the partition of its nearest code vector (the lowest index
  // among equally near ones); partition j belongs to entry j of CB.
  Partitioning P;
  // The best distortion after each generation, generation 0 first.
  std::vector<double> History;
  // The best solution's distortion as the program reports it (through the
  // solution's own partitioning, before sorting).
  double Distortion = 0;
  // Generations made after generation 0 (the "Iterations" of the report).
  int Generations = 0;
};

// Runs the genetic algorithm on TS. Options outside their rows' ranges
// are refused ("ERROR: Parameter %c(%i) = %i is out of range [%i,%i].\n");
// this and every other fatal error ends through ExitProcessing, which
// throws ExitException after the message. TS is not changed.
void Breed(const Codebook* TS, const BreedRun& run, BreedResult* result);

}  // namespace vqbreed
