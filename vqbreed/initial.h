// initial.h - generation 0 of vqbreed: Z starting solutions of S code
// vectors each, built by one of six methods (option I), with their
// distortions.
#pragma once

#include "model/codebook.h"
#include "sa.h"
#include "settings.h"

struct Solution;  // algo/solution.h

namespace vqbreed {

// The initial methods of option I, one row each in number order. A
// solution starts from a random codebook of RandomCodebook times S
// distinct training vectors and the optimal partitioning by it, or, when
// RandomCodebook is 0, from a random partitioning into S partitions (every
// partition keeps a member) and the optimal codebook of it. Then, in this
// order and each only when set: the fast PNN merge down to S, G(1) GLA
// iterations, annealing noise (when the schedule adds noise to code
// vectors).
struct InitialMethodRow {
  InitialMethod Method;
  const char* Text;  // the value's name in the option table
  int RandomCodebook;
  bool PNN;
  bool GLA;
  bool Noise;
};
extern const InitialMethodRow InitialMethods[6];

// Builds generation[0 .. Z-1] as in index order, each completely before the
// next, by the initial method of the settings (the random draws come in
// that order; what follows them is built side by side where it draws and
// prints nothing). Noise is added only when schedule is not null and
// RandomizeCentroids is set. Each slot must be created with room for 2S
// entries and hold a fresh codebook. distortion[i] receives generation[i]'s
// distortion. A training set smaller than S is fatal ("ERROR: Training set
// size ...", status -1).
void GenerateInitialGeneration(const Codebook* TS, const BreedSettings& settings, Solution* const* generation,
                               const SASchedule* schedule, double* distortion);

// Fills entries 0 .. n-1 of CB in order with distinct random training
// vectors, drawn equally or weighted by frequency, and leaves BookSize n.
// Each new entry is compared only with the entries filled before it, never
// with storage not yet filled.
void GenerateRandomCodebook(const Codebook* TS, Codebook* CB, int n, bool frequencyWeighted);

// How many distinct training vectors the run's random draws need: S for the
// initial methods 0, 3 and 4, 2S for method 5, S + 1 when mutations are on
// (a mutation must find a vector that the codebook lacks); 0 when nothing is
// drawn. What stands in *purpose names the need for the message.
int DistinctVectorsNeeded(const BreedSettings& settings, const char** purpose);

// Ends the run before anything is built when the training set has fewer
// distinct vectors (counted as option M(2) draws them) than the random
// draws need: "ERROR: ..." naming both numbers, status -1.
void CheckDistinctVectors(const Codebook* TS, const BreedSettings& settings);

}  // namespace vqbreed
