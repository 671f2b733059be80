// Tests of the fast pairwise-nearest-neighbour merge: costs, single merges,
// empty-cluster handling, tie-breaks, the whole reduction against an
// all-pairs reference that recomputes every cost before every merge, and,
// with every scan variant, the partner searches against costing every
// partner and the merges against the fast merge done the plain way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "ga/pnnfast.h"
#include "gacheck.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "scanvariant.h"
#include "testutil.h"

namespace {

const PNNFastSettings kRemove{true, 0};
const PNNFastSettings kKeep{false, 0};

// A 1-element training set with one vector per cluster: cluster i is the
// training vector i alone, so the solution's code vectors equal the values.
struct Clusters {
  Codebook TS;
  Solution S;
  Clusters(const std::vector<int32_t>& values, const std::vector<int32_t>& freqs, int room = 0) {
    std::vector<std::vector<int32_t>> vs;
    for (int32_t v : values) vs.push_back({v});
    MakeTrainingSet(&TS, 1, 1, vs, freqs);
    int n = static_cast<int>(values.size());
    std::vector<int> assign;
    for (int i = 0; i < n; i++) assign.push_back(i);
    BuildSolution(&TS, &S, n, std::max(room, n), assign);
  }
  ~Clusters() {
    FreeSolution(&S);
    FreeCodebook(&TS);
  }
  std::vector<int32_t> Values() const {
    std::vector<int32_t> out;
    for (int i = 0; i < S.CB.BookSize; i++) out.push_back(S.CB.Book[i].Vector[0]);
    return out;
  }
  std::vector<int32_t> Freqs() const {
    std::vector<int32_t> out;
    for (int i = 0; i < S.CB.BookSize; i++) out.push_back(S.CB.Book[i].Freq);
    return out;
  }
};

TEST(FastMergeCost, WeightsTheDistanceByBothFrequencies) {
  struct {
    int32_t a, fa, b, fb;
    int64_t want;
  } cases[] = {
      {0, 3, 5, 0, 0},  // an empty cluster merges for free
      {0, 0, 5, 4, 0},
      {0, 1, 5, 1, 13},                          // 1/2 * 25 + .5 = 13
      {0, 2, 5, 3, 30},                          // 6/5 * 25 = 30
      {0, 1, 1, 2, 1},                           // 2/3 + .5 truncates to 1
      {0, 1000, 100000, 1000, 5000000000000LL},  // far beyond 32 bits
  };
  for (const auto& k : cases) {
    Codebook cb;
    MakeTrainingSet(&cb, 1, 1, {{k.a}, {k.b}}, {k.fa, k.fb});
    EXPECT_EQ(k.want, FastMergeCost(&cb, 0, 1)) << k.a << "x" << k.fa << " " << k.b << "x" << k.fb;
    EXPECT_EQ(k.want, FastMergeCost(&cb, 1, 0));
    FreeCodebook(&cb);
  }
}

// The integer part of a cost as the truncating conversion gives it: whole
// numbers, a unit in the last place to either side of them, halves, and
// magnitudes up to just below 2^63.
TEST(FastMergeCost, IntegerPartAsTheTruncatingConversion) {
  std::mt19937_64 draw(2027);
  std::vector<long double> values = {
      0.0L, 0.5L, 0.999999L, 1.0L, 1.5L, 2.5L, 9223372036854775806.0L, 9223372036854775807.0L - 0.5L};
  for (int i = 0; i < 100000; i++) {
    const int scale = static_cast<int>(draw() % 63);
    long double x = std::ldexp(static_cast<long double>(draw() >> 11) / 9007199254740992.0L, scale);
    if (i % 3 == 0) x = std::floor(x);
    if (i % 3 == 1) x = std::nextafter(std::floor(x), i % 2 ? 0.0L : 1e30L);
    if (x >= 0 && x < 9223372036854775807.0L) values.push_back(x);
  }
  for (long double x : values) ASSERT_EQ(static_cast<int64_t>(x), TruncatedCost(x)) << static_cast<double>(x);
}

TEST(CalculateAllDistances, FindsTheCheapestPartnerEvenWhenItIsBarelyCheaper) {
  struct {
    std::vector<std::vector<int32_t>> vectors;
    std::vector<int32_t> freqs;
    std::vector<int64_t> wantCost;
    std::vector<int32_t> wantNearest;
  } cases[] = {
      // Entry 0: partner 1 at d = 1000 costs 500, partner 2 at d = 998
      // costs 499 and must not be dropped by the early stop.
      {{{0, 0, 0}, {30, 10, 0}, {31, 6, 1}}, {1, 1, 1}, {499, 9, 9}, {2, 2, 1}},
      // A cost of 1 found first is beaten by a free merge later on.
      {{{0, 0, 0}, {1, 0, 0}, {9, 9, 9}}, {1, 1, 0}, {0, 0, 0}, {2, 2, 0}},
      // Weighted: 2*3/5 * 25 = 30 beats 2*2/4 * 64 = 64; 2*3/5 * 41 = 49.2.
      {{{0, 0, 0}, {8, 0, 0}, {3, 4, 0}}, {2, 2, 3}, {30, 49, 30}, {2, 2, 0}},
  };
  for (const auto& k : cases) {
    Codebook cb;
    MakeTrainingSet(&cb, 3, 1, k.vectors, k.freqs);
    std::vector<FastNNEntry> table(k.vectors.size(), FastNNEntry{0, 0, 7});
    CalculateAllDistances(&cb, table.data());
    for (size_t i = 0; i < k.vectors.size(); i++) {
      EXPECT_EQ(k.wantCost[i], table[i].MergeCost) << "entry " << i;
      EXPECT_EQ(k.wantNearest[i], table[i].Nearest) << "entry " << i;
      EXPECT_EQ(7, table[i].Recalculate) << "entry " << i;
    }
    FreeCodebook(&cb);
  }
}

TEST(MergeVectors, WeightedMeanInSixtyFourBitsRoundedHalfUp) {
  struct {
    int32_t a, fa, b, fb, want;
  } cases[] = {
      {1, 1, 2, 1, 2},                    // 1.5 rounds up
      {3, 3, 7, 1, 4},                    // 16/4
      {0, 2000, 2000000, 2000, 1000000},  // products overflow 32 bits
      {5, 0, 9, 4, 9},                    // an empty partner changes nothing
      {-1000, 1, 7, 0, -1000},            // negative means round the same way
      {-2, 1, -3, 1, -2},                 // -2.5 rounds up
      {-1, 1, -2, 2, -2},                 // -5/3
  };
  for (const auto& k : cases) {
    Clusters c({k.a, k.b}, {k.fa, k.fb});
    std::vector<FastNNEntry> table(2, FastNNEntry{0, 0, 0});
    table[0].Nearest = 1;
    MergeVectors(&c.TS, &c.S.CB, &c.S.P, table.data(), 0, 1);
    ASSERT_EQ(1, c.S.CB.BookSize);
    EXPECT_EQ(k.want, c.S.CB.Book[0].Vector[0]) << k.a << "x" << k.fa << " + " << k.b << "x" << k.fb;
    EXPECT_EQ(k.fa + k.fb, c.S.CB.Book[0].Freq);
    EXPECT_EQ(1, c.S.P.PartitionCount);
    EXPECT_EQ("", CheckPartitioning(&c.TS, &c.S.P));
  }
}

TEST(MergeVectors, LastEntryContinuesUnderTheFreedIndex) {
  Clusters c({0, 10, 20, 30, 40}, {1, 1, 1, 1, 1});
  // Partners chosen by hand: 0->1, 1->0, 2->4, 3->4, 4->3.
  std::vector<FastNNEntry> table = {{5, 1, 0}, {5, 0, 0}, {7, 4, 0}, {8, 4, 0}, {9, 3, 1}};
  MergeVectors(&c.TS, &c.S.CB, &c.S.P, table.data(), 0, 1);
  EXPECT_EQ((std::vector<int32_t>{5, 40, 20, 30}), c.Values());
  EXPECT_EQ((std::vector<int32_t>{2, 1, 1, 1}), c.Freqs());
  // Former entry 4 continues as entry 1: its table entry moved, its old
  // partner flags cleared, and partners that named it now name 1.
  EXPECT_EQ(9, table[1].MergeCost);
  EXPECT_EQ(3, table[1].Nearest);
  EXPECT_EQ(1, table[2].Nearest);
  EXPECT_EQ(1, table[3].Nearest);
  // Flags: exactly the entries whose partner was 0 or 1.
  EXPECT_EQ(1, table[0].Recalculate);
  EXPECT_EQ(0, table[1].Recalculate);
  EXPECT_EQ(0, table[2].Recalculate);
  EXPECT_EQ(0, table[3].Recalculate);
  std::vector<std::set<int>> want = {{0, 1}, {4}, {2}, {3}};
  EXPECT_EQ(want, MemberSets(&c.S.P));
  EXPECT_EQ("", CheckPartitioning(&c.TS, &c.S.P));
}

TEST(MergeVectors, MergingIntoTheLastSlotMovesNothing) {
  Clusters c({0, 10, 20, 30}, {1, 1, 1, 1});
  std::vector<FastNNEntry> table = {{5, 1, 0}, {5, 0, 0}, {50, 3, 0}, {50, 2, 0}};
  MergeVectors(&c.TS, &c.S.CB, &c.S.P, table.data(), 2, 3);
  EXPECT_EQ((std::vector<int32_t>{0, 10, 25}), c.Values());
  EXPECT_EQ(0, table[0].Recalculate);
  EXPECT_EQ(0, table[1].Recalculate);
  EXPECT_EQ(1, table[2].Recalculate);
  EXPECT_EQ(0, table[1].Nearest);
  std::vector<std::set<int>> want = {{0}, {1}, {2, 3}};
  EXPECT_EQ(want, MemberSets(&c.S.P));
}

TEST(PNNFast, MergesTheCheapestPairLowestIndexFirst) {
  struct {
    std::vector<int32_t> values, freqs;
    int target;
    std::vector<int32_t> wantValues, wantFreqs;
    std::vector<std::set<int>> wantMembers;
  } cases[] = {
      // (2,3) and (4,5) cost the same: the lower pair goes first; the last
      // entry then moves into slot 3.
      {{0, 100, 200, 210, 300, 310},
       {1, 1, 1, 1, 1, 1},
       5,
       {0, 100, 205, 310, 300},
       {1, 1, 2, 1, 1},
       {{0}, {1}, {2, 3}, {5}, {4}}},
      // Entry 1 is equally near to 0 and 2; entry 0's pair comes first.
      {{0, 10, 20}, {1, 1, 1}, 2, {5, 20}, {2, 1}, {{0, 1}, {2}}},
      // The pair is the last two entries: nothing moves; 200.5 rounds up.
      {{0, 100, 200, 201}, {1, 1, 1, 1}, 3, {0, 100, 201}, {1, 1, 2}, {{0}, {1}, {2, 3}}},
      // Frequency-weighted mean: 10/4 = 2.5 rounds up.
      {{0, 10}, {3, 1}, 1, {3}, {4}, {{0, 1}}},
      // Already at the target: no change.
      {{7, 5}, {1, 2}, 2, {7, 5}, {1, 2}, {{0}, {1}}},
      // Merging continues to a single entry.
      {{0, 10, 1000}, {1, 1, 1}, 1, {337}, {3}, {{0, 1, 2}}},
  };
  for (const auto& k : cases) {
    Clusters c(k.values, k.freqs);
    PNNFast(&c.TS, &c.S.CB, &c.S.P, k.target, kRemove);
    EXPECT_EQ(k.wantValues, c.Values()) << "case starting " << k.values[0] << "," << k.values[1];
    EXPECT_EQ(k.wantFreqs, c.Freqs());
    EXPECT_EQ(k.wantMembers, MemberSets(&c.S.P));
    EXPECT_EQ("", CheckPartitioning(&c.TS, &c.S.P));
  }
}

// A pooled solution described by a pattern: 'x' an entry with one training
// vector (value 10 * position), '.' an empty entry (vector 700 + position,
// Freq 0).
struct Pooled {
  Codebook TS;
  Solution S;
  std::vector<int> entryOfVector;
  explicit Pooled(const std::string& pattern) {
    std::vector<std::vector<int32_t>> vs;
    std::vector<int> assign;
    for (int i = 0; i < static_cast<int>(pattern.size()); i++)
      if (pattern[i] == 'x') {
        vs.push_back({10 * i});
        assign.push_back(i);
      }
    MakeTrainingSet(&TS, 1, 1, vs);
    int n = static_cast<int>(pattern.size());
    BuildSolution(&TS, &S, n, n, assign);
    for (int i = 0; i < n; i++)
      if (pattern[i] == '.') S.CB.Book[i].Vector[0] = 700 + i;
    entryOfVector = assign;
  }
  ~Pooled() {
    FreeSolution(&S);
    FreeCodebook(&TS);
  }
};

TEST(PNNFast, RemoveMovesTheLastEntryIntoEachFreedSlot) {
  struct {
    const char* pattern;
    int target;
    std::vector<int> wantOrigin;  // original position of each final entry
  } cases[] = {
      {"x.x.xxx.", 5, {0, 6, 2, 5, 4}},  // slot 1 is refilled twice
      {"xx.", 2, {0, 1}},                // the empty entry is the last one
      {"x..x", 2, {0, 3}},               // ... after a move
      {".x", 1, {1}},
      {"x..", 2, {0, 2}},  // removal stops at the target
  };
  for (const auto& k : cases) {
    Pooled p(k.pattern);
    std::string pattern = k.pattern;
    std::vector<std::vector<int32_t>> original = Vectors(&p.S.CB);
    PNNFast(&p.TS, &p.S.CB, &p.S.P, k.target, kRemove);
    ASSERT_EQ(static_cast<int>(k.wantOrigin.size()), p.S.CB.BookSize) << k.pattern;
    ASSERT_EQ(p.S.CB.BookSize, p.S.P.PartitionCount) << k.pattern;
    std::vector<std::set<int>> members = MemberSets(&p.S.P);
    for (int e = 0; e < p.S.CB.BookSize; e++) {
      int from = k.wantOrigin[e];
      EXPECT_EQ(original[from], Vec(&p.S.CB, e)) << k.pattern << " entry " << e;
      EXPECT_EQ(pattern[from] == 'x' ? 1 : 0, p.S.CB.Book[e].Freq) << k.pattern << " entry " << e;
      std::set<int> want;
      for (int v = 0; v < p.TS.BookSize; v++)
        if (p.entryOfVector[v] == from) want.insert(v);
      EXPECT_EQ(want, members[e]) << k.pattern << " entry " << e;
    }
    EXPECT_EQ("", CheckPartitioning(&p.TS, &p.S.P)) << k.pattern;
  }
}

TEST(PNNFast, DoNothingMergesEmptyClustersFirstKeepingThePartner) {
  for (const char* pattern : {"x.x.xxx.", "..x.x", "x...x"}) {
    Pooled p(pattern);
    int filled = p.TS.BookSize;
    PNNFast(&p.TS, &p.S.CB, &p.S.P, filled, kKeep);
    ASSERT_EQ(filled, p.S.CB.BookSize) << pattern;
    // Every surviving entry is exactly one training vector with its own
    // value and frequency: no two filled clusters were merged.
    std::vector<std::set<int>> members = MemberSets(&p.S.P);
    std::set<int32_t> values;
    for (int e = 0; e < filled; e++) {
      ASSERT_EQ(1u, members[e].size()) << pattern << " entry " << e;
      int v = *members[e].begin();
      EXPECT_EQ(Vec(&p.TS, v), Vec(&p.S.CB, e)) << pattern << " entry " << e;
      EXPECT_EQ(1, p.S.CB.Book[e].Freq);
      values.insert(p.S.CB.Book[e].Vector[0]);
    }
    EXPECT_EQ(static_cast<size_t>(filled), values.size()) << pattern;
    EXPECT_EQ("", CheckPartitioning(&p.TS, &p.S.P)) << pattern;
  }
}

TEST(PNNFast, ReportsRecalculatedEntriesAboveQuietLevelThree) {
  for (int level : {3, 4}) {
    Clusters c({0, 10, 20}, {1, 1, 1});
    testing::internal::CaptureStdout();
    PNNFast(&c.TS, &c.S.CB, &c.S.P, 2, PNNFastSettings{true, level});
    std::string out = testing::internal::GetCapturedStdout();
    // All three entries named 0 or 1 as partner; two remain to search.
    EXPECT_EQ(level > 3 ? "Recalculated: 2 / 2.\n" : "", out) << "level " << level;
  }
}

// The reference: every cost recomputed before every merge.
struct Reference {
  std::vector<std::vector<int32_t>> vectors;
  std::vector<int64_t> freqs;
  std::vector<std::set<int>> members;
  bool distinctCosts = true;

