// pnn_test.cpp - the full pairwise-nearest-neighbour module: merge costs and
// merged vectors, the five search strategies against a brute-force PNN,
// partitions kept in step with the codebook (checked from scratch), local
// repartitioning and GLA between merges, the bucket tree, every allowed
// configuration on photograph blocks, the refused settings, and the PNN-old
// crossover.
#include "pnn/pnninternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "testutil.h"
#include "vqbreed/crosspnnold.h"

namespace {

using Vectors = std::vector<std::vector<int32_t>>;

// The settings and state that the tests' runs and module steps share.
pnn::Run state;

// ---------------------------------------------------------------------------
// Fixtures.

// count distinct blocks, every step-th block from start, twins skipped.
Vectors DistinctCameraBlocks(int count, int start, int step) {
  Vectors all = CameraBlocks(), picked;
  for (size_t i = start; i < all.size() && static_cast<int>(picked.size()) < count; i += step)
    if (std::find(picked.begin(), picked.end(), all[i]) == picked.end()) picked.push_back(all[i]);
  return picked;
}

Vectors RandomVectors(int count, int length, int high) {
  Vectors v(count, std::vector<int32_t>(length));
  for (auto& x : v)
    for (auto& e : x) e = irand(0, high);
  return v;
}

std::vector<int32_t> RandomFreqs(int count, int low, int high) {
  std::vector<int32_t> f(count);
  for (auto& x : f) x = irand(low, high);
  return f;
}

// A codebook with a copy of itself as its training set, as the PNN-old
// crossover calls the module.
struct SelfClustering {
  Codebook CB, TS;
  SelfClustering(int dimX, const Vectors& v, const std::vector<int32_t>& f) {
    MakeTrainingSet(&CB, dimX, 1, v, f);
    CreateNewCodebook(&TS, BookSize(&CB), &CB);
    CopyCodebook(&CB, &TS);
  }
  ~SelfClustering() {
    FreeCodebook(&CB);
    FreeCodebook(&TS);
  }
};

void Set(const PNNParameters& p) {
  SetPNNParameters(&state.prm, p.DebugLevel, p.MergeErrorType, p.CentroidCalculation, p.DistanceCalculation,
                   p.LocalRepartitioning, p.GLAIterations, p.BucketMergePercentage, p.MaxBucketSize,
                   p.MinBucketSize);
}

PNNParameters Strategy(int distanceCalculation, int debugLevel = 0) {
  return PNNParameters{debugLevel, 0, 0, distanceCalculation, 0, 0, 0, 1000000, 2};
}

std::string Describe(const PNNParameters& p) {
  std::ostringstream s;
  s << "strategy " << p.DistanceCalculation << " cost " << p.MergeErrorType << " centroid "
    << p.CentroidCalculation << " LR " << p.LocalRepartitioning << " GLA " << p.GLAIterations << " buckets "
    << p.BucketMergePercentage << "/" << p.MaxBucketSize << "/" << p.MinBucketSize;
  return s.str();
}

struct Entry {
  std::vector<int32_t> v;
  int32_t f;
  bool operator==(const Entry& o) const { return v == o.v && f == o.f; }
  bool operator<(const Entry& o) const { return std::tie(v, f) < std::tie(o.v, o.f); }
};

std::vector<Entry> Entries(const Codebook* CB) {
  std::vector<Entry> e;
  for (int i = 0; i < BookSize(CB); i++)
    e.push_back({std::vector<int32_t>(CB->Book[i].Vector, CB->Book[i].Vector + VectorSize(CB)), CB->Book[i].Freq});
  return e;
}

int64_t SquaredDistance(const std::vector<int32_t>& x, const int32_t* y) {
  int64_t d = 0;
  for (size_t k = 0; k < x.size(); k++) d += static_cast<int64_t>(x[k] - y[k]) * (x[k] - y[k]);
  return d;
}

// ---------------------------------------------------------------------------
// Brute-force PNN: every step evaluates every pair afresh, merges the
// cheapest (first in scan order), and moves the last entry into the freed
// position.

int64_t WeightedCost(const Entry& x, const Entry& y) {
  if (x.f == 0 || y.f == 0) return 0;
  long double w = static_cast<long double>(x.f) * y.f / (static_cast<long double>(x.f) + y.f);
  return static_cast<int64_t>(w * SquaredDistance(x.v, y.v.data()) + 0.5L);
}

Entry WeightedMean(const Entry& x, const Entry& y) {
  Entry m{std::vector<int32_t>(x.v.size()), x.f + y.f};
  for (size_t k = 0; k < x.v.size(); k++)
    m.v[k] = (m.f > 0) ? static_cast<int32_t>(static_cast<long double>(static_cast<int64_t>(x.f) * x.v[k] +
                                                                       static_cast<int64_t>(y.f) * y.v[k]) /
                                                  m.f +
                                              0.5L)
                       : 0;
  return m;
}

struct Reference {
  std::vector<std::pair<int, int>> merges;
  std::vector<Entry> book;
  bool uniqueMinimum = true;  // the cheapest pair was unique at every step
  // First step after which a cluster's cheapest cost dropped below what it
  // was before the merge (the merged cluster is nearer to it than its old
  // neighbour was); -1 if never.
  int firstDrop = -1;
};

Reference BruteForcePNN(std::vector<Entry> book, int target) {
  Reference r;
  while (static_cast<int>(book.size()) > target) {
    const int n = static_cast<int>(book.size());
    std::vector<int64_t> nearest(n, MAXDIST);
    int64_t best = MAXDIST;
    int a = -1, b = -1, ties = 0;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        int64_t c = WeightedCost(book[i], book[j]);
        nearest[i] = std::min(nearest[i], c);
        nearest[j] = std::min(nearest[j], c);
        if (c < best) {
          best = c;
          a = i;
          b = j;
          ties = 0;
        } else if (c == best) {
          ties++;
        }
      }
    if (ties > 0) r.uniqueMinimum = false;
    Entry merged = WeightedMean(book[a], book[b]);
    for (int j = 0; j < n && r.firstDrop < 0; j++)
      if (j != a && j != b && WeightedCost(book[j], merged) < nearest[j])
        r.firstDrop = static_cast<int>(r.merges.size());
    r.merges.push_back({a, b});
    book[a] = merged;
    book[b] = book.back();
    book.pop_back();
  }
  r.book = book;
  return r;
}

