// distance_avx2.cpp - the narrow block scan of distance.h with 256-bit
// instructions: one block of eight candidates is one register row per
// element pair. Compiled for every x86-64 processor; the functions carry
// their own target, and distance.cpp calls them only when the processor
// reports AVX2.

#include <climits>
#include <cstddef>
#include <cstdint>

#include "distance.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

constexpr int Lanes = 8;

// Two sums per block, so that the additions of one block do not wait for
// each other in one chain.
template <int Pairs>
__attribute__((target("avx2"))) inline __m256i BlockKeys(const int16_t* block, int pairs, const __m256i* t) {
  const int count = Pairs > 0 ? Pairs : pairs;
  __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  __m256i odd = _mm256_setzero_si256();
  int k = 0;
  for (; k + 1 < count; k += 2) {
    const int16_t* row = block + 16 + 16 * k;
    even = _mm256_add_epi32(even, _mm256_madd_epi16(t[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row))));
    odd = _mm256_add_epi32(odd,
                           _mm256_madd_epi16(t[k + 1], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16))));
  }
  if (k < count) {
    const int16_t* row = block + 16 + 16 * k;
    even = _mm256_add_epi32(even, _mm256_madd_epi16(t[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row))));
  }
  return _mm256_add_epi32(even, odd);
}

template <int Pairs>
__attribute__((target("avx2"))) int32_t Scan(const int16_t* blocks, int count, int pairs, const int32_t* t2,
                                             int* position) {
  const int used = Pairs > 0 ? Pairs : pairs;
  const size_t stride = static_cast<size_t>(used + 1) * 16;
  // The broadcast pairs of the training vector stay in registers for the
  // short vectors (Pairs > 0); longer ones are read from this array.
  __m256i t[Pairs > 0 ? Pairs : 1024];
  for (int k = 0; k < used; k++) t[k] = _mm256_set1_epi32(t2[k]);
  __m256i best = _mm256_set1_epi32(INT32_MAX);
  __m256i bestBlock = _mm256_setzero_si256(), current = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  for (int b = 0; b < count; b++) {
    __m256i keys = BlockKeys<Pairs>(blocks + b * stride, used, t);
    // Strictly smaller only: each lane keeps the first of its positions.
    __m256i less = _mm256_cmpgt_epi32(best, keys);
    best = _mm256_min_epi32(best, keys);
    bestBlock = _mm256_blendv_epi8(bestBlock, current, less);
    current = _mm256_add_epi32(current, one);
  }
  alignas(32) int32_t keys[Lanes], blockOf[Lanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(keys), best);
  _mm256_store_si256(reinterpret_cast<__m256i*>(blockOf), bestBlock);
  int32_t smallest = INT32_MAX;
  int where = INT_MAX;
  for (int l = 0; l < Lanes; l++) {
    int p = blockOf[l] * Lanes + l;
    if (keys[l] < smallest || (keys[l] == smallest && p < where)) {
      smallest = keys[l];
      where = p;
    }
  }
  *position = where;
  return smallest;
}

template <int Pairs>
__attribute__((target("avx2"))) void Keys(const int16_t* blocks, int count, int pairs, const int32_t* t2,
                                          int32_t* out) {
  const int used = Pairs > 0 ? Pairs : pairs;
  const size_t stride = static_cast<size_t>(used + 1) * 16;
  __m256i t[Pairs > 0 ? Pairs : 1024];
  for (int k = 0; k < used; k++) t[k] = _mm256_set1_epi32(t2[k]);
  for (int b = 0; b < count; b++)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b * Lanes), BlockKeys<Pairs>(blocks + b * stride, used, t));
}

}  // namespace

void NarrowKeysAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys) {
  switch (pairs) {
    case 1: return Keys<1>(blocks, count, pairs, t2, keys);
    case 2: return Keys<2>(blocks, count, pairs, t2, keys);
    case 3: return Keys<3>(blocks, count, pairs, t2, keys);
    case 4: return Keys<4>(blocks, count, pairs, t2, keys);
    case 5: return Keys<5>(blocks, count, pairs, t2, keys);
    case 6: return Keys<6>(blocks, count, pairs, t2, keys);
    case 7: return Keys<7>(blocks, count, pairs, t2, keys);
    case 8: return Keys<8>(blocks, count, pairs, t2, keys);
    default: return Keys<0>(blocks, count, pairs, t2, keys);
  }
}

int32_t NarrowBlocksAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  switch (pairs) {
    case 1: return Scan<1>(blocks, count, pairs, t2, position);
    case 2: return Scan<2>(blocks, count, pairs, t2, position);
    case 3: return Scan<3>(blocks, count, pairs, t2, position);
    case 4: return Scan<4>(blocks, count, pairs, t2, position);
    case 5: return Scan<5>(blocks, count, pairs, t2, position);
    case 6: return Scan<6>(blocks, count, pairs, t2, position);
    case 7: return Scan<7>(blocks, count, pairs, t2, position);
    case 8: return Scan<8>(blocks, count, pairs, t2, position);
    default: return Scan<0>(blocks, count, pairs, t2, position);
  }
}

#endif