  static int64_t Cost(const std::vector<int32_t>& a, int64_t fa, const std::vector<int32_t>& b, int64_t fb) {
    if (fa == 0 || fb == 0) return 0;
    int64_t d = 0;
    for (size_t k = 0; k < a.size(); k++) d += static_cast<int64_t>(a[k] - b[k]) * (a[k] - b[k]);
    return static_cast<int64_t>(static_cast<long double>(fa) * fb / (fa + fb) * d + 0.5L);
  }

  void MergeCheapest() {
    int n = static_cast<int>(vectors.size()), a = -1, b = -1;
    std::set<int64_t> seen;
    int64_t best = 0;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        int64_t c = Cost(vectors[i], freqs[i], vectors[j], freqs[j]);
        if (!seen.insert(c).second) distinctCosts = false;
        if (a < 0 || c < best) best = c, a = i, b = j;
      }
    int64_t f = freqs[a] + freqs[b];
    for (size_t k = 0; k < vectors[a].size(); k++)
      vectors[a][k] = static_cast<int32_t>(
          static_cast<long double>(freqs[a] * vectors[a][k] + freqs[b] * vectors[b][k]) / f + 0.5L);
    freqs[a] = f;
    members[a].insert(members[b].begin(), members[b].end());
    vectors[b] = vectors.back();
    freqs[b] = freqs.back();
    members[b] = members.back();
    vectors.pop_back();
    freqs.pop_back();
    members.pop_back();
  }
};

