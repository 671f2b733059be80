// breed_test.cpp - vqbreed's entry in process: the codebook the program
// writes for the same seed, the caller's stop, the refusal of options out
// of range, a run after a failed one, and runs side by side.

#include "vqbreed/breed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "base/random.h"
#include "breedcheck.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

using namespace vqbreed;

// A run from an integer seed, as VQ_SEED gives it to the program.
static BreedRun SeededRun(long long seed, std::initializer_list<std::pair<Row, int>> values) {
  BreedRun run;
  for (const auto& [row, value] : values) run.Options[row] = value;
  SeedWordsFromInteger(seed, &run.Seed1, &run.Seed2);
  return run;
}

TEST(Breed, GivesTheCodebookTheProgramWritesForTheSameSeed) {
  Codebook TS;
  MakeClusters(&TS, 300, 8, 25, 11);
  TempDir dir;
  WriteCodebook((dir / "in.ts").c_str(), &TS, 1);
  struct {
    const char* options;
    std::initializer_list<std::pair<Row, int>> values;
  } cases[] = {
      {"-S8 -N3 -Z4", {{CBSIZE, 8}, {GENERATIONS, 3}, {GENSIZE, 4}}},
      {"-S8 -N3 -Z5 -C6 -E3", {{CBSIZE, 8}, {GENERATIONS, 3}, {GENSIZE, 5}, {CROSSING, 6}, {SELECTION, 3}}},
      {"-S8 -N2 -Z4 -I5 -G2,1",
       {{CBSIZE, 8}, {GENERATIONS, 2}, {GENSIZE, 4}, {INITIAL, 5}, {GLAITERATIONS, 2}, {GLABEST, 1}}},
      {"-S8 -N3 -Z4 -M2,1 -R1 -C1",
       {{CBSIZE, 8},
        {GENERATIONS, 3},
        {GENSIZE, 4},
        {MUTATIONS, 2},
        {RANDOMVECTOR, 1},
        {RANDOMIZE, 1},
        {CROSSING, 1}}},
  };
  for (const auto& k : cases) {
    RunResult r = RunCommand(std::string("VQ_SEED=42 ") + VQBREED_BIN + " -Q0 -O " + k.options + " " +
                             ShellQuote(dir / "in.ts") + " " + ShellQuote(dir / "program.cb"));
    ASSERT_EQ(0, r.status) << k.options << r.out << r.err;
    BreedRun run = SeededRun(42, k.values);
    run.Options[QUIET] = 3;  // no console: nothing is printed at any level
    run.Console = false;
    std::vector<int> seen;
    run.OnGeneration = [&](int g, double) { seen.push_back(g); };
    BreedResult result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Breed(&TS, run, &result);
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << k.options;
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << k.options;
    WriteCodebook((dir / "entry.cb").c_str(), &result.CB, 1);
    EXPECT_EQ(ReadFileBytes(dir / "program.cb"), ReadFileBytes(dir / "entry.cb")) << k.options;
    // The program's "%9.4f  (%i)" line at quiet level 0.
    char report[64];
    snprintf(report, sizeof report, "%9.4f  (%i)", result.Distortion, result.Generations);
    EXPECT_EQ(report, r.out) << k.options;
    ASSERT_EQ(result.Generations + 1, static_cast<int>(result.History.size())) << k.options;
    EXPECT_EQ(result.Distortion, result.History.back()) << k.options;
    for (int g = 0; g < static_cast<int>(seen.size()); g++) EXPECT_EQ(g, seen[g]) << k.options;
    // The partitioning is the nearest one, ties to the lowest index.
    ASSERT_EQ(result.CB.BookSize, result.P.PartitionCount);
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t d;
      ASSERT_EQ(FindNearestVector(&TS.Book[i], &result.CB, &d, 0, MSE), result.P.PartitionIndex[i])
          << k.options << " vector " << i;
    }
    EXPECT_NEAR(BruteOptimalDistortion(&TS, &result.CB), AverageErrorForSolution(&TS, &result.CB, &result.P, MSE),
                1e-12);
  }
}

TEST(Breed, StopsAfterTheGenerationInWhichTheCallerAsks) {
  Codebook TS;
  MakeClusters(&TS, 200, 6, 20, 5);
  BreedRun run = SeededRun(3, {{CBSIZE, 6}, {GENERATIONS, 50}, {GENSIZE, 4}});
  run.Console = false;
  int asked = 0;
  run.StopRequested = [&] { return ++asked == 2; };
  BreedResult result;
  Breed(&TS, run, &result);
  EXPECT_EQ(2, asked);
  EXPECT_EQ(1, result.Generations);  // stopped in generation 2, reported as g - 1
  EXPECT_EQ(3u, result.History.size());
}

