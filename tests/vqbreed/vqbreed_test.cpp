// vqbreed_test.cpp - in-process tests of vqbreed's run: survivors and pair
// selection, mutation, annealing noise and its schedule, the initial
// generation, the check for hopeless runs, whole generations and the
// progress lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "testutil.h"
#include "vqbreed/cross.h"
#include "vqbreed/driver.h"
#include "vqbreed/generation.h"
#include "vqbreed/initial.h"
#include "vqbreed/options.h"
#include "vqbreed/run.h"
#include "vqbreed/sa.h"
#include "vqbreed/select.h"

using namespace vqbreed;

namespace {

// Fresh option table with the given values set.
void SetOptions(std::initializer_list<std::pair<Row, int>> values) {
  UseVqbreedParameters();
  for (const auto& [row, value] : values) SetValue_(row, value);
}

// A small independent generator for fixtures, so that the fixtures do not
// depend on the project's generator.
struct Lcg {
  uint64_t state;
  int Next(int low, int high) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return low + static_cast<int>((state >> 33) % static_cast<uint64_t>(high - low + 1));
  }
};

// Planted clusters: `count` 2x2 vectors around `centres` centres with
// spread +-spread, values clamped to 0..255.
void MakeClusters(Codebook* TS, int count, int centres, int spread, uint64_t seed) {
  Lcg rng{seed};
  std::vector<std::vector<int32_t>> c(centres, std::vector<int32_t>(4));
  for (auto& v : c)
    for (auto& e : v) e = rng.Next(20, 235);
  std::vector<std::vector<int32_t>> vectors;
  for (int i = 0; i < count; i++) {
    std::vector<int32_t> v(4);
    for (int k = 0; k < 4; k++) v[k] = std::clamp(c[i % centres][k] + rng.Next(-spread, spread), 0, 255);
    vectors.push_back(v);
  }
  MakeTrainingSet(TS, 2, 2, vectors);
}

int64_t SquaredDistance(const int32_t* a, const int32_t* b, int n) {
  int64_t s = 0;
  for (int k = 0; k < n; k++) s += int64_t(a[k] - b[k]) * (a[k] - b[k]);
  return s;
}

// Distortion through the solution's own partitioning, recomputed from
// scratch.
double BruteDistortion(const Codebook* TS, const Solution* S) {
  int n = VectorSize(TS);
  long double sum = 0;
  for (int i = 0; i < TS->BookSize; i++)
    sum += (long double)TS->Book[i].Freq *
           SquaredDistance(S->CB.Book[S->P.PartitionIndex[i]].Vector, TS->Book[i].Vector, n);
  return static_cast<double>(sum / ((long double)n * TS->TotalFreq));
}

// Distortion with every training vector at its nearest code vector.
double BruteOptimalDistortion(const Codebook* TS, const Codebook* CB) {
  int n = VectorSize(TS);
  long double sum = 0;
  for (int i = 0; i < TS->BookSize; i++) {
    int64_t best = INT64_MAX;
    for (int j = 0; j < CB->BookSize; j++)
      best = std::min(best, SquaredDistance(CB->Book[j].Vector, TS->Book[i].Vector, n));
    sum += (long double)TS->Book[i].Freq * best;
  }
  return static_cast<double>(sum / ((long double)n * TS->TotalFreq));
}

// The partitioning's member lists, counts and frequencies agree with
// PartitionIndex, and it has exactly `count` partitions.
void ExpectPartitioningConsistent(const Codebook* TS, const Solution* S, int count) {
  ASSERT_EQ(count, S->CB.BookSize);
  ASSERT_EQ(count, S->P.PartitionCount);
  std::vector<int> members(count, 0);
  std::vector<int64_t> freq(count, 0);
  for (int i = 0; i < TS->BookSize; i++) {
    int p = S->P.PartitionIndex[i];
    ASSERT_GE(p, 0);
    ASSERT_LT(p, count) << "training vector " << i;
    members[p]++;
    freq[p] += TS->Book[i].Freq;
  }
  for (int p = 0; p < count; p++) {
    EXPECT_EQ(members[p], S->P.CCSize[p]) << "partition " << p;
    EXPECT_EQ(freq[p], S->P.PartitionSums[p].CCFreq) << "partition " << p;
    std::vector<int> listed;
    PartitionMembers(&S->P, p, &listed);
    for (int v : listed) EXPECT_EQ(p, S->P.PartitionIndex[v]);
    EXPECT_EQ(members[p], static_cast<int>(listed.size())) << "partition " << p;
  }
}

std::vector<int32_t> Entry(const Codebook* CB, int i) {
  return std::vector<int32_t>(CB->Book[i].Vector, CB->Book[i].Vector + VectorSize(CB));
}

std::set<std::vector<int32_t>> VectorSet(const Codebook* CB) {
  std::set<std::vector<int32_t>> s;
  for (int i = 0; i < CB->BookSize; i++) s.insert(Entry(CB, i));
  return s;
}