// Seeds 4 to 6 spread the vectors so far that costs need more than 32 bits.
TEST(PNNFast, FollowsTheAllPairsReferenceMergeByMerge) {
  const int kVectors = 90, kClusters = 24, kDim = 3;
  for (int seed = 1; seed <= 6; seed++) {
    SeedFor(seed);
    std::vector<std::vector<int32_t>> vs;
    std::vector<int32_t> fs;
    for (int v = 0; v < kVectors; v++) {
      std::vector<int32_t> x;
      for (int k = 0; k < kDim; k++) x.push_back(irand(0, seed <= 3 ? 20000 : 2000000));
      vs.push_back(x);
      fs.push_back(irand(1, 4));
    }
    Codebook TS;
    MakeTrainingSet(&TS, kDim, 1, vs, fs);
    std::vector<int> assign;
    for (int v = 0; v < kVectors; v++) assign.push_back(v < kClusters ? v : irand(0, kClusters - 1));
    Solution start;
    BuildSolution(&TS, &start, kClusters, kClusters, assign);

    Reference ref;
    ref.vectors = Vectors(&start.CB);
    for (int i = 0; i < kClusters; i++) ref.freqs.push_back(start.CB.Book[i].Freq);
    ref.members = MemberSets(&start.P);

    for (int target = kClusters - 1; target >= 1; target--) {
      ref.MergeCheapest();
      Solution S;
      CreateNewSolution(&TS, &S, kClusters);
      CopySolution(&start, &S);
      PNNFast(&TS, &S.CB, &S.P, target, kRemove);
      ASSERT_EQ(target, S.CB.BookSize);
      ASSERT_EQ(target, S.P.PartitionCount);
      EXPECT_EQ(ref.vectors, Vectors(&S.CB)) << "seed " << seed << " target " << target;
      for (int i = 0; i < target; i++) EXPECT_EQ(ref.freqs[i], S.CB.Book[i].Freq) << "entry " << i;
      EXPECT_EQ(ref.members, MemberSets(&S.P)) << "seed " << seed << " target " << target;
      ASSERT_EQ("", CheckPartitioning(&TS, &S.P));
      FreeSolution(&S);
    }
    ASSERT_TRUE(ref.distinctCosts) << "seed " << seed << " has equal costs; the comparison needs distinct ones";
    FreeSolution(&start);
    FreeCodebook(&TS);
  }
}

