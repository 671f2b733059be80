// distortion_test.cpp - nearest-vector searches, optimal partitioning and
// codebook, local repartitioning and the error measures, each compared with
// a brute-force reference on random data with many ties.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "base/int128.h"
#include "base/interfc.h"
#include "base/random.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "testutil.h"

namespace {

// Written apart from the library's kernels so that a kernel error cannot hide in the reference.
// The difference is taken in 32 bits and only the product in 64, so elements must be close enough
// for a[k] - b[k] to fit an int32_t.
int64_t SquaredDistance(const int32_t* a, const int32_t* b, int n) {
  int64_t sum = 0;
  for (int k = 0; k < n; k++) sum += static_cast<int64_t>(a[k] - b[k]) * (a[k] - b[k]);
  return sum;
}

// Exact distance: own arithmetic for the squared distance, the kernel
// without limit for the other types.
int64_t Exact(const Codebook& CB, int j, const int32_t* t, int type) {
  int n = VectorSize(&CB);
  if (type == MSE) return SquaredDistance(CB.Book[j].Vector, t, n);
  return VectorDistance(CB.Book[j].Vector, t, n, MAXDIST, type);
}

// The nearest code vector with the start winning ties, else the lowest index.
int Nearest(const Codebook& CB, const int32_t* t, int start, int type, int64_t* distance) {
  // The search is seeded with start and replaced only by a strictly smaller distance. With
  // distances 2, 2, 2 and start 2 the answer is 2; with 8, 4, 4 and start 0 it is 1. Meeting start
  // again in the loop changes nothing.
  int best = start;
  int64_t bd = Exact(CB, start, t, type);
  for (int j = 0; j < CB.BookSize; j++) {
    int64_t d = Exact(CB, j, t, type);
    if (d < bd) bd = d, best = j;
  }
  *distance = bd;
  return best;
}

// Draws come from the library's generator, so a test calls setrangen2 first to get the same data
// in each run. A small maxValue makes equal distances frequent; weighted frequencies run from 1 to
// 4 and are never zero.
void RandomSet(Codebook* cb, int count, int dim, int maxValue, bool weighted) {
  std::vector<std::vector<int32_t>> vectors(count);
  std::vector<int32_t> freqs(count);
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < dim; k++) vectors[i].push_back(irand(0, maxValue));
    freqs[i] = weighted ? irand(1, 4) : 1;
  }
  MakeTrainingSet(cb, dim, 1, vectors, freqs);
}

// The code vectors are drawn without regard to the training set, so some may serve no vector and
// some may coincide. TS supplies only the dimensions here.
void RandomCodebook(Codebook* CB, const Codebook& TS, int size, int maxValue) {
  CreateNewCodebook(CB, size, &TS);
  for (int j = 0; j < size; j++) {
    for (int k = 0; k < VectorSize(&TS); k++) CB->Book[j].Vector[k] = irand(0, maxValue);
    CB->Book[j].Freq = 1;
  }
}

// Every vector goes through ChangePartition rather than a direct write to PartitionIndex, because
// that call also keeps the sizes and sums that SumsMatch checks. Partitions may stay empty.
void RandomPartitioning(Partitioning* P, const Codebook& TS, int count) {
  CreateNewPartitioning(P, &TS, count);
  for (int i = 0; i < TS.BookSize; i++) ChangePartition(&TS, P, irand(0, count - 1), i);
}