std::pair<int, int> Seeds() {
  int a, b;
  getseeds2(&a, &b);
  return {a, b};
}

}  // namespace

// ---------------------------------------------------------------------------
// Survivors and crossing set.

TEST(CalculateSurvivors, CrossingSetAndSurvivorsBySelection) {
  struct {
    int E, Z, crossSet, survivors;
  } cases[] = {
      {1, 8, 5, 1},  {2, 8, 4, 4},  {3, 8, 8, 1},  {4, 8, 5, 1}, {1, 1, 2, 1},    {2, 1, 1, 1},     {1, 2, 3, 1},
      {2, 10, 4, 4}, {4, 13, 6, 1}, {4, 29, 9, 1}, {3, 1, 1, 1}, {1, 100, 15, 1}, {2, 100, 14, 14},
  };
  for (const auto& k : cases) {
    SetOptions({{SELECTION, k.E}, {GENSIZE, k.Z}});
    const SelectionPlan plan = CalculateSurvivors();
    EXPECT_EQ(k.crossSet, plan.CrossSetSize) << "E" << k.E << " Z" << k.Z;
    EXPECT_EQ(k.survivors, plan.Survivors) << "E" << k.E << " Z" << k.Z;
  }
}

TEST(CalculateSurvivors, CrossingSetIsTheSmallestThatOffersEnoughPairs) {
  for (int E : {1, 2, 4}) {
    for (int Z = 1; Z <= 100; Z++) {
      SetOptions({{SELECTION, E}, {GENSIZE, Z}});
      int c = CalculateSurvivors().CrossSetSize, off = E == 2 ? 1 : -1;
      EXPECT_GE(c * (c + off) / 2, Z) << "E" << E << " Z" << Z;
      if (c > 1) {
        EXPECT_LT((c - 1) * (c - 1 + off) / 2, Z) << "E" << E << " Z" << Z;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pair selection.

static std::vector<std::pair<int, int>> Pairs(int E, int Z) {
  SetOptions({{SELECTION, E}, {GENSIZE, Z}});
  const SelectionPlan plan = CalculateSurvivors();
  std::vector<double> d(Z, 1.0);
  std::vector<std::pair<int, int>> out;
  int p = 0, q = 0;
  for (int i = plan.Survivors; i < Z; i++) {
    SelectNextPair(plan, d.data(), &p, &q);
    out.push_back({p, q});
  }
  return out;
}

TEST(SelectNextPair, PairOrderOfTheDeterministicSelections) {
  using P = std::vector<std::pair<int, int>>;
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
      for (auto [p, q] : pairs) {
        EXPECT_LT(p, q);
        EXPECT_LT(q, CalculateSurvivors().CrossSetSize) << "E" << E << " Z" << Z;
      }
    }
  }
}

TEST(SelectNextPair, ZigZagOverflowsExactlyOutsideTheWorkingGenerationSizes) {
  std::set<int> fine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 29};
  for (int Z = 1; Z <= 100; Z++) {
    testing::internal::CaptureStdout();
    bool overflow = false;
    int status = 0;
    std::vector<std::pair<int, int>> pairs;
    try {
      pairs = Pairs(4, Z);
    } catch (const ExitException& e) {
      overflow = true;
      status = e.Status;
    }
    std::string out = testing::internal::GetCapturedStdout();
    if (fine.count(Z)) {
      EXPECT_FALSE(overflow) << "Z" << Z;
      std::set<std::pair<int, int>> seen(pairs.begin(), pairs.end());
      EXPECT_EQ(pairs.size(), seen.size()) << "Z" << Z;
      for (auto [p, q] : pairs) {
        EXPECT_LE(q, p) << "Z" << Z;
        EXPECT_LT(p, CalculateSurvivors().CrossSetSize) << "Z" << Z;
      }
    } else {
      EXPECT_TRUE(overflow) << "Z" << Z;
      EXPECT_EQ(-1, status);
      EXPECT_EQ("Crossover iterator overflow.\n", out) << "Z" << Z;
    }
  }
}

TEST(SelectNextPair, ZigZagWithThirteenStopsAfterElevenPairs) {
  SetOptions({{SELECTION, 4}, {GENSIZE, 13}});
  const SelectionPlan plan = CalculateSurvivors();
  std::vector<double> d(13, 1.0);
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
  EXPECT_EQ(6, p);
  EXPECT_EQ(0, q);
}

TEST(SpinRouletteWheel, WeightsAreInverseOfOnePlusDistortion) {
  const double d[] = {0, 1, 3};  // weights 1, 0.5, 0.25; total 1.75
  struct {
    float u;
    int want;
  } cases[] = {{0.5f, 0}, {0.8f, 1}, {0.0f, 0}, {0.57f, 0}, {0.58f, 1}, {0.85f, 1}, {0.86f, 2}, {0.9999f, 2}};
  for (const auto& k : cases) EXPECT_EQ(k.want, SpinRouletteWheel(d, 3, k.u)) << "u " << k.u;
}

TEST(SelectNextPair, RouletteDrawsInProportionToWeightsAndNeverPairsASolutionWithItself) {
  SetOptions({{SELECTION, 3}, {GENSIZE, 3}});
  const SelectionPlan plan = CalculateSurvivors();
  setrangen2(12345, 6789);
  const double d[] = {0, 1, 3};
  std::map<int, int> firsts;
  const int draws = 20000;
  for (int k = 0; k < draws; k++) {
    int p = 0, q = 0;
    SelectNextPair(plan, d, &p, &q);
    ASSERT_NE(p, q);
    ASSERT_GE(q, 0);
    ASSERT_LT(q, 3);
    firsts[p]++;
  }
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
      do want = SpinRouletteWheel(c.D.data(), n, frand());
      while (want == c.P);
      int wantI1 = I1, wantI2 = I2;
      setrangen2(1000 + seed, 77);
      EXPECT_EQ(want, SpinSecondParent(c.D.data(), n, c.P)) << "p " << c.P << " seed " << seed;
      EXPECT_EQ(wantI1, I1) << "p " << c.P << " seed " << seed;
      EXPECT_EQ(wantI2, I2) << "p " << c.P << " seed " << seed;
    }
  }
  const std::string message =
      "ERROR: Roulette wheel selection cannot draw a second parent: every draw gives solution 0, the weights 1 / "
      "(1 "
      "+ distortion) of the other 2 solutions being too small to be drawn.\n";
  const double far[] = {0, 1e12, 1e12}, none[] = {NAN, NAN, NAN};
  EXPECT_EQ(message, FatalMessage([&] { SpinSecondParent(far, 3, 0); }));
  EXPECT_EQ(message, FatalMessage([&] { SpinSecondParent(none, 3, 0); }));
}

