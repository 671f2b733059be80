// distance_wide.cpp - squared distances in 128 bits, for the data whose
// distances or sums leave the int64 range (4-byte elements near the ends of
// their range, large vectors of 3-byte elements). The int64 kernel stays
// the first choice everywhere: its results below MAXDIST are exact, and
// only a saturated result sends a computation here.

#include <cstdint>

#include "cb.h"
#include "distance.h"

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

int ExactFromStart(const NearestScan& scan, const Codebook* CB, const int32_t* t, int start, int type,
                   Int128* distance) {
  int64_t d;
  int winner = scan.FromStart(t, start, &d);
  if (d < MAXDIST || type != MSE) {
    *distance = d;
    return winner;
  }
  // Every distance saturated: the search again, start first, the strictly
  // nearest replacing it.
  const int n = VectorSize(CB);
  Int128 best = WideDistance(CB->Book[start].Vector, t, n, INT128_LIMIT);
  winner = start;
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

int ExactScan(const NearestScan& scan, const Codebook* CB, const int32_t* t, Int128 limit, int skip, int type,
              Int128* distance) {
  int64_t d;
  if (limit < MAXDIST) {
    int winner = scan.Scan(t, static_cast<int64_t>(limit), skip, &d);
    *distance = d;
    return winner;
  }
  int winner = scan.Scan(t, MAXDIST, skip, &d);
  if (winner >= 0 || type != MSE) {
    *distance = winner >= 0 ? static_cast<Int128>(d) : limit;
    return winner;
  }
  const int n = VectorSize(CB);
  Int128 best = limit;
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