// Each test runs once per scan variant, with that variant active; the
// searches pick their partner filter by it.
using FastMergeVariant = ScanVariant;

// Kinds of pooled codebooks. Every kind repeats vectors (equal costs) and
// has empty entries.
struct DataKind {
  const char* name;
  int dim;
  int32_t high;                // elements 0 .. high
  std::vector<int32_t> freqs;  // frequencies drawn from these
};

const DataKind kKinds[] = {
    // Few values, equal frequencies: ties everywhere.
    {"dim 1, ties", 1, 30, {1, 1, 2}},
    // Image-like blocks, the rows from the narrow scans.
    {"dim 16", 16, 255, {1, 2, 3, 5, 8}},
    // Beyond the narrow range: plain distances, costs beyond 32 bits.
    {"dim 3, wide", 3, 2000000, {1, 2, 4}},
    // Frequencies that single precision cannot hold, next to small ones:
    // products of frequencies near 2^50 against small distances.
    {"dim 2, large frequencies", 2, 8, {1, 3, 16777216, 16777217, 16777219, 33554431}},
};

// n entries, each one training vector of a frequency from the kind's list
// or (about one in eight) empty; about a third of the entries repeat an
// earlier entry's vector.
struct RandomPool {
  Codebook TS;
  Solution S;
  RandomPool(const DataKind& kind, int n, int seed) {
    SeedFor(seed);
    std::vector<std::vector<int32_t>> entry(static_cast<size_t>(n));
    std::vector<int32_t> freq(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      if (i > 0 && irand(0, 2) == 0) {
        entry[i] = entry[irand(0, i - 1)];
      } else {
        for (int k = 0; k < kind.dim; k++) entry[i].push_back(irand(0, kind.high));
      }
      freq[i] = irand(0, 7) == 0 ? 0 : kind.freqs[irand(0, static_cast<int>(kind.freqs.size()) - 1)];
    }
    freq[0] = kind.freqs[0];  // a training set has at least one vector
    std::vector<std::vector<int32_t>> vs;
    std::vector<int32_t> fs;
    std::vector<int> assign;
    for (int i = 0; i < n; i++)
      if (freq[i] > 0) {
        vs.push_back(entry[i]);
        fs.push_back(freq[i]);
        assign.push_back(i);
      }
    MakeTrainingSet(&TS, kind.dim, 1, vs, fs);
    BuildSolution(&TS, &S, n, n, assign);
    for (int i = 0; i < n; i++)
      if (freq[i] == 0) std::copy(entry[i].begin(), entry[i].end(), S.CB.Book[i].Vector);
  }
  ~RandomPool() {
    FreeSolution(&S);
    FreeCodebook(&TS);
  }
};