// ---------------------------------------------------------------------------
// Mutation.

class MutateTest : public testing::Test {
 protected:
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
    SetUp();
    SetOptions({{MUTATIONS, count}});
    setrangen2(100 + count, 200);
    Mutate(&TS, &S, time(nullptr));
    int replaced = 0;
    for (int i = 0; i < 8; i++) {
      if (S.CB.Book[i].Vector[0] == 300 + i) continue;
      replaced++;
      EXPECT_TRUE(training.count(Entry(&S.CB, i))) << "entry " << i;
      EXPECT_EQ(1, S.CB.Book[i].Freq);
    }
    EXPECT_GE(replaced, 1);
    EXPECT_LE(replaced, count);
    EXPECT_EQ(8u, VectorSet(&S.CB).size()) << "a mutation made a duplicate";
    EXPECT_EQ(OPT_NONE, S.Optimality);
  }
}

TEST_F(MutateTest, ManyMutationsKeepTheCodebookFreeOfDuplicates) {
  SetOptions({{MUTATIONS, 200}});
  setrangen2(5, 6);
  Mutate(&TS, &S, time(nullptr));
  EXPECT_EQ(8u, VectorSet(&S.CB).size());
}

TEST_F(MutateTest, NoMutationsDrawNothingAndChangeNothing) {
  SetOptions({{MUTATIONS, 0}, {QUIET, 5}});
  setrangen2(11, 22);
  testing::internal::CaptureStdout();
  Mutate(&TS, &S, time(nullptr));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(std::make_pair(11, 22), Seeds());
  EXPECT_EQ(OPT_BOTH, S.Optimality);
  for (int i = 0; i < 8; i++) EXPECT_EQ(300 + i, S.CB.Book[i].Vector[0]);
}

