// distance_avx512.cpp - the narrow block scans of distance.h with 512-bit
// instructions: sixteen candidates per block, one register row per element
// pair. Compiled for every x86-64 processor: the scans are built in two
// regions that set their own instruction set (AVX-512 BW, and BW with
// VNNI), and distance.cpp calls them only when the processor reports it.

#include <climits>
#include <cstddef>
#include <cstdint>

#include "kernel/distance.h"
#include "kernel/scanvariants.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// g++ 12's 512-bit intrinsics start their results from a deliberately
// undefined value, which its warnings take for a read of an uninitialised
// variable wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Each region's functions are compiled for its instruction set: g++ takes
// it from a target pragma, clang from an attribute given to every function
// of the region.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
namespace {
namespace bw {
inline __attribute__((always_inline)) __m512i MultiplyAdd(__m512i sum, __m512i t, __m512i row) {
  return _mm512_add_epi32(sum, _mm512_madd_epi16(t, row));
}
#include "kernel/distance_avx512_scan.h"
}  // namespace bw
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vnni"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vnni")
#endif
namespace {
namespace vnni {
inline __attribute__((always_inline)) __m512i MultiplyAdd(__m512i sum, __m512i t, __m512i row) {
  return _mm512_dpwssd_epi32(sum, t, row);
}
#include "kernel/distance_avx512_scan.h"

// The byte layout, for candidates and training vectors whose offsets fit a
// byte: a block is row 0 of the packed layout (|b|^2 x 2^s plus the
// block's number), then one 64-byte row per four elements, lane l's word
// holding the four signed bytes 127 - b of its elements (0 beyond the
// vector). With the training vector's offsets a as unsigned bytes, one
// fused multiply-accumulate of unsigned by signed bytes per row gives
// D = sum a (127 - b), and row 0 + 2^(s+1) D = 2^s (|b|^2 + 2D) + block:
// |b|^2 + 2D = |b|^2 - 2 a.b + 254 sum(a) is the plain key plus a constant
// of the training vector. Four elements per instruction where the 16-bit
// layout takes two.
namespace bytes {

// The packed key of one block for a training vector of Q words t.
template <int Q>
inline __attribute__((always_inline)) __m512i Key(const __m512i* rows, __m512i first, const __m512i* t,
                                                  __m128i twice) {
  // One chain: the blocks and vectors of a sweep give the processor enough
  // independent chains.
  __m512i d = _mm512_setzero_si512();
  for (int q = 0; q < Q; q++) d = _mm512_dpbusd_epi32(d, t[q], rows[q]);
  return _mm512_add_epi32(first, _mm512_sll_epi32(d, twice));
}

// V training vectors over blocks 0 .. m-1 (rows loaded once for all).
template <int Q, int V>
void Sweep(const int16_t* blocks, int m, const int32_t* const* t2, int shift, PackedMinimum* minima) {
  constexpr size_t stride = static_cast<size_t>(Q + 1) * Row;
  const __m128i twice = _mm_cvtsi32_si128(shift + 1);
  __m512i t[V][Q];
  for (int v = 0; v < V; v++)
    for (int q = 0; q < Q; q++) t[v][q] = _mm512_set1_epi32(t2[v][q]);
  PackedMinimum local[V];
  for (int v = 0; v < V; v++) local[v] = minima[v];
  for (int j = 0; j < m; j++) {
    const int16_t* block = blocks + j * stride;
    __m512i rows[Q];
    for (int q = 0; q < Q; q++) {
      rows[q] = _mm512_load_si512(RowAt(block, q + 1));
#if !defined(__clang__)
      asm("" : "+v"(rows[q]));
#endif
    }
    const __m512i first = _mm512_load_si512(RowAt(block, 0));
    for (int v = 0; v < V; v++) local[v].Take(Key<Q>(rows, first, t[v], twice));
  }
  for (int v = 0; v < V; v++) minima[v] = local[v];
}

// Longer vectors: for two vectors at a time, eight words over a group of
// blocks at a time (their broadcasts in registers), the partial sums of the
// group's blocks kept in a small buffer.
constexpr int LongGroup = 32;

// Words first .. first+R-1 of a group of m blocks for one or two vectors.
template <int R, bool Two>
void Part(const int16_t* blocks, int m, size_t stride, int first, const int32_t* t2a, const int32_t* t2b,
          int32_t* da, int32_t* db) {
  __m512i a[R], b[R];
  for (int k = 0; k < R; k++) {
    a[k] = _mm512_set1_epi32(t2a[first + k]);
    if (Two) b[k] = _mm512_set1_epi32(t2b[first + k]);
  }
  for (int j = 0; j < m; j++) {
    const int16_t* block = blocks + j * stride;
    __m512i x = first == 0 ? _mm512_setzero_si512() : _mm512_load_si512(da + j * Lanes);
    __m512i y = first == 0 || !Two ? _mm512_setzero_si512() : _mm512_load_si512(db + j * Lanes);
    for (int k = 0; k < R; k++) {
      __m512i row = _mm512_load_si512(RowAt(block, first + k + 1));
#if !defined(__clang__)
      asm("" : "+v"(row));
#endif
      x = _mm512_dpbusd_epi32(x, a[k], row);
      if (Two) y = _mm512_dpbusd_epi32(y, b[k], row);
    }
    _mm512_store_si512(da + j * Lanes, x);
    if (Two) _mm512_store_si512(db + j * Lanes, y);
  }
}

// Two vectors (t2b, y) or one (t2b null).
template <bool Two>
void SweepLong(const int16_t* blocks, int count, int words, const int32_t* t2a, const int32_t* t2b, int shift,
               PackedMinimum* x, PackedMinimum* y) {
  const size_t stride = static_cast<size_t>(words + 1) * Row;
  const __m128i twice = _mm_cvtsi32_si128(shift + 1);
  alignas(64) int32_t da[LongGroup * Lanes], db[LongGroup * Lanes];
  PackedMinimum one = *x, two = Two ? *y : *x;
  for (int g = 0; g < count; g += LongGroup) {
    const int m = count - g < LongGroup ? count - g : LongGroup;
    const int16_t* group = blocks + g * stride;
    for (int q = 0; q < words; q += 8) {
      switch (words - q < 8 ? words - q : 8) {
        case 1:
          Part<1, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        case 2:
          Part<2, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        case 3:
          Part<3, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        case 4:
          Part<4, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        case 5:
          Part<5, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        case 6:
          Part<6, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        case 7:
          Part<7, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
        default:
          Part<8, Two>(group, m, stride, q, t2a, t2b, da, db);
          break;
      }
    }
    for (int j = 0; j < m; j++) {
      const __m512i first = _mm512_load_si512(RowAt(group + j * stride, 0));
      one.Take(_mm512_add_epi32(first, _mm512_sll_epi32(_mm512_load_si512(da + j * Lanes), twice)));
      if (Two) two.Take(_mm512_add_epi32(first, _mm512_sll_epi32(_mm512_load_si512(db + j * Lanes), twice)));
    }
  }
  *x = one;
  if (Two) *y = two;
}

template <int Q>
void SweepAll(const int16_t* blocks, int count, const int32_t* const* t2, int vectors, int shift,
              PackedMinimum* minima) {
  int v = 0;
  for (; v + 4 <= vectors; v += 4) Sweep<Q, 4>(blocks, count, t2 + v, shift, minima + v);
  for (; v + 2 <= vectors; v += 2) Sweep<Q, 2>(blocks, count, t2 + v, shift, minima + v);
  if (v < vectors) Sweep<Q, 1>(blocks, count, t2 + v, shift, minima + v);
}

// Every vector over every block (the codebooks of the byte layout are few
// enough blocks to stay in the first-level cache).
void Many(const int16_t* blocks, int count, int words, const int32_t* const* t2, int vectors, int shift,
          PackedMinimum* minima) {
  switch (words) {
    case 1:
      return SweepAll<1>(blocks, count, t2, vectors, shift, minima);
    case 2:
      return SweepAll<2>(blocks, count, t2, vectors, shift, minima);
    case 3:
      return SweepAll<3>(blocks, count, t2, vectors, shift, minima);
    case 4:
      return SweepAll<4>(blocks, count, t2, vectors, shift, minima);
    case 5:
      return SweepAll<5>(blocks, count, t2, vectors, shift, minima);
    case 6:
      return SweepAll<6>(blocks, count, t2, vectors, shift, minima);
    case 7:
      return SweepAll<7>(blocks, count, t2, vectors, shift, minima);
    case 8:
      return SweepAll<8>(blocks, count, t2, vectors, shift, minima);
    default:
      int v = 0;
      for (; v + 2 <= vectors; v += 2)
        SweepLong<true>(blocks, count, words, t2[v], t2[v + 1], shift, minima + v, minima + v + 1);
      if (v < vectors) SweepLong<false>(blocks, count, words, t2[v], nullptr, shift, minima + v, nullptr);
  }
}

// The offsets a = t - base of t (n elements) as bytes, four per word, and
// |a|^2 - 254 sum(a) (the distance is that plus the key); false when an
// element lies outside base .. base + 255.
bool Offsets(const int32_t* t, int n, int32_t base, int32_t* t2, int64_t* norm) {
  const __m512i b = _mm512_set1_epi32(base), r = _mm512_set1_epi32(255);
  __m256i sum = _mm256_setzero_si256();
  const __m256i shift = _mm256_set1_epi16(254);
  for (int i = 0; i < n; i += 16) {
    const __mmask16 m = n - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - i)) - 1);
    const __m512i offset = _mm512_maskz_sub_epi32(m, _mm512_maskz_loadu_epi32(m, t + i), b);
    if (_mm512_cmpgt_epu32_mask(offset, r) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t2 + i / 4), _mm512_cvtepi32_epi8(offset));
    if (norm == nullptr) continue;
    // a (a - 254) lies in -16129 .. 255.
    const __m256i a = _mm512_cvtepi32_epi16(offset);
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(a, _mm256_sub_epi16(a, shift)));
  }
  if (norm == nullptr) return true;
  __m128i q = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
  *norm = _mm_cvtsi128_si32(q);
  return true;
}