// The entry search as the plain rules state it: every partner costed with
// FastMergeCost, in order, strictly smaller replaces.
void PlainSearch(const Codebook* CB, FastNNEntry* table, int i) {
  table[i].MergeCost = MAXDIST;
  table[i].Nearest = 0;
  for (int j = 0; j < CB->BookSize; j++) {
    if (j == i) continue;
    int64_t c = FastMergeCost(CB, i, j);
    if (c < table[i].MergeCost) {
      table[i].MergeCost = c;
      table[i].Nearest = j;
    }
  }
}

TEST_P(FastMergeVariant, SearchFindsThePartnerOfCostingEveryPartner) {
  for (const DataKind& kind : kKinds)
    for (int n : {2, 7, 8, 9, 17, 40}) {
      for (int seed = 1; seed <= 12; seed++) {
        RandomPool pool(kind, n, 100 * n + seed);
        const Codebook* CB = &pool.S.CB;
        std::vector<FastNNEntry> got(n, FastNNEntry{0, 0, 0}), want(n, FastNNEntry{0, 0, 0});
        CalculateAllDistances(CB, got.data());
        for (int i = 0; i < n; i++) PlainSearch(CB, want.data(), i);
        for (int i = 0; i < n; i++) {
          ASSERT_EQ(want[i].MergeCost, got[i].MergeCost)
              << kind.name << " n " << n << " seed " << seed << " entry " << i;
          ASSERT_EQ(want[i].Nearest, got[i].Nearest)
              << kind.name << " n " << n << " seed " << seed << " entry " << i;
        }
      }
    }
}

