// solution_test.cpp - solutions: Optimality transitions, single-vector
// edits, reading, and the selective GLA against a plain GLA that searches
// every code vector in every pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

// Everything observable of a solution.
struct Snapshot {
  // One entry per code vector, in step with Freqs. The values are copied out, so a snapshot stays
  // valid while the solution is changed in place.
  std::vector<std::vector<int32_t>> Vectors;
  // Index and Next run over training vectors; First, Sizes and CCFreqs run over partitions. First
  // and Next hold the member lists, so two snapshots differ even when only the order of members
  // within a partition differs.
  std::vector<int32_t> Freqs, Index, First, Next, Sizes, CCFreqs;
  // The vector sums of all partitions laid end to end, VectorSize values for each.
  std::vector<int64_t> Sums;
  int Count = 0, Optimality = 0;
  bool operator==(const Snapshot&) const = default;
};

// Copies only the first BookSize code vectors and PartitionCount partitions. Allocated room beyond
// those counts plays no part, so a solution held in a larger allocation can still compare equal to
// its source.
Snapshot Take(const Solution& S) {
  Snapshot s;
  int vs = VectorSize(&S.CB);
  for (int j = 0; j < S.CB.BookSize; j++) {
    s.Vectors.emplace_back(S.CB.Book[j].Vector, S.CB.Book[j].Vector + vs);
    s.Freqs.push_back(S.CB.Book[j].Freq);
  }
  s.Index = S.P.PartitionIndex;
  s.Next = S.P.NextVector;
  s.Count = S.P.PartitionCount;
  for (int p = 0; p < S.P.PartitionCount; p++) {
    s.First.push_back(S.P.FirstVector[p]);
    s.Sizes.push_back(S.P.CCSize[p]);
    s.CCFreqs.push_back(S.P.PartitionSums[p].CCFreq);
    s.Sums.insert(s.Sums.end(), S.P.PartitionSums[p].VectorSum, S.P.PartitionSums[p].VectorSum + vs);
  }
  s.Optimality = S.Optimality;
  return s;
}

void RandomTrainingSet(Codebook* TS, int count, int dim, int maxValue) {
  std::vector<std::vector<int32_t>> vectors(count);
  std::vector<int32_t> freqs(count);
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < dim; k++) vectors[i].push_back(irand(0, maxValue));
    freqs[i] = irand(1, 3);
  }
  MakeTrainingSet(TS, dim, 1, vectors, freqs);
}

// A new solution whose code vectors are random training vectors
// (duplicates allowed, so that some partitions end up empty).
void RandomSolution(const Codebook& TS, Solution* S, int size) {
  CreateNewSolution(&TS, S, size);
  for (int j = 0; j < size; j++) {
    CopyNode(&TS.Book[irand(0, TS.BookSize - 1)], &S->CB.Book[j], VectorSize(&TS));
    S->CB.Book[j].Name.clear();
  }
}

// True when every training vector sits at its nearest code vector.
testing::AssertionResult PartitioningOptimal(const Codebook& TS, const Solution& S) {
  for (int i = 0; i < TS.BookSize; i++) {
    int64_t d;
    // The current partition is handed to the search, and the result is compared by index, not by
    // distance. A training vector with two equally near code vectors therefore passes only if the
    // search returns the one it already has.
    int own = S.P.PartitionIndex[i];
    if (FindNearestVector(&TS.Book[i], &S.CB, &d, own, MSE) != own)
      return testing::AssertionFailure() << "training vector " << i << " not at its nearest code vector";
  }
  return testing::AssertionSuccess();
}

