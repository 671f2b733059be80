// Tests of random source vectors and mutation: the draws against a replay
// of the generator, the frequency-weighted walk, duplicates, and the
// hopeless sources that would make a redraw loop run for ever.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "ga/randomvector.h"
#include "gacheck.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

using Vectors2 = std::vector<std::vector<int32_t>>;

// The plain redraw loop, replayed on the generator independently of the
// code under test.
int ReplayDraw(const Codebook* source, bool weighted) {
  if (!weighted) return irand(0, source->BookSize - 1);
  int sum = 0;
  for (int t = 0; t < source->BookSize; t++) sum += source->Book[t].Freq;
  int a = irand(1, sum), running = 0;
  for (int t = 0; t < source->BookSize; t++) {
    running += source->Book[t].Freq;
    if (running >= a) return t;
  }
  return -1;
}

// Returns the number of draws taken.
int ReplayGenerate(const Codebook* source, Vectors2* cb, int index, bool weighted) {
  for (int draws = 1;; draws++) {
    std::vector<int32_t> v = Vec(source, ReplayDraw(source, weighted));
    if (std::find(cb->begin(), cb->end(), v) == cb->end()) {
      (*cb)[index] = v;
      return draws;
    }
  }
}

void FillCodebook(const Codebook* TS, Codebook* CB, const Vectors2& vectors) {
  CreateNewCodebook(CB, static_cast<int>(vectors.size()), TS);
  for (size_t i = 0; i < vectors.size(); i++) {
    std::copy(vectors[i].begin(), vectors[i].end(), CB->Book[i].Vector);
    CB->Book[i].Freq = 7;
  }
}

std::pair<int, int> Seeds() {
  std::pair<int, int> s;
  getseeds2(&s.first, &s.second);
  return s;
}

TEST(GenerateRandomVector, WeightedDrawFollowsTheActualFrequencies) {
  // Frequencies 5, 0, 2: a = 1..5 selects the first vector, 6 or 7 the
  // third; the second is never drawn. A stale TotalFreq must not matter.
  for (int32_t totalFreq : {7, 1000}) {
    Codebook TS, CB;
    MakeTrainingSet(&TS, 1, 1, {{10}, {20}, {30}}, {5, 0, 2});
    TS.TotalFreq = totalFreq;
    FillCodebook(&TS, &CB, {{99}});
    std::vector<int> drawn(3, 0);
    for (int seed = 1; seed <= 300; seed++) {
      SeedFor(seed);
      int a = irand(1, 7);
      int want = a <= 5 ? 0 : 2;
      SeedFor(seed);
      CB.Book[0].Vector[0] = 99;
      GenerateRandomVector(&TS, &CB, 0, true);
      EXPECT_EQ(10 * (want + 1), CB.Book[0].Vector[0]) << "a = " << a << " TotalFreq " << totalFreq;
      EXPECT_EQ(1, CB.Book[0].Freq);
      drawn[(CB.Book[0].Vector[0] / 10) - 1]++;
    }
    EXPECT_EQ(0, drawn[1]);
    EXPECT_GT(drawn[2], 0);
    FreeCodebook(&CB);
    FreeCodebook(&TS);
  }
}