// Merges as the module traces them from debug level 3.
std::vector<std::pair<int, int>> TracedMerges(const std::string& out) {
  std::vector<std::pair<int, int>> merges;
  const std::string tag = "\nMergeVectors:";
  for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
    int a, b;
    if (sscanf(out.c_str() + at + tag.size(), "%d & %d F=", &a, &b) == 2) merges.push_back({a, b});
  }
  return merges;
}

// ---------------------------------------------------------------------------
// Invariant checker for a partitioning kept by a run: one partition per code
// vector and every invariant of the record; returns each partition's
// members, frequency and sums recomputed from PartitionIndex.

struct Recomputed {
  std::vector<int64_t> freq;
  std::vector<std::vector<int64_t>> sums;
  std::vector<std::vector<int>> members;
};

Recomputed CheckPartitioning(const Codebook* TS, const Codebook* CB, const Partitioning* P,
                             const std::string& label) {
  const int n = BookSize(CB), L = VectorSize(TS);
  Recomputed r{std::vector<int64_t>(n), std::vector<std::vector<int64_t>>(n, std::vector<int64_t>(L)),
               std::vector<std::vector<int>>(n)};
  EXPECT_EQ(n, PartitionCount(P)) << label;
  for (int j = 0; j < BookSize(TS); j++) {
    const int p = P->PartitionIndex[j];
    if (p < 0 || p >= n) {
      ADD_FAILURE() << label << ": vector " << j << " in partition " << p;
      continue;
    }
    r.members[p].push_back(j);
    r.freq[p] += TS->Book[j].Freq;
    for (int k = 0; k < L; k++) r.sums[p][k] += static_cast<int64_t>(TS->Book[j].Freq) * TS->Book[j].Vector[k];
  }
  EXPECT_EQ("", PartitioningProblem(TS, P)) << label;
  return r;
}

int64_t Distortion(const Codebook* TS, const Codebook* CB, const Partitioning* P) {
  int64_t total = 0;
  for (int j = 0; j < BookSize(TS); j++)
    total += TS->Book[j].Freq *
             SquaredDistance(std::vector<int32_t>(TS->Book[j].Vector, TS->Book[j].Vector + VectorSize(TS)),
                             CB->Book[P->PartitionIndex[j]].Vector);
  return total;
}

// Nearest code vector of every training vector, lowest index on ties.
std::vector<int> NearestCodeVectors(const Codebook* TS, const Codebook* CB) {
  std::vector<int> nearest;
  for (int j = 0; j < BookSize(TS); j++) {
    std::vector<int32_t> t(TS->Book[j].Vector, TS->Book[j].Vector + VectorSize(TS));
    int best = 0;
    for (int i = 1; i < BookSize(CB); i++)
      if (SquaredDistance(t, CB->Book[i].Vector) < SquaredDistance(t, CB->Book[best].Vector)) best = i;
    nearest.push_back(best);
  }
  return nearest;
}

// A training set, a codebook of centroids and a partitioning that is
// optimal for it (iterated until nothing moves), so that partition j holds
// exactly the training vectors of code vector j from the start.
struct PartitionedSet {
  Codebook TS, CB;
  Partitioning P;
  PartitionedSet(int dimX, const Vectors& train, const std::vector<int32_t>& freqs, int codebookSize) {
    MakeTrainingSet(&TS, dimX, 1, train, freqs);
    CreateNewCodebook(&CB, codebookSize, &TS);
    const int step = BookSize(&TS) / codebookSize;
    for (int i = 0; i < codebookSize; i++) CopyNode(&TS.Book[i * step], &CB.Book[i], VectorSize(&TS));
    CreateNewPartitioning(&P, &TS, codebookSize);
    for (int round = 0; round < 20; round++) {
      std::vector<int32_t> before = P.PartitionIndex;
      GenerateOptimalPartitioningGeneral(&TS, &CB, &P, 0);
      GenerateOptimalCodebook(&TS, &CB, &P);
      if (round > 0 && before == P.PartitionIndex) break;
    }
  }
  ~PartitionedSet() {
    FreeCodebook(&TS);
    FreeCodebook(&CB);
    FreePartitioning(&P);
  }
};