// The plain GLA: the same steps, with a full search in every partition step.
void PlainGLA(const Codebook& TS, Solution* S, int iterations) {
  // With N iterations this runs at most N partition steps and N codebook steps: one partition step
  // here, N - 1 rounds of codebook and partition steps in the loop, and a closing codebook step.
  // For N = 2 the order is partition, codebook, partition, codebook.
  GenerateOptimalPartitioningGeneral(&TS, &S->CB, &S->P, MSE);
  Codebook old;
  CreateNewCodebook(&old, S->CB.BookSize, &TS);
  for (int pass = 0; pass < iterations - 1; pass++) {
    // The old code vectors must be saved before the codebook step overwrites them, as the test for
    // movement below compares against them.
    CopyCodebook(&S->CB, &old);
    GenerateOptimalCodebook(&TS, &S->CB, &S->P);
    FillEmptyPartitions(&TS, &S->CB, &S->P);
    bool moved = false;
    for (int j = 0; j < S->CB.BookSize; j++)
      moved |= CompareVectors(S->CB.Book[j].Vector, old.Book[j].Vector, VectorSize(&TS)) != 0;
    // If no code vector moved, another partition step would search the same codebook again, so the
    // loop can end. This is what lets an iteration limit of 100000000 finish.
    if (!moved) break;
    GenerateOptimalPartitioningGeneral(&TS, &S->CB, &S->P, MSE);
  }
  // Runs after the loop however it ended, so the code vectors match the final partitions and the
  // state is OPT_CODEBOOK.
  GenerateOptimalCodebook(&TS, &S->CB, &S->P);
  FillEmptyPartitions(&TS, &S->CB, &S->P);
  S->Optimality = OPT_CODEBOOK;
}

TEST(IterateGLA, SelectiveEqualsPlainGLA) {
  for (int seed = 1; seed <= 8; seed++) {
    // Fixed seeds derived from the loop counter make each failure repeatable from the seed in the
    // message.
    setrangen2(seed * 7919, seed * 104729);
    Codebook TS;
    RandomTrainingSet(&TS, 300, 4, 15);
    // The limits cover the shortest run with a repeated step, a run that may be cut short, and a
    // run that in practice goes on until nothing moves.
    for (int iterations : {2, 5, 100000000}) {
      int size = irand(4, 24);
      Solution selective, plain;
      RandomSolution(TS, &selective, size);
      CreateNewSolution(&TS, &plain, size);
      // Both runs need the same random start, and each changes its solution in place, so the copy
      // has to be made before either begins.
      CopySolution(&selective, &plain);
      IterateGLAForSolution(&TS, &selective, iterations, MSE);
      PlainGLA(TS, &plain, iterations);
      ASSERT_TRUE(Take(plain) == Take(selective)) << "seed " << seed << " iterations " << iterations;
      EXPECT_EQ(OPT_CODEBOOK, selective.Optimality);
    }
  }
}

TEST(IterateGLA, OptimalityTransitions) {
  struct Case {
    int from, iterations, to;
  };
  // A positive limit ends in OPT_CODEBOOK from OPT_NONE or OPT_CODEBOOK, but in OPT_PARTITIONING
  // when the start was already OPT_PARTITIONING. OPT_BOTH and limits of zero or less leave the
  // state as it was.
  const Case cases[] = {
      {OPT_NONE, 1, OPT_CODEBOOK},
      {OPT_NONE, 4, OPT_CODEBOOK},
      {OPT_CODEBOOK, 1, OPT_CODEBOOK},
      {OPT_CODEBOOK, 100000000, OPT_CODEBOOK},
      {OPT_PARTITIONING, 1, OPT_PARTITIONING},
      {OPT_PARTITIONING, 100000000, OPT_PARTITIONING},
      {OPT_BOTH, 5, OPT_BOTH},
      {OPT_NONE, 0, OPT_NONE},
      {OPT_PARTITIONING, -3, OPT_PARTITIONING},
  };
  setrangen2(4242, 2424);
  Codebook TS;
  RandomTrainingSet(&TS, 100, 3, 20);
  for (const Case& c : cases) {
    Solution S;
    RandomSolution(TS, &S, 8);
    // The partitions are really built for this state, since setting the flag alone would not put
    // the training vectors at their nearest code vectors.
    if (c.from == OPT_PARTITIONING) GenerateOptimalPartitioningGeneral(&TS, &S.CB, &S.P, MSE);
    S.Optimality = c.from;
    Snapshot before = Take(S);
    IterateGLAForSolution(&TS, &S, c.iterations, MSE);
    EXPECT_EQ(c.to, S.Optimality) << "from " << c.from << " iterations " << c.iterations;
    if (c.to == OPT_PARTITIONING) {
      EXPECT_TRUE(PartitioningOptimal(TS, S));
    }
    if (c.from == OPT_BOTH || c.iterations <= 0) {
      EXPECT_TRUE(before == Take(S)) << "changed from " << c.from;
    }
  }
}