// Sums and counts of every partition recomputed from its members.
testing::AssertionResult SumsMatch(const Codebook& TS, const Partitioning& P) {
  int vs = VectorSize(&TS);
  // Membership is read from PartitionIndex alone, with a full pass over the training set for each
  // partition, so the check does not depend on member lists.
  for (int p = 0; p < P.PartitionCount; p++) {
    std::vector<int64_t> sum(vs, 0);
    int64_t freq = 0, size = 0;
    for (int i = 0; i < TS.BookSize; i++) {
      if (P.PartitionIndex[i] != p) continue;
      size++;
      freq += TS.Book[i].Freq;
      // The frequency is widened before the multiplication; the product of two int32_t values
      // could otherwise overflow before it reaches the 64-bit sum.
      for (int k = 0; k < vs; k++) sum[k] += static_cast<int64_t>(TS.Book[i].Freq) * TS.Book[i].Vector[k];
    }
    // CCSize counts vectors and CCFreq adds up their frequencies: a single member of frequency 3
    // gives 1 and 3.
    if (size != P.CCSize[p] || freq != P.PartitionSums[p].CCFreq)
      return testing::AssertionFailure() << "size or frequency of partition " << p;
    for (int k = 0; k < vs; k++)
      if (sum[k] != P.PartitionSums[p].VectorSum[k]) return testing::AssertionFailure() << "sum of " << p;
  }
  return testing::AssertionSuccess();
}

TEST(FindNearestVector, TiesGoToTheStartThenToTheLowestIndex) {
  Codebook TS, CB;
  MakeTrainingSet(&CB, 2, 1, {{0, 0}, {2, 0}, {0, 2}});
  MakeTrainingSet(&TS, 2, 1, {{1, 1}, {2, 0}, {2, 2}, {0, 2}});
  struct Case {
    int vector, start, want;
    int64_t distance;
  };
  // Fields are the training vector, the start index, the expected winner and its distance. Vector
  // 2 is (2,2), at 8, 4 and 4 from the code vectors: start 0 loses to index 1, while start 2 keeps
  // its tie.
  const Case cases[] = {
      {0, 2, 2, 2}, {0, 0, 0, 2}, {0, 1, 1, 2},  // three at distance 2
      {1, 0, 1, 0}, {1, 2, 1, 0},                // an exact match ends the search
      {2, 0, 1, 4}, {2, 2, 2, 4},                // 8, 4, 4
      {3, 1, 2, 0},
  };
  for (const Case& c : cases) {
    // No squared distance is -1, so a search that left its output unwritten would fail the
    // comparison below.
    int64_t d = -1;
    EXPECT_EQ(c.want, FindNearestVector(&TS.Book[c.vector], &CB, &d, c.start, MSE))
        << "vector " << c.vector << " start " << c.start;
    EXPECT_EQ(c.distance, d) << "vector " << c.vector << " start " << c.start;
  }
  int64_t d;
  // The codebook has indices 0..2, so start 3 is the first invalid one and has to end in a fatal
  // error.
  EXPECT_NE(std::string::npos,
            FatalMessage([&] { FindNearestVector(&TS.Book[0], &CB, &d, 3, MSE); }).find("ERROR: "));
}

// Three elements of 0..2 allow only 27 different vectors, so both duplicates and ties are common.
// The start is drawn anew for each vector, which exercises the rule that it wins ties.
TEST(FindNearestVector, AgreesWithBruteForce) {
  setrangen2(101, 202);
  for (int type : {MSE, JACCARD, DICE}) {
    for (int round = 0; round < 20; round++) {
      Codebook TS, CB;
      RandomSet(&TS, 30, 3, 2, false);  // few values: many equal distances
      RandomCodebook(&CB, TS, irand(1, 12), 2);
      for (int i = 0; i < TS.BookSize; i++) {
        int start = irand(0, CB.BookSize - 1);
        int64_t want, got;
        int w = Nearest(CB, TS.Book[i].Vector, start, type, &want);
        ASSERT_EQ(w, FindNearestVector(&TS.Book[i], &CB, &got, start, type)) << "type " << type;
        ASSERT_EQ(want, got);
      }
    }
  }
}

// Vector (0,0) is matched exactly. Vector (4,4) lies at squared distance 2 from (3,3) and has
// frequency 3, giving 6; divided by 2 elements times total frequency 4, the mean error is 0.75.
TEST(OptimalPartitioning, ExampleOfTwoVectors) {
  Codebook TS, CB;
  MakeTrainingSet(&TS, 2, 1, {{0, 0}, {4, 4}}, {1, 3});
  MakeTrainingSet(&CB, 2, 1, {{0, 0}, {3, 3}});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  EXPECT_DOUBLE_EQ(0.75, GenerateOptimalPartitioningMeanError(&TS, &CB, &P, MSE));
  EXPECT_EQ((std::vector<int32_t>{0, 1}), P.PartitionIndex);
  EXPECT_TRUE(SumsMatch(TS, P));
}

