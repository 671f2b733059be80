// crossstoredsolutions.h - vqmate's entry: a training set, two solutions
// and the options in, the crossed child out, with no file touched. The
// program's start-up (vqmate.cpp) and the Python package are thin fronts
// over CrossStoredSolutions.
//
// A run owns its state as vqbreed's Breed does (vqbreed/breed.h): its
// settings come from CrossRun::Options, it draws from a generator of its
// own, and its texts and thread count are those of the calling thread's
// run context. Runs on several threads run side by side.
#pragma once

#include <functional>

#include "algo/solution.h"
#include "settings.h"

namespace vqmate {

struct CrossRun {
  CrossOptions Options = DefaultCrossOptions();
  // The generator's state words at the start (setrangen2).
  int Seed1 = 12345;
  int Seed2 = 67890;
  // true: the run prints what vqmate prints from the listings of both
  // solutions to the duplicates warning, at the run's quiet level; false:
  // nothing at all, errors excepted.
  bool Console = true;
  // Called once after the checks of the options and the parents, before
  // the crossing: what fails before it was refused at set-up.
  std::function<void()> Ready;
};

struct CrossResult {
  // The child: its codebook sorted in DATA_DESCENDING order as the program
  // writes it, its partitioning (as the crossing, the mutations and GLA
  // left it) renumbered to follow the sort, so that partition j belongs to
  // code vector j.
  Solution Child;
  // The child's distortion through its partitioning, before sorting.
  double Distortion = 0;
};

// Crosses S1 and S2, two solutions of TS (Optimality as the caller holds
// it; the program reads them as OPT_NONE), by the settings that the run's
// options give (MakeCrossSettings): the crossing method C, then M mutations
// and G GLA iterations. Both must have vectors of TS's size, one partition
// per code vector and the same number of code vectors; a violation, or an
// option outside its range, is fatal. The parents may be reordered (method
// 2). Fatal errors end through ExitProcessing (ExitException).
void CrossStoredSolutions(const Codebook* TS, Solution* S1, Solution* S2, const CrossRun& run,
                          CrossResult* result);

}  // namespace vqmate
