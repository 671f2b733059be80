// distance_avx2.cpp - the narrow block scan of distance.h with 256-bit
// instructions: one block of eight candidates is one register row per
// element pair. Compiled for every x86-64 processor; the functions carry
// their own target, and distance.cpp calls them only when the processor
// reports AVX2.

#include <climits>
#include <cstddef>
#include <cstdint>

#include "kernel/distance.h"
#include "kernel/scanvariants.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

constexpr int Lanes = 8;

#define VQ_AVX2 __attribute__((target("avx2")))

// Block rows are 32-byte aligned: the storage is 64-byte aligned and a
// block is a whole number of 32-byte rows.
VQ_AVX2 inline __m256i RowAt(const int16_t* block, int row) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(block + 16 * row));
}

// Two sums per block, so that the additions of one block do not wait for
// each other in one chain.
template <int Pairs>
VQ_AVX2 inline __m256i BlockKeys(const int16_t* block, int pairs, const __m256i* t) {
  const int count = Pairs > 0 ? Pairs : pairs;
  __m256i even = RowAt(block, 0);
  __m256i odd = _mm256_setzero_si256();
  int k = 0;
  for (; k + 1 < count; k += 2) {
    even = _mm256_add_epi32(even, _mm256_madd_epi16(t[k], RowAt(block, k + 1)));
    odd = _mm256_add_epi32(odd, _mm256_madd_epi16(t[k + 1], RowAt(block, k + 2)));
    // Keeps the sums in this order: regrouped, all products of a block
    // would be live at once, and the broadcasts would go to the stack.
    asm("" : "+x"(even), "+x"(odd));
  }
  if (k < count) even = _mm256_add_epi32(even, _mm256_madd_epi16(t[k], RowAt(block, k + 1)));
  return _mm256_add_epi32(even, odd);
}

// The smallest of the eight lanes, in every lane.
VQ_AVX2 inline __m256i AllMinimum(__m256i x) {
  x = _mm256_min_epi32(x, _mm256_permute2x128_si256(x, x, 1));
  x = _mm256_min_epi32(x, _mm256_shuffle_epi32(x, 0x4E));
  return _mm256_min_epi32(x, _mm256_shuffle_epi32(x, 0xB1));
}

// The first position of the smallest key, without branches: each lane
// holds the first block with its own smallest key, so among the lanes at
// the overall smallest key the smallest block x 8 + lane is the first.
VQ_AVX2 inline int32_t Reduce(__m256i best, __m256i bestBlock, int* position) {
  const __m256i smallest = AllMinimum(best);
  const __m256i at = _mm256_cmpeq_epi32(best, smallest);
  const __m256i where =
      _mm256_add_epi32(_mm256_slli_epi32(bestBlock, 3), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i candidates = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), where, at);
  *position = _mm_cvtsi128_si32(_mm256_castsi256_si128(AllMinimum(candidates)));
  return _mm_cvtsi128_si32(_mm256_castsi256_si128(smallest));
}

// The vectors of up to eight pairs keep their broadcasts in registers for
// the whole scan: with sixteen registers, eight broadcasts, the two
// minima and the block's sums leave no room for a block counter register,
// so the counter is an integer broadcast once per block. Longer vectors
// read theirs from the array.
template <int Pairs>
VQ_AVX2 int32_t Scan(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  const int used = Pairs > 0 ? Pairs : pairs;
  const size_t stride = static_cast<size_t>(used + 1) * 16;
  __m256i t[Pairs > 0 ? Pairs : 1024];
  for (int k = 0; k < used; k++) t[k] = _mm256_set1_epi32(t2[k]);
  __m256i best = _mm256_set1_epi32(INT32_MAX);
  __m256i bestBlock = _mm256_setzero_si256();
  for (int b = 0; b < count; b++) {
    const __m256i keys = BlockKeys<Pairs>(blocks + b * stride, used, t);
    // Strictly smaller only: each lane keeps the first of its positions.
    const __m256i less = _mm256_cmpgt_epi32(best, keys);
    best = _mm256_min_epi32(best, keys);
    bestBlock = _mm256_blendv_epi8(bestBlock, _mm256_set1_epi32(b), less);
  }
  return Reduce(best, bestBlock, position);
}