// Six tight clusters of twelve 3-element vectors, far apart in element 0.
constexpr int kClusters = 6, kPerCluster = 12;
Vectors PlantedClusters() {
  Vectors v;
  for (int c = 0; c < kClusters; c++)
    for (int i = 0; i < kPerCluster; i++)
      v.push_back({1000 * c + irand(0, 30), 500 + irand(0, 30), 200 + irand(0, 30)});
  return v;
}

// ---------------------------------------------------------------------------
// Merge costs and merged vectors.

TEST(MergeDistortion, WeightedDistanceOfTheCodeVectors) {
  struct Case {
    std::vector<int32_t> x, y;
    int32_t fx, fy;
    int64_t want;
  } cases[] = {
      {{0, 0, 0}, {1, 2, 0}, 1, 1, 3},  // 0.5 * 5 + 0.5
      {{0, 0, 0}, {1, 1, 1}, 1, 1, 2},  // 0.5 * 3 + 0.5
      {{0, 0, 0}, {9, 9, 9}, 0, 4, 0},  // an empty cluster costs nothing
      {{0, 0, 0}, {9, 9, 9}, 4, 0, 0},
      {{0, 0, 0}, {3, 0, 0}, 1, 2, 6},  // 2/3 * 9
      {{5, 5, 5}, {6, 7, 5}, 1000, 3000, 3750},
      {{0, 0, 0}, {100000, 100000, 100000}, 1000000, 1000000, 15000000000000000LL},  // beyond 32 bits
  };
  SetPNNParameters(&state.prm, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (const auto& c : cases) {
    Codebook CB;
    MakeTrainingSet(&CB, 3, 1, {c.x, c.y}, {c.fx, c.fy});
    EXPECT_EQ(c.want, pnn::MergeDistortion(state, &CB, &CB, nullptr, nullptr, 0, 1)) << c.fx << "," << c.fy;
    EXPECT_EQ(c.want, pnn::MergeDistortion(state, &CB, &CB, nullptr, nullptr, 1, 0)) << "symmetric";
    FreeCodebook(&CB);
  }
}

// Training vectors 0, 2 | 10, 14 in two partitions with code vectors 1 and
// 12; both partitions together have the centroid 6.5, which rounds to 7.
struct TwoPartitions : ::testing::Test {
  Codebook TS, CB;
  Partitioning P;
  std::vector<pnn::NNRecord> NN = std::vector<pnn::NNRecord>(2, pnn::NNRecord{0, 0, 0, 0, 0, 0});
  void SetUp() override {
    MakeTrainingSet(&TS, 1, 1, {{0}, {2}, {10}, {14}});
    MakeTrainingSet(&CB, 1, 1, {{1}, {12}}, {2, 2});
    CreateNewPartitioning(&P, &TS, 2);
    ChangePartition(&TS, &P, 1, 2);
    ChangePartition(&TS, &P, 1, 3);
  }
  void TearDown() override {
    FreeCodebook(&TS);
    FreeCodebook(&CB);
    FreePartitioning(&P);
  }
};

TEST_F(TwoPartitions, DistortionCostsOfTheMergedCluster) {
  SetPNNParameters(&state.prm, 0, 1, 0, 0, 0, 0, 0, 0, 0);
  pnn::CalculatePartitionErrors(state, &TS, &CB, &P, NN.data());
  EXPECT_EQ(2, NN[0].LocalDist);  // 1 + 1
  EXPECT_EQ(8, NN[1].LocalDist);  // 4 + 4
  EXPECT_EQ(49 + 25 + 9 + 49, pnn::MergeDistortion(state, &TS, &CB, &P, NN.data(), 0, 1));
  SetPNNParameters(&state.prm, 0, 2, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(132 - 2 - 8, pnn::MergeDistortion(state, &TS, &CB, &P, NN.data(), 0, 1));
  testing::internal::CaptureStderr();
  EXPECT_THROW(pnn::MergeDistortion(state, &TS, &CB, &P, nullptr, 0, 1), ExitException);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("`NN != NULL'"));
}

TEST_F(TwoPartitions, CentroidOfBothPartitions) {
  OwnedNode node = CreateEmptyNode(1);
  pnn::CentroidOf2Partitions(state, &CB, &P, 0, 1, &node.Node);
  EXPECT_EQ(7, node.Node.Vector[0]);
  EXPECT_EQ(4, node.Node.Freq);
  FreeNode(&node);
}

TEST(CentroidOf2Vectors, FrequencyWeightedMeanRoundedHalfUp) {
  struct Case {
    std::vector<int32_t> x, y;
    int32_t fx, fy;
    std::vector<int32_t> want;
  } cases[] = {
      {{10, 11}, {13, 12}, 1, 2, {12, 12}},  // 36/3 + 0.5 and 35/3 + 0.5
      {{10, 11}, {13, 12}, 0, 0, {0, 0}},    // two empty clusters give the zero vector
      {{7, 9}, {100, 100}, 5, 0, {7, 9}},
      // 3 * 2e9 + 2e9 does not fit 32 bits.
      {{2000000000, 7}, {2000000000, 1}, 3, 1, {2000000000, 6}},
      {{2147483000, 0}, {2147483600, 0}, 1000, 1000, {2147483300, 0}},
      // Negative means round to the nearest integer, halves up, too.
      {{-1000, -3}, {5, 5}, 1, 0, {-1000, -3}},
      {{-2, -1}, {-3, -8}, 1, 1, {-2, -4}},  // -2.5 and -4.5
      {{-1, -8}, {-2, -7}, 1, 2, {-2, -7}},  // -5/3 and -22/3
  };
  SetPNNParameters(&state.prm, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (const auto& c : cases) {
    Codebook CB;
    MakeTrainingSet(&CB, 2, 1, {c.x, c.y}, {c.fx, c.fy});
    // The centroid of two partitions, one vector each, is the same mean.
    Partitioning P;
    CreateNewPartitioning(&P, &CB, 1);
    PutAllInOwnPartition(&CB, &P);
    OwnedNode fromPartitions = CreateEmptyNode(2);
    pnn::CentroidOf2Partitions(state, &CB, &P, 0, 1, &fromPartitions.Node);
    EXPECT_EQ(c.want, std::vector<int32_t>(fromPartitions.Node.Vector, fromPartitions.Node.Vector + 2))
        << "partitions " << c.fx << "," << c.fy;
    FreeNode(&fromPartitions);
    CB.Book[0].VectorMean = 77;
    pnn::CentroidOf2Vectors(state, &CB, 0, 1, &CB.Book[0]);  // into p1's own entry
    EXPECT_EQ(c.want, std::vector<int32_t>(CB.Book[0].Vector, CB.Book[0].Vector + 2)) << c.fx << "," << c.fy;
    EXPECT_EQ(c.fx + c.fy, CB.Book[0].Freq);
    EXPECT_EQ(77, CB.Book[0].VectorMean) << "the mean is left alone";
    FreeCodebook(&CB);
  }
}

// ---------------------------------------------------------------------------
// Strategies against the brute-force PNN.

struct StrategyRun {
  std::vector<std::pair<int, int>> merges;
  std::vector<Entry> book;
  std::string out;
};

StrategyRun RunSelfClustering(const Vectors& v, const std::vector<int32_t>& f, int target, PNNParameters p) {
  SelfClustering s(static_cast<int>(v[0].size()), v, f);
  Set(p);
  testing::internal::CaptureStdout();
  PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, nullptr, target);
  StrategyRun r;
  r.out = testing::internal::GetCapturedStdout();
  r.merges = TracedMerges(r.out);
  r.book = Entries(&s.CB);
  return r;
}

std::vector<Entry> AsEntries(const Vectors& v, const std::vector<int32_t>& f) {
  std::vector<Entry> e;
  for (size_t i = 0; i < v.size(); i++) e.push_back({v[i], f[i]});
  return e;
}

TEST(PairwiseNearestNeighbour, StrategiesMakeTheBruteForceMerges) {
  // In the last three sets a rounded centroid brings some cluster nearer to
  // a merged one than its old neighbour was (step 14, 6 and 0): the table
  // searches must see that, the lazy heap need not.
  struct Data {
    int seed, count, length, high, target;
    bool drops;
  } sets[] = {{11, 48, 4, 255, 6, false}, {12, 60, 8, 1000, 1, false}, {13, 30, 2, 100000, 9, false},
              {110, 24, 3, 20, 3, true},  {140, 24, 3, 20, 3, true},   {150, 24, 3, 20, 3, true}};
  for (const auto& d : sets) {
    setrangen2(d.seed, 99);
    Vectors v = RandomVectors(d.count, d.length, d.high);
    std::vector<int32_t> f = RandomFreqs(d.count, 1, d.drops ? 9 : 5);
    Reference ref = BruteForcePNN(AsEntries(v, f), d.target);
    ASSERT_TRUE(ref.uniqueMinimum) << "fixture must have one cheapest pair per step, seed " << d.seed;
    ASSERT_EQ(d.count - d.target, static_cast<int>(ref.merges.size()));
    ASSERT_EQ(d.drops, ref.firstDrop >= 0) << "seed " << d.seed;
    for (int strategy : {0, 1, 2}) {
      StrategyRun run = RunSelfClustering(v, f, d.target, Strategy(strategy, 3));
      EXPECT_EQ(ref.merges, run.merges) << "strategy " << strategy << " seed " << d.seed;
      EXPECT_EQ(ref.book, run.book) << "strategy " << strategy << " seed " << d.seed;
    }
    // The lazy heap recomputes a cluster only when its stale cost reaches
    // the top. That is exact while no merge brings a cluster nearer to the
    // merged one than its old neighbour was (costs of merged clusters never
    // drop with exact centroids, but the rounded centroid can break that);
    // from the first such drop on the sequences may part.
    StrategyRun lazy = RunSelfClustering(v, f, d.target, Strategy(3, 3));
    ASSERT_EQ(ref.merges.size(), lazy.merges.size());
    const size_t exact = (ref.firstDrop < 0) ? ref.merges.size() : ref.firstDrop + 1;
    EXPECT_TRUE(std::equal(ref.merges.begin(), ref.merges.begin() + exact, lazy.merges.begin()))
        << "seed " << d.seed << ", exact for " << exact << " merges";
    if (ref.firstDrop < 0) {
      EXPECT_EQ(ref.book, lazy.book) << "seed " << d.seed;
    }
    // One bucket that holds every vector, one merge per pass: the bucket
    // method is then the plain method with the same compaction.
    StrategyRun bucket = RunSelfClustering(v, f, d.target, PNNParameters{0, 0, 0, 4, 0, 0, 0, d.count, 2});
    EXPECT_EQ(ref.book, bucket.book) << "single bucket, seed " << d.seed;
  }
}

TEST(PairwiseNearestNeighbour, EmptyClustersGoFirstAndLowestPairsWinTies) {
  // A f2, B f0, C f3, D f0, E f1: (0,1) first, E moves into 1, then (0,3).
  Vectors v = {{10, 10}, {90, 0}, {50, 50}, {0, 90}, {20, 70}};
  std::vector<int32_t> f = {2, 0, 3, 0, 1};
  std::vector<Entry> want = {{{10, 10}, 2}, {{20, 70}, 1}, {{50, 50}, 3}};
  for (int strategy : {0, 1}) {
    StrategyRun run = RunSelfClustering(v, f, 3, Strategy(strategy, 3));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}, {0, 3}}), run.merges) << "strategy " << strategy;
    EXPECT_EQ(want, run.book) << "strategy " << strategy;
  }
  std::sort(want.begin(), want.end());
  for (int strategy : {2, 3, 4}) {
    StrategyRun run = RunSelfClustering(v, f, 3, Strategy(strategy));
    std::sort(run.book.begin(), run.book.end());
    EXPECT_EQ(want, run.book) << "strategy " << strategy << ": only the empty entries disappear";
  }
}

