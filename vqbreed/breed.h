// breed.h - vqbreed's entry: a training set and the options in, the best
// codebook, its optimal partitioning and the distortion of every generation
// out, with no file touched. The program's start-up (vqbreed.cpp) and the
// Python package are thin fronts over Breed.
//
// A run owns its state: its settings come from BreedRun::Options (no option
// table is read), it draws from a generator of its own seeded from the
// run's state words, and its console texts and thread count are those of
// the run context of the calling thread (runcontext.h; a MessageCapture
// there collects them). Runs on several threads therefore run side by
// side, each with the results it gives alone. The thread pool (parallel.h)
// is shared.
#pragma once

#include <functional>
#include <vector>

#include "model/codebook.h"
#include "model/partition.h"
#include "settings.h"

namespace vqbreed {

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
  // true: the setting up of the solutions and the building of the initial
  // generation show their progress on standard error (ProgressDisplay,
  // interfc.h); the program sets it where StepProgressWanted says so.
  bool Progress = false;
  // Called once after the set-up checks (codebook size, distinct vectors),
  // before generation 0; the program refuses an output file here, so that a
  // run whose result could not be written ends before its work.
  std::function<void()> Ready;
  // Called after each generation's progress line (generation 0 first) with
  // the generation number and the best distortion (unscaled, as
  // AverageErrorForSolution gives it). In a run in stages, the numbers and
  // the best are the stage's, from its generation 0.
  std::function<void(int generation, double best)> OnGeneration;
  // Asked after each generation from 1 on (the program tests for the Esc
  // key): true ends the run after that generation. Empty: never asked.
  std::function<bool()> StopRequested;
  // A run in stages within a time budget (settings.h); by default the
  // table's run.
  BreedBudget Budget;
};

// One stage of a run in stages.
struct BreedStage {
  int Size = 0;         // solutions of its generation
  int Generations = 0;  // generations made after its generation 0
  double Best = 0;      // its best distortion (unscaled)
};

// Why a run in stages ended.
enum class StagesEnd {
  Complete,     // the last stage's best stopped improving
  Budget,       // the time left would not hold the next generation or stage
  Generations,  // the generation limit of option N
  Stopped,      // the caller's stop (Esc)
};

// What a run leaves.
struct BreedResult {
  // The best codebook of the last generation (in a run in stages, the best
  // of all stages, the earliest among equals), sorted in DATA_DESCENDING
  // order as the program writes it.
  Codebook CB;
  // The optimal partitioning of the training set by CB: every training
  // vector in the partition of its nearest code vector (the lowest index
  // among equally near ones); partition j belongs to entry j of CB.
  Partitioning P;
  // The best distortion after each generation, generation 0 first (in a
  // run in stages, of every stage in turn, each from its generation 0).
  std::vector<double> History;
  // A run in stages: its stages in order, and why it ended.
  std::vector<BreedStage> Stages;
  StagesEnd End = StagesEnd::Complete;
  // The best solution's distortion as the program reports it (through the
  // solution's own partitioning, before sorting).
  double Distortion = 0;
  // Generations made after generation 0 (the "Iterations" of the report);
  // in a run in stages, of all stages together.
  int Generations = 0;
};

// Runs the genetic algorithm on TS with the settings that the run's options
// give (MakeBreedSettings, which refuses options outside their rows'
// ranges); that and every other fatal error ends through ExitProcessing,
// which throws ExitException after the message. TS is not changed.
void Breed(const Codebook* TS, const BreedRun& run, BreedResult* result);

}  // namespace vqbreed