TEST_F(MutateTest, AnnouncesMutationsWithTheTimeAtQuietLevelFive) {
  for (int quiet : {4, 5}) {
    SetOptions({{MUTATIONS, 2}, {QUIET, quiet}});
    testing::internal::CaptureStdout();
    Mutate(&TS, &S, time(nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    if (quiet == 4)
      EXPECT_EQ("", out);
    else
      EXPECT_TRUE(std::regex_match(out, std::regex("Generating 2 mutations\\.Time: 0:00:0[0-9]\n"))) << out;
  }
}

// ---------------------------------------------------------------------------
// Annealing noise.

TEST(DecreaseTemperature, LinearLogarithmicAndConstant) {
  struct {
    int function;
    double start, change;
    std::vector<double> want;
  } cases[] = {
      {0, 2.5, 1, {1.5, 0.5, 0, 0}}, {1, 100, 1, {99.99, 99.980001}}, {0, 10, 0, {10, 10}},
      {7, 10, 5, {10, 10}},          {1, 50, 100, {49.5, 49.005}},
  };
  for (const auto& k : cases) {
    SASchedule s{};
    ASSERT_EQ(&s, InitializeSASchedule(0, k.function, k.change, k.start, 1, 0, &s));
    for (size_t step = 0; step < k.want.size(); step++) {
      DecreaseTemperature(&s);
      EXPECT_NEAR(k.want[step], s.Temperature, 1e-9) << "function " << k.function << " step " << step;
    }
  }
  DecreaseTemperature(nullptr);  // must not touch anything
  EXPECT_EQ(nullptr, InitializeSASchedule(0, 0, 1, 1, 1, 1, nullptr));
}

TEST(NoisyElement, RoundsHalfUpAndClamps) {
  struct {
    int32_t element;
    double noise;
    int maxValue, want;
  } cases[] = {
      {250, 7.9, 255, 255}, {3, -3.6, 255, 0},  {10, -0.5, 255, 10}, {10, -0.51, 255, 9},
      {10, 0.49, 255, 10},  {10, 0.5, 255, 11}, {0, -0.4, 255, 0},   {100, 1e12, 255, 255},
      {100, -1e12, 255, 0}, {1, 0, 1, 1},       {300, 0, 255, 255},
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.want, NoisyElement(k.element, k.noise, k.maxValue)) << k.element << " + " << k.noise;
}

TEST(RandomizeVectorBySA, EvenAndGaussianNoiseDrawOncePerElementInOrder) {
  const int n = 16;
  OwnedNode source = CreateEmptyNode(n), out = CreateEmptyNode(n);
  for (int k = 0; k < n; k++) source.Node.Vector[k] = 10 * k + 3;
  source.Node.Freq = 7;
  for (int distribution : {0, 1}) {
    SASchedule s{};
    InitializeSASchedule(distribution, 1, 1, 6.5, 1, 0, &s);
    setrangen2(999, 4242);
    std::vector<int32_t> want;
    for (int k = 0; k < n; k++) {
      double noise = distribution == 0 ? (2 * drand() - 1) * 6.5 : dgauss() * 6.5;
      want.push_back(NoisyElement(source.Node.Vector[k], noise, 100));
    }
    auto after = Seeds();
    setrangen2(999, 4242);
    EXPECT_EQ(&out.Node, RandomizeVectorBySA(&s, &source.Node, &out.Node, n, 100));
    EXPECT_EQ(after, Seeds()) << "distribution " << distribution;
    EXPECT_EQ(want, std::vector<int32_t>(out.Node.Vector, out.Node.Vector + n)) << "distribution " << distribution;
    EXPECT_EQ(7, out.Node.Freq);
  }
}

TEST(RandomizeVectorBySA, TemperatureZeroDrawsButLeavesTheVector) {
  const int n = 8;
  OwnedNode node = CreateEmptyNode(n);
  for (int k = 0; k < n; k++) node.Node.Vector[k] = 31 * k;
  SASchedule s{};
  InitializeSASchedule(0, 0, 1, 0.0, 1, 0, &s);
  setrangen2(1, 2);
  for (int k = 0; k < n; k++) drand();
  auto after = Seeds();
  setrangen2(1, 2);
  RandomizeVectorBySA(&s, &node.Node, &node.Node, n, 255);
  EXPECT_EQ(after, Seeds());
  for (int k = 0; k < n; k++) EXPECT_EQ(31 * k, node.Node.Vector[k]);
}

TEST(RandomizeVectorBySA, GaussianNoiseHasTheTemperatureAsDeviation) {
  const int n = 20000;
  OwnedNode node = CreateEmptyNode(n);
  for (int k = 0; k < n; k++) node.Node.Vector[k] = 500;
  SASchedule s{};
  InitializeSASchedule(1, 1, 1, 10.0, 1, 0, &s);
  setrangen2(77, 88);
  RandomizeVectorBySA(&s, &node.Node, &node.Node, n, 1000);
  double sum = 0, sq = 0;
  for (int k = 0; k < n; k++) {
    sum += node.Node.Vector[k] - 500;
    sq += double(node.Node.Vector[k] - 500) * (node.Node.Vector[k] - 500);
  }
  double mean = sum / n, deviation = std::sqrt(sq / n - mean * mean);
  EXPECT_NEAR(0.0, mean, 0.3);
  EXPECT_NEAR(10.0, deviation, 0.4);  // rounding adds about 1/12 to the variance
}

TEST(RandomizeVectorBySA, OtherDistributionsOnlyClampAndNullCopiesTheNode) {
  OwnedNode node = CreateEmptyNode(3), copy = CreateEmptyNode(3);
  node.Node.Vector[0] = 300;
  node.Node.Vector[1] = 5;
  node.Node.Vector[2] = -4;
  node.Node.Freq = 9;
  node.Node.Name = "x";
  SASchedule s{};
  InitializeSASchedule(2, 1, 1, 50.0, 1, 0, &s);
  setrangen2(3, 4);
  RandomizeVectorBySA(&s, &node.Node, &copy.Node, 3, 255);
  EXPECT_EQ(std::make_pair(3, 4), Seeds());
  EXPECT_EQ((std::vector<int32_t>{255, 5, 0}), std::vector<int32_t>(copy.Node.Vector, copy.Node.Vector + 3));
  OwnedNode plain = CreateEmptyNode(3);
  RandomizeVectorBySA(nullptr, &node.Node, &plain.Node, 3, 255);
  EXPECT_EQ((std::vector<int32_t>{300, 5, -4}), std::vector<int32_t>(plain.Node.Vector, plain.Node.Vector + 3));
  EXPECT_EQ(9, plain.Node.Freq);
  EXPECT_EQ("x", plain.Node.Name);
}

// ---------------------------------------------------------------------------
// Initial generation.

class InitialGenerationTest : public testing::Test {
 protected:
  void SetUp() override { MakeClusters(&TS, 120, 4, 15, 11); }
  // Builds Z solutions by the current options from the given seed.
  void Build(int Z, int S, int seed) {
    gen.clear();
    slots.clear();
    for (int i = 0; i < Z; i++) {
      gen.push_back(std::make_unique<Solution>());
      CreateNewSolution(&TS, gen.back().get(), 2 * S);
      slots.push_back(gen.back().get());
    }
    distortion.assign(Z, -1);
    SASchedule schedule{};
    int randomize = Value_(RANDOMIZE);
    InitializeSASchedule(Value_(TEMPDIST), 1, 1, 255 * Value_(TEMPINITIAL) / 100.0,
                         randomize == 1 || randomize == 3, randomize >= 2, &schedule);
    setrangen2(seed, seed + 1);
    GenerateInitialGeneration(&TS, slots.data(), &schedule, distortion.data());
  }
  Codebook TS;
  std::vector<std::unique_ptr<Solution>> gen;
  std::vector<Solution*> slots;
  std::vector<double> distortion;
};

TEST_F(InitialGenerationTest, EveryMethodBuildsConsistentSolutionsWithTrueDistortions) {
  std::set<std::vector<int32_t>> training = VectorSet(&TS);
  for (int method = 0; method <= 5; method++) {
    for (int randomize : {0, 1}) {
      SetOptions({{INITIAL, method}, {GENSIZE, 3}, {CBSIZE, 6}, {GLAITERATIONS, 2}, {RANDOMIZE, randomize}});
      Build(3, 6, 40 + method);
      for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("method " + std::to_string(method) + " R" + std::to_string(randomize) + " solution " +
                     std::to_string(i));
        const Solution* X = gen[i].get();
        ExpectPartitioningConsistent(&TS, X, 6);
        EXPECT_EQ("vqbreedVersion 0.08a", X->CB.GenerationMethod);
        EXPECT_NEAR(BruteDistortion(&TS, X), distortion[i], 1e-9);
        if (method == 0) {
          EXPECT_EQ(6u, VectorSet(&X->CB).size()) << "duplicate in a random codebook";
          for (int e = 0; e < 6; e++) EXPECT_TRUE(training.count(Entry(&X->CB, e)));
          EXPECT_NEAR(BruteOptimalDistortion(&TS, &X->CB), distortion[i], 1e-9);
        }
        if (method == 1 || method == 2) {
          for (int p = 0; p < 6; p++) EXPECT_GT(X->P.CCSize[p], 0) << "empty partition " << p;
        }
        if (method <= 2) {
          EXPECT_EQ(OPT_NONE, X->Optimality);
        }
      }
      EXPECT_NE(VectorSet(&gen[0]->CB), VectorSet(&gen[1]->CB)) << "two solutions alike, method " << method;
    }
  }
}

TEST_F(InitialGenerationTest, MethodsWithoutNoiseOrGlaMatchTheirBase) {
  struct {
    int method, base, gla, randomize;
  } cases[] = {{3, 0, 0, 0}, {2, 1, 0, 0}, {2, 1, 3, 2}, {4, 3, 2, 0}, {4, 3, 2, 2}};
  for (const auto& k : cases) {
    SetOptions({{INITIAL, k.base}, {GENSIZE, 2}, {CBSIZE, 5}, {GLAITERATIONS, k.gla}, {RANDOMIZE, k.randomize}});
    Build(2, 5, 7);
    std::vector<std::vector<int32_t>> base;
    for (int i = 0; i < 2; i++)
      for (int e = 0; e < 5; e++) base.push_back(Entry(&gen[i]->CB, e));
    auto baseSeeds = Seeds();
    SetValue_(INITIAL, k.method);
    Build(2, 5, 7);
    std::vector<std::vector<int32_t>> other;
    for (int i = 0; i < 2; i++)
      for (int e = 0; e < 5; e++) other.push_back(Entry(&gen[i]->CB, e));
    EXPECT_EQ(base, other) << "method " << k.method << " vs " << k.base;
    EXPECT_EQ(baseSeeds, Seeds()) << "method " << k.method << " drew extra numbers";
  }
}

TEST_F(InitialGenerationTest, NoiseChangesTheCodebookOfTheNoisyMethods) {
  for (int method : {2, 4, 5}) {
    SetOptions({{INITIAL, method}, {GENSIZE, 1}, {CBSIZE, 5}, {RANDOMIZE, 0}});
    Build(1, 5, 3);
    auto quiet = VectorSet(&gen[0]->CB);
    SetOptions({{INITIAL, method}, {GENSIZE, 1}, {CBSIZE, 5}, {RANDOMIZE, 1}, {TEMPINITIAL, 20}});
    Build(1, 5, 3);
    EXPECT_NE(quiet, VectorSet(&gen[0]->CB)) << "method " << method;
  }
}

// Regression: a fresh codebook used to be compared with its unfilled
// (zeroed) entries, so that an all-zero training vector could never be
// drawn and a training set with exactly S distinct vectors, one of them
// zero, made the draw loop for ever.
TEST(GenerateRandomCodebook, ComparesOnlyWithTheEntriesAlreadyFilled) {
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{0, 0}, {1, 2}, {0, 0}, {3, 4}, {5, 6}, {1, 2}, {7, 8}});
  SetOptions({});
  for (int seed = 1; seed <= 20; seed++) {
    Codebook CB;
    CreateNewCodebook(&CB, 10, &TS);
    setrangen2(seed, 3 * seed);
    GenerateRandomCodebook(&TS, &CB, 5);
    EXPECT_EQ(5, CB.BookSize);
    EXPECT_EQ(VectorSet(&TS), VectorSet(&CB)) << "seed " << seed;
  }
}

