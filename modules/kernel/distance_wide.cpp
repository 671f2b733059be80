// distance_wide.cpp - squared distances in 128 bits, for the data whose
// distances or sums leave the int64 range (4-byte elements near the ends of
// their range, large vectors of 3-byte elements). The int64 kernel stays
// the first choice everywhere: its results below MAXDIST are exact, and
// only a saturated result sends a computation here.

#include <cstdint>

#include "kernel/distance.h"

Int128 WideDistance(const int32_t* code, const int32_t* train, int n, Int128 limit) {
  Int128 sum = 0;
  for (int i = 0; i < n; i++) {
    int64_t d = static_cast<int64_t>(code[i]) - train[i];
    sum += static_cast<Int128>(static_cast<uint64_t>(d) * static_cast<uint64_t>(d));
    if (sum >= limit) return sum;
  }
  return sum;
}

Int128 ExactDistance(const int32_t* code, const int32_t* train, int n, int type) {
  int64_t d = type == MSE ? FullDistance(code, train, n) : VectorDistance(code, train, n, MAXDIST, type);
  if (d < MAXDIST || type != MSE) return d;
  return WideDistance(code, train, n, INT128_LIMIT);
}

int WideFromStart(const NearestScan& scan, const Codebook* CB, const int32_t* t, int start, Int128* distance) {
  // The start first; the strictly nearest candidate replaces it.
  const int n = VectorSize(CB);
  Int128 best = WideDistance(CB->Book[start].Vector, t, n, INT128_LIMIT);
  int winner = start;
  for (int j = 0; j < scan.Count() && best > 0; j++) {
    if (j == start) continue;
    Int128 e = WideDistance(CB->Book[j].Vector, t, n, best);
    if (e < best) {
      best = e;
      winner = j;
    }
  }
  *distance = best;
  return winner;
}

int WideScan(const NearestScan& scan, const Codebook* CB, const int32_t* t, Int128 limit, int skip,
             Int128* distance) {
  const int n = VectorSize(CB);
  Int128 best = limit;
  int winner = -1;
  for (int p = 0; p < scan.Count() && best > 0; p++) {
    if (p == skip) continue;
    Int128 e = WideDistance(CB->Book[scan.Entry(p)].Vector, t, n, best);
    if (e < best) {
      best = e;
      winner = p;
    }
  }
  *distance = best;
  return winner;
}
