// distance_test.cpp - the scans of the distance kernel against a brute-force
// reading of the search rules: every candidate's full exact distance
// (128-bit, capped at the largest int64 as the kernel caps it), the best
// starting at the limit, strictly smaller wins in scan order. Every variant
// is tried on random data of many dimensions and value ranges, with many
// ties and limits of every size; a variant this processor cannot run is
// skipped, saying so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "base/random.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "scanvariant.h"

namespace {

int64_t ExactDistance(const int32_t* c, const int32_t* t, int n) {
  __int128 sum = 0;
  for (int k = 0; k < n; k++) {
    __int128 d = static_cast<__int128>(c[k]) - t[k];
    sum += d * d;
  }
  return sum > MAXDIST ? MAXDIST : static_cast<int64_t>(sum);
}

// The rules read plainly: the winner's position and distance.
int Reference(const Codebook& CB, const std::vector<int>& entries, const int32_t* t, int64_t limit, int skip,
              int64_t* distance) {
  int64_t best = limit;
  int winner = -1;
  for (int p = 0; p < static_cast<int>(entries.size()); p++) {
    if (p == skip) continue;
    int64_t e = ExactDistance(CB.Book[entries[p]].Vector, t, VectorSize(&CB));
    if (e < best) best = e, winner = p;
  }
  *distance = best;
  return winner;
}

int32_t Draw(int64_t low, int64_t high) {
  // irand covers at most 2^31 values; wide ranges take two draws.
  if (high - low < INT32_MAX) return static_cast<int32_t>(low + irand(0, static_cast<int>(high - low)));
  int64_t v = (static_cast<int64_t>(irand(0, 65535)) << 16 | irand(0, 65535)) + INT32_MIN;
  return static_cast<int32_t>(std::clamp<int64_t>(v, low, high));
}

void FillVectors(Codebook* cb, int count, int n, int64_t low, int64_t high) {
  CreateNewTrainingSet(cb, count, n, 1, 4, 0, static_cast<int>(std::min<int64_t>(high, INT32_MAX)), 0, "");
  for (int i = 0; i < count; i++) {
    // Every third vector repeats an earlier one: ties between candidates.
    if (i >= 3 && i % 3 == 0) {
      std::copy(cb->Book[i / 2].Vector, cb->Book[i / 2].Vector + n, cb->Book[i].Vector);
      continue;
    }
    for (int k = 0; k < n; k++) cb->Book[i].Vector[k] = Draw(low, high);
  }
  // Both ends of the range occur, so the range decides what the scan does.
  cb->Book[0].Vector[0] = static_cast<int32_t>(low);
  cb->Book[count - 1].Vector[n - 1] = static_cast<int32_t>(high);
}

struct DataCase {
  int n, candidates;
  int64_t low, high;  // candidates' elements
  int64_t spread;     // training vectors reach this far beyond
  bool narrow;        // the narrow arithmetic must take it
};

// Dimensions 1 to 200; tiny ranges (ties everywhere), 8-bit data, ranges at
// the narrow limit for the dimension, signed data, training vectors
// outside the candidates' window, and the whole int32 range. Candidate
// counts around the blocks of eight and sixteen; ties spread over many
// lanes and blocks; vectors longer than eight pairs over more candidates
// than one group of the long 512-bit scan holds (32 blocks), and codebooks
// that the sweeps of several vectors take in several groups. One-byte data
// take the byte layout of the VNNI variant: words of four elements, a last
// word in part, vectors longer than eight words, keys up to the int32
// limit (1000 elements in 9 blocks), and training vectors outside the
// bytes.
const DataCase kCases[] = {
    {5, 33, 0, 255, 0, true},
    {13, 70, 0, 255, 0, true},
    {36, 50, 0, 255, 0, true},
    {1000, 130, 0, 255, 0, true},
    {16, 20, 0, 255, 300, true},
    {1, 5, 0, 3, 0, true},
    {2, 8, 0, 3, 0, true},
    {3, 9, 0, 255, 0, true},
    {7, 17, 0, 255, 0, true},
    {16, 256, 0, 255, 0, true},
    {16, 33, 0, 8191, 0, true},
    {17, 40, -300, 300, 0, true},
    {31, 64, 0, 255, 2000, true},
    {64, 23, 0, 4095, 0, true},
    {200, 12, 0, 2317, 0, true},
    {16, 20, 0, 8192, 0, false},
    {200, 9, 0, 2318, 0, false},
    {5, 30, -1000000, 1000000, 0, false},
    {9, 15, INT32_MIN, INT32_MAX, 0, false},
    {16, 64, 100000, 100255, 50, true},
    {4, 100, 0, 3, 0, true},
    {8, 17, 0, 255, 0, true},
    {18, 530, 0, 255, 0, true},
    {48, 95, 0, 255, 0, true},
    {33, 16, 0, 1023, 0, true},
    {40, 400, 0, 255, 0, true},
    {16, 1500, 0, 15, 0, true},
};

TEST_P(ScanVariant, DecidesAsThePlainRules) {
  setrangen2(1234567, 7654321);
  const ScanKernel kernel = GetParam();
  {
    for (const DataCase& c : kCases) {
      Codebook CB, TS;
      FillVectors(&CB, c.candidates, c.n, c.low, c.high);
      FillVectors(&TS, 40, c.n, c.low - c.spread, c.high + c.spread);
      // Training vectors equal to candidates give distance-0 winners.
      for (int i = 0; i < 5; i++)
        std::copy(CB.Book[i % c.candidates].Vector, CB.Book[i % c.candidates].Vector + c.n, TS.Book[i].Vector);
      std::vector<int> all(c.candidates);
      for (int p = 0; p < c.candidates; p++) all[p] = p;
      NearestScan scan(&CB, nullptr, c.candidates, MSE);
      if (kernel != ScanKernel::Plain) {
        EXPECT_EQ(c.narrow, scan.Narrow()) << ScanKernelName(kernel) << " n " << c.n;
      }
      for (int i = 0; i < TS.BookSize; i++) {
        const int32_t* t = TS.Book[i].Vector;
        int64_t d0;
        Reference(CB, all, t, MAXDIST, -1, &d0);
        // Limits: none, just above, at and below the nearest distance, 0,
        // negative, and the distance of some other candidate.
        const int64_t other = ExactDistance(CB.Book[i % c.candidates].Vector, t, c.n);
        const int64_t above = d0 == MAXDIST ? MAXDIST : d0 + 1;
        for (int64_t limit : {MAXDIST, above, d0, d0 - 1, int64_t{0}, int64_t{-5}, other}) {
          for (int skip : {-1, i % c.candidates}) {
            int64_t want, got = -42;
            int w = Reference(CB, all, t, limit, skip, &want);
            int g = scan.Scan(t, limit, skip, &got);
            ASSERT_EQ(w, g) << ScanKernelName(kernel) << " n " << c.n << " vector " << i << " limit " << limit
                            << " skip " << skip;
            ASSERT_EQ(want, got) << ScanKernelName(kernel) << " n " << c.n << " vector " << i << " limit "
                                 << limit;
          }
        }
        // The start wins its ties; otherwise the lowest index.
        for (int start : {0, c.candidates - 1, i % c.candidates}) {
          int64_t want, got;
          int w = Reference(CB, all, t, ExactDistance(CB.Book[start].Vector, t, c.n), -1, &want);
          if (w < 0) w = start;
          ASSERT_EQ(w, scan.FromStart(t, start, &got))
              << ScanKernelName(kernel) << " n " << c.n << " start " << start;
          ASSERT_EQ(want, got);
        }
        std::vector<int32_t> rows(c.candidates, -1);
        if (scan.AllDistances(t, rows.data())) {
          for (int p = 0; p < c.candidates; p++)
            ASSERT_EQ(ExactDistance(CB.Book[p].Vector, t, c.n), rows[p]) << ScanKernelName(kernel) << " n " << c.n;
        } else {
          EXPECT_TRUE(kernel == ScanKernel::Plain || !c.narrow || c.spread > 0)
              << ScanKernelName(kernel) << " n " << c.n;
        }
      }
      // Several vectors per call, as a pass makes them: an odd count, and
      // (with spread) pairs where one vector lies outside the window.
      const int count = TS.BookSize - 1;
      std::vector<const int32_t*> vectors(count);
      std::vector<int> starts(count), winners(count, -7);
      std::vector<int64_t> distances(count, -7);
      for (int i = 0; i < count; i++) vectors[i] = TS.Book[i].Vector, starts[i] = (i * 7) % c.candidates;
      scan.FromStarts(vectors.data(), starts.data(), count, winners.data(), distances.data());
      // Scans below a limit of each vector's own (the nearest distance and
      // one around it, none, a candidate's), several per call.
      std::vector<int64_t> limits(count);
      std::vector<int> below(count, -7);
      for (int i = 0; i < count; i++) {
        const int64_t d = ExactDistance(CB.Book[(i * 3) % c.candidates].Vector, vectors[i], c.n);
        limits[i] = i % 4 == 0 ? MAXDIST : d == MAXDIST ? d : d + i % 3 - 1;
      }
      scan.ScanBelow(vectors.data(), limits.data(), count, below.data());
      for (int i = 0; i < count; i++) {
        int64_t d;
        ASSERT_EQ(scan.Scan(vectors[i], limits[i], -1, &d), below[i])
            << ScanKernelName(kernel) << " n " << c.n << " vector " << i;
      }
      // The winners of the exact search alone, without the distances.
      std::vector<int> alone(count, -7);
      scan.ExactWinners(vectors.data(), starts.data(), count, alone.data());
      for (int i = 0; i < count; i++) {
        int64_t want;
        int w =
            Reference(CB, all, vectors[i], ExactDistance(CB.Book[starts[i]].Vector, vectors[i], c.n), -1, &want);
        ASSERT_EQ(w < 0 ? starts[i] : w, winners[i]) << ScanKernelName(kernel) << " n " << c.n << " vector " << i;
        ASSERT_EQ(want, distances[i]) << ScanKernelName(kernel) << " n " << c.n << " vector " << i;
        Int128 exact;
        ASSERT_EQ(ExactFromStart(scan, &CB, vectors[i], starts[i], MSE, &exact), alone[i])
            << ScanKernelName(kernel) << " n " << c.n << " vector " << i;
      }
    }
  }
}

// Candidates named by a list are scanned in list order, repeats included:
// among equal distances the earlier list position wins.
TEST_P(ScanVariant, ListsAreScannedInTheirOwnOrder) {
  setrangen2(42, 4242);
  const ScanKernel kernel = GetParam();
  {
    Codebook CB, TS;
    FillVectors(&CB, 50, 16, 0, 7);
    FillVectors(&TS, 60, 16, 0, 7);
    std::vector<int> list;
    for (int k = 0; k < 21; k++) list.push_back((k * 37 + 11) % 50);
    list.push_back(list[3]);
    NearestScan scan(&CB, list.data(), static_cast<int>(list.size()), MSE);
    for (int i = 0; i < TS.BookSize; i++) {
      const int32_t* t = TS.Book[i].Vector;
      int64_t d0;
      Reference(CB, list, t, MAXDIST, -1, &d0);
      for (int64_t limit : {MAXDIST, d0 + 1, d0}) {
        int64_t want, got;
        int w = Reference(CB, list, t, limit, -1, &want);
        ASSERT_EQ(w, scan.Scan(t, limit, -1, &got)) << ScanKernelName(kernel) << " vector " << i;
        ASSERT_EQ(want, got);
        if (w >= 0) {
          EXPECT_EQ(list[w], scan.Entry(w));
        }
      }
    }
  }
}

// A scan kept in step with a changing codebook (as the fast merge keeps
// it) decides as a scan made afresh; a vector that leaves the accepted
// range turns it plain without changing any decision.
TEST_P(ScanVariant, RefreshAndTruncateFollowTheCodebook) {
  setrangen2(99, 999);
  const ScanKernel kernel = GetParam();
  {
    Codebook CB, TS;
    FillVectors(&CB, 40, 12, 0, 255);
    FillVectors(&TS, 30, 12, 0, 255);
    NearestScan scan(&CB, nullptr, CB.BookSize, MSE);
    for (int step = 0; step < 12; step++) {
      int a = irand(0, CB.BookSize - 2), last = CB.BookSize - 1;
      for (int k = 0; k < 12; k++) CB.Book[a].Vector[k] = (CB.Book[a].Vector[k] + CB.Book[last].Vector[k]) / 2;
      // Beyond what the packed layout of the 16-lane scans holds, inside the
      // plain layout's window; then far outside every window.
      if (step == 5) CB.Book[a].Vector[3] = 6000;
      if (step == 9) CB.Book[a].Vector[5] = 900000;
      scan.Refresh(a);
      CB.BookSize--;
      scan.Truncate(CB.BookSize);
      std::vector<int> all(CB.BookSize);
      for (int p = 0; p < CB.BookSize; p++) all[p] = p;
      EXPECT_EQ(kernel != ScanKernel::Plain && step < 9, scan.Narrow())
          << ScanKernelName(kernel) << " step " << step;
      for (int i = 0; i < TS.BookSize; i++) {
        int64_t want, got;
        int w = Reference(CB, all, TS.Book[i].Vector, MAXDIST, -1, &want);
        ASSERT_EQ(w, scan.Scan(TS.Book[i].Vector, MAXDIST, -1, &got))
            << ScanKernelName(kernel) << " step " << step;
        ASSERT_EQ(want, got);
      }
    }
  }
}

// Training vectors outside the accepted window (above it, below it, by one
// and by far, in the first and in the last element) are searched exactly:
// in 16 bits their offsets would wrap.
TEST_P(ScanVariant, VectorsOutsideTheWindowAreExact) {
  const ScanKernel kernel = GetParam();
  setrangen2(5, 55);
  for (int n : {16, 23}) {
    Codebook CB, TS;
    FillVectors(&CB, 40, n, 0, 255);
    const int32_t outside[] = {256 + 8191, 40000, 70000, -1, -40000, -70000, INT32_MIN, INT32_MAX};
    CreateNewTrainingSet(&TS, 2 * std::size(outside), n, 1, 4, 0, 255, 0, "");
    for (int i = 0; i < TS.BookSize; i++) {
      std::copy(CB.Book[i % 40].Vector, CB.Book[i % 40].Vector + n, TS.Book[i].Vector);
      TS.Book[i].Vector[i % 2 == 0 ? 0 : n - 1] = outside[i / 2];
    }
    NearestScan scan(&CB, nullptr, CB.BookSize, MSE);
    EXPECT_EQ(kernel != ScanKernel::Plain, scan.Narrow()) << ScanKernelName(kernel);
    std::vector<int> all(CB.BookSize);
    for (int p = 0; p < CB.BookSize; p++) all[p] = p;
    std::vector<const int32_t*> vectors;
    std::vector<int> starts;
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t want, got;
      int w = Reference(CB, all, TS.Book[i].Vector, MAXDIST, -1, &want);
      ASSERT_EQ(w, scan.Scan(TS.Book[i].Vector, MAXDIST, -1, &got))
          << ScanKernelName(kernel) << " n " << n << " vector " << i;
      ASSERT_EQ(want, got) << ScanKernelName(kernel) << " n " << n << " vector " << i;
      vectors.push_back(TS.Book[i].Vector);
      starts.push_back(i % 40);
    }
    std::vector<int> winners(TS.BookSize);
    std::vector<int64_t> distances(TS.BookSize);
    scan.FromStarts(vectors.data(), starts.data(), TS.BookSize, winners.data(), distances.data());
    for (int i = 0; i < TS.BookSize; i++) {
      int64_t want;
      int w = Reference(CB, all, vectors[i], ExactDistance(CB.Book[starts[i]].Vector, vectors[i], n), -1, &want);
      ASSERT_EQ(w < 0 ? starts[i] : w, winners[i]) << ScanKernelName(kernel) << " n " << n << " vector " << i;
      ASSERT_EQ(want, distances[i]) << ScanKernelName(kernel) << " n " << n << " vector " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, ScanVariant, ::testing::ValuesIn(kScanKernels), ScanVariantName);

// Types other than the squared distance always take the plain kernel.
TEST(NearestScan, OtherDistanceTypesArePlain) {
  Codebook CB;
  FillVectors(&CB, 10, 4, 0, 1);
  for (int type : {SC, JACCARD, DICE}) {
    NearestScan scan(&CB, nullptr, CB.BookSize, type);
    EXPECT_FALSE(scan.Narrow()) << type;
  }
}

}  // namespace

namespace {

// The full distance is the exact distance capped at the largest int64, for
// elements inside the vectorised range, at its edges and far beyond it
// (where the plain kernel takes over), at every length up to a few blocks
// of elements.
TEST(FullDistance, IsTheExactDistanceForEveryRangeAndLength) {
  setrangen2(2718, 3141);
  const int32_t edges[] = {0, 1, 65534, 65535, 65536, 131071, -1, INT32_MIN, INT32_MAX};
  for (int n = 1; n <= 40; n++) {
    std::vector<int32_t> a(n), b(n);
    for (int round = 0; round < 200; round++) {
      const int kind = round % 4;
      for (int k = 0; k < n; k++) {
        if (kind == 0) {
          a[k] = irand(0, 255), b[k] = irand(0, 255);
        } else if (kind == 1) {
          a[k] = irand(0, 65535), b[k] = irand(0, 65535);
        } else {
          a[k] = irand(0, 65535), b[k] = irand(0, 65535);
          // One element, or every element, at an edge of the range.
          if (kind == 3 || k == round % n) a[k] = edges[irand(0, 8)];
        }
      }
      EXPECT_EQ(ExactDistance(a.data(), b.data(), n), FullDistance(a.data(), b.data(), n))
          << "n " << n << " round " << round;
      EXPECT_EQ(VectorDistance(a.data(), b.data(), n, MAXDIST, MSE), FullDistance(a.data(), b.data(), n));
    }
  }
}

}  // namespace
