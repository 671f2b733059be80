// generation_test.cpp - the steps of vqbreed's generations: whole
// generations for every crossing method, selection, mutation, noise and
// selective GLA with survivors, order and distortions checked after each,
// the run set-up and its annealing schedule, the exchange sort, and the
// progress lines of every quiet level.

#include "vqbreed/generation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "breedcheck.h"
#include "ga/crossover.h"
#include "model/codebook.h"
#include "testutil.h"
#include "vqbreed/initial.h"
#include "vqbreed/sa.h"
#include "vqbreed/select.h"

using namespace vqbreed;

// Fixture for whole runs: every test starts from a fresh training set of 150 vectors in TS.
// RunAndCheck drives a run by hand in the order the steps depend on: set-up, survivor plan,
// initial generation and sort, then for each generation the copy to Parents, the crossing, the
// sort, the selective GLA and the cooling. The GenerationState carries solutions, parents and
// distortions from step to step, and index i names the same solution in Solutions and Distortion
// throughout.
class GenerationTest : public testing::Test {
 protected:
  void SetUp() override { MakeClusters(&TS, 150, 5, 25, 21); }

  // Runs generation 0 and `generations` further generations with the
  // given settings, checking after each one that the survivors came
  // through unchanged, that the best never got worse (every selection keeps
  // at least the best), that the generation is sorted and that every
  // distortion is the true one.
  void RunAndCheck(const BreedSettings& settings, int generations) {
    GenerationState run;
    SASchedule schedule{};
    // The cases run at whatever quiet level their settings give, so progress text is swallowed
    // here and dropped at the end; no check in this method reads it.
    testing::internal::CaptureStdout();
    Initialize(&TS, settings, &run, &schedule);
    // The survivor count must be known before the loop, because it bounds both the snapshot of the
    // survivors and the comparison after the crossing.
    run.Selection = CalculateSurvivors(settings);
    // Plain pointers for GenerateInitialGeneration, while run keeps ownership. They are not used
    // after SortGeneration, which puts the solutions in another order.
    std::vector<Solution*> slots;
    for (auto& s : run.Solutions) slots.push_back(s.get());
    GenerateInitialGeneration(&TS, settings, slots.data(), &schedule, run.Distortion.data());
    SortGeneration(&run);
    const int S = settings.CodebookSize;
    const int Z = settings.GenerationSize;
    for (int g = 1; g <= generations; g++) {
      SCOPED_TRACE("generation " + std::to_string(g));
      // Index 0 is the best solution only because the generation was sorted, either before the
      // loop or at the end of the previous round.
      const double previousBest = run.Distortion[0];
      std::vector<double> before = run.Distortion;
      // Snapshots by value of each survivor's S code vectors, since the solutions themselves are
      // about to be worked on. They are later compared entry by entry, so even a reordered
      // codebook would count as a change.
      std::vector<std::vector<std::vector<int32_t>>> survivorBooks;
      for (int i = 0; i < run.Selection.Survivors; i++) {
        survivorBooks.emplace_back();
        for (int e = 0; e < S; e++) survivorBooks.back().push_back(Vec(&run.Solutions[i]->CB, e));
      }
      // All Z solutions are copied to Parents before the call, so that Solutions and Parents hold
      // the same generation when the crossing starts.
      for (int i = 0; i < Z; i++) CopySolution(run.Solutions[i].get(), run.Parents[i].get());
      GenerateNextGeneration(&TS, settings, &run, &schedule, g, time(nullptr));
      // This check has to come before the sort, while index i still names the solution that was
      // saved under i. The distortions are compared exactly, without a tolerance, because a
      // survivor must be left alone rather than computed again.
      for (int i = 0; i < run.Selection.Survivors; i++) {
        EXPECT_EQ(before[i], run.Distortion[i]) << "survivor " << i;
        for (int e = 0; e < S; e++) EXPECT_EQ(survivorBooks[i][e], Vec(&run.Solutions[i]->CB, e));
      }
      SortGeneration(&run);
      // SelectiveGLA receives a sorted generation and must hand back a sorted one: the test does
      // not sort again before it checks the order below.
      SelectiveGLA(&TS, settings, &run, time(nullptr));
      // Member lists only where the crossing reads their order.
      const bool lists = CrossingReadsMemberLists(settings.Crossing);
      for (int i = 0; i < Z; i++) {
        ExpectPartitioningConsistent(&TS, run.Solutions[i].get(), S);
        EXPECT_EQ(lists, run.Solutions[i]->P.MemberLists) << "solution " << i;
        // The distortion is worked out afresh from the solution and compared with the stored one;
        // 1e-9 leaves room for rounding.
        EXPECT_NEAR(BruteDistortion(&TS, run.Solutions[i].get()), run.Distortion[i], 1e-9) << "solution " << i;
        if (i > 0) {
          EXPECT_LE(run.Distortion[i - 1], run.Distortion[i]) << "unsorted at " << i;
        }
      }
      EXPECT_LE(run.Distortion[0], previousBest);
      // Cooling comes last in the round, so the initial generation and generation 1 are both given
      // the schedule before this loop has lowered it.
      DecreaseTemperature(&schedule);
    }
    testing::internal::GetCapturedStdout();
    FreeGeneration(&run);
  }
  Codebook TS;
};