// Costs one unit apart, and equal costs: the filter must let the barely
// cheaper partner through, and the tie goes to the lower index. Entry 0 is
// (0, 0) of frequency n0, partner p of frequency n1 costs c, partner q of
// frequency n2 costs c - 1 or c. One of p and q is entry 1, the other entry
// 8, so that it is filtered against the best found in the first block of
// eight, in a full block of eight and of sixteen; the other entries (24 in
// all) repeat p.
struct NearTie {
  int32_t n0, n1, n2;
  std::vector<int32_t> p, q;
};

// Large magnitudes, where single precision rounds the frequencies and
// their products: p = (x, 0), q = (x, 1), n2 found by bisection as the
// smallest or the largest frequency at which q costs c - below (the
// unrounded cost just above or just below a half).
std::vector<NearTie> LargeNearTies() {
  std::vector<NearTie> out;
  for (int32_t n0 : {1, 3, 1001, 16777217})
    for (int32_t n1 : {5, 16777219, 90000001})
      for (int32_t x : {3, 100, 8000})
        for (int64_t below : {1, 0})
          for (bool largest : {false, true}) {
            const std::vector<int32_t> zero = {0, 0}, p = {x, 0}, q = {x, 1};
            const int64_t c = Reference::Cost(zero, n0, p, n1);
            const int64_t reach = c - below + (largest ? 1 : 0);
            int64_t lo = 1, hi = INT32_MAX - n0 - 22 * static_cast<int64_t>(n1);
            if (hi < 1 || Reference::Cost(zero, n0, q, hi) < reach) continue;
            while (lo < hi) {
              int64_t mid = (lo + hi) / 2;
              if (Reference::Cost(zero, n0, q, mid) < reach)
                lo = mid + 1;
              else
                hi = mid;
            }
            const int64_t n2 = largest ? lo - 1 : lo;
            if (n2 >= 1 && Reference::Cost(zero, n0, q, n2) == c - below)
              out.push_back({n0, n1, static_cast<int32_t>(n2), p, q});
          }
  return out;
}