// Many for up to MaxMany training vectors given by their n elements (the
// byte offsets taken here): the vectors swept (bit v), with their keys,
// positions and |a|^2 - 254 sum(a).
uint32_t ManyVectors(const int16_t* blocks, int count, int words, const int32_t* const* vectors, int m, int n,
                     int32_t base, int shift, int32_t* keys, int* positions, int64_t* norms) {
  // Words of the vectors side by side (the offsets write four words per
  // sixteen elements begun).
  constexpr int MaxLength = 2048;
  const int width = (n + 15) / 16 * 4;
  alignas(64) int32_t rows[MaxMany * (MaxLength / 4)];
  const int32_t* t2[MaxMany];
  int which[MaxMany], taken = 0;
  uint32_t swept = 0;
  for (int v = 0; v < m; v++) {
    if (!Offsets(vectors[v], n, base, rows + taken * width, norms != nullptr ? &norms[v] : nullptr)) continue;
    t2[taken] = rows + taken * width;
    which[taken++] = v;
    swept |= 1u << v;
  }
  if (taken == 0) return 0;
  PackedMinimum minima[MaxMany];
  Many(blocks, count, words, t2, taken, shift, minima);
  for (int i = 0; i < taken; i++) keys[which[i]] = minima[i].Result(shift, &positions[which[i]]);
  return swept;
}