template <int Pairs>
VQ_AVX2 void Keys(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* out) {
  const int used = Pairs > 0 ? Pairs : pairs;
  const size_t stride = static_cast<size_t>(used + 1) * 16;
  __m256i t[Pairs > 0 ? Pairs : 1024];
  for (int k = 0; k < used; k++) t[k] = _mm256_set1_epi32(t2[k]);
  for (int b = 0; b < count; b++)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b * Lanes),
                        BlockKeys<Pairs>(blocks + b * stride, used, t));
}

}  // namespace

// The offsets of t from base as NearestScan::Offsets makes them, eight
// elements at a time. A difference taken modulo 2^32 and read unsigned is
// at most range exactly when the element lies in the window (which lies
// inside the int32 range); AVX2 compares signed, so both sides are moved
// by 2^31.
VQ_AVX2 bool NarrowOffsetsAvx2(const int32_t* t, int n, int32_t base, int32_t range, int32_t* t2, int64_t* norm) {
  const __m256i b = _mm256_set1_epi32(base), flip = _mm256_set1_epi32(INT32_MIN);
  const __m256i top = _mm256_xor_si256(_mm256_set1_epi32(range), flip);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m128i squares = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    __m256i offset;
    if (n - i >= 8) {
      offset = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i)), b);
    } else {
      // Only the vector's own elements are read; the others are 0.
      const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
      offset = _mm256_and_si256(_mm256_sub_epi32(_mm256_maskload_epi32(t + i, in), b), in);
    }
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_xor_si256(offset, flip), top)) != 0) return false;
    // Offsets below 2^14 fit int16: four pair words.
    const __m128i packed =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(offset, offset), 0x08));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t2 + i / 2), packed);
    squares = _mm_add_epi32(squares, _mm_madd_epi16(packed, packed));
  }
  // n x range^2 < 2^30: no partial sum leaves int32.
  squares = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, 0x4E));
  squares = _mm_add_epi32(squares, _mm_shuffle_epi32(squares, 0xB1));
  *norm = _mm_cvtsi128_si32(squares);
  return true;
}

void NarrowKeysAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys) {
  switch (pairs) {
    case 1:
      return Keys<1>(blocks, count, pairs, t2, keys);
    case 2:
      return Keys<2>(blocks, count, pairs, t2, keys);
    case 3:
      return Keys<3>(blocks, count, pairs, t2, keys);
    case 4:
      return Keys<4>(blocks, count, pairs, t2, keys);
    case 5:
      return Keys<5>(blocks, count, pairs, t2, keys);
    case 6:
      return Keys<6>(blocks, count, pairs, t2, keys);
    case 7:
      return Keys<7>(blocks, count, pairs, t2, keys);
    case 8:
      return Keys<8>(blocks, count, pairs, t2, keys);
    default:
      return Keys<0>(blocks, count, pairs, t2, keys);
  }
}

int32_t NarrowBlocksAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  switch (pairs) {
    case 1:
      return Scan<1>(blocks, count, pairs, t2, position);
    case 2:
      return Scan<2>(blocks, count, pairs, t2, position);
    case 3:
      return Scan<3>(blocks, count, pairs, t2, position);
    case 4:
      return Scan<4>(blocks, count, pairs, t2, position);
    case 5:
      return Scan<5>(blocks, count, pairs, t2, position);
    case 6:
      return Scan<6>(blocks, count, pairs, t2, position);
    case 7:
      return Scan<7>(blocks, count, pairs, t2, position);
    case 8:
      return Scan<8>(blocks, count, pairs, t2, position);
    default:
      return Scan<0>(blocks, count, pairs, t2, position);
  }
}

#endif
