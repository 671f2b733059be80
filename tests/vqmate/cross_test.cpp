// cross_test.cpp - vqmate's crossover dispatcher on small solutions in
// memory: the size and consistency of the child for every method, the
// pooled PNN methods agreeing with each other and with planted clusters,
// random crossover taking its vectors alternately from the parents, the
// centroid-distance repair drawing only when there is a duplicate, and the
// sort permutation that lets a partitioning follow a sorted codebook.

#include "vqmate/cross.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "gacheck.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "model/sortcb.h"
#include "testutil.h"

namespace {

using VectorList = std::vector<std::vector<int32_t>>;

// Four tight clusters of four training vectors around (10,10), (50,50),
// (90,20) and (20,80); each cluster's centroid is its centre exactly.
const VectorList kCentres = {{10, 10}, {50, 50}, {90, 20}, {20, 80}};

VectorList PlantedClusters() {
  VectorList vectors;
  for (const auto& c : kCentres)
    for (const auto& d : VectorList{{-1, 0}, {0, -1}, {1, 0}, {0, 1}})
      vectors.push_back({c[0] + d[0], c[1] + d[1]});
  return vectors;
}

struct Parents {
  Codebook TS;
  Solution P1, P2, Child;
  // Parents with the given code vectors and their optimal partitionings, as
  // vqmate holds them after reading (Optimality OPT_NONE), and a child as
  // the driver creates it (room for 2n).
  Parents(const VectorList& v1, const VectorList& v2) {
    MakeTrainingSet(&TS, 2, 1, PlantedClusters());
    SolutionFromVectors(&TS, &P1, static_cast<int>(v1.size()), v1);
    SolutionFromVectors(&TS, &P2, static_cast<int>(v2.size()), v2);
    P1.Optimality = P2.Optimality = OPT_NONE;
    CreateNewSolution(&TS, &Child, 2 * static_cast<int>(v1.size()));
  }
  ~Parents() {
    FreeSolution(&P1);
    FreeSolution(&P2);
    FreeSolution(&Child);
    FreeCodebook(&TS);
  }
  void Cross(int method) { vqmate::CrossSolutions(&TS, &P1, &P2, &Child, method); }
};

// Parent 1 near the centres (two of them exact), parent 2 off them in other
// ways, both listed in an order of their own.
const VectorList kFirst = {{50, 50}, {9, 10}, {20, 80}, {92, 21}};
const VectorList kSecond = {{21, 78}, {90, 20}, {11, 10}, {49, 52}};

std::set<std::vector<int32_t>> AsSet(const VectorList& v) { return {v.begin(), v.end()}; }

std::string EntryName(int i) {
  std::string name = "v";
  name += std::to_string(i);
  return name;
}

std::pair<int, int> Seeds() {
  int a, b;
  getseeds2(&a, &b);
  return {a, b};
}

TEST(VqmateCross, EveryMethodLeavesAConsistentChildOfParentSize) {
  for (int method = 0; method <= 8; method++) {
    for (int seed = 1; seed <= 8; seed++) {
      Parents run(kFirst, kSecond);
      SeedFor(seed);
      run.Cross(method);
      const std::string label = "method " + std::to_string(method) + " seed " + std::to_string(seed);
      ASSERT_EQ(4, run.Child.CB.BookSize) << label;
      ASSERT_EQ(4, run.Child.P.PartitionCount) << label;
      EXPECT_EQ("", CheckPartitioning(&run.TS, &run.Child.P)) << label;
      for (int v = 0; v < run.TS.BookSize; v++) {
        EXPECT_GE(run.Child.P.PartitionIndex[v], 0) << label;
        EXPECT_LT(run.Child.P.PartitionIndex[v], 4) << label;
      }
      // Every method but the plain copy and adoption ends with the optimal
      // partitioning of the child's own vectors.
      if (method >= 1 && method <= 5) {
        EXPECT_EQ("", CheckNearest(&run.TS, &run.Child.CB, &run.Child.P)) << label;
      }
      const int expected = method == 0 ? OPT_NONE : (method >= 6 ? OPT_CODEBOOK : OPT_NONE);
      EXPECT_EQ(expected, run.Child.Optimality) << label;
    }
  }
}

TEST(VqmateCross, PnnMethodsAgreeDrawNothingAndFindThePlantedClusters) {
  Parents original(kFirst, kSecond), fast(kFirst, kSecond);
  SeedFor(3);
  const auto before = Seeds();
  original.Cross(6);
  EXPECT_EQ(before, Seeds());
  fast.Cross(7);
  EXPECT_EQ(before, Seeds());

  EXPECT_EQ(Vectors(&original.Child.CB), Vectors(&fast.Child.CB));
  EXPECT_EQ(original.Child.P.PartitionIndex, fast.Child.P.PartitionIndex);
  for (int j = 0; j < 4; j++) EXPECT_EQ(original.Child.CB.Book[j].Freq, fast.Child.CB.Book[j].Freq);

  // Each cluster is served by the parent nearer to it; merging the pool
  // back to four leaves one code vector per cluster, at its centre, owning
  // exactly that cluster's four members.
  const Solution& child = fast.Child;
  EXPECT_EQ(AsSet(kCentres), AsSet(Vectors(&child.CB)));
  for (int j = 0; j < 4; j++) {
    EXPECT_EQ(4, child.CB.Book[j].Freq) << j;
    EXPECT_EQ(4, CCFreq(&child.P, j)) << j;
  }
  EXPECT_EQ("", CheckNearest(&fast.TS, &child.CB, &child.P));
  EXPECT_EQ("", CheckPartitioning(&fast.TS, &child.P));
}

TEST(VqmateCross, RandomCrossoverTakesDistinctVectorsAlternatelyFromTheParents) {
  const auto first = AsSet(kFirst), second = AsSet(kSecond);
  for (int seed = 1; seed <= 30; seed++) {
    Parents run(kFirst, kSecond);
    SeedFor(seed);
    run.Cross(1);
    const VectorList child = Vectors(&run.Child.CB);
    ASSERT_EQ(4u, child.size());
    EXPECT_EQ(4u, AsSet(child).size()) << "seed " << seed;
    for (int i = 0; i < 4; i++) EXPECT_TRUE((i % 2 == 0 ? first : second).count(child[i])) << "seed " << seed;
  }
}

TEST(VqmateCross, CentroidDistanceRepairDrawsNothingWithoutDuplicates) {
  // The parents share no vector, so the two halves of the child never hold
  // the same vector and the only draw is the choice of halves.
  for (int seed = 1; seed <= 10; seed++) {
    Parents run(kFirst, kSecond);
    SeedFor(seed);
    irand(1, 2);
    const auto afterChoice = Seeds();
    SeedFor(seed);
    run.Cross(2);
    EXPECT_EQ(afterChoice, Seeds()) << "seed " << seed;
    EXPECT_EQ(0, DuplicatesInCodebook(&run.Child.CB)) << "seed " << seed;
  }
}

TEST(VqmateCross, CentroidDistanceRepairReplacesADuplicateFromTheFirstHalfParent) {
  // (50,50) lies nearest to the training set's centroid, so both parents
  // sort it into their first half twice, and the child always starts with
  // it twice. The second halves differ, so the parent that gave the first
  // half always has vectors that the child lacks.
  const VectorList p1 = {{10, 10}, {50, 50}, {90, 20}, {50, 50}};
  const VectorList p2 = {{50, 50}, {20, 80}, {50, 50}, {91, 20}};
  for (int seed = 1; seed <= 20; seed++) {
    Parents run(p1, p2);
    SeedFor(seed);
    const int r = irand(1, 2);
    const auto afterChoice = Seeds();
    SeedFor(seed);
    run.Cross(2);
    const std::string label = "seed " + std::to_string(seed);
    EXPECT_NE(afterChoice, Seeds()) << label;
    EXPECT_EQ(0, DuplicatesInCodebook(&run.Child.CB)) << label;
    // r = 1: first half from parent 2, second half from parent 1 (its far
    // vectors (10,10) and (90,20)), so the replacement is one of parent 2's
    // vectors the child lacks; r = 2 the other way round.
    const std::set<std::vector<int32_t>> spare = r == 1 ? std::set<std::vector<int32_t>>{{20, 80}, {91, 20}}
                                                        : std::set<std::vector<int32_t>>{{10, 10}, {90, 20}};
    EXPECT_TRUE(spare.count(Vec(&run.Child.CB, 0))) << label;
    EXPECT_EQ(1, run.Child.CB.Book[0].Freq) << label;
    EXPECT_EQ((std::vector<int32_t>{50, 50}), Vec(&run.Child.CB, 1)) << label;
    EXPECT_EQ(4, run.Child.CB.BookSize) << label;
    EXPECT_EQ(4, run.Child.P.PartitionCount) << label;
  }
}

TEST(VqmateCross, SortPermutationNamesWhereEverySortedEntryCameFrom) {
  // Equal vectors with different frequencies and names: only the exact
  // permutation tells which of them went where.
  const VectorList vectors = {{3, 1}, {7, 7}, {3, 1}, {9, 0}, {3, 1}, {0, 5}, {7, 7}};
  Codebook CB, plain;
  MakeTrainingSet(&CB, 2, 1, vectors, {1, 2, 3, 4, 5, 6, 7});
  MakeTrainingSet(&plain, 2, 1, vectors, {1, 2, 3, 4, 5, 6, 7});
  for (int i = 0; i < CB.BookSize; i++) {
    CB.Book[i].Name = plain.Book[i].Name = EntryName(i);
  }
  std::vector<int> permutation;
  SortCodebookWithPermutation(&CB, DATA_DESCENDING, &permutation);
  SortCodebook(&plain, DATA_DESCENDING);

  ASSERT_EQ(vectors.size(), permutation.size());
  std::vector<int> sorted = permutation;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < static_cast<int>(sorted.size()); i++) EXPECT_EQ(i, sorted[i]);
  for (int i = 0; i < CB.BookSize; i++) {
    EXPECT_EQ(vectors[permutation[i]], Vec(&CB, i)) << i;
    EXPECT_EQ(permutation[i] + 1, CB.Book[i].Freq) << i;
    EXPECT_EQ(EntryName(permutation[i]), CB.Book[i].Name) << i;
    if (i > 0) {
      EXPECT_GE(CompareVectors(CB.Book[i - 1].Vector, CB.Book[i].Vector, 2), 0) << i;
    }
    // The plain sort moves the entries the same way.
    EXPECT_EQ(plain.Book[i].Name, CB.Book[i].Name) << i;
  }

  SortCodebookWithPermutation(&CB, NO_SORTING, &permutation);
  for (int i = 0; i < CB.BookSize; i++) EXPECT_EQ(i, permutation[i]);
  FreeCodebook(&CB);
  FreeCodebook(&plain);
}

}  // namespace