TEST_F(InitialGenerationTest, TrainingSetSmallerThanTheCodebookIsFatal) {
  SetOptions({{CBSIZE, 121}, {GENSIZE, 1}});
  testing::internal::CaptureStdout();
  EXPECT_THROW(Build(1, 121, 1), ExitException);
  EXPECT_EQ("ERROR: Training set size (120) < requested codebook size (121).\n",
            testing::internal::GetCapturedStdout());
}

// ---------------------------------------------------------------------------
// Hopeless runs.

TEST(CheckDistinctVectors, StopsWhenTheRandomDrawsCannotSucceed) {
  // Nine entries, five distinct vectors; with frequency weighting two of
  // them cannot be drawn.
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}, {4}, {5}, {1}, {2}, {1}, {3}}, {1, 1, 1, 0, 0, 1, 1, 1, 1});
  struct {
    int I, S, M, weighted;
    bool fatal;
    int needed;
  } cases[] = {
      {0, 5, 0, 0, false, 5}, {0, 6, 0, 0, true, 6},  {3, 6, 0, 0, true, 6},  {4, 6, 0, 0, true, 6},
      {1, 8, 0, 0, false, 0}, {2, 8, 0, 0, false, 0}, {1, 4, 1, 0, false, 5}, {1, 5, 1, 0, true, 6},
      {5, 2, 0, 0, false, 4}, {5, 3, 0, 0, true, 6},  {0, 3, 0, 1, false, 3}, {0, 4, 0, 1, true, 4},
      {1, 3, 2, 1, true, 4},
  };
  for (const auto& k : cases) {
    SetOptions({{INITIAL, k.I}, {CBSIZE, k.S}, {MUTATIONS, k.M}, {RANDOMVECTOR, k.weighted}});
    const char* purpose;
    EXPECT_EQ(k.needed, DistinctVectorsNeeded(&purpose)) << "I" << k.I << " S" << k.S << " M" << k.M;
    testing::internal::CaptureStdout();
    bool fatal = false;
    try {
      CheckDistinctVectors(&TS);
    } catch (const ExitException& e) {
      fatal = true;
      EXPECT_EQ(-1, e.Status);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(k.fatal, fatal) << "I" << k.I << " S" << k.S << " M" << k.M << " weighted " << k.weighted;
    if (k.fatal) {
      std::string available = k.weighted ? "3" : "5";
      EXPECT_TRUE(out.rfind("ERROR: ", 0) == 0) << out;
      EXPECT_NE(std::string::npos, out.find(" " + available + " distinct")) << out;
      EXPECT_NE(std::string::npos, out.find("needs " + std::to_string(k.needed))) << out;
    } else {
      EXPECT_EQ("", out);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole generations.

class GenerationTest : public testing::Test {
 protected:
  void SetUp() override { MakeClusters(&TS, 150, 5, 25, 21); }

  // Runs generation 0 and `generations` further generations with the
  // options in force, checking after each one that the survivors came
  // through unchanged, that the best never got worse (every selection keeps
  // at least the best), that the generation is sorted and that every
  // distortion is the true one.
  void RunAndCheck(int generations) {
    GenerationState run;
    SASchedule schedule{};
    testing::internal::CaptureStdout();
    Initialize(&TS, &run, &schedule);
    run.Selection = CalculateSurvivors();
    std::vector<Solution*> slots;
    for (auto& s : run.Solutions) slots.push_back(s.get());
    GenerateInitialGeneration(&TS, slots.data(), &schedule, run.Distortion.data());
    SortGeneration(&run);
    const int S = Value_(CBSIZE);
    const int Z = Value_(GENSIZE);
    for (int g = 1; g <= generations; g++) {
      SCOPED_TRACE("generation " + std::to_string(g));
      const double previousBest = run.Distortion[0];
      std::vector<double> before = run.Distortion;
      std::vector<std::vector<std::vector<int32_t>>> survivorBooks;
      for (int i = 0; i < run.Selection.Survivors; i++) {
        survivorBooks.emplace_back();
        for (int e = 0; e < S; e++) survivorBooks.back().push_back(Entry(&run.Solutions[i]->CB, e));
      }
      for (int i = 0; i < Z; i++) CopySolution(run.Solutions[i].get(), run.Parents[i].get());
      GenerateNextGeneration(&TS, &run, &schedule, g, time(nullptr));
      for (int i = 0; i < run.Selection.Survivors; i++) {
        EXPECT_EQ(before[i], run.Distortion[i]) << "survivor " << i;
        for (int e = 0; e < S; e++) EXPECT_EQ(survivorBooks[i][e], Entry(&run.Solutions[i]->CB, e));
      }
      SortGeneration(&run);
      SelectiveGLA(&TS, &run, time(nullptr));
      // Member lists only where the crossing reads their order.
      const bool lists = CrossingReadsMemberLists(CrossingMethods[Value_(CROSSING)].Method);
      for (int i = 0; i < Z; i++) {
        ExpectPartitioningConsistent(&TS, run.Solutions[i].get(), S);
        EXPECT_EQ(lists, run.Solutions[i]->P.MemberLists) << "solution " << i;
        EXPECT_NEAR(BruteDistortion(&TS, run.Solutions[i].get()), run.Distortion[i], 1e-9) << "solution " << i;
        if (i > 0) {
          EXPECT_LE(run.Distortion[i - 1], run.Distortion[i]) << "unsorted at " << i;
        }
      }
      EXPECT_LE(run.Distortion[0], previousBest);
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
    SetOptions({{CROSSING, method}, {CBSIZE, 8}, {GENSIZE, 6}, {GLAITERATIONS, 1}});
    setrangen2(500 + method, 600);
    RunAndCheck(3);
  }
}

TEST_F(GenerationTest, SelectionsMutationsNoiseAndSelectiveGla) {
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
    UseVqbreedParameters();
    SetValue_(CBSIZE, 8);
    SetValue_(GENSIZE, 6);
    std::string trace;
    for (auto [row, value] : k) {
      SetValue_(row, value);
      trace += std::string(" ") + Key_(row) + std::to_string(Number_(row)) + "=" + std::to_string(value);
    }
    SCOPED_TRACE(trace);
    setrangen2(seed++, 99);
    RunAndCheck(3);
  }
}

TEST_F(GenerationTest, InitializeRefusesACodebookAsLargeAsTheTrainingSet) {
  for (int S : {150, 151}) {
    SetOptions({{CBSIZE, S}, {QUIET, 4}, {GENSIZE, 3}});
    GenerationState run;
    SASchedule schedule{};
    testing::internal::CaptureStdout();
    EXPECT_THROW(Initialize(&TS, &run, &schedule), ExitException);
    EXPECT_EQ(
        "Initializing for 3 solutions.\nCodebook size (" + std::to_string(S) + ") > training set size (150).\n",
        testing::internal::GetCapturedStdout());
  }
}

TEST_F(GenerationTest, InitializeFillsTheScheduleFromOptionR) {
  struct {
    int r1, r2, r3, r4, r5;
    int centroids, trainingSet;
  } cases[] = {{0, 0, 1, 20, 1, 0, 0}, {1, 1, 0, 50, 3, 1, 0}, {2, 0, 1, 0, 0, 0, 1}, {3, 1, 1, 100, 100, 1, 1}};
  for (const auto& k : cases) {
    SetOptions({{CBSIZE, 4},
                {GENSIZE, 2},
                {RANDOMIZE, k.r1},
                {TEMPDIST, k.r2},
                {TEMPDECREASE, k.r3},
                {TEMPINITIAL, k.r4},
                {TEMPCHANGE, k.r5}});
    GenerationState run;
    SASchedule s{};
    Initialize(&TS, &run, &s);
    EXPECT_EQ(k.r2, s.Distribution);
    EXPECT_EQ(k.r3, s.DecreaseFunction);
    EXPECT_EQ(double(k.r5), s.Change);
    EXPECT_DOUBLE_EQ(255.0 * k.r4 / 100.0, s.Temperature);
    EXPECT_EQ(k.centroids, s.RandomizeCentroids);
    EXPECT_EQ(k.trainingSet, s.RandomizeTrainingSet);
    ASSERT_EQ(2u, run.Solutions.size());
    EXPECT_EQ(8, run.Solutions[0]->CB.AllocatedSize);
    EXPECT_EQ(4, run.Parents[1]->CB.AllocatedSize);
    FreeGeneration(&run);
  }
}

TEST(SortGeneration, AscendingWithSolutionsFollowingTheirDistortions) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}});
  GenerationState run;
  const std::vector<double> d = {3, 1, 2, 1, 0.5, 7, 2};
  for (size_t i = 0; i < d.size(); i++) {
    run.Solutions.push_back(std::make_unique<Solution>());
    CreateNewSolution(&TS, run.Solutions.back().get(), 1);
    run.Solutions.back()->CB.Book[0].Vector[0] = static_cast<int32_t>(i);
  }
  run.Distortion = d;
  SortGeneration(&run);
  std::vector<double> sorted = d;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, run.Distortion);
  for (size_t i = 0; i < d.size(); i++) EXPECT_EQ(d[run.Solutions[i]->CB.Book[0].Vector[0]], run.Distortion[i]);
}