TEST(GenerateRandomVector, DrawsLikeThePlainRedrawLoop) {
  struct {
    Vectors2 source;
    std::vector<int32_t> freqs;
    Vectors2 codebook;
    int index;
    bool weighted;
  } cases[] = {
      {{{1, 0}, {2, 0}, {2, 0}, {3, 1}, {3, 1}, {3, 1}}, {}, {{1, 0}, {2, 0}, {9, 9}}, 2, false},
      // The entry being replaced takes part: its own vector is never drawn.
      {{{1, 0}, {2, 0}, {3, 0}}, {}, {{1, 0}, {2, 0}}, 1, false},
      {{{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {4, 1, 3, 2}, {{1, 0}, {3, 0}}, 0, true},
  };
  for (int seed = 1; seed <= 40; seed++)
    for (const auto& k : cases) {
      Codebook TS, CB;
      MakeTrainingSet(&TS, 2, 1, k.source, k.freqs);
      FillCodebook(&TS, &CB, k.codebook);
      Vectors2 want = k.codebook;
      SeedFor(seed);
      ReplayGenerate(&TS, &want, k.index, k.weighted);
      std::pair<int, int> after = Seeds();
      SeedFor(seed);
      GenerateRandomVector(&TS, &CB, k.index, k.weighted);
      EXPECT_EQ(want, Vectors(&CB)) << "seed " << seed;
      EXPECT_EQ(after, Seeds()) << "seed " << seed << ": a different number of draws";
      EXPECT_EQ(1, CB.Book[k.index].Freq);
      EXPECT_EQ(0, DuplicatesInCodebook(&CB));
      FreeCodebook(&CB);
      FreeCodebook(&TS);
    }
}

TEST(GenerateRandomVector, FillingPastBookSizeIgnoresTheStaleEntry) {
  // The initial generation fills entry e with BookSize e: the old contents
  // of entry e (here the only vector still free) take no part.
  Codebook TS, CB;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  FillCodebook(&TS, &CB, {{1}, {2}, {3}});
  CB.BookSize = 2;
  SeedFor(3);
  GenerateRandomVector(&TS, &CB, 2, false);
  EXPECT_EQ(3, CB.Book[2].Vector[0]);
  EXPECT_EQ(1, CB.Book[2].Freq);
  FreeCodebook(&CB);
  FreeCodebook(&TS);
}

TEST(GenerateRandomVector, RareQualifyingVectorIsStillDrawnTheSameWay) {
  // 299 copies of one vector and one other: the loop rejects hundreds of
  // draws, passes the hopelessness check, and ends as the plain loop does.
  Vectors2 source(300, {1});
  source[137] = {2};
  Codebook TS, CB;
  MakeTrainingSet(&TS, 1, 1, source);
  FillCodebook(&TS, &CB, {{1}, {5}});
  // A seed whose plain loop needs more draws than the check threshold.
  int seed = 0;
  Vectors2 want;
  do {
    want = {{1}, {5}};
    SeedFor(++seed);
  } while (ReplayGenerate(&TS, &want, 1, false) <= 150);
  std::pair<int, int> after = Seeds();
  SeedFor(seed);
  GenerateRandomVector(&TS, &CB, 1, false);
  EXPECT_EQ(want, Vectors(&CB));
  EXPECT_EQ(after, Seeds());
  FreeCodebook(&CB);
  FreeCodebook(&TS);
}

// The draw loop as it was written before the draws were mapped by binary
// search and long runs of rejections stepped through on the generator: a
// walk over the entries per draw and a comparison with every held vector.
int OldDrawVectorNotIn(const Codebook* source, int sourceCount, bool weighted, const Codebook* CB, int heldCount) {
  int64_t sum = 0;
  for (int t = 0; t < sourceCount; t++)
    if (source->Book[t].Freq > 0) sum += source->Book[t].Freq;
  int length = VectorSize(CB);
  for (;;) {
    int t = sourceCount - 1;
    if (weighted) {
      int a = irand(1, static_cast<int>(sum));
      int64_t running = 0;
      for (int e = 0; e < sourceCount; e++) {
        if (source->Book[e].Freq <= 0) continue;
        running += source->Book[e].Freq;
        if (running >= a) {
          t = e;
          break;
        }
      }
    } else {
      t = irand(0, sourceCount - 1);
    }
    bool held = false;
    for (int i = 0; i < heldCount && !held; i++)
      held = CompareVectors(source->Book[t].Vector, CB->Book[i].Vector, length) == 0;
    if (!held) return t;
  }
}

TEST(DrawVectorNotIn, DrawsAsTheOldLoopOnRandomSources) {
  // Random small sources with repeats, zero frequencies and, in half of
  // them, one frequency that dwarfs the rest, so that a draw is rejected
  // up to hundreds of thousands of times; random codebooks of held
  // vectors; a prefix of the source or all of it.
  setrangen2(4242, 99);
  int longRuns = 0;
  for (int k = 0; k < 60; k++) {
    const int size = irand(2, 12);
    Vectors2 source;
    std::vector<int32_t> freqs;
    for (int t = 0; t < size; t++) {
      source.push_back({irand(0, 4), irand(0, 1)});
      freqs.push_back(irand(0, 3));
    }
    freqs[0] = std::max(freqs[0], 1);
    if (k % 2 == 1) freqs[irand(0, size - 1)] = irand(100000, 2000000);
    const bool weighted = k % 3 != 0;
    const int sourceCount = irand(1, size);
    Codebook TS, CB;
    MakeTrainingSet(&TS, 2, 1, source, freqs);
    // Held: the heaviest vector and a few others.
    int heaviest = 0;
    for (int t = 0; t < sourceCount; t++)
      if (freqs[t] > freqs[heaviest]) heaviest = t;
    Vectors2 held = {source[heaviest]};
    for (int h = irand(0, 3); h > 0; h--) held.push_back(source[irand(0, size - 1)]);
    FillCodebook(&TS, &CB, held);
    const int heldCount = irand(0, CB.BookSize);
    // Only cases where some vector can be drawn at all.
    bool possible = false;
    for (int t = 0; t < sourceCount; t++)
      if (!weighted || freqs[t] > 0)
        possible |= std::find(held.begin(), held.begin() + heldCount, source[t]) == held.begin() + heldCount;
    if (possible) {
      int s1, s2;
      getseeds2(&s1, &s2);
      const std::pair<int, int> before{s1, s2};
      int want = OldDrawVectorNotIn(&TS, sourceCount, weighted, &CB, heldCount);
      std::pair<int, int> after = Seeds();
      setrangen2(before.first, before.second);
      int steps = 0;
      for (std::pair<int, int> s = before; s != after; s = Seeds()) CombTaus(), steps++;
      longRuns += steps > 10000;
      setrangen2(before.first, before.second);
      EXPECT_EQ(want, DrawVectorNotIn(&TS, sourceCount, weighted, &CB, heldCount, "The source"))
          << "case " << k << " after " << steps << " raw values";
      EXPECT_EQ(after, Seeds()) << "case " << k;
    }
    FreeCodebook(&CB);
    FreeCodebook(&TS);
  }
  EXPECT_GT(longRuns, 5) << "too few cases with long runs of rejected draws";
}

TEST(GenerateRandomVector, HopelessSourceStopsWithAMessage) {
  // Regression: redraw loops that run for ever on a source without a
  // vector left to draw.
  struct {
    Vectors2 source;
    std::vector<int32_t> freqs;
    bool weighted;
    const char* wantText;
  } cases[] = {
      {{{1}, {1}, {2}, {2}}, {}, false, "has 2 distinct vectors, all of them already taken; 3 distinct"},
      // The third vector is new but has Freq 0: a weighted draw never reaches it.
      {{{1}, {2}, {5}}, {3, 3, 0}, true, "has 2 distinct vectors with a frequency above 0"},
      {{{5}, {6}}, {0, 0}, true, "has 0 distinct vectors with a frequency above 0"},
  };
  for (const auto& k : cases) {
    Codebook TS, CB;
    MakeTrainingSet(&TS, 1, 1, k.source, k.freqs);
    FillCodebook(&TS, &CB, {{1}, {2}});
    setrangen2(11, 13);
    testing::internal::CaptureStderr();
    int status = 0;
    try {
      GenerateRandomVector(&TS, &CB, 0, k.weighted);
    } catch (const ExitException& e) {
      status = e.Status;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, status) << k.wantText;
    EXPECT_EQ(0u, err.find("ERROR: The source of random vectors")) << err;
    EXPECT_NE(std::string::npos, err.find(k.wantText)) << err;
    FreeCodebook(&CB);
    FreeCodebook(&TS);
  }
}

TEST(DistinctVectors, CountsOnlyWhatADrawCanReach) {
  struct {
    Vectors2 vectors;
    std::vector<int32_t> freqs;
    bool weighted;
    int enough;
    int want;
  } cases[] = {
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {}, false, INT_MAX, 3},
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {0, 2, 1, 0}, false, INT_MAX, 3},
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {0, 2, 1, 0}, true, INT_MAX, 2},
      {{{4, 4}, {4, 4}}, {}, true, INT_MAX, 1},
      // The count stops at enough, and is the full one below it.
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {}, false, 2, 2},
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {}, false, 3, 3},
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {}, false, 4, 3},
      {{{1, 2}, {1, 3}, {1, 2}, {0, 9}}, {0, 2, 1, 0}, true, 3, 2},
      {{{1, 2}, {1, 2}, {1, 2}, {0, 9}}, {}, false, 0, 0},
  };
  for (const auto& k : cases) {
    Codebook TS;
    MakeTrainingSet(&TS, 2, 1, k.vectors, k.freqs);
    EXPECT_EQ(k.want, DistinctVectors(&TS, k.weighted, k.enough))
        << "weighted " << k.weighted << " enough " << k.enough << " want " << k.want;
    FreeCodebook(&TS);
  }
}