int32_t Nearest(const int16_t* blocks, int count, int words, const int32_t* t2, int shift, int* position) {
  PackedMinimum minimum;
  Many(blocks, count, words, &t2, 1, shift, &minimum);
  return minimum.Result(shift, position);
}

// The plain keys plus 254 sum(a) of every lane of every block.
void Keys(const int16_t* blocks, int count, int words, const int32_t* t2, int shift, int32_t* keys) {
  const size_t stride = static_cast<size_t>(words + 1) * Row;
  const __m128i twice = _mm_cvtsi32_si128(shift + 1), by = _mm_cvtsi32_si128(shift);
  for (int j = 0; j < count; j++) {
    const int16_t* block = blocks + j * stride;
    __m512i d = _mm512_setzero_si512();
    for (int q = 0; q < words; q++)
      d = _mm512_dpbusd_epi32(d, _mm512_set1_epi32(t2[q]), _mm512_load_si512(RowAt(block, q + 1)));
    const __m512i key = _mm512_add_epi32(_mm512_load_si512(RowAt(block, 0)), _mm512_sll_epi32(d, twice));
    _mm512_storeu_si512(keys + j * Lanes, _mm512_sra_epi32(key, by));
  }
}

}  // namespace bytes
}  // namespace vnni
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

int32_t NarrowBlocksAvx512(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift,
                           int* position, bool vnni) {
  return vnni ? vnni::Blocks(blocks, count, pairs, t2, shift, position)
              : bw::Blocks(blocks, count, pairs, t2, shift, position);
}