TEST(PairwiseNearestNeighbour, CodebookAtOrBelowTargetIsUntouched) {
  Vectors v = {{1, 2}, {3, 4}, {5, 6}};
  for (int target : {3, 4}) {
    SelfClustering s(2, v, {4, 0, 2});
    SetPNNParameters(&state.prm, 0, 0, 0, 9, 0, 0, 0, 0, 0);  // not even the settings are looked at
    PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, nullptr, target);
    EXPECT_EQ(AsEntries(v, {4, 0, 2}), Entries(&s.CB)) << "target " << target;
  }
}

TEST(PairwiseNearestNeighbour, TracesFlagCountsAndProgressAtDebugLevel2) {
  setrangen2(5, 6);
  Vectors v = RandomVectors(10, 3, 50);
  StrategyRun run = RunSelfClustering(v, std::vector<int32_t>(10, 1), 4, Strategy(0, 2));
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = run.out.find(what); at != std::string::npos; at = run.out.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(6u, count("REC: ")) << run.out;
  EXPECT_EQ(5u, count("PNN CB:")) << "the first merge has no progress line\n" << run.out;
  EXPECT_NE(std::string::npos, run.out.find("PNN CB:    4 ")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("MergeVectors")) << "per-merge pairs start at level 3";
}

TEST(PairwiseNearestNeighbour, GivenPartitioningIsRebuiltOptimallyWhenNotKept) {
  setrangen2(21, 22);
  PartitionedSet s(2, RandomVectors(80, 2, 200), RandomFreqs(80, 1, 3), 20);
  SetPNNParameters(&state.prm, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, &s.P, 5);
  ASSERT_EQ(5, BookSize(&s.CB));
  CheckPartitioning(&s.TS, &s.CB, &s.P, "rebuilt");
  EXPECT_EQ(NearestCodeVectors(&s.TS, &s.CB), s.P.PartitionIndex);
}

