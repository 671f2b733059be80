// breed.cpp - vqbreed's entry (Breed): the run's settings, set-up, the
// generation loop with its ways to end (generation limit, convergence, the
// caller's stop; in a run in stages also a stage's stagnation and the time
// budget), the stages of a run in stages, the final report and the best
// codebook.

#include "breed.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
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

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The time budget of a run in stages: whether work expected to take some
// seconds ends within it. Process 0 decides for every process of a cluster
// run, so that all end after the same generation; every process asks at
// the same points.
class BudgetClock {
 public:
  BudgetClock(const BreedSettings& settings, const BreedBudget& budget)
      : Limited_(settings.Staged && settings.BudgetSeconds > 0),
        Seconds_(settings.BudgetSeconds),
        Start_(budget.Start == Clock::time_point{} ? Clock::now() : budget.Start) {}

  bool Holds(double seconds) const {
    if (!Limited_) return true;
    return AnswerOfProcessZero(SecondsSince(Start_) + seconds <= Seconds_);
  }

 private:
  bool Limited_;
  double Seconds_;
  Clock::time_point Start_;
};

// How the generations of a stage (of a run that is not in stages, the one
// stage) ended.
enum class StageEnd {
  Limit,      // the generation limit: N, or what a run in stages has left
  Converged,  // N = 0: a generation brought no gain
  Stopped,    // the caller's stop
  Stagnant,   // a run in stages: the best has not improved for a while
  Budget,     // a run in stages: the time left would not hold another generation
};

// What the generations of every stage share.
struct Breeding {
  const Codebook* TS;
  const BreedRun& Run;
  GenerationState* State;
  SASchedule* Schedule;
  time_t Start;
  const BudgetClock& Budget;
  std::function<void(int)> Done;  // after generation g's progress line
};

// Generations 1, 2, ... of the stage whose generation 0 is made, by the
// stage's settings, until one of the ends; at most allowed generations.
// Returns the end and, in *g, the number of the generation after which it
// came (allowed + 1 at the limit).
StageEnd BreedGenerations(const Breeding& b, const BreedSettings& settings, int allowed, int* g) {
  GenerationState& state = *b.State;
  const int N = settings.Generations;
  const int TSsize = BookSize(b.TS);
  double stageBest = state.Distortion[0];
  int lastGain = 0;
  for (*g = 1;; ++*g) {
    if (*g > allowed) return StageEnd::Limit;
    const Clock::time_point begun = Clock::now();
    const double previousBest = state.Distortion[0];
    // The copies are independent of each other.
    const int64_t copyCost = 8 * static_cast<int64_t>(TSsize) + 2 * settings.CodebookSize * VectorSize(b.TS);
    ParallelFor(static_cast<int>(state.Solutions.size()), copyCost, [&](int begin, int end) {
      for (int i = begin; i < end; i++) CopySolution(state.Solutions[i].get(), state.Parents[i].get());
    });
    GenerateNextGeneration(b.TS, settings, &state, b.Schedule, *g, b.Start);
    SortGeneration(&state);
    SelectiveGLA(b.TS, settings, &state, b.Start);
    PrintProgress(settings, &state.Solutions[0]->CB, b.Schedule, *g, previousBest, state.Distortion.data(),
                  b.Start);
    b.Done(*g);
    DecreaseTemperature(b.Schedule);
    // Process 0 asks for all.
    if (AnswerOfProcessZero(b.Run.StopRequested && b.Run.StopRequested())) return StageEnd::Stopped;
    if (!settings.Staged) {
      if (N == 0 && *g > 2 && previousBest - state.Distortion[0] <= CONVERGENCE_EPSILON)
        return StageEnd::Converged;
      continue;
    }
    if (state.Distortion[0] < stageBest * (1 - STAGE_GAIN)) {
      stageBest = state.Distortion[0];
      lastGain = *g;
    } else if (*g - lastGain >= settings.StagnantGenerations) {
      return StageEnd::Stagnant;
    }
    if (!b.Budget.Holds(SecondsSince(begun))) return StageEnd::Budget;
  }
}

