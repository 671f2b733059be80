// random_test.cpp - the combined Tausworthe generator and the draws built
// on it: known sequences, the rejection in irand, Box-Muller and the
// shuffle.

#include "base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

namespace {

// The state words of a fresh process.
void InitialState() { setrangen2(12345, 67890); }

std::pair<int, int> Seeds() {
  int a, b;
  getseeds2(&a, &b);
  return {a, b};
}

// The state whose next step leads to (i1, i2): each component step keeps
// the low bits of the old word in its high bits and a feedback field in its
// low bits, from which the rest of the old word follows bit by bit.
std::pair<int, int> PreviousState(uint32_t i1, uint32_t i2) {
  uint32_t old1 = i1 >> 12;  // bits 0..18
  uint32_t b = i1 & 0xFFFu;  // b bit k-19 = old bit k-13 ^ old bit k
  for (int k = 19; k <= 30; k++) old1 |= (((b >> (k - 19)) ^ (old1 >> (k - 13))) & 1u) << k;
  uint32_t old2 = i2 >> 17;    // bits 0..11
  uint32_t c = i2 & 0x1FFFFu;  // c bit k-12 = old bit k-2 ^ old bit k
  for (int k = 12; k <= 28; k++) old2 |= (((c >> (k - 12)) ^ (old2 >> (k - 2))) & 1u) << k;
  return {static_cast<int>(old1), static_cast<int>(old2)};
}

}  // namespace

TEST(CombTaus, KnownSequences) {
  InitialState();
  std::vector<int> raw;
  for (int i = 0; i < 5; i++) raw.push_back(CombTaus());
  EXPECT_EQ((std::vector<int>{1251185032, 1000010531, 987937737, 986755304, 1499197557}), raw);

  initrandom(1);
  EXPECT_EQ(std::make_pair(1, 536870910), Seeds());
  raw.clear();
  for (int i = 0; i < 3; i++) raw.push_back(CombTaus());
  EXPECT_EQ((std::vector<int>{2146439168, 16778048, 100925473}), raw);
}

TEST(CombTaus, StateStaysWithinItsBitsAndCanBeSavedAndRestored) {
  setrangen2(-1, -1);
  EXPECT_EQ(std::make_pair(0x7FFFFFFF, 0x1FFFFFFF), Seeds());
  setrangen2(777, 888);
  for (int i = 0; i < 1000; i++) {
    int r = CombTaus();
    auto [i1, i2] = Seeds();
    ASSERT_GE(r, 0);
    ASSERT_EQ(i1 & 0x7FFFFFFF, i1);
    ASSERT_EQ(i2 & 0x1FFFFFFF, i2);
  }
  auto saved = Seeds();
  std::vector<int> first, second;
  for (int i = 0; i < 20; i++) first.push_back(irand(0, 1000));
  setrangen2(saved.first, saved.second);
  for (int i = 0; i < 20; i++) second.push_back(irand(0, 1000));
  EXPECT_EQ(first, second);
}

TEST(Irand, KnownSequences) {
  struct {
    int low, high;
    std::vector<int> want;
  } cases[] = {
      {0, 9, {5, 4, 4, 4, 6, 2, 0, 7, 8, 4}},
      {1, 6, {4, 3, 3, 3, 5, 2, 1, 5, 6, 3}},
  };
  for (const auto& k : cases) {
    InitialState();
    std::vector<int> got;
    for (int i = 0; i < 10; i++) got.push_back(irand(k.low, k.high));
    EXPECT_EQ(k.want, got) << k.low << ".." << k.high;
  }
}

// Compared with the rejection rule applied by hand to the raw values of a
// second run from the same state.
TEST(Irand, RejectsRawValuesBeyondTheLastFullBucket) {
  struct {
    int low, high;
  } cases[] = {{0, 1073741824}, {-5, 1000000000}, {INT_MIN, INT_MIN + 2}, {3, 3}, {-100, 100}, {0, 2147483646}};
  for (const auto& k : cases) {
    setrangen2(2024, 6);
    std::vector<int> got;
    for (int i = 0; i < 200; i++) got.push_back(irand(k.low, k.high));
    setrangen2(2024, 6);
    uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(k.high) - k.low + 1);
    for (int i = 0; i < 200; i++) {
      uint32_t c;
      do c = static_cast<uint32_t>(CombTaus()) / (2147483647u / n);
      while (c >= n);
      ASSERT_EQ(static_cast<int64_t>(k.low) + c, got[i]) << k.low << ".." << k.high << " draw " << i;
    }
  }
}

