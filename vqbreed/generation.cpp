// generation.cpp - set-up and the steps of one generation of vqbreed.

#include "generation.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/cluster.h"
#include "base/interfc.h"
#include "base/methodtable.h"
#include "base/parallel.h"
#include "cross.h"
#include "ga/crossover.h"
#include "ga/steplog.h"
#include "model/cbfile.h"
#include "select.h"

namespace vqbreed {

void Initialize(const Codebook* TS, const BreedSettings& settings, GenerationState* run, SASchedule* schedule) {
  const int S = settings.CodebookSize;
  const int Z = settings.GenerationSize;
  if (settings.Quiet >= 4) printf("Initializing for %i solutions.\n", Z);
  if (S >= WholeSize(TS)) {
    PrintProgramMessage("Codebook size (%i) > training set size (%i).\n", S, WholeSize(TS));
    ExitProcessing(-1);
  }
  run->Parents.clear();
  run->Solutions.clear();
  run->Distortion.assign(Z, 0.0);
  // Member order matters to one crossing method only; the others need the
  // partitions' indices and sums alone.
  const bool lists = CrossingReadsMemberLists(settings.Crossing);
  // Each solution takes memory for every training vector: on a large set
  // a step that shows its progress (ProgressDisplay).
  AdvanceProgress(0, Z);
  // Every solution starts from the same totals of the training set: summed
  // once.
  const TrainingSetTotals totals = SumTrainingSet(TS);
  for (int i = 0; i < Z; i++) {
    run->Parents.push_back(std::make_unique<Solution>());
    run->Solutions.push_back(std::make_unique<Solution>());
  }
  // Making a solution reads nothing but the totals and draws nothing, and
  // most of its time goes to the first touch of its arrays: the solutions
  // are made side by side (also in a cluster run, as nothing is exchanged).
  std::atomic<int> made{0};
  const int64_t cost = static_cast<int64_t>(TS->BookSize) * (lists ? 12 : 4) + 16;
  ParallelFor(Z, cost, [&](int begin, int end) {
    for (int i = begin; i < end; i++) {
      CreateNewSolution(TS, run->Parents[i].get(), S, totals, lists);
      CreateNewSolution(TS, run->Solutions[i].get(), 2 * S, totals, lists);
      AdvanceProgress(++made, Z);
    }
  });
  const RandomizingMethodRow* randomize = FindMethod(RandomizingMethods, settings.Randomizing);
  INVARIANT(randomize != nullptr);
  InitializeSASchedule(settings.Distribution, settings.Decrease, static_cast<double>(settings.TemperatureChange),
                       static_cast<double>(TS->MaxValue) * settings.InitialTemperature / 100.0,
                       randomize->Centroids, randomize->TrainingSet, schedule);
}

void FreeGeneration(GenerationState* run) {
  for (auto& s : run->Parents) FreeSolution(s.get());
  for (auto& s : run->Solutions) FreeSolution(s.get());
  run->Parents.clear();
  run->Solutions.clear();
  run->Distortion.clear();
}

void SortGeneration(GenerationState* run) {
  const int Z = static_cast<int>(run->Solutions.size());
  for (int i = 0; i < Z; i++) {
    for (int j = 0; j < i; j++) {
      if (run->Distortion[j] > run->Distortion[i]) {
        std::swap(run->Solutions[j], run->Solutions[i]);
        std::swap(run->Distortion[j], run->Distortion[i]);
      }
    }
  }
}

// Which steps of the children of one generation may run side by side. The
// children depend on each other only through the random generator (every
// draw must come in the order of one thread: child by child, and within a
// child crossing and mutation before the noise), through the roulette
// wheel (it reads the distortions of the children made before) and through
// their lines on standard output.
enum class ChildPlan {
  Serial,        // child after child, each step in order
  AllParallel,   // no child draws: all of every child at once
  NoiseInOrder,  // only the noise draws: crossing and GLA at once, the
                 // noise child by child, then the distortions at once
  BreedInOrder,  // only crossing and mutation draw: those child by child,
                 // then GLA and the distortions at once
};

static ChildPlan PlanChildren(const BreedSettings& settings, const SASchedule* schedule) {
  const auto* selection = FindMethod(SelectionMethods, settings.Selection);
  if (settings.Quiet >= 4 || (selection != nullptr && selection->DrawsRandomNumbers)) return ChildPlan::Serial;
  const auto* crossing = FindMethod(CrossingMethods, settings.Crossing);
  const bool breedDraws = (crossing != nullptr && crossing->DrawsRandomNumbers) || settings.Mutations > 0;
  const bool noise = schedule != nullptr && schedule->RandomizeCentroids;
  if (!breedDraws && !noise) return ChildPlan::AllParallel;
  if (!breedDraws) return ChildPlan::NoiseInOrder;
  if (!noise) return ChildPlan::BreedInOrder;
  return ChildPlan::Serial;
}

namespace {
// The steps of making child i from the pair (p, q) of the parents.
struct Breeder {
  const Codebook* TS;
  const BreedSettings& Settings;
  GenerationState* Run;
  const SASchedule* Schedule;
  time_t Start;

