// breedcheck.h - helpers for vqbreed's suites: planted clusters from a
// generator of their own, distortions recomputed from scratch, a
// consistency check of a solution's partitioning, vector extraction, the
// generator's state words, and the settings of the defaults with some
// options changed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "algo/solution.h"
#include "base/random.h"
#include "gacheck.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "testutil.h"
#include "vqbreed/options.h"
#include "vqbreed/settings.h"

// The settings of vqbreed's defaults with the given rows changed, as a run
// with a console makes them.
inline vqbreed::BreedSettings Settings(std::initializer_list<std::pair<vqbreed::Row, int>> values) {
  vqbreed::BreedOptions options = vqbreed::DefaultBreedOptions();
  for (const auto& [row, value] : values) options[row] = value;
  return vqbreed::MakeBreedSettings(options, true);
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
inline void MakeClusters(Codebook* TS, int count, int centres, int spread, uint64_t seed) {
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

inline int64_t SquaredDistance(const int32_t* a, const int32_t* b, int n) {
  int64_t s = 0;
  for (int k = 0; k < n; k++) s += int64_t(a[k] - b[k]) * (a[k] - b[k]);
  return s;
}

// Distortion through the solution's own partitioning, recomputed from
// scratch.
inline double BruteDistortion(const Codebook* TS, const Solution* S) {
  int n = VectorSize(TS);
  long double sum = 0;
  for (int i = 0; i < TS->BookSize; i++)
    sum += (long double)TS->Book[i].Freq *
           SquaredDistance(S->CB.Book[S->P.PartitionIndex[i]].Vector, TS->Book[i].Vector, n);
  return static_cast<double>(sum / ((long double)n * TS->TotalFreq));
}

// Distortion with every training vector at its nearest code vector.
inline double BruteOptimalDistortion(const Codebook* TS, const Codebook* CB) {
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
inline void ExpectPartitioningConsistent(const Codebook* TS, const Solution* S, int count) {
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

inline std::set<std::vector<int32_t>> VectorSet(const Codebook* CB) {
  std::set<std::vector<int32_t>> s;
  for (int i = 0; i < CB->BookSize; i++) s.insert(Vec(CB, i));
  return s;
}

inline std::pair<int, int> Seeds() {
  int a, b;
  getseeds2(&a, &b);
  return {a, b};
}
