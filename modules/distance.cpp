// distance.cpp - the distance kernel of the system. Every nearest-vector
// search of both programs comes here, one call per pair of training vector
// and code vector, so the common case (MSE) stays a plain loop: int32
// elements, 64-bit sums, no allocation, and an early stop as soon as the
// partial sum reaches the caller's limit (the best distance found so far).

#include <cmath>
#include <cstdint>

#include "cb.h"
#include "interfc.h"

// Code length in millionths of a bit of the binary vector t under the
// independent probabilities c (millionths). Probabilities are clipped at
// 0.001 so that a single element never costs more than about ten bits.
static int64_t StochasticComplexityDistance(const int32_t* c, const int32_t* t, int n, int64_t limit) {
  const double bitLimit = static_cast<double>(limit) / 1000000.0;
  const double ln2 = std::log(2.0);
  double sum = 0.0;
  for (int i = 0; i < n; i++) {
    double p = c[i] / 1000000.0;
    double probability;
    if (t[i] == 1000000) {
      probability = c[i] < 1000 ? 0.001 : p;
    } else if (t[i] == 0) {
      probability = c[i] > 999000 ? 0.001 : 1.0 - p;
    } else {
      ErrorMessage("ERROR: input vector elements should be either 0 or 1000000 (was %d).\n", t[i]);
      ExitProcessing(-1);
    }
    sum += -std::log(probability) / ln2;
    if (sum >= bitLimit) break;
  }
  double scaled = sum * 1000000.0 + 0.5;
  if (scaled >= 9.2e18) return MAXDIST;
  return static_cast<int64_t>(scaled);
}

// JACCARD (twice = false) and DICE (twice = true) in millionths. Two
// all-zero vectors share nothing and differ nowhere; they are equal, so
// their distance is 0.
static int64_t SetDistance(const int32_t* c, const int32_t* t, int n, bool twice) {
  int64_t differ = 0, shared = 0;
  for (int i = 0; i < n; i++) {
    if (c[i] != t[i])
      differ++;
    else if (c[i] != 0)
      shared++;
  }
  int64_t denominator = differ + (twice ? 2 * shared : shared);
  if (denominator == 0) return 0;
  long double q = 1000000.0L * static_cast<long double>(differ) / static_cast<long double>(denominator);
  return static_cast<int64_t>(q + 0.5L);
}

int64_t VectorDistance(const int32_t* code, const int32_t* train, int n, int64_t limit, int type) {
  if (type == MSE) {
    // The sum is kept unsigned: a difference of two int32 reaches 2^32 and
    // its square almost 2^64, which no signed 64-bit value holds. stop is
    // the limit as an unsigned bound (never above MAXDIST), so one test
    // catches both the limit and a sum that leaves the int64 range; such a
    // sum saturates at MAXDIST, and every representable distance is exact.
    const uint64_t stop = limit <= 0 ? 0 : static_cast<uint64_t>(limit);
    uint64_t sum = 0;
    for (int i = 0; i < n; i++) {
      int64_t d = static_cast<int64_t>(code[i]) - train[i];
      uint64_t square = static_cast<uint64_t>(d) * static_cast<uint64_t>(d);
      // A candidate that can no longer beat the best is dropped here; most
      // calls end after a few elements.
      if (__builtin_add_overflow(sum, square, &sum) || sum >= stop)
        return sum > static_cast<uint64_t>(MAXDIST) || sum < square ? MAXDIST : static_cast<int64_t>(sum);
    }
    return static_cast<int64_t>(sum);
  }
  switch (type) {
    case SC:
      return StochasticComplexityDistance(code, train, n, limit);
    case JACCARD:
      return SetDistance(code, train, n, false);
    case DICE:
      return SetDistance(code, train, n, true);
    default:
      ErrorMessage("ERROR: unsupported vector distance metric %d\n", type);
      ExitProcessing(-1);
  }
}