TEST(IterateGLA, NoIterationsChangeNothingEvenWithEmptyPartitions) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {5}, {9}});
  Solution S;
  CreateNewSolution(&TS, &S, 3);  // everything in partition 0; 1 and 2 empty
  // The code vectors become 0, 4 and 8, so 5 and 9 are nearest to code vectors 1 and 2 while still
  // sitting in partition 0. A single partition step, or a filling of the empty partitions, would
  // show up in the snapshot.
  for (int j = 0; j < 3; j++) S.CB.Book[j].Vector[0] = 4 * j;
  Snapshot before = Take(S);
  for (int n : {0, -1, -100000}) {
    IterateGLAForSolution(&TS, &S, n, MSE);
    EXPECT_TRUE(before == Take(S)) << n;
  }
}

TEST(IterateGLA, OneIterationIsOneStepOfEachKind) {
  setrangen2(99, 98);
  Codebook TS;
  RandomTrainingSet(&TS, 80, 2, 30);
  Solution S, manual;
  RandomSolution(TS, &S, 10);
  CreateNewSolution(&TS, &manual, 10);
  CopySolution(&S, &manual);
  IterateGLAForSolution(&TS, &S, 1, MSE);
  // The order matters: the codebook step takes its centroids from the new partitions, and empty
  // partitions are filled last.
  GenerateOptimalPartitioningGeneral(&TS, &manual.CB, &manual.P, MSE);
  GenerateOptimalCodebook(&TS, &manual.CB, &manual.P);
  FillEmptyPartitions(&TS, &manual.CB, &manual.P);
  // The three steps receive only the codebook and the partitioning, so the state has to be set by
  // hand before the snapshots can match.
  manual.Optimality = OPT_CODEBOOK;
  EXPECT_TRUE(Take(manual) == Take(S));
}

TEST(IterateGLA, ConvergedSolutionStaysAsItIs) {
  setrangen2(5, 6);
  Codebook TS;
  RandomTrainingSet(&TS, 120, 3, 10);
  Solution S;
  RandomSolution(TS, &S, 6);
  ChangeOptimality(&TS, &S, OPT_BOTH, MSE);
  ASSERT_EQ(OPT_BOTH, S.Optimality);
  // Converged: a full partition step and a codebook step change nothing.
  S.Optimality = OPT_PARTITIONING;
  // Taken after the state was lowered from OPT_BOTH. With OPT_BOTH the iteration would return at
  // once and prove nothing; with OPT_PARTITIONING it has to run its steps and still arrive at the
  // same solution.
  Snapshot before = Take(S);
  ASSERT_TRUE(PartitioningOptimal(TS, S));
  IterateGLAForSolution(&TS, &S, 100000000, MSE);
  EXPECT_TRUE(before == Take(S));
}

