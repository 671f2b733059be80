// pnnfast_wide.cpp - the fast merge for codebooks whose merge costs can
// leave the int64 range (4-byte elements near the ends of their range, very
// large frequencies): the same rules as pnnfast.cpp, with the costs held
// in 128 bits and every partner costed in full. Whether a codebook needs it
// is decided once per merge run from its value range, vector size and
// frequencies; all other codebooks take the fast path unchanged.

#include <cstdio>
#include <vector>

#include "base/int128.h"
#include "ga/pnnfast.h"
#include "kernel/distance.h"

bool FastMergeCostsFitInt64(const Codebook* CB) {
  const int length = VectorSize(CB);
  int64_t low = 0, high = 0, freq = 0;
  for (int i = 0; i < CB->BookSize; i++) {
    if (CB->Book[i].Freq < 0) return false;  // a merge could leave the range of its vectors
    freq += CB->Book[i].Freq;
    const int32_t* v = CB->Book[i].Vector;
    for (int k = 0; k < length; k++) {
      if (v[k] < low) low = v[k];
      if (v[k] > high) high = v[k];
    }
  }
  // A merged vector is a weighted mean of two rounded to the nearest
  // integer, so every vector of the run stays within low .. high (0
  // included, which costs nothing). A cost is at most min(n_i, n_j) <= the
  // total frequency times the largest distance, length x (high - low)^2.
  const Int128 range = high - low;
  const Int128 bound = static_cast<Int128>(freq + 1) * length * range * range;
  return bound < (static_cast<Int128>(1) << 62);
}

Int128 WideFastMergeCost(const Codebook* CB, int i, int j) {
  int64_t ni = CB->Book[i].Freq, nj = CB->Book[j].Freq;
  if (ni == 0 || nj == 0) return 0;
  Int128 d = ExactDistance(CB->Book[i].Vector, CB->Book[j].Vector, VectorSize(CB), MSE);
  long double cost = static_cast<long double>(ni) * nj / (ni + nj) * static_cast<long double>(d) + 0.5L;
  return static_cast<Int128>(cost);
}

// The partner of smallest cost, the lowest index among equals; INT128_LIMIT
// stands for none known.
static void SearchWide(const Codebook* CB, FastNNEntry* table, std::vector<Int128>& cost, int i) {
  Int128 best = INT128_LIMIT;
  int nearest = 0;
  for (int j = 0; j < CB->BookSize && best > 0; j++) {
    if (j == i) continue;
    Int128 c = WideFastMergeCost(CB, i, j);
    if (c < best) {
      best = c;
      nearest = j;
    }
  }
  cost[i] = best;
  table[i].Nearest = nearest;
}

void PNNFastWide(const Codebook* TS, Codebook* CB, Partitioning* P, int target, const PNNFastSettings& settings) {
  std::vector<FastNNEntry> table(static_cast<size_t>(CB->BookSize), FastNNEntry{MAXDIST, 0, 0});
  std::vector<Int128> cost(static_cast<size_t>(CB->BookSize), INT128_LIMIT);
  for (int i = 0; i < CB->BookSize; i++) SearchWide(CB, table.data(), cost, i);
  // The partitions follow the merges in one pass at the end.
  PartitionJoins joins(TS, P);
  while (target < CB->BookSize && CB->BookSize > 1) {
    int i = 0;
    for (int k = 1; k < CB->BookSize; k++)
      if (cost[k] < cost[i]) i = k;
    int j = table[i].Nearest;
    int a = i < j ? i : j, b = i < j ? j : i, last = CB->BookSize - 1;
    MergeVectors(CB, &joins, table.data(), a, b);
    if (b != last) cost[b] = cost[last];
    int count = 0;
    for (int k = 0; k < CB->BookSize; k++) {
      if (!table[k].Recalculate) continue;
      SearchWide(CB, table.data(), cost, k);
      table[k].Recalculate = 0;
      count++;
    }
    if (settings.QuietLevel > 3) {
      printf("Recalculated: %i / %i.\n", count, CB->BookSize);
      fflush(stdout);
    }
  }
  joins.Finish();
}
