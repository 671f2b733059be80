// widesums_test.cpp - data whose distances, merge costs and error sums leave
// 64 bits: 4-byte elements near the ends of their range, 3-byte elements
// over many vectors, 2-byte elements with frequencies near 7e8. Every error
// the library returns and every distortion the programs print is compared
// with the exact sum recomputed here in 128 bits from the records or the
// written files; searches and merges are checked against exact distances.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "ga/pnnfast.h"
#include "gacheck.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "pnn/pnn.h"
#include "testutil.h"

namespace {

using VectorList = std::vector<std::vector<int32_t>>;
using I128 = __int128;

struct Data {
  const char* name;
  int dimX, dimY, bytes, maxValue;
  VectorList vectors;
  std::vector<int32_t> freqs;
};

// The three kinds of data of which today's 64-bit sums saturate.
std::vector<Data> Fixtures() {
  std::vector<Data> all;
  all.push_back({"4-byte elements near the ends of their range",
                 2,
                 1,
                 4,
                 2147483647,
                 {{0, 0},
                  {2147483647, 2147483647},
                  {-2147483647 - 1, 0},
                  {0, -2147483647 - 1},
                  {5, 7},
                  {2147483000, -2147483000}},
                 {}});
  // 1500 vectors of 16 elements at 0 or the top of 3 bytes, frequency 14
  // each: 21000 in all.
  Data three{"3-byte elements over 21000 vectors", 4, 4, 3, 16777215, {}, {}};
  uint32_t x = 12345;
  auto bit = [&x]() {
    x = x * 1103515245u + 12345u;
    return int32_t((x >> 16) & 1);
  };
  for (int v = 0; v < 1500; v++) {
    std::vector<int32_t> e;
    for (int k = 0; k < 16; k++) e.push_back(bit() * 16777215);
    three.vectors.push_back(e);
    three.freqs.push_back(14);
  }
  all.push_back(three);
  // Eight vectors of 16 elements at 0 or 65535, each of frequency
  // 268435455: 2147483640 in all.
  Data two{"2-byte elements with frequencies near 7e8", 4, 4, 2, 65535, {}, {}};
  for (int v = 0; v < 8; v++) {
    std::vector<int32_t> e;
    for (int k = 0; k < 16; k++) e.push_back(bit() * 65535);
    two.vectors.push_back(e);
    two.freqs.push_back(268435455);
  }
  all.push_back(two);
  return all;
}

void Make(const Data& d, Codebook* TS) {
  MakeTrainingSet(TS, d.dimX, d.dimY, d.vectors, d.freqs);
  TS->BytesPerElement = d.bytes;
  TS->MaxValue = d.maxValue;
}

I128 Distance(const int32_t* a, const int32_t* b, int n) {
  I128 sum = 0;
  for (int k = 0; k < n; k++) {
    I128 e = I128(a[k]) - b[k];
    sum += e * e;
  }
  return sum;
}

I128 NearestDistance(const Codebook* CB, const int32_t* t) {
  I128 best = Distance(CB->Book[0].Vector, t, VectorSize(CB));
  for (int j = 1; j < CB->BookSize; j++) best = std::min(best, Distance(CB->Book[j].Vector, t, VectorSize(CB)));
  return best;
}

// Sum over TS of Freq x the distance to the nearest code vector of CB.
I128 NearestSum(const Codebook* TS, const Codebook* CB) {
  I128 sum = 0;
  for (int i = 0; i < TS->BookSize; i++) sum += TS->Book[i].Freq * NearestDistance(CB, TS->Book[i].Vector);
  return sum;
}

double Mean(I128 sum, const Codebook* TS) {
  return double((long double)sum / ((long double)VectorSize(TS) * TS->TotalFreq));
}

std::string Format(const char* format, double v) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

const I128 Int64Range = I128(INT64_MAX);

TEST(WideSums, ErrorsAreTheExactSumsAndEveryVectorIsAtAnExactlyNearest) {
  for (const Data& d : Fixtures()) {
    Codebook TS;
    Make(d, &TS);
    // Code vectors: training vectors 0 and 1.
    Solution S;
    BuildSolution(&TS, &S, 2, 2, std::vector<int>(TS.BookSize, 0));
    for (int j = 0; j < 2; j++) CopyVector(TS.Book[j].Vector, S.CB.Book[j].Vector, VectorSize(&TS));
    const I128 exact = NearestSum(&TS, &S.CB);
    ASSERT_GT(exact, Int64Range) << d.name << ": the fixture must leave 64 bits";
    EXPECT_EQ(Mean(exact, &TS), GenerateOptimalPartitioningMeanError(&TS, &S.CB, &S.P, MSE)) << d.name;
    for (int i = 0; i < TS.BookSize; i++)
      ASSERT_EQ(NearestDistance(&S.CB, TS.Book[i].Vector),
                Distance(S.CB.Book[S.P.PartitionIndex[i]].Vector, TS.Book[i].Vector, VectorSize(&TS)))
          << d.name << ": vector " << i;
    EXPECT_EQ(Mean(exact, &TS), AverageErrorForSolution(&TS, &S.CB, &S.P, MSE)) << d.name;
    EXPECT_EQ(Mean(exact, &TS), AverageErrorCBFastMeanError(&TS, &S.CB, nullptr, MSE)) << d.name;
    EXPECT_EQ("", PartitioningProblem(&TS, &S.P)) << d.name;
    // GLA to convergence keeps the error exact and the partitioning nearest.
    IterateGLAForSolution(&TS, &S, 20, MSE);
    for (int i = 0; i < TS.BookSize; i++)
      ASSERT_EQ(NearestDistance(&S.CB, TS.Book[i].Vector),
                Distance(S.CB.Book[S.P.PartitionIndex[i]].Vector, TS.Book[i].Vector, VectorSize(&TS)))
          << d.name << ": vector " << i << " after GLA";
    FreeSolution(&S);
    FreeCodebook(&TS);
  }
}

// Every distance beyond the int64 range, the nearest one not the first.
TEST(WideSums, SearchesDecideOnExactDistances) {
  const int32_t lo = -2147483647 - 1, hi = 2147483647;
  Codebook TS, CB;
  MakeTrainingSet(&TS, 2, 1, {{hi, hi}});
  MakeTrainingSet(&CB, 2, 1, {{lo, lo}, {hi, lo + 3}, {lo + 3, lo}, {hi, lo + 2}});
  ASSERT_GT(Distance(CB.Book[3].Vector, TS.Book[0].Vector, 2), Int64Range);
  int64_t d;
  EXPECT_EQ(1, FindNearestVector(&TS.Book[0], &CB, &d, 0, MSE));
  EXPECT_EQ(1, FindNearestVector(&TS.Book[0], &CB, &d, 3, MSE));
  Partitioning P;
  CreateNewPartitioning(&P, &TS, CB.BookSize);
  GenerateOptimalPartitioningMeanError(&TS, &CB, &P, MSE);
  EXPECT_EQ(1, P.PartitionIndex[0]);
  // A vector drawn to a code vector that is nearer by less than 2^63.
  ChangePartition(&TS, &P, 2, 0);
  RepartitionDueToNewVectorGeneral(&TS, &CB, &P, 1, MSE);
  EXPECT_EQ(1, P.PartitionIndex[0]);
  ChangePartition(&TS, &P, 3, 0);
  int list[] = {0, 2, 1};
  RepartitionDueToNewVectorsGeneral(&TS, &CB, &P, list, 3, MSE);
  EXPECT_EQ(1, P.PartitionIndex[0]);
  FreePartitioning(&P);
  FreeCodebook(&CB);
  FreeCodebook(&TS);
}

// Four code vectors at the corners of the 4-byte square: every merge cost
// lies beyond the int64 range. The cheapest merge is the corner of
// frequency 1 with its neighbour of frequency 3 (weight 3/4 of one side
// squared; the others weigh 4/5, 6/5, 4/3 and two diagonals twice as long).
TEST(WideSums, MergesTakeTheExactlyCheapestPair) {
  const int32_t lo = -2147483647 - 1, hi = 2147483647;
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{lo, lo}, {hi, hi}, {lo, hi}, {hi, lo}}, {1, 2, 3, 4});
  Solution S;
  BuildSolution(&TS, &S, 4, 4, {0, 1, 2, 3});
  ASSERT_FALSE(FastMergeCostsFitInt64(&S.CB));
  EXPECT_GT(WideFastMergeCost(&S.CB, 0, 2), Int64Range);
  EXPECT_LT(WideFastMergeCost(&S.CB, 0, 2), WideFastMergeCost(&S.CB, 0, 3));
  // The merged vector: the weighted mean of entries 0 and 2 (the code
  // vectors are the rounded centroids of the single training vectors);
  // the last entry moves into slot 2.
  const VectorList before = Vectors(&S.CB);
  std::vector<int32_t> merged;
  for (int k = 0; k < 2; k++) merged.push_back(RoundQuotient((1.0L * before[0][k] + 3.0L * before[2][k]) / 4));
  PNNFast(&TS, &S.CB, &S.P, 3, PNNFastSettings{true, 0});
  EXPECT_EQ((VectorList{merged, before[1], before[3]}), Vectors(&S.CB));
  EXPECT_EQ(4, S.CB.Book[0].Freq);
  EXPECT_EQ((std::vector<int>{0, 1, 0, 2}), S.P.PartitionIndex.ToVector());
  EXPECT_EQ("", PartitioningProblem(&TS, &S.P));
  PNNFast(&TS, &S.CB, &S.P, 1, PNNFastSettings{true, 0});
  EXPECT_EQ(1, S.CB.BookSize);
  EXPECT_EQ(10, S.CB.Book[0].Freq);
  EXPECT_EQ("", PartitioningProblem(&TS, &S.P));
  FreeSolution(&S);

  // The full PNN module (cost type 0, the partial table), the corners as
  // its training set: the same first merge.
  PNNParameters settings;
  SetPNNParameters(&settings, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  Codebook CB;
  CreateNewCodebook(&CB, TS.BookSize, &TS);
  CopyCodebook(&TS, &CB);
  PairwiseNearestNeighbour(settings, &TS, &CB, nullptr, 3);
  std::vector<int32_t> mean;
  for (int k = 0; k < 2; k++) mean.push_back(RoundQuotient((1.0L * lo + 3.0L * (k == 0 ? lo : hi)) / 4));
  EXPECT_EQ((VectorList{mean, {hi, hi}, {hi, lo}}), Vectors(&CB));
  EXPECT_EQ(4, CB.Book[0].Freq);
  FreeCodebook(&CB);
  FreeCodebook(&TS);
}