// ---------------------------------------------------------------------------
// Kept partitions: partition j must hold code vector j's training vectors
// after every kind of merge.

TEST(PairwiseNearestNeighbour, KeptPartitionsFollowTheCodeVectors) {
  struct Config {
    int type, centroid, lr, gla;
  } configs[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {2, 1, 0, 0},
                 {0, 0, 1, 0}, {0, 0, 0, 2}, {2, 1, 1, 2}, {1, 1, 1, 0}};
  for (const auto& c : configs)
    for (int strategy = 0; strategy <= 4; strategy++) {
      if (c.type == 2 && strategy == 2) continue;  // refused, see RefusesSettingsNoStrategyCanRun
      PNNParameters p{0, c.type, c.centroid, strategy, c.lr, c.gla, 40, 8, 3};
      const std::string label = Describe(p);
      setrangen2(31, 32);
      Vectors train = PlantedClusters();
      PartitionedSet s(3, train, RandomFreqs(kClusters * kPerCluster, 1, 4), 24);
      Set(p);
      PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, &s.P, kClusters);
      ASSERT_EQ(kClusters, BookSize(&s.CB)) << label;
      Recomputed r = CheckPartitioning(&s.TS, &s.CB, &s.P, label);
      if (c.lr == 0 && c.gla == 0) {
        for (int j = 0; j < kClusters; j++)
          EXPECT_EQ(r.freq[j], s.CB.Book[j].Freq) << label << ": merged frequencies of cluster " << j;
      }
      if ((c.centroid == 1 && c.lr == 0) || c.gla > 0) {
        for (int j = 0; j < kClusters; j++)
          for (int k = 0; k < 3; k++)
            EXPECT_EQ(RoundQuotient(static_cast<long double>(r.sums[j][k]) / r.freq[j]), s.CB.Book[j].Vector[k])
                << label << ": code vector " << j << " is its partition's centroid";
      }
      if (strategy == 4) continue;  // buckets may merge across clusters; the checks above hold anyway
      for (int j = 0; j < kClusters; j++) {
        ASSERT_FALSE(r.members[j].empty()) << label;
        const int cluster = r.members[j][0] / kPerCluster;
        EXPECT_EQ(kPerCluster, static_cast<int>(r.members[j].size())) << label << ": partition " << j;
        for (int m : r.members[j]) EXPECT_EQ(cluster, m / kPerCluster) << label << ": partition " << j;
        EXPECT_NEAR(1000 * cluster + 15, s.CB.Book[j].Vector[0], 20) << label << ": code vector " << j;
      }
    }
}