// The size of the stage after one of size z: STAGE_GROWTH times z, at
// most the largest, and one whose pairs the selection can give (the
// zig-zag runs out in some sizes); 0 when no size above z remains.
int NextStageSize(const BreedSettings& settings, int z) {
  for (int next = std::min(STAGE_GROWTH * z, settings.LargestGenerationSize); next > z; next--) {
    BreedSettings stage = settings;
    stage.GenerationSize = next;
    if (PairIteratorServes(CalculateSurvivors(stage), next)) return next;
  }
  return 0;
}

}  // namespace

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
  const BreedSettings settings = MakeBreedSettings(run.Options, run.Console, run.Budget);
  const BudgetClock budget(settings, run.Budget);
  setrangen2(run.Seed1, run.Seed2);
  if (const auto* row = FindMethod(CrossingMethods, settings.Crossing))
    RequireShardableCrossing(row->Method, row->Text);
  const int quiet = settings.Quiet;
  const int N = settings.Generations;
  result->History.clear();
  result->Stages.clear();

  GenerationState state;
  SASchedule schedule{};
  // The settings of the stage at work; a run not in stages has one.
  BreedSettings stage = settings;
  {
    ProgressDisplay display(run.Progress, "Setting up the solutions");
    Initialize(TS, stage, &state, &schedule);
  }
  state.Selection = CalculateSurvivors(stage);
  // A run that cannot succeed ends here rather than after hours of work: a
  // random draw that can never find a new vector.
  CheckDistinctVectors(TS, settings);
  if (run.Ready) run.Ready();

  const time_t start = time(nullptr);
  const Breeding b{TS, run, &state, &schedule, start, budget, [&](int g) {
                     result->History.push_back(state.Distortion[0]);
                     if (run.OnGeneration) run.OnGeneration(g, state.Distortion[0]);
                   }};
  // The best solution of the stages before the one at work, and its stage.
  std::unique_ptr<Solution> kept;
  double keptDistortion = 0;
  int keptStage = 0;
  const char* why = "";
  int made = 0;
  int g = 0;
  for (int number = 1;; number++) {
    const Clock::time_point stageBegun = Clock::now();
    if (number > 1) {
      FreeGeneration(&state);
      Initialize(TS, stage, &state, &schedule);
      state.Selection = CalculateSurvivors(stage);
    }
    if (settings.Staged && quiet >= 2) {
      printf("Stage %i: %i solutions, %i GLA iterations ", number, stage.GenerationSize, stage.GLAIterations);
      if (stage.GLABest > 0)
        printf("for the best %i\n", stage.GLABest);
      else
        printf("for every new solution\n");
    }
    std::vector<Solution*> slots;
    for (auto& s : state.Solutions) slots.push_back(s.get());
    {
      ProgressDisplay display(run.Progress && number == 1, "Building the initial generation");
      GenerateInitialGeneration(TS, stage, slots.data(), &schedule, state.Distortion.data());
    }
    SortGeneration(&state);
    PrintProgress(stage, &state.Solutions[0]->CB, &schedule, 0, 0.0, state.Distortion.data(), start);
    b.Done(0);
    if (!settings.Staged) {
      BreedGenerations(b, stage, N > 0 ? N : MAX_GENERATIONS, &g);
      result->Generations = g - 1;
      break;
    }
    StageEnd end = StageEnd::Budget;
    g = 0;
    if (budget.Holds(SecondsSince(stageBegun))) {
      const int left = settings.GenerationLimit > 0 ? settings.GenerationLimit - made : MAX_GENERATIONS;
      end = BreedGenerations(b, stage, std::min(left, MAX_GENERATIONS), &g);
      made += end == StageEnd::Limit ? g - 1 : g;
    }
    result->Stages.push_back({stage.GenerationSize, end == StageEnd::Limit ? g - 1 : g, state.Distortion[0]});
    const int next = NextStageSize(settings, stage.GenerationSize);
    const bool limitReached = settings.GenerationLimit > 0 && made >= settings.GenerationLimit;
    if (end == StageEnd::Stopped) {
      result->End = StagesEnd::Stopped;
      why = "stopped by request";
    } else if (end == StageEnd::Budget) {
      result->End = StagesEnd::Budget;
      why = "the time left would not hold another generation";
    } else if (limitReached) {
      result->End = StagesEnd::Generations;
      why = "the generation limit is reached";
    } else if (next == 0) {
      result->End = StagesEnd::Complete;
      why = "the last stage has stopped improving";
    } else if (!budget.Holds(STAGE_START_SHARE * SecondsSince(stageBegun) * next / stage.GenerationSize)) {
      result->End = StagesEnd::Budget;
      why = "the time left would not hold enough of the next stage";
    } else {
      // On to the next stage, keeping this one's best if it is the best yet.
      if (kept == nullptr || state.Distortion[0] < keptDistortion) {
        if (kept == nullptr) {
          kept = std::make_unique<Solution>();
          CreateNewSolution(TS, kept.get(), settings.CodebookSize);
        }
        CopySolution(state.Solutions[0].get(), kept.get());
        keptDistortion = state.Distortion[0];
        keptStage = number;
      }
      stage.GenerationSize = next;
      continue;
    }
    // The run ends: its best is the last stage's unless an earlier one was
    // better.
    if (kept != nullptr && keptDistortion <= state.Distortion[0]) {
      CopySolution(kept.get(), state.Solutions[0].get());
      state.Distortion[0] = keptDistortion;
    } else {
      keptStage = number;
    }
    result->Generations = made;
    if (quiet >= 2)
      printf("Stages: %i, the best from stage %i (%i solutions); %s.\n", number, keptStage,
             result->Stages[keptStage - 1].Size, why);
    break;
  }

  Codebook* best = &state.Solutions[0]->CB;
  result->Distortion = state.Distortion[0];
  if (run.Console) PrintResult(quiet, best, result->Distortion, result->Generations, start);
  SortCodebook(best, DATA_DESCENDING);
  result->CB = std::move(*best);
  FreeGeneration(&state);
  if (kept != nullptr) FreeSolution(kept.get());
  FreePartitioning(&result->P);
  CreateNewPartitioning(&result->P, TS, BookSize(&result->CB));
  GenerateOptimalPartitioningGeneral(TS, &result->CB, &result->P, MSE);
}

}  // namespace vqbreed