  void Breed(int i, int p, int q) const {
    Solution* child = Run->Solutions[i].get();
    CrossSolutions(TS, Settings, Run->Parents[p].get(), Run->Parents[q].get(), child, Schedule, Start);
    Mutate(TS, Settings, child, Start);
  }
  void Refine(int i) const {
    if (Settings.GLAIterations > 0 && Settings.GLABest == 0) {
      IterateGLAForSolution(TS, Run->Solutions[i].get(), Settings.GLAIterations, MSE);
      const StepLog log{Settings.Quiet, Start};
      LogStep(&log, "--> Normal GLA completed.");
    }
    // The child's member lists stay as they are from here on.
    TrimPartitioning(&Run->Solutions[i]->P);
  }
  void Shake(int i) const {
    if (Schedule == nullptr || !Schedule->RandomizeCentroids) return;
    Solution* child = Run->Solutions[i].get();
    if (Settings.Quiet >= 5) printf("--> Randomizing codebook.\n");
    for (int e = 0; e < child->CB.BookSize; e++)
      RandomizeVectorBySA(Schedule, &child->CB.Book[e], &child->CB.Book[e], VectorSize(&child->CB),
                          child->CB.MaxValue);
  }
  void Measure(int i) const {
    Solution* child = Run->Solutions[i].get();
    Run->Distortion[i] = AverageErrorForSolution(TS, &child->CB, &child->P, MSE);
  }
};
}  // namespace

// Runs step(i) for the children first .. last-1, all at once; one after
// the other in a cluster run, whose steps take turns with the other
// processes.
static void ForChildren(int first, int last, const std::function<void(int)>& step) {
  if (ClusterRun()) {
    for (int i = first; i < last; i++) step(i);
    return;
  }
  // A child is worth a thread of its own: it costs at least a full
  // partitioning pass.
  ParallelFor(last - first, INT64_C(1) << 40, [&](int begin, int end) {
    for (int k = begin; k < end; k++) step(first + k);
  });
}

void GenerateNextGeneration(const Codebook* TS, const BreedSettings& settings, GenerationState* run,
                            const SASchedule* schedule, int g, time_t start) {
  const int Z = static_cast<int>(run->Solutions.size());
  const int survivors = run->Selection.Survivors;
  const int quiet = settings.Quiet;
  const int N = settings.Generations;
  const bool lastGeneration = g == (N > 0 ? N : MAX_GENERATIONS);
  const Breeder b{TS, settings, run, schedule, start};
  if (quiet >= 5) printf("\nGenerating %i. generation.\n", g);
  int p = 0, q = 0;
  const ChildPlan plan = PlanChildren(settings, schedule);
  if (plan == ChildPlan::Serial) {
    for (int i = survivors; i < Z; i++) {
      if (quiet >= 5) printf("--> Generating %i. solution.\n", i);
      SelectNextPair(run->Selection, run->Distortion.data(), &p, &q);
      b.Breed(i, p, q);
      b.Refine(i);
      b.Shake(i);
      b.Measure(i);
      if (quiet >= 4) {
        printf("Crossing pair %i and %i.\n", p, q);
        if (lastGeneration) {
          printf("\nCrossover codebooks:\n");
          PrintCodebook(&run->Parents[p]->CB);
          PrintCodebook(&run->Parents[q]->CB);
          printf("\nNEW codebook:\n");
          PrintCodebook(&run->Solutions[i]->CB);
          printf("\n\n");
        }
      }
    }
    return;
  }
  // The pairs do not depend on the children (no roulette here); the steps
  // print nothing at these quiet levels.
  std::vector<int> first(Z), second(Z);
  for (int i = survivors; i < Z; i++) {
    SelectNextPair(run->Selection, run->Distortion.data(), &p, &q);
    first[i] = p;
    second[i] = q;
  }
  switch (plan) {
    case ChildPlan::AllParallel:
      ForChildren(survivors, Z, [&](int i) {
        b.Breed(i, first[i], second[i]);
        b.Refine(i);
        b.Measure(i);
      });
      break;
    case ChildPlan::NoiseInOrder:
      ForChildren(survivors, Z, [&](int i) {
        b.Breed(i, first[i], second[i]);
        b.Refine(i);
      });
      for (int i = survivors; i < Z; i++) b.Shake(i);
      ForChildren(survivors, Z, [&](int i) { b.Measure(i); });
      break;
    case ChildPlan::BreedInOrder:
      for (int i = survivors; i < Z; i++) b.Breed(i, first[i], second[i]);
      ForChildren(survivors, Z, [&](int i) {
        b.Refine(i);
        b.Measure(i);
      });
      break;
    case ChildPlan::Serial:
      break;
  }
}

void SelectiveGLA(const Codebook* TS, const BreedSettings& settings, GenerationState* run, time_t start) {
  const int glaBest = settings.GLABest;
  if (glaBest <= 0) return;
  const int count = std::min(glaBest, static_cast<int>(run->Solutions.size()));
  // GLA draws nothing and prints nothing: the best are refined side by side.
  ForChildren(0, count, [&](int i) {
    Solution* s = run->Solutions[i].get();
    IterateGLAForSolution(TS, s, settings.GLAIterations, MSE);
    TrimPartitioning(&s->P);
    run->Distortion[i] = AverageErrorForSolution(TS, &s->CB, &s->P, MSE);
  });
  SortGeneration(run);
  const StepLog log{settings.Quiet, start};
  LogStep(&log, "--> Selective GLA completed.");
}

void PrintProgress(const BreedSettings& settings, const Codebook* CB, const SASchedule* schedule, int g,
                   double previousBest, const double* distortion, time_t start) {
  const int quiet = settings.Quiet;
  const double b = PrintableError(distortion[0], CB);
  if (quiet < 2) return;
  if (quiet == 2) {
    printf("%3i: %9.4f \n", g, b);
  } else if (quiet == 3) {
    printf("%3i: %9.4f  ", g, b);
    PrintElapsedTime(quiet, start);
  } else if (quiet == 4) {
    printf("%3i: ", g);
    const int shown = std::min(settings.GenerationSize, 6);
    for (int i = 0; i < shown; i++) printf("%.4f ", PrintableError(distortion[i], CB));
    PrintElapsedTime(quiet, start);
  } else {
    printf("Iter=%3i   Error=%9.4f  Change=%-9.4f ", g, b, PrintableError(previousBest, CB) - b);
    if (schedule != nullptr && (schedule->RandomizeCentroids || schedule->RandomizeTrainingSet))
      printf(" Temp=%8.4f ", schedule->Temperature);
    PrintElapsedTime(quiet, start);
  }
  fflush(stdout);
}

}  // namespace vqbreed