TEST(Breed, RefusesOptionsOutsideTheirRangesWithTheCommandLinesMessage) {
  Codebook TS;
  MakeClusters(&TS, 100, 4, 20, 6);
  struct {
    Row row;
    int value;
    const char* message;
  } cases[] = {
      {CBSIZE, 0, "ERROR: Parameter S(1) = 0 is out of range [1,30000].\n"},
      {CROSSING, 9, "ERROR: Parameter C(1) = 9 is out of range [0,8].\n"},
      {OVERWRITE, 2, "ERROR: Parameter O(0) = 2 is out of range [0,1].\n"},
  };
  for (const auto& k : cases) {
    BreedRun run = SeededRun(1, {{CBSIZE, 4}, {GENERATIONS, 1}});
    run.Options[k.row] = k.value;
    run.Console = false;
    BreedResult result;
    MessageCapture capture;
    EXPECT_THROW(Breed(&TS, run, &result), ExitException);
    EXPECT_EQ(k.message, capture.Messages());
    EXPECT_EQ("", capture.Errors());
  }
}

TEST(Breed, ARunAfterAFailedOneIsTheSameAsAFreshOne) {
  Codebook TS;
  MakeClusters(&TS, 200, 6, 20, 8);
  BreedRun good = SeededRun(9, {{CBSIZE, 6}, {GENERATIONS, 2}, {GENSIZE, 4}, {MUTATIONS, 1}});
  good.Console = false;
  BreedResult first, second;
  Breed(&TS, good, &first);
  BreedRun bad = SeededRun(9, {{CBSIZE, 200}, {GENERATIONS, 2}});
  bad.Console = false;
  {
    MessageCapture capture;
    BreedResult failed;
    EXPECT_THROW(Breed(&TS, bad, &failed), ExitException);
    EXPECT_EQ("Codebook size (200) > training set size (200).\n", capture.Messages());
  }
  Breed(&TS, good, &second);
  ASSERT_EQ(first.CB.BookSize, second.CB.BookSize);
  for (int i = 0; i < first.CB.BookSize; i++)
    EXPECT_EQ(0, CompareVectors(first.CB.Book[i].Vector, second.CB.Book[i].Vector, 4)) << i;
  EXPECT_EQ(first.History, second.History);
}