// Small costs and frequencies, every combination: unrounded costs within
// a fraction of a unit of the next integer.
std::vector<NearTie> SmallNearTies() {
  std::vector<NearTie> out;
  const std::vector<int32_t> zero = {0, 0};
  const int32_t freqs[] = {1, 2, 3, 5, 7};
  for (int32_t n0 : freqs)
    for (int32_t n1 : freqs)
      for (int32_t n2 : freqs)
        for (int pv = 1; pv < 16; pv++)
          for (int qv = 1; qv < 16; qv++) {
            const std::vector<int32_t> p = {pv % 4, pv / 4}, q = {qv % 4, qv / 4};
            const int64_t c = Reference::Cost(zero, n0, p, n1), cq = Reference::Cost(zero, n0, q, n2);
            if (cq == c - 1 || cq == c) out.push_back({n0, n1, n2, p, q});
          }
  return out;
}

TEST_P(FastMergeVariant, SearchKeepsAPartnerCheaperByOneUnit) {
  const std::vector<int32_t> zero = {0, 0};
  for (const auto& [name, cases] : {std::pair{"large", LargeNearTies()}, std::pair{"small", SmallNearTies()}}) {
    // Most combinations have such a partner.
    EXPECT_GT(cases.size(), 50u) << name;
    for (const NearTie& k : cases)
      for (bool qFirst : {false, true}) {
        std::vector<std::vector<int32_t>> vs = {zero, qFirst ? k.q : k.p};
        std::vector<int32_t> fs = {k.n0, qFirst ? k.n2 : k.n1};
        for (int e = 0; e < 6; e++) {
          vs.push_back(k.p);
          fs.push_back(k.n1);
        }
        vs.push_back(qFirst ? k.p : k.q);
        fs.push_back(qFirst ? k.n1 : k.n2);
        for (int e = 0; e < 15; e++) {
          vs.push_back(k.p);
          fs.push_back(k.n1);
        }
        Codebook cb;
        MakeTrainingSet(&cb, 2, 1, vs, fs);
        const int n = static_cast<int>(vs.size());
        std::vector<FastNNEntry> got(n, FastNNEntry{0, 0, 0}), want(n, FastNNEntry{0, 0, 0});
        CalculateAllDistances(&cb, got.data());
        for (int i = 0; i < n; i++) PlainSearch(&cb, want.data(), i);
        const int64_t c = Reference::Cost(zero, k.n0, k.p, k.n1), cq = Reference::Cost(zero, k.n0, k.q, k.n2);
        const std::string what = std::string(name) + " " + std::to_string(k.n0) + " " + std::to_string(k.n1) +
                                 " " + std::to_string(k.n2) + " p " + std::to_string(k.p[0]) + "," +
                                 std::to_string(k.p[1]) + " q " + std::to_string(k.q[0]) + "," +
                                 std::to_string(k.q[1]) + (qFirst ? " q first" : " p first");
        EXPECT_EQ(cq < c && !qFirst ? 8 : 1, got[0].Nearest) << what;
        EXPECT_EQ(cq, got[0].MergeCost) << what;
        for (int i = 0; i < n; i++) {
          ASSERT_EQ(want[i].MergeCost, got[i].MergeCost) << what << " entry " << i;
          ASSERT_EQ(want[i].Nearest, got[i].Nearest) << what << " entry " << i;
        }
        FreeCodebook(&cb);
      }
  }
}

// A snapshot of a reduction: code vectors, frequencies, members of each
// partition.
struct State {
  std::vector<std::vector<int32_t>> vectors;
  std::vector<int32_t> freqs;
  std::vector<std::set<int>> members;
  explicit State(const Solution& S) : vectors(Vectors(&S.CB)), members(MemberSets(&S.P)) {
    for (int i = 0; i < S.CB.BookSize; i++) freqs.push_back(S.CB.Book[i].Freq);
  }
  bool operator==(const State&) const = default;
};

// The fast merge done the plain way: the table searched with PlainSearch,
// MergeVectors flagging by a walk over the table, RecalculateDistances's
// rule applied to the flags. Runs to a single entry, recording the state
// after the empty-cluster removal and after every merge, and the
// "Recalculated" lines of quiet level 4.
struct PlainFastMerge {
  std::vector<State> after;  // after[k]: k merges done
  std::string log;