void NarrowBlocksAvx512Many(const int16_t* blocks, int count, int pairs, const int32_t* const* t2, int vectors,
                            int shift, int32_t* keys, int* positions, bool vnni) {
  if (vnni)
    vnni::Many(blocks, count, pairs, t2, vectors, shift, keys, positions);
  else
    bw::Many(blocks, count, pairs, t2, vectors, shift, keys, positions);
}

uint32_t NarrowVectorsAvx512Many(const int16_t* blocks, int count, int pairs, const int32_t* const* vectors, int m,
                                 int n, int32_t base, int32_t range, int shift, int32_t* keys, int* positions,
                                 int64_t* norms, bool vnni) {
  if (vnni)
    return vnni::ManyVectors(blocks, count, pairs, vectors, m, n, base, range, shift, keys, positions, norms);
  return bw::ManyVectors(blocks, count, pairs, vectors, m, n, base, range, shift, keys, positions, norms);
}

uint32_t NarrowBytesVectorsAvx512(const int16_t* blocks, int count, int words, const int32_t* const* vectors,
                                  int m, int n, int32_t base, int shift, int32_t* keys, int* positions,
                                  int64_t* norms) {
  return vnni::bytes::ManyVectors(blocks, count, words, vectors, m, n, base, shift, keys, positions, norms);
}

int32_t NarrowBytesAvx512(const int16_t* blocks, int count, int words, const int32_t* t2, int shift,
                          int* position) {
  return vnni::bytes::Nearest(blocks, count, words, t2, shift, position);
}

void NarrowBytesKeysAvx512(const int16_t* blocks, int count, int words, const int32_t* t2, int shift,
                           int32_t* keys) {
  vnni::bytes::Keys(blocks, count, words, t2, shift, keys);
}

bool NarrowBytesOffsetsAvx512(const int32_t* t, int n, int32_t base, int32_t* t2, int64_t* norm) {
  return vnni::bytes::Offsets(t, n, base, t2, norm);
}

bool NarrowOffsetsAvx512(const int32_t* t, int n, int32_t base, int32_t range, int32_t* t2, int64_t* norm) {
  return bw::Offsets(t, n, base, range, t2, norm);
}

void NarrowKeysAvx512(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift, int32_t* keys,
                      bool vnni) {
  if (vnni)
    vnni::Keys(blocks, count, pairs, t2, shift, keys);
  else
    bw::Keys(blocks, count, pairs, t2, shift, keys);
}

#endif