TEST(MergeVectors, LocalRepartitioningNeverRaisesTheDistortion) {
  setrangen2(41, 42);
  Vectors blocks = DistinctCameraBlocks(240, 3, 7);
  int lowered = 0;
  for (int a = 0; a < 12; a += 3)
    for (int b : {a + 1, a + 17, 29}) {
      int64_t after[2];
      for (int lr = 0; lr <= 1; lr++) {
        PartitionedSet s(16, blocks, {}, 30);
        std::vector<pnn::NNRecord> NN(30, pnn::NNRecord{0, 0, 0, 0, 0, 0});
        for (int i = 0; i < 30; i++) NN[i].Index = i;
        SetPNNParameters(&state.prm, 0, 0, 0, 0, lr, 0, 0, 0, 0);
        state.MaintainPartitions = 1;
        pnn::MergeVectors(state, &s.TS, &s.CB, &s.P, NN.data(), nullptr, nullptr, a, b, 0);
        CheckPartitioning(&s.TS, &s.CB, &s.P, "merge " + std::to_string(a) + "," + std::to_string(b));
        after[lr] = Distortion(&s.TS, &s.CB, &s.P);
      }
      EXPECT_LE(after[1], after[0]) << "merge " << a << "," << b;
      lowered += after[1] < after[0];
    }
  EXPECT_GT(lowered, 0) << "fixture should give the repartitioning something to do";
}

TEST(IterateGLA, NeverRaisesTheDistortionAndStopsWhenItCannotLowerIt) {
  setrangen2(43, 44);
  Vectors blocks = DistinctCameraBlocks(200, 1, 5);
  Codebook TS, CB;
  Partitioning P;
  MakeTrainingSet(&TS, 4, 4, blocks);
  CreateNewCodebook(&CB, 12, &TS);
  for (int i = 0; i < 12; i++) CopyNode(&TS.Book[i], &CB.Book[i], 16);
  CreateNewPartitioning(&P, &TS, 12);
  GenerateOptimalPartitioningGeneral(&TS, &CB, &P, 0);
  SetPNNParameters(&state.prm, 3, 0, 0, 0, 0, 5, 0, 0, 0);
  int64_t before = Distortion(&TS, &CB, &P);
  testing::internal::CaptureStdout();
  pnn::IterateGLA(state, &TS, &CB, &P);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_LT(Distortion(&TS, &CB, &P), before);
  EXPECT_EQ("GLA:  5 ", out) << "far from converged, every allowed iteration runs";
  CheckPartitioning(&TS, &CB, &P, "after GLA");
  // Converge, then one more call runs a single iteration that changes nothing.
  SetPNNParameters(&state.prm, 0, 0, 0, 0, 0, 100, 0, 0, 0);
  pnn::IterateGLA(state, &TS, &CB, &P);
  before = Distortion(&TS, &CB, &P);
  SetPNNParameters(&state.prm, 3, 0, 0, 0, 0, 5, 0, 0, 0);
  testing::internal::CaptureStdout();
  pnn::IterateGLA(state, &TS, &CB, &P);
  EXPECT_EQ("GLA:  1 ", testing::internal::GetCapturedStdout());
  EXPECT_EQ(before, Distortion(&TS, &CB, &P));
  FreeCodebook(&TS);
  FreeCodebook(&CB);
  FreePartitioning(&P);
}