TEST(OptimalPartitioning, AgreesWithBruteForce) {
  setrangen2(303, 404);
  for (int round = 0; round < 20; round++) {
    Codebook TS, CB;
    RandomSet(&TS, 200, 4, 7, true);
    RandomCodebook(&CB, TS, irand(1, 16), 7);
    Partitioning P;
    RandomPartitioning(&P, TS, CB.BookSize);
    // The assignment is copied before the call overwrites it: each vector's current partition is
    // its start and wins ties, so the reference needs the old indices.
    std::vector<int32_t> start = P.PartitionIndex;
    int64_t sum = 0;
    std::vector<int32_t> want(TS.BookSize);
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t d;
      want[i] = Nearest(CB, TS.Book[i].Vector, start[i], MSE, &d);
      sum += d * TS.Book[i].Freq;
    }
    double error = GenerateOptimalPartitioningGeneral(&TS, &CB, &P, MSE);
    EXPECT_EQ(want, P.PartitionIndex) << "round " << round;
    // The error is per element and per unit of frequency, hence the divisor of 4 elements times
    // TotalFreq.
    EXPECT_DOUBLE_EQ(static_cast<double>(sum) / (4.0 * TS.TotalFreq), error);
    EXPECT_TRUE(SumsMatch(TS, P));
    // The same codebook again: nothing moves, the error stays.
    EXPECT_DOUBLE_EQ(error, GenerateOptimalPartitioningMeanError(&TS, &CB, &P, MSE));
    EXPECT_EQ(want, P.PartitionIndex);
    // The error returned by the search must equal the one computed afterwards for the finished
    // codebook and partitioning.
    EXPECT_DOUBLE_EQ(error, AverageErrorForSolution(&TS, &CB, &P, MSE));
  }
}

// Partition 0 holds (1,2) once and (2,4) twice: the sum (5,10) over frequency 3 rounds to (2,3).
// Partition 1 is empty, so its code vector keeps its elements and name but gets frequency 0.
TEST(OptimalCodebook, CentroidsAndEmptyPartitions) {
  Codebook TS, CB;
  MakeTrainingSet(&TS, 2, 1, {{1, 2}, {2, 4}, {9, 9}}, {1, 2, 5});
  MakeTrainingSet(&CB, 2, 1, {{0, 0}, {7, 7}, {5, 6}});
  CB.Book[1].Name = "kept";
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 3);
  // A new partitioning has all vectors in partition 0, so this one move leaves partition 1 empty.
  ChangePartition(&TS, &P, 2, 2);
  GenerateOptimalCodebook(&TS, &CB, &P);
  EXPECT_EQ((std::vector<int32_t>{2, 3}), std::vector<int32_t>(CB.Book[0].Vector, CB.Book[0].Vector + 2));
  EXPECT_EQ(3, CB.Book[0].Freq);
  EXPECT_EQ(3, CB.Book[0].VectorMean);
  EXPECT_EQ((std::vector<int32_t>{7, 7}), std::vector<int32_t>(CB.Book[1].Vector, CB.Book[1].Vector + 2));
  EXPECT_EQ(0, CB.Book[1].Freq);
  EXPECT_EQ("kept", CB.Book[1].Name);
  EXPECT_EQ((std::vector<int32_t>{9, 9}), std::vector<int32_t>(CB.Book[2].Vector, CB.Book[2].Vector + 2));
  EXPECT_EQ(5, CB.Book[2].Freq);
}