TEST(LocalRepartitioningOfSolution, AgreesWithBruteForce) {
  setrangen2(31, 41);
  for (int round = 0; round < 20; round++) {
    Codebook TS;
    RandomTrainingSet(&TS, 100, 3, 6);
    Solution S;
    RandomSolution(TS, &S, 9);
    // Every other round without member lists: the moves made as the
    // searches go.
    if (round % 2 == 1) DropMemberLists(&S.P);
    // The local step relies on starting from an optimal partitioning: only then can a vector whose
    // own code vector is unchanged ignore the other unchanged ones.
    GenerateOptimalPartitioningGeneral(&TS, &S.CB, &S.P, MSE);
    // Each code vector is picked with a chance of about one in three and gets one component
    // replaced. The list can be empty, in which case no training vector may move.
    std::vector<int> list;
    for (int j = 0; j < 9; j++)
      if (irand(0, 2) == 0) list.push_back(j), S.CB.Book[j].Vector[irand(0, 2)] = irand(0, 6);
    std::vector<int32_t> want = S.P.PartitionIndex;
    for (int i = 0; i < TS.BookSize; i++) {
      int own = want[i];
      int64_t best = VectorDistance(S.CB.Book[own].Vector, TS.Book[i].Vector, 3, MAXDIST, MSE);
      // If its own code vector changed, a training vector may now be nearer to any of the nine, so
      // all are candidates. Otherwise only the changed ones can have come nearer. With list {2, 4,
      // 7}, a vector in partition 4 is checked against all nine, one in partition 3 against 2, 4
      // and 7.
      bool moved = std::find(list.begin(), list.end(), own) != list.end();
      std::vector<int> candidates = list;
      if (moved) {
        candidates.clear();
        for (int j = 0; j < 9; j++) candidates.push_back(j);
      }
      for (int c : candidates) {
        int64_t d = VectorDistance(S.CB.Book[c].Vector, TS.Book[i].Vector, 3, MAXDIST, MSE);
        // The strict comparison keeps the current partition on a tie, and among equally near
        // candidates takes the one with the lowest index.
        if (d < best) best = d, want[i] = c;
      }
    }
    NewSolutionByLocalRepartitioning(&TS, &S, static_cast<int>(list.size()), list.data(), MSE);
    ASSERT_EQ(want, S.P.PartitionIndex) << "round " << round;
    ASSERT_EQ("", PartitioningProblem(&TS, &S.P)) << "round " << round;
    ASSERT_TRUE(PartitioningOptimal(TS, S)) << "round " << round;
  }
}

TEST(LocalRepartitioningOfSolution, EqualDistanceNeverMovesAVector) {
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{1, 1}});
  Solution S;
  CreateNewSolution(&TS, &S, 3);
  // All three code vectors lie at squared distance 2 from (1, 1), so every search here ends in a
  // tie.
  int32_t code[3][2] = {{0, 0}, {2, 0}, {0, 2}};
  for (int j = 0; j < 3; j++) CopyVector(code[j], S.CB.Book[j].Vector, 2);
  ChangePartition(&TS, &S.P, 2, 0);
  // Lists containing 2 mark the vector's own code vector as changed, while {0, 1} and {1} name
  // only rivals. Both kinds of search must leave it in partition 2.
  for (const std::vector<int>& list : {std::vector<int>{2}, {0, 1}, {0, 1, 2}, {1}}) {
    NewSolutionByLocalRepartitioning(&TS, &S, static_cast<int>(list.size()), list.data(), MSE);
    EXPECT_EQ(2, S.P.PartitionIndex[0]) << "list of " << list.size();
  }
}

TEST(SolutionEdits, ChangeCodeVectorTransitions) {
  struct Case {
    int from, update, to;
  };
  // A replaced code vector is in general no centroid, so the codebook half is lost in each case.
  // The partitioning half survives only when update is set and the solution had it before.
  const Case cases[] = {
      {OPT_BOTH, 1, OPT_PARTITIONING}, {OPT_CODEBOOK, 1, OPT_NONE}, {OPT_PARTITIONING, 1, OPT_PARTITIONING},
      {OPT_NONE, 1, OPT_NONE},         {OPT_BOTH, 0, OPT_NONE},     {OPT_PARTITIONING, 0, OPT_NONE},
  };
  setrangen2(12, 34);
  Codebook TS;
  RandomTrainingSet(&TS, 90, 3, 40);
  for (const Case& c : cases) {
    Solution S;
    RandomSolution(TS, &S, 7);
    // Done for every case, whatever the state says, because the repair made with update is checked
    // against a full search below.
    GenerateOptimalPartitioningGeneral(&TS, &S.CB, &S.P, MSE);
    S.Optimality = c.from;
    std::vector<int32_t> before = S.P.PartitionIndex;
    int32_t vector[3] = {irand(0, 40), irand(0, 40), irand(0, 40)};
    ChangeCodeVectorInSolution(&TS, &S, 3, vector, MSE, c.update);
    EXPECT_EQ(c.to, S.Optimality) << "from " << c.from << " update " << c.update;
    EXPECT_EQ(0, CompareVectors(vector, S.CB.Book[3].Vector, 3));
    // With update the partitioning follows the new vector: still optimal.
    if (c.update)
      EXPECT_TRUE(PartitioningOptimal(TS, S));
    else
      EXPECT_EQ(before, S.P.PartitionIndex);
  }
  Solution S;
  RandomSolution(TS, &S, 2);
  // The solution has two code vectors, so index 2 is the first one out of range.
  int32_t vector[3] = {0, 0, 0};
  EXPECT_NE(std::string::npos,
            FatalMessage([&] { ChangeCodeVectorInSolution(&TS, &S, 2, vector, MSE, 1); }).find("ERROR: "));
  EXPECT_EQ("ERROR: Unknown error function 7 (DistType).\n",
            FatalMessage([&] { ChangeCodeVectorInSolution(&TS, &S, 0, vector, 7, 1); }));
}