// Two runs on two threads at once, each meeting the other at generation 1
// so that they overlap, give the results each gives alone, and the
// caller's generator is as it was; so does a run made inside another's
// callback.
TEST(Breed, RunsSideBySideWithTheResultsEachGivesAlone) {
  Codebook TS;
  MakeClusters(&TS, 300, 8, 25, 12);
  BreedRun runs[2] = {
      SeededRun(4, {{CBSIZE, 8}, {GENERATIONS, 3}, {GENSIZE, 5}, {MUTATIONS, 1}}),
      SeededRun(5, {{CBSIZE, 6}, {GENERATIONS, 3}, {CROSSING, 1}, {SELECTION, 3}, {RANDOMIZE, 1}})};
  BreedResult alone[2], together[2], nested;
  for (int r = 0; r < 2; r++) {
    runs[r].Console = false;
    Breed(&TS, runs[r], &alone[r]);
  }
  setrangen2(77, 88);
  std::mutex lock;
  std::condition_variable met;
  int arrived = 0;
  bool bothMet = true;
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; r++)
    threads.emplace_back([&, r] {
      BreedRun run = runs[r];
      run.OnGeneration = [&](int g, double) {
        if (g != 1) return;
        std::unique_lock<std::mutex> hold(lock);
        arrived++;
        met.notify_all();
        if (!met.wait_for(hold, std::chrono::seconds(60), [&] { return arrived == 2; })) bothMet = false;
        // The other run waits here too; this one makes a run of its own.
        if (r == 0) Breed(&TS, runs[1], &nested);
      };
      Breed(&TS, run, &together[r]);
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(bothMet) << "the runs took turns";
  EXPECT_EQ(std::make_pair(77, 88), Seeds());
  for (int r = 0; r < 2; r++) {
    EXPECT_EQ(Vectors(&alone[r].CB), Vectors(&together[r].CB)) << "run " << r;
    EXPECT_EQ(alone[r].History, together[r].History) << "run " << r;
  }
  EXPECT_EQ(Vectors(&alone[1].CB), Vectors(&nested.CB));
}

// ---------------------------------------------------------------------------
// Runs in stages.

// A run in stages without a time limit, its first stage of `first`
// solutions and its last of at most `last`.
static BreedRun StagedRun(long long seed, int first, int last,
                          std::initializer_list<std::pair<Row, int>> values = {}) {
  BreedRun run = SeededRun(seed, values);
  run.Options[CBSIZE] = 8;
  run.Options[GENSIZE] = first;
  run.Console = false;
  run.Budget.Staged = true;
  run.Budget.GenerationSizeGiven = true;
  run.Budget.LargestGenerationSize = last;
  return run;
}

// The generations of each stage of a result, each from its generation 0.
static std::vector<std::vector<double>> StageHistories(const BreedResult& result) {
  std::vector<std::vector<double>> stages;
  size_t at = 0;
  for (const BreedStage& s : result.Stages) {
    EXPECT_LE(at + s.Generations + 1, result.History.size());
    stages.emplace_back(result.History.begin() + at, result.History.begin() + at + s.Generations + 1);
    at += s.Generations + 1;
  }
  EXPECT_EQ(result.History.size(), at);
  return stages;
}

TEST(BreedInStages, StagesDoubleAndEachEndsAfterItsGenerationsWithoutGain) {
  Codebook TS;
  MakeClusters(&TS, 600, 200, 40, 21);
  struct {
    int first, last;
    std::vector<int> sizes;
    std::initializer_list<std::pair<Row, int>> values;
  } cases[] = {
      {4, 16, {4, 8, 16}, {}},
      {3, 20, {3, 6, 12, 20}, {{GLAITERATIONS, 2}}},
      {5, 5, {5}, {}},
      // The zig-zag pairs no generation of 20 to 28 or 30 to 58 solutions.
      {8, 100, {8, 16, 29}, {{SELECTION, SELECT_ZIG_ZAG}, {GLAITERATIONS, 1}}},
      // Survivors: the best of a stage stays until a better one comes.
      {4, 8, {4, 8}, {{SELECTION, SELECT_ELITIST_2}}},
  };
  for (const auto& k : cases) {
    const std::string label = "stages from " + std::to_string(k.first) + " to " + std::to_string(k.last);
    BreedRun run = StagedRun(5, k.first, k.last, k.values);
    BreedResult result;
    Breed(&TS, run, &result);
    EXPECT_EQ(StagesEnd::Complete, result.End) << label;
    std::vector<int> sizes;
    int generations = 0;
    for (const BreedStage& s : result.Stages) {
      sizes.push_back(s.Size);
      generations += s.Generations;
    }
    EXPECT_EQ(k.sizes, sizes) << label;
    EXPECT_EQ(generations, result.Generations) << label;
    const auto stages = StageHistories(result);
    double best = 0;
    for (size_t i = 0; i < stages.size(); i++) {
      // The stage ends at the first generation that follows its last gain
      // by STAGNANT_GENERATIONS; a gain betters the best at the last gain
      // by more than STAGE_GAIN of it.
      const std::vector<double>& h = stages[i];
      double atGain = h[0];
      size_t lastGain = 0, end = 0;
      for (size_t g = 1; g < h.size() && end == 0; g++) {
        EXPECT_LE(h[g], h[g - 1]) << label << " stage " << i << " generation " << g;
        if (h[g] < atGain * (1 - STAGE_GAIN)) {
          atGain = h[g];
          lastGain = g;
        } else if (g - lastGain == static_cast<size_t>(STAGNANT_GENERATIONS)) {
          end = g;
        }
      }
      EXPECT_EQ(h.size() - 1, end) << label << " stage " << i;
      EXPECT_EQ(h.back(), result.Stages[i].Best) << label << " stage " << i;
      if (i == 0 || h.back() < best) best = h.back();
    }
    // The run's codebook is the best stage's.
    EXPECT_EQ(best, result.Distortion) << label;
    EXPECT_NEAR(BruteOptimalDistortion(&TS, &result.CB), AverageErrorForSolution(&TS, &result.CB, &result.P, MSE),
                1e-12);
    EXPECT_LE(AverageErrorForSolution(&TS, &result.CB, &result.P, MSE), best + 1e-12) << label;
  }
}

TEST(BreedInStages, GivesTheSameResultOnAnyNumberOfThreads) {
  Codebook TS;
  MakeClusters(&TS, 600, 200, 40, 4);
  std::vector<BreedResult> results(3);
  const int threads[] = {1, 2, 7};
  for (int i = 0; i < 3; i++) {
    SetThreadCount(threads[i]);
    BreedRun run = StagedRun(12, 4, 16, {{MUTATIONS, 1}});
    Breed(&TS, run, &results[i]);
  }
  SetThreadCount(0);
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(results[0].History, results[i].History) << threads[i] << " threads";
    EXPECT_EQ(results[0].Generations, results[i].Generations) << threads[i] << " threads";
    ASSERT_EQ(results[0].CB.BookSize, results[i].CB.BookSize);
    for (int e = 0; e < results[0].CB.BookSize; e++)
      EXPECT_EQ(0, CompareVectors(results[0].CB.Book[e].Vector, results[i].CB.Book[e].Vector, 4))
          << threads[i] << " threads, entry " << e;
  }
}

