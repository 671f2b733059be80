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