TEST(SolutionEdits, ChangePartitionTransitionsAndCentroids) {
  struct Case {
    int from, update, to;
  };
  // The mirror image of changing a code vector: a moved training vector costs the partitioning
  // half, and the codebook half survives only if it was there and update recomputes the centroids.
  const Case cases[] = {
      {OPT_BOTH, 1, OPT_CODEBOOK}, {OPT_PARTITIONING, 1, OPT_NONE}, {OPT_CODEBOOK, 1, OPT_CODEBOOK},
      {OPT_NONE, 1, OPT_NONE},     {OPT_BOTH, 0, OPT_NONE},         {OPT_CODEBOOK, 0, OPT_NONE},
  };
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{2}, {4}, {10}}, {1, 1, 2});
  for (const Case& c : cases) {
    Solution S;
    CreateNewSolution(&TS, &S, 2);
    // Values far from every training vector, so a recomputed centroid cannot be mistaken for an
    // untouched code vector.
    S.CB.Book[0].Vector[0] = 100, S.CB.Book[1].Vector[0] = 200;
    S.Optimality = c.from;
    ChangePartitionInSolution(&TS, &S, 2, 1, 12345, c.update);
    EXPECT_EQ(c.to, S.Optimality) << "from " << c.from << " update " << c.update;
    EXPECT_EQ(1, S.P.PartitionIndex[2]);
    // Both partitions touched by the move are recomputed: the one left gives (2 + 4) / 2 = 3, and
    // the one entered holds only 10 with frequency 2.
    if (c.update) {
      EXPECT_EQ(3, S.CB.Book[0].Vector[0]);  // centroid of 2 and 4
      EXPECT_EQ(10, S.CB.Book[1].Vector[0]);
      EXPECT_EQ(2, S.CB.Book[1].Freq);
    } else {
      EXPECT_EQ(100, S.CB.Book[0].Vector[0]);
    }
  }
  // Emptying a partition keeps its code vector.
  Solution S;
  CreateNewSolution(&TS, &S, 2);
  S.CB.Book[0].Vector[0] = 100, S.CB.Book[1].Vector[0] = 200;
  // The first move gives code vector 1 the value 10, and the second takes its only member away
  // again. The frequency falls to 0 while the value 10 remains.
  ChangePartitionInSolution(&TS, &S, 2, 1, 0, 1);
  ChangePartitionInSolution(&TS, &S, 2, 0, 0, 1);
  EXPECT_EQ(10, S.CB.Book[1].Vector[0]);
  EXPECT_EQ(0, CCFreq(&S.P, 1));
  // The half is rounded up.
  EXPECT_EQ(7, S.CB.Book[0].Vector[0]);  // (2 + 4 + 2 x 10) / 4 = 6.5
}