// The three repartitioning calls run one after another on the same partitioning, each starting
// from what the previous one left. want is carried along too, so each step changes only the
// entries that should move.
TEST(LocalRepartitioning, AgreesWithBruteForce) {
  setrangen2(505, 606);
  for (int round = 0; round < 30; round++) {
    Codebook TS, CB;
    RandomSet(&TS, 80, 3, 5, true);
    RandomCodebook(&CB, TS, irand(2, 10), 5);
    Partitioning P;
    RandomPartitioning(&P, TS, CB.BookSize);
    std::vector<int32_t> before = P.PartitionIndex;
    // p and q are drawn separately and may be equal.
    int p = irand(0, CB.BookSize - 1), q = irand(0, CB.BookSize - 1);

    // Members of p go to their nearest code vector, p winning ties.
    std::vector<int32_t> want = before;
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t d;
      if (before[i] == p) want[i] = Nearest(CB, TS.Book[i].Vector, p, MSE, &d);
    }
    LocalRepartitioningGeneral(&TS, &CB, &P, p, MSE);
    ASSERT_EQ(want, P.PartitionIndex) << "round " << round;
    ASSERT_TRUE(SumsMatch(TS, P));

    // Vectors strictly nearer to q than to their own code vector go to q.
    before = P.PartitionIndex;
    // The comparison is strict, so a vector equally near to q stays where it is, and members of q
    // never move.
    for (int i = 0; i < TS.BookSize; i++)
      if (Exact(CB, q, TS.Book[i].Vector, MSE) < Exact(CB, before[i], TS.Book[i].Vector, MSE)) want[i] = q;
    RepartitionDueToNewVectorGeneral(&TS, &CB, &P, q, MSE);
    ASSERT_EQ(want, P.PartitionIndex) << "round " << round;
    ASSERT_TRUE(SumsMatch(TS, P));

    // A list of candidates in list order: the strictly closest wins.
    std::vector<int> list;
    // The list may hold duplicates and a vector's own partition. Neither can cause a move, since a
    // candidate must be strictly closer than the best so far. Among equally near candidates the
    // first in the list wins, not the lowest index.
    for (int k = irand(1, CB.BookSize); k > 0; k--) list.push_back(irand(0, CB.BookSize - 1));
    before = P.PartitionIndex;
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t best = Exact(CB, before[i], TS.Book[i].Vector, MSE);
      for (int c : list) {
        int64_t d = Exact(CB, c, TS.Book[i].Vector, MSE);
        if (d < best) best = d, want[i] = c;
      }
    }
    RepartitionDueToNewVectorsGeneral(&TS, &CB, &P, list.data(), static_cast<int>(list.size()), MSE);
    ASSERT_EQ(want, P.PartitionIndex) << "round " << round;
    ASSERT_TRUE(SumsMatch(TS, P));
  }
}

TEST(AverageError, SolutionAndPartitioningAgainstBruteForce) {
  setrangen2(707, 808);
  Codebook TS, CB;
  RandomSet(&TS, 120, 4, 50, true);
  RandomCodebook(&CB, TS, 9, 50);
  Partitioning P;
  RandomPartitioning(&P, TS, 9);
  // Vector 0 is put into partition 0, so that partition has a member whatever was drawn.
  ChangePartition(&TS, &P, 0, 0);
  int64_t sum = 0;
  for (int i = 0; i < TS.BookSize; i++)
    sum += TS.Book[i].Freq * Exact(CB, P.PartitionIndex[i], TS.Book[i].Vector, MSE);
  EXPECT_DOUBLE_EQ(static_cast<double>(sum) / (4.0 * TS.TotalFreq), AverageErrorForSolution(&TS, &CB, &P, MSE));

  // With centroids as code vectors, computed here from the members.
  Codebook centroids;
  CreateNewCodebook(&centroids, 9, &TS);
  for (int p = 0; p < 9; p++) {
    int64_t freq = 0, s[4] = {0, 0, 0, 0};
    for (int i = 0; i < TS.BookSize; i++) {
      if (P.PartitionIndex[i] != p) continue;
      freq += TS.Book[i].Freq;
      for (int k = 0; k < 4; k++) s[k] += TS.Book[i].Freq * TS.Book[i].Vector[k];
    }
    // Centroids are rounded to the nearest integer with halves going up, and the expected error is
    // measured to these rounded vectors. An empty partition gets zeros, which no vector's distance
    // uses.
    for (int k = 0; k < 4; k++)
      centroids.Book[p].Vector[k] =
          freq ? static_cast<int32_t>(std::floor(static_cast<double>(s[k]) / freq + 0.5)) : 0;
  }
  sum = 0;
  for (int i = 0; i < TS.BookSize; i++)
    sum += TS.Book[i].Freq * Exact(centroids, P.PartitionIndex[i], TS.Book[i].Vector, MSE);
  EXPECT_DOUBLE_EQ(static_cast<double>(sum) / (4.0 * TS.TotalFreq), AverageErrorForPartitioning(&TS, &P, MSE));
}

