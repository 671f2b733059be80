// driver.cpp - vqbreed's run: set-up, the generation loop with its three
// ways to end (generation limit, convergence, Esc or the caller's stop),
// the final report and the best codebook (Breed, run.h); and the program's
// run after start-up, which writes that codebook (RunGeneticAlgorithm).

#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "algo/distortion.h"
#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "base/params.h"
#include "base/random.h"
#include "cross.h"
#include "ga/crossover.h"
#include "ga/steplog.h"
#include "generation.h"
#include "initial.h"
#include "model/cbfile.h"
#include "model/sortcb.h"
#include "options.h"
#include "run.h"
#include "sa.h"
#include "select.h"

namespace vqbreed {

// Improvement of the best distortion (unscaled) at or below which a run
// with N = 0 has converged: the single-precision machine epsilon.
constexpr double CONVERGENCE_EPSILON = 1.1920928955078125e-07;

BreedOptions DefaultBreedOptions() {
  BreedOptions options;
  for (int row = 1; row <= TEMPCHANGE; row++) options[row] = DefaultValue(row);
  return options;
}

BreedOptions CurrentBreedOptions() {
  BreedOptions options;
  for (int row = 1; row <= TEMPCHANGE; row++) options[row] = Value_(row);
  return options;
}

void Breed(const Codebook* TS, const BreedRun& run, BreedResult* result) {
  UseVqbreedParameters();
  SetParameterValues(run.Options.Value);
  // A run without console runs as at quiet level 0 and leaves out the
  // report, the one output of that level.
  if (!run.Console) SetValue_(QUIET, 0);
  setrangen2(run.Seed1, run.Seed2);
  if (const auto* row = FindCrossingMethod(CrossingMethods, Value_(CROSSING)))
    RequireShardableCrossing(row->Method, row->Text);
  const int quiet = Value_(QUIET);
  const int N = Value_(GENERATIONS);
  result->History.clear();

  GenerationState state;
  SASchedule schedule{};
  Initialize(TS, &state, &schedule);
  state.Selection = CalculateSurvivors();
  // A run that cannot succeed ends here rather than after hours of work: a
  // random draw that can never find a new vector.
  CheckDistinctVectors(TS);
  if (run.Ready) run.Ready();

  const time_t start = time(nullptr);
  auto generationDone = [&](int g) {
    result->History.push_back(state.Distortion[0]);
    if (run.OnGeneration) run.OnGeneration(g, state.Distortion[0]);
  };
  std::vector<Solution*> slots;
  for (auto& s : state.Solutions) slots.push_back(s.get());
  GenerateInitialGeneration(TS, slots.data(), &schedule, state.Distortion.data());
  SortGeneration(&state);
  PrintProgress(&state.Solutions[0]->CB, &schedule, 0, 0.0, state.Distortion.data(), start);
  generationDone(0);

  int g = 1;
  for (;;) {
    if (g > (N > 0 ? N : MAX_GENERATIONS)) break;
    const double previousBest = state.Distortion[0];
    // The copies are independent of each other.
    const int64_t copyCost = 8 * static_cast<int64_t>(BookSize(TS)) + 2 * Value_(CBSIZE) * VectorSize(TS);
    ParallelFor(static_cast<int>(state.Solutions.size()), copyCost, [&](int begin, int end) {
      for (int i = begin; i < end; i++) CopySolution(state.Solutions[i].get(), state.Parents[i].get());
    });
    GenerateNextGeneration(TS, &state, &schedule, g, start);
    SortGeneration(&state);
    SelectiveGLA(TS, &state, start);
    PrintProgress(&state.Solutions[0]->CB, &schedule, g, previousBest, state.Distortion.data(), start);
    generationDone(g);
    DecreaseTemperature(&schedule);
    // Process 0 reads the keyboard for all.
    int32_t stop = (run.StopRequested ? run.StopRequested() : ExitRequested()) ? 1 : 0;
    ClusterBroadcast(&stop, sizeof stop, 0);
    if (stop) break;
    if (N == 0 && g > 2 && previousBest - state.Distortion[0] <= CONVERGENCE_EPSILON) break;
    g++;
  }

  Codebook* best = &state.Solutions[0]->CB;
  result->Distortion = state.Distortion[0];
  result->Generations = g - 1;
  if (run.Console) {
    const double v = PrintableError(state.Distortion[0], best);
    if (quiet <= 2) {
      printf("%9.4f  (%i)", v, result->Generations);
    } else {
      printf("Distortion: %-9.4f\n", v);
      printf("Iterations: %-3i\n", result->Generations);
    }
    PrintElapsedTime(quiet, start);
    const int duplicates = DuplicatesInCodebook(best);
    if (duplicates > 0 && quiet >= 2) printf("WARNING: Final CB contains %i duplicates.\n", duplicates);
    fflush(stdout);
  }
  SortCodebook(best, DATA_DESCENDING);
  result->CB = std::move(*best);
  FreeGeneration(&state);
  FreePartitioning(&result->P);
  CreateNewPartitioning(&result->P, TS, BookSize(&result->CB));
  GenerateOptimalPartitioningGeneral(TS, &result->CB, &result->P, MSE);
}

int RunGeneticAlgorithm(Codebook* TS, const std::string& codebookName) {
  BreedRun run;
  run.Options = CurrentBreedOptions();
  getseeds2(&run.Seed1, &run.Seed2);
  ShareSeeds(&run.Seed1, &run.Seed2);
  const int overwrite = Value_(OVERWRITE);
  // One process writes; every process ends with its verdict.
  run.Ready = [&] { AgreeOnFailure(ClusterRank() == 0 && !OutputAllowed(codebookName, overwrite), ""); };
  BreedResult result;
  {
    // Keys typed while the generations run are not echoed: an Esc would
    // show as "^[" on the terminal until the next key test took it.
    UnechoedKeys keys;
    Breed(TS, run, &result);
  }
  bool failed = false;
  if (ClusterRank() == 0) {
    try {
      WriteCodebook(codebookName.c_str(), &result.CB, overwrite);
    } catch (const ExitException&) {
      failed = true;
    }
  }
  AgreeOnFailure(failed, "");
  return 0;
}

}  // namespace vqbreed