TEST(DistinctVectors, AgreesWithAnOrderedSetOnManyRepeats) {
  // Vectors that differ in one element only, in the last or in the first,
  // with many repeats and negative elements: the count of an ordered set,
  // and for every limit the smaller of the two.
  setrangen2(11, 12);
  Vectors2 vectors;
  for (int i = 0; i < 3000; i++) {
    int a = irand(0, 40) - 20, b = irand(0, 60);
    vectors.push_back(i % 2 ? std::vector<int32_t>{a, 7, b} : std::vector<int32_t>{b, 7, a});
  }
  std::vector<int32_t> freqs;
  for (int i = 0; i < 3000; i++) freqs.push_back(irand(0, 3));
  Codebook TS;
  MakeTrainingSet(&TS, 3, 1, vectors, freqs);
  for (bool weighted : {false, true}) {
    std::set<std::vector<int32_t>> reference;
    for (int i = 0; i < 3000; i++)
      if (!weighted || freqs[i] > 0) reference.insert(vectors[i]);
    const int all = static_cast<int>(reference.size());
    EXPECT_EQ(all, DistinctVectors(&TS, weighted)) << "weighted " << weighted;
    for (int enough : {1, 100, all - 1, all, all + 1})
      EXPECT_EQ(std::min(enough, all), DistinctVectors(&TS, weighted, enough)) << "enough " << enough;
  }
  FreeCodebook(&TS);
}