// The squared error of a solution comes from the partitions' sums; it is
// the exact sum over the vectors, also where distances and their weighted
// sum leave 64 bits, with or without member lists, for code vectors that
// are not the centroids and partitions that have no code vector; a vector
// that no code vector serves is refused.
TEST(AverageError, SquaredErrorFromTheSumsIsTheExactSumOverTheVectors) {
  setrangen2(909, 1010);
  const int n = 3, count = 200, size = 7;
  std::vector<std::vector<int32_t>> vectors(count);
  std::vector<int32_t> freqs(count);
  // About a quarter of the elements are -1 or 1 and the rest lie within 9 of either end of the
  // int32_t range. Two opposite ends differ by nearly 2^32, so one squared difference already
  // exceeds a signed 64-bit integer.
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < n; k++)
      vectors[i].push_back(irand(0, 3) == 0 ? irand(0, 1) * 2 - 1
                           : irand(0, 1)    ? INT32_MAX - irand(0, 9)
                                            : INT32_MIN + irand(0, 9));
    // With 200 vectors of at most 10000000 each, the total frequency stays at or below 2000000000
    // and fits an int32_t. Some frequencies are 0, so vectors without weight are covered as well.
    freqs[i] = irand(0, 9) == 0 ? 0 : irand(1, 10000000);
  }
  Codebook TS, CB;
  MakeTrainingSet(&TS, n, 1, vectors, freqs);
  CreateNewCodebook(&CB, size, &TS);
  for (int j = 0; j < size; j++)
    for (int k = 0; k < n; k++) CB.Book[j].Vector[k] = irand(0, 1) ? INT32_MAX - j : INT32_MIN + j;
  for (bool lists : {true, false}) {
    Partitioning P;
    // Two spare partitions beyond the codebook, left empty.
    CreateNewPartitioning(&P, &TS, size + 2);
    // The lists are dropped before the moves, so ChangePartition has to keep the sums right
    // without them.
    if (!lists) DropMemberLists(&P);
    for (int i = 0; i < count; i++) ChangePartition(&TS, &P, irand(0, size - 1), i);
    Int128 sum = 0;
    for (int i = 0; i < count; i++)
      sum += TS.Book[i].Freq * ExactDistance(CB.Book[P.PartitionIndex[i]].Vector, TS.Book[i].Vector, n, MSE);
    // Makes sure the data really leave the 64-bit range; otherwise the test would pass without
    // exercising the wide arithmetic.
    ASSERT_GT(sum, static_cast<Int128>(INT64_MAX));
    const double want =
        static_cast<double>(static_cast<long double>(sum) / (static_cast<long double>(n) * TS.TotalFreq));
    // Compared for exact equality, not within a tolerance: the sum is an exact integer and is
    // rounded only in the final division.
    EXPECT_EQ(want, AverageErrorForSolution(&TS, &CB, &P, MSE)) << (lists ? "lists" : "no lists");

    // Index 7 is a valid partition, as there are nine, but the codebook has only code vectors
    // 0..6. The -1 below instead takes the vector out of every partition.
    ChangePartition(&TS, &P, size, 17);
    std::string err = FatalMessage([&] { AverageErrorForSolution(&TS, &CB, &P, MSE); });
    EXPECT_NE(std::string::npos, err.find("ERROR: Training vector 17 is in no partition of the codebook")) << err;
    ChangePartition(&TS, &P, -1, 17);
    err = FatalMessage([&] { AverageErrorForSolution(&TS, &CB, &P, MSE); });
    EXPECT_NE(std::string::npos, err.find("ERROR: Training vector 17 is in no partition of the codebook")) << err;
  }
}