  PlainFastMerge(const Codebook* TS, const Solution& start, bool removeEmpty) {
    Solution S;
    CreateNewSolution(TS, &S, start.CB.BookSize);
    CopySolution(&start, &S);
    Codebook* CB = &S.CB;
    int i = 0;
    while (removeEmpty && i < CB->BookSize) {
      if (CB->Book[i].Freq == 0 && 1 < CB->BookSize) {
        int last = CB->BookSize - 1;
        if (i < last) CopyNode(&CB->Book[last], &CB->Book[i], VectorSize(CB));
        JoinPartitions(TS, &S.P, i < last ? i : 0, last);
        CB->BookSize--;
      } else {
        i++;
      }
    }
    std::vector<FastNNEntry> table(CB->BookSize, FastNNEntry{MAXDIST, 0, 0});
    for (int e = 0; e < CB->BookSize; e++) PlainSearch(CB, table.data(), e);
    after.emplace_back(S);
    while (CB->BookSize > 1) {
      int m = 0;
      for (int e = 1; e < CB->BookSize; e++)
        if (table[e].MergeCost < table[m].MergeCost) m = e;
      int j = table[m].Nearest;
      MergeVectors(TS, CB, &S.P, table.data(), std::min(m, j), std::max(m, j));
      int count = 0;
      for (int e = 0; e < CB->BookSize; e++)
        if (table[e].Recalculate) {
          PlainSearch(CB, table.data(), e);
          table[e].Recalculate = 0;
          count++;
        }
      log += "Recalculated: " + std::to_string(count) + " / " + std::to_string(CB->BookSize) + ".\n";
      after.emplace_back(S);
    }
    FreeSolution(&S);
  }
};

// PNNFast stopped at every target holds the plain merge's state after as
// many merges, so both merged the same pairs in the same order; the full
// run prints the same counts of entries searched again.
TEST_P(FastMergeVariant, MergesLikeThePlainFastMerge) {
  const int n = 40;
  for (const DataKind& kind : kKinds)
    for (const PNNFastSettings& settings : {kRemove, kKeep})
      for (int seed = 1; seed <= 4; seed++) {
        RandomPool pool(kind, n, seed);
        PlainFastMerge plain(&pool.TS, pool.S, settings.RemoveEmpty);
        const int first = plain.after[0].vectors.size();
        const std::string where = std::string(kind.name) + (settings.RemoveEmpty ? " remove" : " keep") +
                                  " seed " + std::to_string(seed);
        for (int target = first; target >= 1; target--) {
          Solution S;
          CreateNewSolution(&pool.TS, &S, n);
          CopySolution(&pool.S, &S);
          if (target == 1) testing::internal::CaptureStdout();
          PNNFast(&pool.TS, &S.CB, &S.P, target, PNNFastSettings{settings.RemoveEmpty, target == 1 ? 4 : 0});
          if (target == 1) {
            EXPECT_EQ(plain.log, testing::internal::GetCapturedStdout()) << where;
          }
          ASSERT_EQ(target, S.P.PartitionCount) << where;
          ASSERT_TRUE(plain.after[first - target] == State(S))
              << where << " after " << first - target << " merges";
          ASSERT_EQ("", CheckPartitioning(&pool.TS, &S.P)) << where;
          FreeSolution(&S);
        }
      }
}

// Hundreds of entries: long lists of entries naming one partner, a deep
// tree of the cheapest, rows of many blocks.
TEST_P(FastMergeVariant, MergesLikeThePlainFastMergeOnALargePool) {
  const DataKind& kind = kKinds[1];
  const int n = 300;
  RandomPool pool(kind, n, 77);
  PlainFastMerge plain(&pool.TS, pool.S, true);
  const int first = plain.after[0].vectors.size();
  for (int target : {first - 1, first / 2, 5}) {
    Solution S;
    CreateNewSolution(&pool.TS, &S, n);
    CopySolution(&pool.S, &S);
    PNNFast(&pool.TS, &S.CB, &S.P, target, kRemove);
    EXPECT_TRUE(plain.after[first - target] == State(S)) << "target " << target;
    EXPECT_EQ("", CheckPartitioning(&pool.TS, &S.P));
    FreeSolution(&S);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastMergeVariant, ::testing::ValuesIn(kScanKernels), ScanVariantName);

}  // namespace