// The one raw value that a range of one value rejects is the largest.
TEST(Irand, SingleValueRangeRedrawsTheLargestRawValue) {
  uint32_t i2 = 12345, i1 = 0x7FFFFFFFu ^ ((i2 << 2) & 0x7FFFFFFFu);
  auto before = PreviousState(i1, i2);
  setrangen2(before.first, before.second);
  ASSERT_EQ(2147483647, CombTaus());
  ASSERT_EQ(std::make_pair(static_cast<int>(i1), static_cast<int>(i2)), Seeds());
  CombTaus();
  auto afterTwo = Seeds();

  setrangen2(before.first, before.second);
  EXPECT_EQ(-7, irand(-7, -7));
  EXPECT_EQ(afterTwo, Seeds()) << "the rejected draw and one more";

  setrangen2(5, 5);
  for (int i = 0; i < 100; i++) ASSERT_EQ(42, irand(42, 42));
}

// Ranges wider than the raw values have no full bucket; the raw value is
// taken as it stands instead of dividing by zero.
TEST(Irand, RangesWiderThanTheRawValues) {
  struct {
    int low, high;
  } cases[] = {{0, INT_MAX}, {INT_MIN, INT_MAX}, {-1, INT_MAX}};
  for (const auto& k : cases) {
    setrangen2(31, 41);
    int r = irand(k.low, k.high);
    setrangen2(31, 41);
    EXPECT_EQ(static_cast<int64_t>(k.low) + CombTaus(), r) << k.low << ".." << k.high;
  }
}