TEST(SolutionEdits, ChangePartitionRefusesInvalidIndices) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{2}, {4}});
  Solution S;
  CreateNewSolution(&TS, &S, 2);
  // Pairs of training vector and partition. Valid indices are 0 and 1 for both, so each pair has
  // one index just above or just below its range.
  for (auto [v, p] : std::vector<std::pair<int, int>>{{0, 2}, {0, -1}, {2, 0}, {-1, 0}}) {
    std::string err = FatalMessage([&] { ChangePartitionInSolution(&TS, &S, v, p, 0, 1); });
    EXPECT_EQ(0u, err.find("ERROR: ChangePartitionInSolution")) << err;
  }
}

TEST(ChangeOptimality, BringsTheSolutionToTheTarget) {
  struct Case {
    int from, target, to;
  };
  // OPT_BOTH already meets any target and is never lowered, and a target that is no known state,
  // such as 7, is ignored. A change from one half to the other drops the first half.
  const Case cases[] = {
      {OPT_NONE, OPT_CODEBOOK, OPT_CODEBOOK},
      {OPT_NONE, OPT_PARTITIONING, OPT_PARTITIONING},
      {OPT_NONE, OPT_BOTH, OPT_BOTH},
      {OPT_CODEBOOK, OPT_BOTH, OPT_BOTH},
      {OPT_PARTITIONING, OPT_BOTH, OPT_BOTH},
      {OPT_PARTITIONING, OPT_CODEBOOK, OPT_CODEBOOK},
      {OPT_NONE, OPT_NONE, OPT_NONE},
      {OPT_CODEBOOK, 7, OPT_CODEBOOK},
      {OPT_BOTH, OPT_CODEBOOK, OPT_BOTH},
      {OPT_BOTH, OPT_PARTITIONING, OPT_BOTH},
      {OPT_CODEBOOK, OPT_CODEBOOK, OPT_CODEBOOK},
  };
  setrangen2(808, 909);
  Codebook TS;
  RandomTrainingSet(&TS, 100, 2, 25);
  for (const Case& c : cases) {
    Solution S;
    RandomSolution(TS, &S, 6);
    S.Optimality = c.from;
    Snapshot before = Take(S);
    ChangeOptimality(&TS, &S, c.target, MSE);
    EXPECT_EQ(c.to, S.Optimality) << "from " << c.from << " target " << c.target;
    // These are the cases with nothing to do, where not even the member lists may change.
    bool unchanged = c.from == OPT_BOTH || c.from == c.target || (c.target < 1 || c.target > 3);
    if (unchanged) {
      EXPECT_TRUE(before == Take(S)) << "from " << c.from << " target " << c.target;
      continue;
    }
    if (c.target == OPT_PARTITIONING || c.target == OPT_BOTH) {
      EXPECT_TRUE(PartitioningOptimal(TS, S));
    }
    if (c.target == OPT_CODEBOOK || c.target == OPT_BOTH) {
      for (int j = 0; j < 6; j++) {
        // An empty partition has no centroid, so its code vector has nothing to be compared with.
        if (CCFreq(&S.P, j) == 0) continue;
        OwnedNode centroid = CreateEmptyNode(2);
        PartitionCentroid(&S.P, j, &centroid.Node);
        EXPECT_EQ(0, CompareVectors(centroid.Node.Vector, S.CB.Book[j].Vector, 2));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Reading.

TEST(ReadSolution, CompletesTheOtherHalf) {
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{0, 0}, {1, 1}, {10, 10}, {12, 12}}, {1, 3, 1, 1});
  WriteCodebook((dir / "t.ts").c_str(), &TS, 0);
  Codebook CB;
  MakeTrainingSet(&CB, 2, 1, {{11, 11}, {0, 1}});
  // The record was built as a training set. Its version string is changed so that it is written
  // and recognised as a codebook.
  SetVerString(CB.VersionString, CBFILE);
  WriteCodebook((dir / "sol.cb").c_str(), &CB, 0);

  Solution S;
  // Given without an extension: ReadSolution finds the file and writes the full name back into
  // this variable.
  std::string name = dir / "sol";
  EXPECT_EQ(CBFILE, ReadSolution(&TS, &S, name));
  EXPECT_EQ(dir / "sol.cb", name);
  // A codebook file supplies only the code vectors, so the partitioning is generated to fit them,
  // which makes that half the optimal one.
  EXPECT_EQ(OPT_PARTITIONING, S.Optimality);
  // For example, (10, 10) has squared distance 2 to (11, 11) and 181 to (0, 1), so it goes to
  // partition 0.
  EXPECT_EQ((std::vector<int32_t>{1, 1, 0, 0}), S.P.PartitionIndex);

  // Now the other direction: a partitioning file supplies the partitions, and the code vectors are
  // computed as their centroids. They need not equal the codebook first read: (0, 1) comes back as
  // (1, 1).
  WritePartitioning((dir / "part.pa").c_str(), &S.P, &TS, 0);
  Solution R;
  name = dir / "part";
  EXPECT_EQ(PAFILE, ReadSolution(&TS, &R, name));
  EXPECT_EQ(dir / "part.pa", name);
  EXPECT_EQ(OPT_CODEBOOK, R.Optimality);
  EXPECT_EQ(2, R.CB.BookSize);
  EXPECT_EQ(11, R.CB.Book[0].Vector[0]);  // (10 + 12) / 2
  EXPECT_EQ(1, R.CB.Book[1].Vector[0]);   // (0 + 3) / 4 = 0.75
  // Frequencies are summed, not members counted: 1 + 3 from two training vectors.
  EXPECT_EQ(4, R.CB.Book[1].Freq);
}

TEST(ReadSolution, RefusesWhatIsNoSolution) {
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{0, 0}, {1, 1}});
  WriteCodebook((dir / "t.ts").c_str(), &TS, 0);
  Codebook wide;
  // Three components against two in the training set, so the file is a proper codebook that does
  // not fit.
  MakeTrainingSet(&wide, 3, 1, {{1, 2, 3}});
  SetVerString(wide.VersionString, CBFILE);
  WriteCodebook((dir / "wide.cb").c_str(), &wide, 0);

  Solution S;
  // An existing, readable file, but a training set holds neither code vectors nor partitions of a
  // solution.
  std::string name = dir / "t.ts";
  EXPECT_EQ("ERROR: invalid file type\n", FatalMessage([&] { ReadSolution(&TS, &S, name); }));
  name = dir / "nothing";
  EXPECT_EQ("ERROR: couldn't find the file: " + dir / "nothing" + "\n",
            FatalMessage([&] { ReadSolution(&TS, &S, name); }));
  name = dir / "wide";
  EXPECT_EQ(0u, FatalMessage([&] { ReadSolution(&TS, &S, name); }).find("ERROR: Codebook "));
}

