// generation.h - vqbreed's run state and the steps of one generation: the
// working generation and its parents, the exchange sort by distortion, the
// breeding of the non-surviving solutions, the selective GLA of the best
// and the progress line.
#pragma once

#include <ctime>
#include <memory>
#include <vector>

#include "algo/solution.h"
#include "sa.h"
#include "select.h"
#include "settings.h"

namespace vqbreed {

// The largest value of option N: the generation limit of a run that stops
// on convergence (N = 0).
constexpr int MAX_GENERATIONS = 30000;

// Z solutions each: Parents with room for S code vectors (a copy of the
// previous generation), Solutions with room for 2S (a crossing may hold the
// vectors of both parents). Distortion[i] belongs to Solutions[i]; the
// generation is kept in ascending order of distortion, best at index 0.
struct GenerationState {
  std::vector<std::unique_ptr<Solution>> Parents;
  std::vector<std::unique_ptr<Solution>> Solutions;
  std::vector<double> Distortion;
  SelectionPlan Selection;  // survivors and crossing set of the run
};

// Run set-up from the settings' S, Z and R: "Initializing for %i
// solutions.\n" at quiet level 4 and above; S not smaller than the training
// set prints "Codebook size (%i) > training set size (%i).\n" and ends the
// program (status -1); then the 2Z solutions and the annealing schedule
// (start temperature R(4) percent of the training set's MaxValue).
void Initialize(const Codebook* TS, const BreedSettings& settings, GenerationState* run, SASchedule* schedule);

// Releases every solution of the run.
void FreeGeneration(GenerationState* run);

// Exchange sort: for i, for j < i, solutions j and i swap when distortion j
// is greater. Ascending; equal distortions end in the order this produces.
void SortGeneration(GenerationState* run);

// Makes solutions Selection.Survivors .. Z-1 of generation g from the
// parents: pair selection, crossing, mutation, per-solution GLA (G(1) > 0
// and G(2) = 0), annealing noise, distortion. Survivors stay as they are.
void GenerateNextGeneration(const Codebook* TS, const BreedSettings& settings, GenerationState* run,
                            const SASchedule* schedule, int g, time_t start);

// When G(2) > 0: G(1) GLA iterations on each of the best min(G(2), Z)
// solutions, their distortions measured again, the generation sorted again.
void SelectiveGLA(const Codebook* TS, const BreedSettings& settings, GenerationState* run, time_t start);

// The progress line of generation g in the form of the settings' quiet
// level; CB is the best solution's codebook. Flushes standard output.
void PrintProgress(const BreedSettings& settings, const Codebook* CB, const SASchedule* schedule, int g,
                   double previousBest, const double* distortion, time_t start);

}  // namespace vqbreed