TEST_F(GenerationTest, EveryCrossingMethodKeepsSurvivorsAndTheBest) {
  for (int method = 0; method <= 8; method++) {
    SCOPED_TRACE("crossing method " + std::to_string(method));
    // The seed depends on the method, so each method has its own draws and a failure can be
    // repeated without running the methods before it.
    setrangen2(500 + method, 600);
    RunAndCheck(Settings({{CROSSING, method}, {CBSIZE, 8}, {GENSIZE, 6}, {GLAITERATIONS, 1}}), 3);
  }
}

TEST_F(GenerationTest, SelectionsMutationsNoiseAndSelectiveGla) {
  // The sizes matter as much as the methods: selection 2 with 10 solutions keeps 4 survivors,
  // selection 4 with 12 is a size its pair order can fill, GLABEST 20 asks for more solutions than
  // the 4 there are, and a generation of 1 consists of its survivor and crosses nothing.
  const std::vector<std::vector<std::pair<Row, int>>> cases = {
      {{SELECTION, 1}, {GENSIZE, 8}},
      {{SELECTION, 2}, {GENSIZE, 10}},
      {{SELECTION, 4}, {GENSIZE, 12}},
      {{SELECTION, 3}, {GENSIZE, 5}},
      {{MUTATIONS, 3}, {RANDOMVECTOR, 1}},
      {{RANDOMIZE, 3}, {TEMPDIST, 1}, {TEMPINITIAL, 10}},
      {{RANDOMIZE, 1}, {TEMPDECREASE, 0}, {TEMPCHANGE, 50}},
      {{GLAITERATIONS, 3}, {GLABEST, 2}},
      {{GLAITERATIONS, 2}, {GLABEST, 20}, {GENSIZE, 4}},
      {{CROSSING, 1}, {GLAITERATIONS, 0}, {GENSIZE, 1}},
  };
  int seed = 1;
  for (const auto& k : cases) {
    BreedOptions options = DefaultBreedOptions();
    options[CBSIZE] = 8;
    options[GENSIZE] = 6;
    std::string trace;
    // The case's rows are applied after the two sizes above, so a case may override them: the
    // first one runs with 8 solutions instead of 6. The trace names the rows in any failure.
    for (auto [row, value] : k) {
      options[row] = value;
      trace += " row " + std::to_string(row) + " = " + std::to_string(value);
    }
    SCOPED_TRACE(trace);
    setrangen2(seed++, 99);
    RunAndCheck(MakeBreedSettings(options, true), 3);
  }
}

TEST_F(GenerationTest, InitializeRefusesACodebookAsLargeAsTheTrainingSet) {
  // Equality is refused as well as excess, with the same wording. The expected output also fixes
  // the order: the announcement is printed before the sizes are compared.
  for (int S : {150, 151}) {
    GenerationState run;
    SASchedule schedule{};
    testing::internal::CaptureStdout();
    EXPECT_THROW(Initialize(&TS, Settings({{CBSIZE, S}, {QUIET, 4}, {GENSIZE, 3}}), &run, &schedule),
                 ExitException);
    EXPECT_EQ(
        "Initializing for 3 solutions.\nCodebook size (" + std::to_string(S) + ") > training set size (150).\n",
        testing::internal::GetCapturedStdout());
  }
}

TEST_F(GenerationTest, InitializeFillsTheScheduleFromOptionR) {
  // r1 selects what gets noise: 0 nothing, 1 the centroids, 2 the training set, 3 both, as the
  // last two columns show. r4 is a percentage of 255, so 20 must give a temperature of 51 and 50
  // must give 127.5.
  struct {
    int r1, r2, r3, r4, r5;
    int centroids, trainingSet;
  } cases[] = {{0, 0, 1, 20, 1, 0, 0}, {1, 1, 0, 50, 3, 1, 0}, {2, 0, 1, 0, 0, 0, 1}, {3, 1, 1, 100, 100, 1, 1}};
  for (const auto& k : cases) {
    const BreedSettings settings = Settings({{CBSIZE, 4},
                                             {GENSIZE, 2},
                                             {RANDOMIZE, k.r1},
                                             {TEMPDIST, k.r2},
                                             {TEMPDECREASE, k.r3},
                                             {TEMPINITIAL, k.r4},
                                             {TEMPCHANGE, k.r5}});
    GenerationState run;
    SASchedule s{};
    Initialize(&TS, settings, &run, &s);
    EXPECT_EQ(k.r2, s.Distribution);
    EXPECT_EQ(k.r3, s.DecreaseFunction);
    EXPECT_EQ(double(k.r5), s.Change);
    EXPECT_DOUBLE_EQ(255.0 * k.r4 / 100.0, s.Temperature);
    EXPECT_EQ(k.centroids, s.RandomizeCentroids);
    EXPECT_EQ(k.trainingSet, s.RandomizeTrainingSet);
    ASSERT_EQ(2u, run.Solutions.size());
    // Solutions get room for twice the codebook size, 8 entries for a CBSIZE of 4, while Parents
    // get exactly 4.
    EXPECT_EQ(8, run.Solutions[0]->CB.AllocatedSize);
    EXPECT_EQ(4, run.Parents[1]->CB.AllocatedSize);
    FreeGeneration(&run);
  }
}