// ---------------------------------------------------------------------------
// Progress lines.

TEST(PrintProgress, LineShapeByQuietLevel) {
  Codebook CB;
  MakeTrainingSet(&CB, 2, 2, {{1, 2, 3, 4}});
  const double d[] = {1.5, 2.25, 3, 4, 5, 6, 7, 8};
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
    SetOptions({{QUIET, k.quiet}, {GENSIZE, k.Z}});
    testing::internal::CaptureStdout();
    PrintProgress(&CB, k.schedule, 3, 2.0, d, time(nullptr));
    std::string out =
        std::regex_replace(testing::internal::GetCapturedStdout(), std::regex("\\d+:\\d\\d:\\d\\d"), "T");
    EXPECT_EQ(k.want, out) << "quiet " << k.quiet;
  }
}

TEST(PrintProgress, BinaryDataIsReportedPerVector) {
  Codebook CB;
  MakeTrainingSet(&CB, 2, 2, {{1, 0, 1, 0}});
  CB.MaxValue = 1;
  const double d[] = {0.25};
  SetOptions({{QUIET, 2}, {GENSIZE, 1}});
  testing::internal::CaptureStdout();
  PrintProgress(&CB, nullptr, 0, 0.0, d, time(nullptr));
  EXPECT_EQ("  0:    1.0000 \n", testing::internal::GetCapturedStdout());
}