class WideRun : public testing::Test {
 protected:
  TempDir dir;
  RunResult Run(const char* binary, const std::vector<std::string>& args) {
    return RunBinary("cd " + ShellQuote(dir.path()) + " && VQ_SEED=5 " + binary, args);
  }
};

// The distortion that vqbreed prints last is the exact one of the codebook
// it writes, recomputed from the two files (the GLA runs to convergence, so
// that the best solution's partitioning is the nearest one).
TEST_F(WideRun, VqbreedPrintsTheExactDistortionOfTheWrittenCodebook) {
  for (const Data& d : Fixtures())
    for (const char* method : {"-C7", "-C2", "-C6", "-C8"}) {
      Codebook TS;
      Make(d, &TS);
      WriteCodebook((dir / "ts.ts").c_str(), &TS, 1);
      FreeCodebook(&TS);
      RunResult r = Run(VQBREED_BIN, {"-Q1", "-S2", "-N3", "-G100", "-M1,1", method, "-O", "ts.ts", "out.cb"});
      ASSERT_EQ(0, r.status) << d.name << " " << method << "\n" << r.out << r.err;
      EXPECT_EQ("", r.err) << d.name << " " << method;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("([0-9]+\\.[0-9]{4})  \\(3\\)"))) << r.out;
      Codebook readTS, CB;
      ReadCodebook((dir / "ts.ts").c_str(), &readTS);
      ReadCodebook((dir / "out.cb").c_str(), &CB);
      const I128 exact = NearestSum(&readTS, &CB);
      EXPECT_GT(exact, Int64Range) << d.name;
      EXPECT_EQ(Format("%.4f", Mean(exact, &readTS)), m[1].str()) << d.name << " " << method;
      FreeCodebook(&CB);
      FreeCodebook(&readTS);
    }
}