TEST(SolutionRecords, CopyAndGrow) {
  setrangen2(1, 2);
  Codebook TS;
  RandomTrainingSet(&TS, 40, 2, 9);
  Solution S, D, small;
  RandomSolution(TS, &S, 5);
  IterateGLAForSolution(&TS, &S, 3, MSE);
  // Room for 8 where the source uses 5: the copy takes over the source's counts, otherwise the
  // snapshots would differ in length.
  CreateNewSolution(&TS, &D, 8);
  CopySolution(&S, &D);
  EXPECT_TRUE(Take(S) == Take(D));
  CreateNewSolution(&TS, &small, 4);
  EXPECT_NE(std::string::npos, FatalMessage([&] { CopySolution(&S, &small); }).find("too small"));
  // Growing from 5 to 9 adds partitions 5 to 8 without members. No training vector moves, and the
  // state stays OPT_CODEBOOK.
  IncreaseSolutionSize(&S, 9);
  EXPECT_EQ(9, S.CB.BookSize);
  EXPECT_EQ(9, S.P.PartitionCount);
  EXPECT_EQ(OPT_CODEBOOK, S.Optimality);
  for (int p = 5; p < 9; p++) EXPECT_EQ(0, CCFreq(&S.P, p));
  FreeSolution(&S);
  EXPECT_EQ(0, S.P.AllocatedSize);
}

}  // namespace
