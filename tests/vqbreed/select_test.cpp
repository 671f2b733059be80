// select_test.cpp - vqbreed's selection and mutation: survivors and the
// crossing set, the pair order of every selection method (the zig-zag's
// overflow and its check at set-up, the roulette wheel's weights and its
// second parent), and the mutation of a new solution.

#include "vqbreed/select.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "breedcheck.h"
#include "testutil.h"

using namespace vqbreed;

// Survivors and crossing set.

TEST(CalculateSurvivors, CrossingSetAndSurvivorsBySelection) {
  // The crossing set c is the smallest that fills the generation. Selections 1 and 4 need c(c - 1)
  // / 2 to reach Z: for 8, c = 4 gives 6 and c = 5 gives 10, so 5. Selection 2 also keeps all c as
  // survivors, and 4 survivors with 6 pairs make 10. Selection 3 takes the whole generation. For Z
  // 1, selection 1 still reports 2, more than there are solutions.
  struct {
    int E, Z, crossSet, survivors;
  } cases[] = {
      {1, 8, 5, 1},  {2, 8, 4, 4},  {3, 8, 8, 1},  {4, 8, 5, 1}, {1, 1, 2, 1},    {2, 1, 1, 1},     {1, 2, 3, 1},
      {2, 10, 4, 4}, {4, 13, 6, 1}, {4, 29, 9, 1}, {3, 1, 1, 1}, {1, 100, 15, 1}, {2, 100, 14, 14},
  };
  for (const auto& k : cases) {
    const SelectionPlan plan = CalculateSurvivors(Settings({{SELECTION, k.E}, {GENSIZE, k.Z}}));
    EXPECT_EQ(k.crossSet, plan.CrossSetSize) << "E" << k.E << " Z" << k.Z;
    EXPECT_EQ(k.survivors, plan.Survivors) << "E" << k.E << " Z" << k.Z;
  }
}