TEST(AverageError, FastErrorSearchesWithoutMoving) {
  setrangen2(909, 1010);
  Codebook TS, CB, other;
  RandomSet(&TS, 100, 3, 20, true);
  RandomCodebook(&CB, TS, 7, 20);
  RandomCodebook(&other, TS, 5, 20);
  Partitioning P;
  RandomPartitioning(&P, TS, 7);
  std::vector<int32_t> before = P.PartitionIndex;
  int64_t weighted = 0;
  for (int i = 0; i < TS.BookSize; i++) {
    int64_t d;
    Nearest(CB, TS.Book[i].Vector, 0, MSE, &d);
    weighted += d * TS.Book[i].Freq;
  }
  double want = static_cast<double>(weighted) / (3.0 * TS.TotalFreq);
  EXPECT_DOUBLE_EQ(want, AverageErrorCBFastMeanError(&TS, &CB, nullptr, MSE));
  // P is passed in a random, non-optimal state: the result must come from a fresh search, and the
  // indices must be unchanged afterwards.
  EXPECT_DOUBLE_EQ(want, AverageErrorCBFast(&TS, &CB, &P, MSE));
  EXPECT_EQ(before, P.PartitionIndex);

  // Two codebooks: unweighted, per entry of the first.
  for (int j = 0; j < 7; j++) CB.Book[j].Freq = j + 3;
  EXPECT_EQ(0.0, AverageErrorCBFastMeanError(&CB, &CB, nullptr, MSE));
  int64_t plain = 0;
  for (int j = 0; j < 7; j++) {
    int64_t d;
    Nearest(other, CB.Book[j].Vector, 0, MSE, &d);
    plain += d;
  }
  EXPECT_DOUBLE_EQ(static_cast<double>(plain) / (3.0 * 7), AverageErrorCBFastMeanError(&CB, &other, nullptr, MSE));
}

// log2(x!) from the gamma function: independent of the running sums.
double Log2Factorial(int64_t x) { return x < 2 ? 0.0 : std::lgamma(static_cast<double>(x) + 1) / std::log(2.0); }

// With N = 2 and one cluster, the factorial terms outside the elements leave 1 bit. Each element
// adds log2(3!) - log2(2!) = log2(3), and the total is divided by the 2 vectors.
TEST(AverageErrorSC, OnePartitionOfTwoVectors) {
  for (int n : {1, 4, 9}) {
    Codebook TS, CB;
    std::vector<int32_t> ones(n, 1000000);
    MakeTrainingSet(&TS, n, 1, {ones, ones});
    MakeTrainingSet(&CB, n, 1, {ones});
    Partitioning P;
    CreateNewPartitioning(&P, &TS, 1);
    EXPECT_NEAR((1 + n * std::log2(3.0)) / 2, AverageErrorForSolutionSC(&TS, &CB, &P), 1e-12) << n;
    EXPECT_DOUBLE_EQ(AverageErrorForSolutionSC(&TS, &CB, &P), AverageErrorForSolution(&TS, &CB, &P, SC));
  }
}