struct MutationFixture {
  Codebook TS;
  Solution S;
  MutationFixture() {
    Vectors2 vs;
    std::vector<int32_t> fs;
    for (int i = 0; i < 12; i++) {
      vs.push_back({i % 6, i / 6});
      fs.push_back(1 + i % 3);
    }
    vs[11] = vs[0];  // one repeat in the training set
    MakeTrainingSet(&TS, 2, 1, vs, fs);
    SolutionFromVectors(&TS, &S, 4, {vs[0], vs[1], vs[2], vs[3]});
    for (int i = 0; i < S.CB.BookSize; i++) S.CB.Book[i].Freq = 7;  // mutated entries get 1
    S.Optimality = OPT_BOTH;
  }
  ~MutationFixture() {
    FreeSolution(&S);
    FreeCodebook(&TS);
  }
};

TEST(Mutate, ReplacesExactlyCountEntriesLikeThePlainLoop) {
  int repeatedHits = 0;
  for (bool weighted : {false, true})
    for (int count : {1, 3, 7})
      for (int seed = 1; seed <= 30; seed++) {
        MutationFixture f;
        Vectors2 want = Vectors(&f.S.CB);
        std::set<int> hit;
        SeedFor(seed);
        for (int m = 0; m < count; m++) {
          int index = irand(0, f.S.CB.BookSize - 1);
          if (!hit.insert(index).second) repeatedHits++;
          Vectors2 before = want;
          ReplayGenerate(&f.TS, &want, index, weighted);
          ASSERT_NE(before[index], want[index]);
        }
        std::pair<int, int> after = Seeds();
        SeedFor(seed);
        Mutate(&f.TS, &f.S, count, weighted);
        EXPECT_EQ(want, Vectors(&f.S.CB)) << "seed " << seed << " count " << count;
        EXPECT_EQ(after, Seeds()) << "seed " << seed << " count " << count;
        EXPECT_EQ(OPT_NONE, f.S.Optimality);
        EXPECT_EQ(0, DuplicatesInCodebook(&f.S.CB));
        for (int i = 0; i < f.S.CB.BookSize; i++)
          EXPECT_EQ(hit.count(i) ? 1 : 0, f.S.CB.Book[i].Freq == 1 ? 1 : 0) << "entry " << i;
      }
  EXPECT_GT(repeatedHits, 0) << "no seed hit one entry twice";
}

TEST(Mutate, ZeroCountChangesNothing) {
  MutationFixture f;
  Vectors2 before = Vectors(&f.S.CB);
  setrangen2(5, 6);
  Mutate(&f.TS, &f.S, 0, false);
  EXPECT_EQ(before, Vectors(&f.S.CB));
  EXPECT_EQ(OPT_BOTH, f.S.Optimality);
  EXPECT_EQ(std::make_pair(5, 6), Seeds());
}

TEST(Mutate, TrainingSetWithoutSpareVectorsIsFatal) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}, {2}});
  Solution S;
  SolutionFromVectors(&TS, &S, 3, {{1}, {2}, {3}});
  testing::internal::CaptureStderr();
  EXPECT_THROW(Mutate(&TS, &S, 1, false), ExitException);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("has 3 distinct vectors, all of them already taken; 4 distinct")) << err;
  FreeSolution(&S);
  FreeCodebook(&TS);
}

}  // namespace