TEST(BreedInStages, EndsByTheGenerationLimitTheTimeOrTheCallersStop) {
  Codebook TS;
  MakeClusters(&TS, 600, 200, 40, 21);
  BreedResult whole;
  Breed(&TS, StagedRun(5, 4, 16), &whole);
  ASSERT_GE(whole.Stages.size(), 2u);
  const int firstStage = whole.Stages[0].Generations;

  // N generations in all: the first stage whole, two of the second.
  BreedRun limited = StagedRun(5, 4, 16, {{GENERATIONS, firstStage + 2}});
  limited.Budget.GenerationsGiven = true;
  BreedResult r;
  Breed(&TS, limited, &r);
  EXPECT_EQ(StagesEnd::Generations, r.End);
  EXPECT_EQ(firstStage + 2, r.Generations);
  ASSERT_EQ(2u, r.Stages.size());
  EXPECT_EQ(2, r.Stages[1].Generations);
  // Up to there the same run as without the limit.
  EXPECT_EQ(std::vector<double>(whole.History.begin(), whole.History.begin() + r.History.size()), r.History);

  // A budget that no generation fits: generation 0 of the first stage.
  BreedRun hurried = StagedRun(5, 4, 16);
  hurried.Budget.Seconds = 1e-9;
  Breed(&TS, hurried, &r);
  EXPECT_EQ(StagesEnd::Budget, r.End);
  EXPECT_EQ(0, r.Generations);
  ASSERT_EQ(1u, r.Stages.size());
  EXPECT_EQ(1u, r.History.size());
  EXPECT_EQ(whole.History[0], r.Distortion);

  // A budget the whole schedule fits: the run without a limit.
  BreedRun patient = StagedRun(5, 4, 16);
  patient.Budget.Seconds = 1e6;
  Breed(&TS, patient, &r);
  EXPECT_EQ(StagesEnd::Complete, r.End);
  EXPECT_EQ(whole.History, r.History);

  // The caller's stop after the second generation: both are counted.
  BreedRun stopped = StagedRun(5, 4, 16);
  int asked = 0;
  stopped.StopRequested = [&] { return ++asked == 2; };
  Breed(&TS, stopped, &r);
  EXPECT_EQ(StagesEnd::Stopped, r.End);
  EXPECT_EQ(2, r.Generations);
  EXPECT_EQ(3u, r.History.size());
}

TEST(BreedInStages, SettingsOfTheSchedule) {
  BreedOptions options = DefaultBreedOptions();
  options[GENERATIONS] = 7;
  options[GLAITERATIONS] = 2;
  options[GLABEST] = 3;
  BreedBudget budget;
  budget.Staged = true;
  budget.LargestGenerationSize = 64;
  // Options not given: the schedule's first stage and GLA, no generation
  // limit.
  BreedSettings s = MakeBreedSettings(options, true, budget);
  EXPECT_EQ(FIRST_STAGE, s.GenerationSize);
  EXPECT_EQ(STAGE_GLA_ITERATIONS, s.GLAIterations);
  EXPECT_EQ(0, s.GLABest);
  EXPECT_EQ(0, s.GenerationLimit);
  EXPECT_EQ(64, s.LargestGenerationSize);
  // Given: as they stand.
  budget.GenerationSizeGiven = budget.GLAGiven = budget.GenerationsGiven = true;
  s = MakeBreedSettings(options, true, budget);
  EXPECT_EQ(DefaultValue(GENSIZE), s.GenerationSize);
  EXPECT_EQ(2, s.GLAIterations);
  EXPECT_EQ(3, s.GLABest);
  EXPECT_EQ(7, s.GenerationLimit);
  // A last stage smaller than the first stage, and bad budgets.
  struct {
    int last, first;
    double seconds;
    const char* message;
  } refused[] = {
      {4, 8, 0, "ERROR: The last stage must have from 8 (the generation size) to 100 solutions, not 4.\n"},
      {101, 8, 0, "ERROR: The last stage must have from 8 (the generation size) to 100 solutions, not 101.\n"},
      {100, 8, -1, "ERROR: The time budget must be a number of seconds from 0 to 1000000000, not -1.\n"},
      {100, 8, NAN, "ERROR: The time budget must be a number of seconds from 0 to 1000000000, not nan.\n"},
  };
  for (const auto& k : refused) {
    options[GENSIZE] = k.first;
    budget.LargestGenerationSize = k.last;
    budget.Seconds = k.seconds;
    MessageCapture capture;
    EXPECT_THROW(MakeBreedSettings(options, true, budget), ExitException) << k.message;
    EXPECT_EQ(k.message, capture.Messages());
  }
}