// ---------------------------------------------------------------------------
// The whole run in process.

TEST(RunGeneticAlgorithm, WritesTheBestCodebookSortedAndAsGoodAsReported) {
  Codebook TS;
  MakeClusters(&TS, 200, 6, 20, 5);
  TempDir dir;
  std::string name = dir / "out.cb";
  SetOptions({{QUIET, 3}, {CBSIZE, 6}, {GENERATIONS, 3}, {GENSIZE, 4}});
  setrangen2(8, 9);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, RunGeneticAlgorithm(&TS, name));
  std::string out = testing::internal::GetCapturedStdout();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Distortion: (\\d+\\.\\d{4}) *\nIterations: 3  \n"))) << out;
  double printed = std::stod(m[1]);
  Codebook CB;
  ReadCodebook(name.c_str(), &CB);
  ASSERT_EQ(6, CB.BookSize);
  EXPECT_LE(BruteOptimalDistortion(&TS, &CB), printed + 5e-5);
  for (int i = 0; i + 1 < CB.BookSize; i++)
    EXPECT_GE(CompareVectors(CB.Book[i].Vector, CB.Book[i + 1].Vector, 4), 0) << "not descending at " << i;
  EXPECT_EQ("vqbreedVersion 0.08a", CB.GenerationMethod);
}

TEST(RunGeneticAlgorithm, ExistingOutputIsRefusedBeforeAnyWork) {
  Codebook TS;
  MakeClusters(&TS, 100, 4, 20, 6);
  TempDir dir;
  std::string name = dir / "out.cb";
  WriteFileBytes(name, "old contents");
  SetOptions({{QUIET, 2}, {CBSIZE, 4}, {GENERATIONS, 2}, {GENSIZE, 3}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_THROW(RunGeneticAlgorithm(&TS, name), ExitException);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("", out) << "work was done before the refusal";
  EXPECT_NE(std::string::npos, (out + err).find("ERROR: File already exists: " + name)) << out + err;
  EXPECT_EQ("old contents", ReadFileBytes(name));
}

// ---------------------------------------------------------------------------
// The in-process entry.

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