// vqmate crosses two stored solutions of such data with the default
// method and prints the exact distortion of the child it writes.
TEST_F(WideRun, VqmatePrintsTheExactDistortionOfTheWrittenChild) {
  for (const Data& d : Fixtures()) {
    Codebook TS;
    Make(d, &TS);
    WriteCodebook((dir / "ts.ts").c_str(), &TS, 1);
    for (const auto& [name, codes] :
         {std::pair<std::string, std::vector<int>>{"sol1", {0, 1}}, {"sol2", {2, 3}}}) {
      Solution S;
      BuildSolution(&TS, &S, 2, 2, std::vector<int>(TS.BookSize, 0));
      for (int j = 0; j < 2; j++) CopyVector(TS.Book[codes[j]].Vector, S.CB.Book[j].Vector, VectorSize(&TS));
      GenerateOptimalPartitioningMeanError(&TS, &S.CB, &S.P, MSE);
      GenerateOptimalCodebook(&TS, &S.CB, &S.P);
      WriteCodebook((dir / (name + ".cb")).c_str(), &S.CB, 1);
      WritePartitioning((dir / (name + ".pa")).c_str(), &S.P, &TS, 1);
      FreeSolution(&S);
    }
    RunResult r = Run(VQMATE_BIN, {"-Q3", "-O", "ts", "sol1", "sol2", "child"});
    ASSERT_EQ(0, r.status) << d.name << "\n" << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Distortion: ([0-9]+\\.[0-9]{4})"))) << r.out;
    Codebook CB;
    Partitioning P;
    ReadCodebook((dir / "child.cb").c_str(), &CB);
    ReadPartitioning((dir / "child.pa").c_str(), &P, &TS);
    I128 exact = 0;
    for (int i = 0; i < TS.BookSize; i++)
      exact += TS.Book[i].Freq * Distance(CB.Book[P.PartitionIndex[i]].Vector, TS.Book[i].Vector, VectorSize(&TS));
    EXPECT_GT(exact, Int64Range) << d.name;
    EXPECT_EQ(Format("%.4f", Mean(exact, &TS)), m[1].str()) << d.name;
    FreePartitioning(&P);
    FreeCodebook(&CB);
    FreeCodebook(&TS);
  }
}

}  // namespace