// ---------------------------------------------------------------------------
// Bucket method.

TEST(BucketMethod, ReachesTheTargetWithoutMergingBelowIt) {
  struct Case {
    int count, target, percentage, maxSize, minSize;
  } cases[] = {
      {10, 8, 100, 2, 2},  // a pass could merge 5 pairs; only 2 may be
      {40, 5, 50, 8, 2},  {40, 1, 100, 3, 2}, {64, 16, 25, 6, 4}, {64, 63, 100, 4, 2}, {30, 10, 0, 100, 2},
  };
  for (const auto& c : cases) {
    setrangen2(c.count, c.target);
    Vectors v = RandomVectors(c.count, 5, 255);
    std::vector<int32_t> f = RandomFreqs(c.count, 0, 4);
    int64_t total = 0;
    for (int x : f) total += x;
    PNNParameters p{0, 0, 0, 4, 0, 0, c.percentage, c.maxSize, c.minSize};
    StrategyRun run = RunSelfClustering(v, f, c.target, p);
    EXPECT_EQ(c.target, static_cast<int>(run.book.size())) << Describe(p);
    int64_t sum = 0;
    for (const auto& e : run.book) sum += e.f;
    EXPECT_EQ(total, sum) << Describe(p);
  }
}

TEST(BucketMethod, DividingUsesTheLowerMedianAndFillsTheRightInListOrder) {
  Codebook CB;
  MakeTrainingSet(&CB, 1, 1, {{1}, {2}, {2}, {9}});
  SetPNNParameters(&state.prm, 0, 0, 0, 4, 0, 0, 0, 10, 2);
  pnn::KDTree tree;
  pnn::CreateKDTree(&tree, 4);
  pnn::MakeKDTree(state, &CB, &tree);
  ASSERT_EQ(3, tree.root->bucket) << "the first bucket taken is the last index";
  pnn::KDNode *left, *right;
  pnn::DivideBucket(&CB, &tree, tree.root, &left, &right);
  EXPECT_EQ(0, tree.root->dimension);
  EXPECT_EQ(2, tree.root->value);
  EXPECT_EQ(-1, tree.root->bucket);
  auto list = [&](int bucket) {
    std::vector<int> members;
    for (int v = tree.buckets[bucket].first; v >= 0; v = tree.nextvector[v]) members.push_back(v);
    return members;
  };
  EXPECT_EQ(3, left->bucket);
  EXPECT_EQ((std::vector<int>{0, 3}), list(left->bucket)) << "9 stays left once the halves are even";
  EXPECT_EQ((std::vector<int>{2, 1}), list(right->bucket));
  EXPECT_EQ(right->bucket, tree.vectorbucket[1]);
  pnn::RemoveVectorFromBucket(&tree, 1);
  testing::internal::CaptureStderr();
  EXPECT_THROW(pnn::RemoveVectorFromBucket(&tree, 1), ExitException);
  EXPECT_EQ("RemoveVectorFromBucket: '1' is not in the bucket '-1'\n", testing::internal::GetCapturedStderr());
  pnn::FreeKDTree(&tree);
  FreeCodebook(&CB);
}

// ---------------------------------------------------------------------------
// Every allowed configuration on photograph blocks.

TEST(PairwiseNearestNeighbour, EveryAllowedConfigurationReachesTheTarget) {
  Vectors blocks = DistinctCameraBlocks(160, 0, 97);
  ASSERT_EQ(160u, blocks.size());
  int run = 0;
  for (int strategy = 0; strategy <= 4; strategy++)
    for (int type = 0; type <= 2; type++)
      for (int centroid = 0; centroid <= 1; centroid++)
        for (int lr = 0; lr <= 1; lr++)
          for (int gla : {0, 2}) {
            PNNParameters p{0, type, centroid, strategy, lr, gla, 30, 6, 2};
            const std::string label = Describe(p);
            PartitionedSet s(16, blocks, {}, 40);
            const bool givenP = (run % 2) == 0;
            // Every other pair of runs starts from code vectors that are not
            // their partitions' centroids, where increases of distortion
            // (cost type 2) can be negative; the lazy search once stopped on
            // a non-negative-cost assertion there.
            if (run++ % 4 >= 2)
              for (int i = 0; i < 40; i++)
                for (int k = 0; k < 16; k += 3) s.CB.Book[i].Vector[k] += (i + k) % 7 - 3;
            Set(p);
            if (type == 2 && strategy == 2) {
              testing::internal::CaptureStderr();
              EXPECT_THROW(PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, &s.P, 10), ExitException) << label;
              testing::internal::GetCapturedStderr();
              continue;
            }
            PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, givenP ? &s.P : nullptr, 10);
            ASSERT_EQ(10, BookSize(&s.CB)) << label;
            // Merged frequencies add up to the training set's, except where
            // vectors were moved between merges without touching the code
            // vectors' frequencies and a later merge takes the moved
            // partitions' frequencies instead (centroid rule 1).
            if (!(lr == 1 && centroid == 1 && gla == 0)) {
              int64_t freq = 0;
              for (int i = 0; i < 10; i++) freq += s.CB.Book[i].Freq;
              EXPECT_EQ(TotalFreq(&s.TS), freq) << label;
            }
            if (givenP) CheckPartitioning(&s.TS, &s.CB, &s.P, label);
          }
}