TEST(Drand, KnownSequenceAndRange) {
  InitialState();
  const double want[] = {0.582628433, 0.465666191, 0.460044358};
  for (double w : want) EXPECT_NEAR(w, drand(), 5e-10);
  setrangen2(1, 2);
  for (int i = 0; i < 10000; i++) {
    double d = drand();
    float f = frand();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  EXPECT_LT(2147483647 * 4.656612873e-10, 1.0);
}

TEST(Dgauss, TwoRawValuesPerCallAndStandardMoments) {
  setrangen2(8, 9);
  dgauss();
  auto afterOne = Seeds();
  setrangen2(8, 9);
  CombTaus();
  CombTaus();
  EXPECT_EQ(afterOne, Seeds());

  setrangen2(123, 456);
  const int n = 40000;
  double sum = 0, squares = 0;
  int beyondTwo = 0;
  for (int i = 0; i < n; i++) {
    double g = dgauss();
    ASSERT_TRUE(std::isfinite(g));
    sum += g;
    squares += g * g;
    if (std::fabs(g) > 2) beyondTwo++;
  }
  EXPECT_NEAR(0.0, sum / n, 0.03);
  EXPECT_NEAR(1.0, squares / n, 0.04);
  EXPECT_NEAR(0.0455, static_cast<double>(beyondTwo) / n, 0.006);
}

TEST(ShuffleMemory, NothingToDoForZeroOrOneElement) {
  for (int count : {0, 1}) {
    setrangen2(10, 20);
    int data[1] = {77};
    ShuffleMemory(data, count, sizeof(int));
    EXPECT_EQ(77, data[0]);
    EXPECT_EQ(std::make_pair(10, 20), Seeds()) << "count " << count;
  }
}

// Forward Fisher-Yates, draw by draw, on records of an odd size.
TEST(ShuffleMemory, IsTheForwardFisherYatesPermutation) {
  struct Record {
    unsigned char bytes[3];
  };
  for (int count : {2, 3, 10, 257}) {
    std::vector<Record> data(count);
    for (int i = 0; i < count; i++)
      data[i] = {{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                  static_cast<unsigned char>(255 - i)}};
    std::vector<int> reference(count);
    std::iota(reference.begin(), reference.end(), 0);
    setrangen2(count, 3 * count);
    for (int i = 0; i + 1 < count; i++) std::swap(reference[i], reference[i + irand(0, count - i - 1)]);
    auto afterReference = Seeds();

    setrangen2(count, 3 * count);
    ShuffleMemory(data.data(), count, sizeof(Record));
    EXPECT_EQ(afterReference, Seeds());
    for (int i = 0; i < count; i++) {
      int id = reference[i];
      ASSERT_EQ(static_cast<unsigned char>(id), data[i].bytes[0]) << "count " << count << " at " << i;
      ASSERT_EQ(static_cast<unsigned char>(id >> 8), data[i].bytes[1]);
      ASSERT_EQ(static_cast<unsigned char>(255 - id), data[i].bytes[2]);
    }
  }
}

// Every ordering of three elements turns up about equally often.
TEST(ShuffleMemory, AllPermutationsEquallyLikely) {
  setrangen2(5, 7);
  std::vector<int> counts(6, 0);
  const int runs = 60000;
  for (int r = 0; r < runs; r++) {
    int v[3] = {0, 1, 2};
    ShuffleMemory(v, 3, sizeof(int));
    std::vector<int> p(v, v + 3);
    std::vector<int> id = {0, 1, 2};
    int rank = 0;
    while (id != p) {
      std::next_permutation(id.begin(), id.end());
      rank++;
    }
    ASSERT_LT(rank, 6);
    counts[rank]++;
  }
  for (int c : counts) EXPECT_NEAR(runs / 6.0, c, 400);
}

TEST(SeedWords, EveryIntegerGivesLiveComponentsAndNearbySeedsDiffer) {
  std::set<std::pair<int, int>> seen;
  for (long long s : {0LL, 1LL, -1LL, 2LL, 1LL << 31, -(1LL << 31), LLONG_MAX, LLONG_MIN}) {
    int a, b;
    SeedWordsFromInteger(s, &a, &b);
    EXPECT_GT(a, 0) << s;
    EXPECT_LE(a, 0x7FFFFFFF) << s;
    EXPECT_GT(b, 0) << s;
    EXPECT_LE(b, 0x1FFFFFFF) << s;
    seen.insert({a, b});
  }
  EXPECT_EQ(8u, seen.size());
}

// irandInRanges against repeated irand(0, n-1) from the same state: the
// same first value in the ranges and the same state afterwards, both when
// the first hit comes within a few draws and when it lies hundreds of
// thousands of raw values ahead (past the draws made one by one and across
// several rounds of the lanes that run ahead).
TEST(IrandInRanges, StepsLikeRepeatedIrandUntilAValueInTheRanges) {
  struct Case {
    int n;
    std::vector<int64_t> from, to;
  };
  std::vector<Case> cases = {
      {10, {3}, {4}},
      {7, {0, 6}, {1, 7}},
      {1, {0}, {1}},
      {1000, {0, 10, 999}, {5, 11, 1000}},
      {2147483647, {2147481000}, {2147483647}},
      {2147483646, {0, 1073741823}, {1000, 1073743823}},
      {1073741825, {1073740000}, {1073741825}},
      {65536, {12345}, {12346}},
      {262144, {5}, {6}},
  };
  // Random ranges as well, narrow enough that most draws miss.
  setrangen2(777, 31);
  for (int k = 0; k < 20; k++) {
    Case c;
    c.n = 1 + irand(0, 100000000);
    int64_t at = 0;
    int count = irand(1, 4);
    for (int r = 0; r < count && at < c.n; r++) {
      at += irand(0, c.n / 4);
      if (at >= c.n) break;
      int64_t end = std::min<int64_t>(c.n, at + 1 + irand(0, std::max(1, c.n / 100000)));
      c.from.push_back(at);
      c.to.push_back(end);
      at = end + 1;
    }
    if (!c.from.empty()) cases.push_back(c);
  }
  int longest = 0;
  for (const Case& c : cases)
    for (int seed = 1; seed <= 6; seed++) {
      setrangen2(seed * 7919, seed * 104729);
      int want, draws = 0;
      for (;;) {
        want = irand(0, c.n - 1);
        draws++;
        bool in = false;
        for (size_t r = 0; r < c.from.size(); r++) in |= want >= c.from[r] && want < c.to[r];
        if (in) break;
      }
      longest = std::max(longest, draws);
      auto after = Seeds();
      setrangen2(seed * 7919, seed * 104729);
      ASSERT_EQ(want, irandInRanges(c.n, c.from.data(), c.to.data(), static_cast<int>(c.from.size())))
          << "n " << c.n << " seed " << seed;
      ASSERT_EQ(after, Seeds()) << "n " << c.n << " seed " << seed << " after " << draws << " draws";
    }
  EXPECT_GT(longest, 300000) << "no case ran far ahead";
}