TEST(AverageErrorSC, AgreesWithTheClosedForm) {
  setrangen2(1111, 1212);
  for (int round = 0; round < 10; round++) {
    int dim = irand(1, 6), M = irand(1, 5);
    Codebook TS, CB;
    RandomSet(&TS, 60, dim, 1, true);
    // The 0/1 elements are scaled to 0 and 1000000, the values this test uses for binary data
    // under SC; the code vectors lie anywhere between.
    for (int i = 0; i < TS.BookSize; i++)
      for (int k = 0; k < dim; k++) TS.Book[i].Vector[k] *= 1000000;
    CreateNewCodebook(&CB, M, &TS);
    for (int j = 0; j < M; j++)
      for (int k = 0; k < dim; k++) CB.Book[j].Vector[k] = irand(0, 1000000);
    Partitioning P;
    RandomPartitioning(&P, TS, M);
    int64_t N = TS.TotalFreq;
    // A collects the terms that depend only on the cluster sizes, with each cluster's log2(nk!)
    // subtracted in the loop. B adds, per cluster and element, the cost of s ones among nk
    // vectors.
    double A = Log2Factorial(N) + Log2Factorial(N + M - 1) - Log2Factorial(N - 1) - Log2Factorial(M - 1);
    double B = 0;
    for (int k = 0; k < M; k++) {
      int64_t nk = CCFreq(&P, k);
      A -= Log2Factorial(nk);
      for (int l = 0; l < dim; l++) {
        int64_t s = 0;
        for (int i = 0; i < TS.BookSize; i++)
          if (P.PartitionIndex[i] == k && TS.Book[i].Vector[l] > 0) s += TS.Book[i].Freq;
        B += Log2Factorial(nk + 1) - Log2Factorial(s) - Log2Factorial(nk - s);
      }
    }
    double want = (A + B) / N;
    // The tolerance is relative because the reference goes through lgamma and its rounding differs
    // from that of the library's sums.
    EXPECT_NEAR(want, AverageErrorForSolutionSC(&TS, &CB, &P), 1e-9 * want) << "round " << round;

    // Optimal partitioning under the code-length distance, then the error.
    Partitioning Q;
    // All vectors start in partition 0, which is why the reference search below also uses start 0;
    // ties then go to the lowest index.
    CreateNewPartitioning(&Q, &TS, M);
    double general = GenerateOptimalPartitioningGeneral(&TS, &CB, &Q, SC);
    EXPECT_DOUBLE_EQ(AverageErrorForSolutionSC(&TS, &CB, &Q), general);
    EXPECT_DOUBLE_EQ(general, AverageErrorCBFastSC(&TS, &CB));
    EXPECT_DOUBLE_EQ(general, AverageErrorCBFast(&TS, &CB, nullptr, SC));
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t d;
      ASSERT_EQ(Nearest(CB, TS.Book[i].Vector, 0, SC, &d), Q.PartitionIndex[i]);
    }
  }
}

TEST(ErrorTypes, UnknownTypesAreRefused) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 1);
  for (int type : {5, -1, 2}) {
    // std::function gives the three lambdas, each of its own type, one common type so that they
    // fit in an array.
    const std::function<void()> calls[] = {
        [&] { AverageErrorForSolution(&TS, &TS, &P, type); },
        [&] { GenerateOptimalPartitioningGeneral(&TS, &TS, &P, type); },
        [&] { AverageErrorCBFast(&TS, &TS, &P, type); },
    };
    for (const auto& call : calls) EXPECT_EQ("ERROR: Unknown error function.\n", FatalMessage(call)) << type;
    EXPECT_EQ("ERROR: Unknown error function " + std::to_string(type) + " (DistType).\n",
              FatalMessage([&] { DistType(type); }));
  }
  for (int type : {MSE, SC, JACCARD, DICE}) EXPECT_EQ(type, DistType(type));
}

TEST(ErrorTypes, PrintableErrorIsPerVectorForBinaryData) {
  Codebook TS;
  // No vectors are needed, only the 4 x 4 dimensions and MaxValue. With MaxValue 1 the error is
  // scaled by the 16 elements, 0.25 * 16 = 4; for 255 and 0 it stays per element.
  MakeTrainingSet(&TS, 4, 4, {});
  struct Case {
    int maxValue;
    double want;
  };
  for (const Case& c : {Case{1, 4.0}, Case{255, 0.25}, Case{0, 0.25}}) {
    TS.MaxValue = c.maxValue;
    EXPECT_DOUBLE_EQ(c.want, PrintableError(0.25, &TS)) << c.maxValue;
  }
}

}  // namespace