TEST(SortGeneration, AscendingWithSolutionsFollowingTheirDistortions) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}});
  GenerationState run;
  // Unsorted on purpose, with 1 and 2 each occurring twice and the smallest value in the middle.
  const std::vector<double> d = {3, 1, 2, 1, 0.5, 7, 2};
  for (size_t i = 0; i < d.size(); i++) {
    run.Solutions.push_back(std::make_unique<Solution>());
    CreateNewSolution(&TS, run.Solutions.back().get(), 1);
    // Each solution carries its starting index as its one vector element, so d[element] gives the
    // distortion it came in with.
    run.Solutions.back()->CB.Book[0].Vector[0] = static_cast<int32_t>(i);
  }
  run.Distortion = d;
  SortGeneration(&run);
  std::vector<double> sorted = d;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, run.Distortion);
  // Checks through the tag that a solution moved together with its distortion. Solutions with
  // equal distortions may end up in either order, since the test does not ask for a stable sort.
  for (size_t i = 0; i < d.size(); i++) EXPECT_EQ(d[run.Solutions[i]->CB.Book[0].Vector[0]], run.Distortion[i]);
}

// ---------------------------------------------------------------------------
// Progress lines.

TEST(PrintProgress, LineShapeByQuietLevel) {
  Codebook CB;
  MakeTrainingSet(&CB, 2, 2, {{1, 2, 3, 4}});
  // The best distortion, 1.5, against the previous error of 2.0 passed below gives the change of
  // 0.5000 in the long lines. Eight values show that level 4 stops after six, or after Z when that
  // is smaller.
  const double d[] = {1.5, 2.25, 3, 4, 5, 6, 7, 8};
  // A zeroed schedule has temperature 0 and, like a null one, prints no Temp column; hot starts at
  // 12.5 and does.
  SASchedule plain{}, hot{};
  InitializeSASchedule(0, 1, 1, 12.5, 1, 0, &hot);
  struct {
    int quiet, Z;
    const SASchedule* schedule;
    const char* want;  // "T" stands for the time
  } cases[] = {
      {0, 8, &plain, ""},
      {1, 8, &plain, ""},
      {2, 8, &plain, "  3:    1.5000 \n"},
      {3, 8, &plain, "  3:    1.5000    T\n"},
      {4, 8, &plain, "  3: 1.5000 2.2500 3.0000 4.0000 5.0000 6.0000   T\n"},
      {4, 3, &plain, "  3: 1.5000 2.2500 3.0000   T\n"},
      {5, 8, &plain, "Iter=  3   Error=   1.5000  Change=0.5000    Time: T\n"},
      {5, 8, &hot, "Iter=  3   Error=   1.5000  Change=0.5000     Temp= 12.5000 Time: T\n"},
      {7, 8, nullptr, "Iter=  3   Error=   1.5000  Change=0.5000    Time: T\n"},
  };
  for (const auto& k : cases) {
    testing::internal::CaptureStdout();
    PrintProgress(Settings({{QUIET, k.quiet}, {GENSIZE, k.Z}}), &CB, k.schedule, 3, 2.0, d, time(nullptr));
    // The elapsed time depends on the machine, so each h:mm:ss is replaced by T before the
    // comparison.
    std::string out =
        std::regex_replace(testing::internal::GetCapturedStdout(), std::regex("\\d+:\\d\\d:\\d\\d"), "T");
    EXPECT_EQ(k.want, out) << "quiet " << k.quiet;
  }
}

TEST(PrintProgress, BinaryDataIsReportedPerVector) {
  Codebook CB;
  MakeTrainingSet(&CB, 2, 2, {{1, 0, 1, 0}});
  // A largest value of 1 makes the data binary, and the printed figure is then per vector instead
  // of per element: 0.25 times the 4 elements of a 2 by 2 block gives 1.0000.
  CB.MaxValue = 1;
  const double d[] = {0.25};
  testing::internal::CaptureStdout();
  PrintProgress(Settings({{QUIET, 2}, {GENSIZE, 1}}), &CB, nullptr, 0, 0.0, d, time(nullptr));
  EXPECT_EQ("  0:    1.0000 \n", testing::internal::GetCapturedStdout());
}