TEST(CalculateSurvivors, CrossingSetIsTheSmallestThatOffersEnoughPairs) {
  for (int E : {1, 2, 4}) {
    for (int Z = 1; Z <= 100; Z++) {
      // off chooses between the two formulas: c(c + 1) / 2 for selection 2, where the c survivors
      // count beside their c(c - 1) / 2 pairs, and c(c - 1) / 2 for the others.
      int c = CalculateSurvivors(Settings({{SELECTION, E}, {GENSIZE, Z}})).CrossSetSize, off = E == 2 ? 1 : -1;
      EXPECT_GE(c * (c + off) / 2, Z) << "E" << E << " Z" << Z;
      // One solution fewer must fall short of Z, which together with the check above proves that c
      // is the smallest.
      if (c > 1) {
        EXPECT_LT((c - 1) * (c - 1 + off) / 2, Z) << "E" << E << " Z" << Z;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pair selection.

static std::vector<std::pair<int, int>> Pairs(int E, int Z) {
  const SelectionPlan plan = CalculateSurvivors(Settings({{SELECTION, E}, {GENSIZE, Z}}));
  // The selections listed through this helper go by position, so equal distortions will do.
  std::vector<double> d(Z, 1.0);
  std::vector<std::pair<int, int>> out;
  // p and q are the whole state of the iterator: each call moves on from the pair it finds there.
  // They must start at 0, 0 and stay untouched between calls.
  int p = 0, q = 0;
  // One pair for each solution that is not a survivor, as in a real generation.
  for (int i = plan.Survivors; i < Z; i++) {
    SelectNextPair(plan, d.data(), &p, &q);
    out.push_back({p, q});
  }
  return out;
}

TEST(SelectNextPair, PairOrderOfTheDeterministicSelections) {
  using P = std::vector<std::pair<int, int>>;
  // Selections 1 and 2 go row by row with p < q. The zig-zag follows diagonals of equal p + q and
  // turns round at each end: (2,0), (1,1), then (2,1), (3,0), then (4,0), (3,1), (2,2). It keeps q
  // <= p, so a solution can be paired with itself, as in (1,1). A generation of 1 has no pair to
  // make.
  struct {
    int E, Z;
    P want;
  } cases[] = {
      {1, 8, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}}},
      {1, 2, {{0, 1}}},
      {2, 10, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
      {4, 8, {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {3, 1}}},
      {4, 12, {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {3, 1}, {2, 2}, {3, 2}, {4, 1}, {5, 0}}},
      {1, 1, {}},
      {4, 1, {}},
  };
  for (const auto& k : cases) EXPECT_EQ(k.want, Pairs(k.E, k.Z)) << "E" << k.E << " Z" << k.Z;
}

TEST(SelectNextPair, ElitistPairsAreDistinctAndInsideTheCrossingSet) {
  for (int E : {1, 2}) {
    for (int Z = 1; Z <= 100; Z++) {
      auto pairs = Pairs(E, Z);
      std::set<std::pair<int, int>> seen(pairs.begin(), pairs.end());
      EXPECT_EQ(pairs.size(), seen.size()) << "E" << E << " Z" << Z;
      // p < q and q below the crossing set size together keep both parents inside the set and
      // apart from each other.
      for (auto [p, q] : pairs) {
        EXPECT_LT(p, q);
        EXPECT_LT(q, CalculateSurvivors(Settings({{SELECTION, E}, {GENSIZE, Z}})).CrossSetSize)
            << "E" << E << " Z" << Z;
      }
    }
  }
}

TEST(SelectNextPair, ZigZagOverflowsExactlyOutsideTheWorkingGenerationSizes) {
  // The sizes whose Z - 1 pairs fit into the crossing set before the walk leaves it. For 16 to 19
  // the set has 7 solutions and the walk yields 18 pairs before it reaches (7,0), so 19 still
  // works and 20 does not.
  std::set<int> fine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 29};
  for (int Z = 1; Z <= 100; Z++) {
    testing::internal::CaptureStdout();
    bool overflow = false;
    int status = 0;
    // Declared outside the try block so the checks below can read it; it stays empty when Pairs
    // throws.
    std::vector<std::pair<int, int>> pairs;
    try {
      pairs = Pairs(4, Z);
    } catch (const ExitException& e) {
      overflow = true;
      status = e.Status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    // For a working size the pairs must all differ and stay inside the set; for every other size
    // the run must end with status -1 and exactly one message.
    if (fine.count(Z)) {
      EXPECT_FALSE(overflow) << "Z" << Z;
      std::set<std::pair<int, int>> seen(pairs.begin(), pairs.end());
      EXPECT_EQ(pairs.size(), seen.size()) << "Z" << Z;
      for (auto [p, q] : pairs) {
        EXPECT_LE(q, p) << "Z" << Z;
        EXPECT_LT(p, CalculateSurvivors(Settings({{SELECTION, 4}, {GENSIZE, Z}})).CrossSetSize) << "Z" << Z;
      }
    } else {
      EXPECT_TRUE(overflow) << "Z" << Z;
      EXPECT_EQ(-1, status);
      EXPECT_EQ("Crossover iterator overflow.\n", out) << "Z" << Z;
    }
  }
}

TEST(SelectNextPair, ZigZagWithThirteenStopsAfterElevenPairs) {
  const SelectionPlan plan = CalculateSurvivors(Settings({{SELECTION, 4}, {GENSIZE, 13}}));
  std::vector<double> d(13, 1.0);
  // made is raised after a call has returned, so it counts completed pairs and leaves out the call
  // that throws.
  int p = 0, q = 0, made = 0;
  testing::internal::CaptureStdout();
  EXPECT_THROW(
      {
        for (int i = plan.Survivors; i < 13; i++) {
          SelectNextPair(plan, d.data(), &p, &q);
          made++;
        }
      },
      ExitException);
  EXPECT_EQ("Crossover iterator overflow.\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(11, made);
  // The crossing set for 13 is 6, with indices 0 to 5. The twelfth call steps from (5,0) to (6,0),
  // and p and q still hold that first pair outside the set after the exception.
  EXPECT_EQ(6, p);
  EXPECT_EQ(0, q);
}

// The set-up check of the Python package: the same refusal as the first
// generation, before any work, for every selection method; the roulette
// wheel is not walked and draws nothing.
TEST(CheckPairIterator, RefusesExactlyTheGenerationsThatOverflow) {
  std::set<int> fine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 29};
  for (int E = 1; E <= 4; E++) {
    for (int Z = 1; Z <= 100; Z++) {
      const SelectionPlan plan = CalculateSurvivors(Settings({{SELECTION, E}, {GENSIZE, Z}}));
      // Known seeds before each check make a single draw visible afterwards, also for selection 3,
      // whose real pairs do need random numbers.
      setrangen2(11, 22);
      testing::internal::CaptureStdout();
      bool refused = false;
      try {
        CheckPairIterator(plan, Z);
      } catch (const ExitException&) {
        refused = true;
      }
      const std::string out = testing::internal::GetCapturedStdout();
      // Selection 4 alone can overflow: selections 1 and 2 have enough pairs by the size of their
      // set, and selection 3 has no fixed order that could run out.
      const bool overflows = E == 4 && fine.count(Z) == 0;
      EXPECT_EQ(overflows, refused) << "E" << E << " Z" << Z;
      EXPECT_EQ(overflows ? "Crossover iterator overflow.\n" : "", out) << "E" << E << " Z" << Z;
      int a, b;
      getseeds2(&a, &b);
      EXPECT_EQ(std::make_pair(11, 22), std::make_pair(a, b)) << "E" << E << " Z" << Z;
    }
  }
}

TEST(SpinRouletteWheel, WeightsAreInverseOfOnePlusDistortion) {
  const double d[] = {0, 1, 3};  // weights 1, 0.5, 0.25; total 1.75
  // The wheel changes from 0 to 1 at 1 / 1.75, about 0.571, and from 1 to 2 at 1.5 / 1.75, about
  // 0.857. The values 0.57 and 0.58, and 0.85 and 0.86, lie on either side of those borders.
  struct {
    float u;
    int want;
  } cases[] = {{0.5f, 0}, {0.8f, 1}, {0.0f, 0}, {0.57f, 0}, {0.58f, 1}, {0.85f, 1}, {0.86f, 2}, {0.9999f, 2}};
  for (const auto& k : cases) EXPECT_EQ(k.want, SpinRouletteWheel(d, 3, k.u)) << "u " << k.u;
}

TEST(SelectNextPair, RouletteDrawsInProportionToWeightsAndNeverPairsASolutionWithItself) {
  const SelectionPlan plan = CalculateSurvivors(Settings({{SELECTION, 3}, {GENSIZE, 3}}));
  setrangen2(12345, 6789);
  const double d[] = {0, 1, 3};
  std::map<int, int> firsts;
  const int draws = 20000;
  for (int k = 0; k < draws; k++) {
    int p = 0, q = 0;
    SelectNextPair(plan, d, &p, &q);
    // Assertions that stop the test, so a broken selection reports once and not up to 20000 times.
    ASSERT_NE(p, q);
    ASSERT_GE(q, 0);
    ASSERT_LT(q, 3);
    firsts[p]++;
  }
  // Weights of 1, 0.5 and 0.25 are in the ratio 4 : 2 : 1, hence the sevenths. The shares are
  // checked for the first parent alone, because those of the second depend on which solution was
  // excluded.
  EXPECT_NEAR(4.0 / 7, double(firsts[0]) / draws, 0.02);
  EXPECT_NEAR(2.0 / 7, double(firsts[1]) / draws, 0.02);
  EXPECT_NEAR(1.0 / 7, double(firsts[2]) / draws, 0.02);
}

// The second parent of the roulette wheel takes the same draws as the plain
// loop that spins until the wheel gives another solution, also when the
// others are reached only by the few raw values at one end (about one draw
// in a million here), and ends with its message when no value of frand
// reaches another solution.
TEST(SpinSecondParent, DrawsAsThePlainLoopAndEndsWhenNothingCanQualify) {
  // 1 + distortion is then exactly 2^20, so the weight is a power of two and carries no rounding
  // error.
  const double rare = std::ldexp(1.0, 20) - 1;  // weight 2^-20 next to 1
  struct Case {
    std::vector<double> D;
    int P;
  };
  const std::vector<Case> cases = {
      {{0, 1, 3}, 0},       {{0, 1, 3}, 1}, {{0, 1, 3}, 2},  // the others come at once
      {{0, rare, rare}, 0},                                  // only the highest raw values give 1 or 2
      {{rare, 0}, 1},                                        // only the lowest give 0
  };
  for (const Case& c : cases) {
    for (int seed : {1, 2, 3}) {
      const int n = static_cast<int>(c.D.size());
      setrangen2(1000 + seed, 77);
      int want;
      // The reference: spin again for as long as the wheel returns the first parent.
      do want = SpinRouletteWheel(c.D.data(), n, frand());
      while (want == c.P);
      const auto wantState = Seeds();
      setrangen2(1000 + seed, 77);
      EXPECT_EQ(want, SpinSecondParent(c.D.data(), n, c.P)) << "p " << c.P << " seed " << seed;
      // The same result could come from a different number of draws; the equal state rules that
      // out and keeps everything drawn afterwards the same too.
      EXPECT_EQ(wantState, Seeds()) << "p " << c.P << " seed " << seed;
    }
  }
  const std::string message =
      "ERROR: Roulette wheel selection cannot draw a second parent: every draw gives solution 0, the weights 1 / "
      "(1 "
      "+ distortion) of the other 2 solutions being too small to be drawn.\n";
  // A weight of about 1e-12 is far below the step between floats just under 1, about 6e-8, so no
  // draw can land on the other solutions. With NaN every comparison is false and the wheel cannot
  // get past solution 0. Both must end in the message, as spinning on would never finish.
  const double far[] = {0, 1e12, 1e12}, none[] = {NAN, NAN, NAN};
  EXPECT_EQ(message, FatalMessage([&] { SpinSecondParent(far, 3, 0); }));
  EXPECT_EQ(message, FatalMessage([&] { SpinSecondParent(none, 3, 0); }));
}

// ---------------------------------------------------------------------------
// Mutation.

class MutateTest : public testing::Test {
 protected:
  // Builds a solution whose 8 entries can be told apart: entry i holds 300 + i, so an entry that
  // was replaced can be recognised by its first element. Optimality starts at OPT_BOTH so that a
  // mutation resetting it can be seen.
  void SetUp() override {
    MakeClusters(&TS, 60, 3, 20, 7);
    CreateNewSolution(&TS, &S, 8);
    S.CB.BookSize = 8;
    S.P.PartitionCount = 8;
    // Code vectors that no training vector equals (elements above 255).
    for (int i = 0; i < 8; i++)
      for (int k = 0; k < 4; k++) S.CB.Book[i].Vector[k] = 300 + i;
    S.Optimality = OPT_BOTH;
  }
  Codebook TS;
  Solution S;
};

TEST_F(MutateTest, ReplacesAtMostCountEntriesByTrainingVectorsAndMakesNoDuplicate) {
  std::set<std::vector<int32_t>> training = VectorSet(&TS);
  for (int count : {1, 3, 5}) {
    // Restores the marked codebook for each count; otherwise entries replaced in an earlier round
    // would be counted again.
    SetUp();
    setrangen2(100 + count, 200);
    Mutate(&TS, Settings({{MUTATIONS, count}}), &S, time(nullptr));
    int replaced = 0;
    for (int i = 0; i < 8; i++) {
      // Still holds its mark, so no mutation reached this entry.
      if (S.CB.Book[i].Vector[0] == 300 + i) continue;
      replaced++;
      EXPECT_TRUE(training.count(Vec(&S.CB, i))) << "entry " << i;
      EXPECT_EQ(1, S.CB.Book[i].Freq);
    }
    // The first mutation must show, because no training vector is in the codebook yet. There may
    // be fewer replacements than count, as two mutations can hit the same entry.
    EXPECT_GE(replaced, 1);
    EXPECT_LE(replaced, count);
    EXPECT_EQ(8u, VectorSet(&S.CB).size()) << "a mutation made a duplicate";
    EXPECT_EQ(OPT_NONE, S.Optimality);
  }
}

TEST_F(MutateTest, ManyMutationsKeepTheCodebookFreeOfDuplicates) {
  setrangen2(5, 6);
  // With 200 mutations on 8 entries the codebook soon consists largely of training vectors, so new
  // draws often match a vector already present and the guard against duplicates is really put to
  // work.
  Mutate(&TS, Settings({{MUTATIONS, 200}}), &S, time(nullptr));
  EXPECT_EQ(8u, VectorSet(&S.CB).size());
}

TEST_F(MutateTest, NoMutationsDrawNothingAndChangeNothing) {
  setrangen2(11, 22);
  testing::internal::CaptureStdout();
  // Quiet level 5 would announce mutations, so the empty output comes from the count of 0 and not
  // from the level.
  Mutate(&TS, Settings({{MUTATIONS, 0}, {QUIET, 5}}), &S, time(nullptr));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(std::make_pair(11, 22), Seeds());
  EXPECT_EQ(OPT_BOTH, S.Optimality);
  for (int i = 0; i < 8; i++) EXPECT_EQ(300 + i, S.CB.Book[i].Vector[0]);
}

TEST_F(MutateTest, AnnouncesMutationsWithTheTimeAtQuietLevelFive) {
  for (int quiet : {4, 5}) {
    testing::internal::CaptureStdout();
    Mutate(&TS, Settings({{MUTATIONS, 2}, {QUIET, quiet}}), &S, time(nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    // Level 4 stays silent. At level 5 the pattern accepts 0 to 9 seconds, so a slow machine does
    // not fail the test.
    if (quiet == 4)
      EXPECT_EQ("", out);
    else
      EXPECT_TRUE(std::regex_match(out, std::regex("Generating 2 mutations\\.Time: 0:00:0[0-9]\n"))) << out;
  }
}
