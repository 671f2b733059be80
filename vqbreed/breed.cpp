// breed.cpp - vqbreed's entry (Breed): the run's settings, set-up, the
// generation loop with its three ways to end (generation limit,
// convergence, the caller's stop), the final report and the best codebook.

#include "breed.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "algo/distortion.h"
#include "base/cluster.h"
#include "base/interfc.h"
#include "base/methodtable.h"
#include "base/parallel.h"
#include "base/random.h"
#include "base/runcontext.h"
#include "cross.h"
#include "ga/crossover.h"
#include "ga/steplog.h"
#include "generation.h"
#include "initial.h"
#include "model/cbfile.h"
#include "model/sortcb.h"
#include "sa.h"
#include "select.h"

namespace vqbreed {

// Improvement of the best distortion (unscaled) at or below which a run
// with N = 0 has converged: the single-precision machine epsilon.
constexpr double CONVERGENCE_EPSILON = 1.1920928955078125e-07;

// The final report: the best distortion and the generations made, in the
// form of the quiet level, the elapsed time, and a warning when the best
// codebook holds duplicates (quiet level 2 and above).
static void PrintResult(int quiet, const Codebook* best, double distortion, int generations, time_t start) {
  const double v = PrintableError(distortion, best);
  if (quiet <= 2) {
    printf("%9.4f  (%i)", v, generations);
  } else {
    printf("Distortion: %-9.4f\n", v);
    printf("Iterations: %-3i\n", generations);
  }
  PrintElapsedTime(quiet, start);
  const int duplicates = DuplicatesInCodebook(best);
  if (duplicates > 0 && quiet >= 2) printf("WARNING: Final CB contains %i duplicates.\n", duplicates);
  fflush(stdout);
}

void Breed(const Codebook* TS, const BreedRun& run, BreedResult* result) {
  // The run's own generator; its texts go where the caller's go.
  RunScope scope;
  const BreedSettings settings = MakeBreedSettings(run.Options, run.Console);
  setrangen2(run.Seed1, run.Seed2);
  if (const auto* row = FindMethod(CrossingMethods, settings.Crossing))
    RequireShardableCrossing(row->Method, row->Text);
  const int quiet = settings.Quiet;
  const int N = settings.Generations;
  result->History.clear();

  GenerationState state;
  SASchedule schedule{};
  {
    ProgressDisplay display(run.Progress, "Setting up the solutions");
    Initialize(TS, settings, &state, &schedule);
  }
  state.Selection = CalculateSurvivors(settings);
  // A run that cannot succeed ends here rather than after hours of work: a
  // random draw that can never find a new vector.
  CheckDistinctVectors(TS, settings);
  if (run.Ready) run.Ready();

  const time_t start = time(nullptr);
  auto generationDone = [&](int g) {
    result->History.push_back(state.Distortion[0]);
    if (run.OnGeneration) run.OnGeneration(g, state.Distortion[0]);
  };
  std::vector<Solution*> slots;
  for (auto& s : state.Solutions) slots.push_back(s.get());
  {
    ProgressDisplay display(run.Progress, "Building the initial generation");
    GenerateInitialGeneration(TS, settings, slots.data(), &schedule, state.Distortion.data());
  }
  SortGeneration(&state);
  PrintProgress(settings, &state.Solutions[0]->CB, &schedule, 0, 0.0, state.Distortion.data(), start);
  generationDone(0);

  int g = 1;
  for (;;) {
    if (g > (N > 0 ? N : MAX_GENERATIONS)) break;
    const double previousBest = state.Distortion[0];
    // The copies are independent of each other.
    const int64_t copyCost = 8 * static_cast<int64_t>(BookSize(TS)) + 2 * settings.CodebookSize * VectorSize(TS);
    ParallelFor(static_cast<int>(state.Solutions.size()), copyCost, [&](int begin, int end) {
      for (int i = begin; i < end; i++) CopySolution(state.Solutions[i].get(), state.Parents[i].get());
    });
    GenerateNextGeneration(TS, settings, &state, &schedule, g, start);
    SortGeneration(&state);
    SelectiveGLA(TS, settings, &state, start);
    PrintProgress(settings, &state.Solutions[0]->CB, &schedule, g, previousBest, state.Distortion.data(), start);
    generationDone(g);
    DecreaseTemperature(&schedule);
    // Process 0 asks for all.
    if (AnswerOfProcessZero(run.StopRequested && run.StopRequested())) break;
    if (N == 0 && g > 2 && previousBest - state.Distortion[0] <= CONVERGENCE_EPSILON) break;
    g++;
  }

  Codebook* best = &state.Solutions[0]->CB;
  result->Distortion = state.Distortion[0];
  result->Generations = g - 1;
  if (run.Console) PrintResult(quiet, best, result->Distortion, result->Generations, start);
  SortCodebook(best, DATA_DESCENDING);
  result->CB = std::move(*best);
  FreeGeneration(&state);
  FreePartitioning(&result->P);
  CreateNewPartitioning(&result->P, TS, BookSize(&result->CB));
  GenerateOptimalPartitioningGeneral(TS, &result->CB, &result->P, MSE);
}

}  // namespace vqbreed