// ---------------------------------------------------------------------------
// Settings.

TEST(PairwiseNearestNeighbour, RefusesSettingsNoStrategyCanRun) {
  struct Case {
    PNNParameters p;
    int target;
    const char* message;
  } cases[] = {
      {{0, 0, 0, 5, 0, 0, 0, 0, 0}, 2, "ERROR: Unknown DistanceCalculation=5"},
      {{0, 0, 0, -1, 0, 0, 0, 0, 0}, 2, "ERROR: Unknown DistanceCalculation=-1"},
      {{0, 2, 0, 2, 0, 0, 0, 0, 0}, 2, "ERROR: MergeErrorType=2 cannot be used with DistanceCalculation=2"},
      {{0, 0, 0, 4, 0, 0, 50, 1, 2}, 2, "ERROR: MaxBucketSize=1 is below 2"},
      {{0, 0, 0, 4, 0, 0, 50, 4, 0}, 2, "ERROR: MinBucketSize=0 is below 2"},
      {{0, 0, 0, 4, 0, 0, 101, 4, 2}, 2, "ERROR: BucketMergePercentage=101 is outside 0 to 100"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "ERROR: PNN target size 0 is below 1"},
      {{0, 7, 0, 0, 0, 0, 0, 0, 0}, 2, "Unknown MergeErrorType=7"},
      {{0, 0, 5, 1, 0, 0, 0, 0, 0}, 2, "Unknown CentroidCalculation=5"},
  };
  Vectors v = {{1, 1}, {2, 2}, {8, 8}, {9, 9}};
  for (const auto& c : cases) {
    SelfClustering s(2, v, {1, 1, 1, 1});
    Set(c.p);
    testing::internal::CaptureStderr();
    EXPECT_THROW(PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, nullptr, c.target), ExitException) << c.message;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.find(c.message)) << err;
  }
}

TEST(PairwiseNearestNeighbour, SettingsHoldForLaterRuns) {
  setrangen2(51, 52);
  Vectors v = RandomVectors(20, 3, 100);
  std::vector<int32_t> f(20, 1);
  Set(Strategy(1, 3));
  std::vector<StrategyRun> runs;
  for (int i = 0; i < 2; i++) {
    SelfClustering s(3, v, f);
    testing::internal::CaptureStdout();
    PairwiseNearestNeighbour(state.prm, &s.TS, &s.CB, nullptr, 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(15u, TracedMerges(out).size()) << "run " << i;
    EXPECT_EQ(std::string::npos, out.find("CalcSome")) << "the full search stays in force";
  }
}

// ---------------------------------------------------------------------------
// The PNN-old crossover.

TEST(CrossPNNold, IdenticalParentsGiveTheirVectorsWithDoubledFrequencies) {
  Vectors blocks = DistinctCameraBlocks(300, 2, 11);
  Codebook TS;
  MakeTrainingSet(&TS, 4, 4, blocks);
  const int S = 16;
  Solution parent, child;
  CreateNewSolution(&TS, &parent, S);
  for (int i = 0; i < S; i++) CopyNode(&TS.Book[i * 17], &parent.CB.Book[i], 16);
  GenerateOptimalPartitioningGeneral(&TS, &parent.CB, &parent.P, 0);
  GenerateOptimalCodebook(&TS, &parent.CB, &parent.P);
  for (int i = 0; i < S; i++) ASSERT_GT(parent.CB.Book[i].Freq, 0);
  CreateNewSolution(&TS, &child, 2 * S);
  child.Optimality = OPT_BOTH;

  StepLog log{5, time(nullptr)};
  testing::internal::CaptureStdout();
  vqbreed::CrossPNNold(&TS, &parent, &parent, &child, S, &log);
  std::string out = testing::internal::GetCapturedStdout();

  std::vector<Entry> want = Entries(&parent.CB), got = Entries(&child.CB);
  for (auto& e : want) e.f *= 2;
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(want, got);
  EXPECT_EQ(std::string::npos, out.find("!!!")) << out;
  for (const char* step : {"--> Combining codebooks by PNN.Time: ", "--> Reducing codebook by PNN.Time: ",
                           "--> Crossing completed.Time: "})
    EXPECT_NE(std::string::npos, out.find(step)) << out;
  EXPECT_EQ(S, PartitionCount(&child.P));
  CheckPartitioning(&TS, &child.CB, &child.P, "child");
  EXPECT_EQ(NearestCodeVectors(&TS, &child.CB), child.P.PartitionIndex);
  EXPECT_EQ(OPT_BOTH, child.Optimality) << "the slot's optimality is left as it was";
  FreeSolution(&parent);
  FreeSolution(&child);
  FreeCodebook(&TS);
}

}  // namespace
