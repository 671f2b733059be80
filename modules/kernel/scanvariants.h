// scanvariants.h - private to the kernel: the narrow block scans of each
// instruction set, which NearestScan (distance.cpp) chooses among. Nothing
// outside modules/kernel/ includes this header.
#pragma once

#include <cstdint>

// The narrow block scans (distance.cpp, distance_avx2.cpp,
// distance_avx512.cpp). block: the layout of NearestScan::Blocks16_ (distance.h), (pairs + 1) x 16 int16 per
// block of eight, (pairs + 1) x 32 per block of sixteen (the Avx512
// scans); t2: pairs words, element offsets 2k (low half) and 2k+1 (high
// half). Return the smallest sum of (squared candidate offsets - 2 x dot
// product) and store the first position that has it.
int32_t NarrowBlocksPortable(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position);
int32_t NarrowBlocksSse2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position);
int32_t NarrowBlocksAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position);
// The same sums for every lane of every block into keys (8 x count).
void NarrowKeysPortable(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys);
void NarrowKeysSse2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys);
void NarrowKeysAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys);
// Sixteen candidates per block; vnni: with the fused multiply-accumulate;
// shift: -1 for the layout above, s >= 0 for the packed one (every value
// times 2^s, the block's number added to the first row; the blocks number
// at most 2^s), whose results are the same plain keys and positions.
// Keys: 16 x count.
int32_t NarrowBlocksAvx512(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift,
                           int* position, bool vnni);
void NarrowKeysAvx512(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift, int32_t* keys,
                      bool vnni);
// Up to NarrowManyVectors training vectors in one sweep: keys[v] and
// positions[v] as above for t2[v].
constexpr int NarrowManyVectors = 16;
void NarrowBlocksAvx512Many(const int16_t* blocks, int count, int pairs, const int32_t* const* t2, int vectors,
                            int shift, int32_t* keys, int* positions, bool vnni);
// The same for up to NarrowManyVectors training vectors given by their n
// elements, whose offsets are taken here (window base .. base + range, the
// sums of their squares into norms): returns the vectors swept (bit v:
// vector v lies in the window; its key and position are set).
uint32_t NarrowVectorsAvx512Many(const int16_t* blocks, int count, int pairs, const int32_t* const* vectors, int m,
                                 int n, int32_t base, int32_t range, int shift, int32_t* keys, int* positions,
                                 int64_t* norms, bool vnni);
// The byte layout of the VNNI variant (distance_avx512.cpp): blocks of
// (words + 1) rows of 64 bytes, row 0 as in the packed layout, then per four
// elements the signed bytes 127 - offset of each candidate; t2 holds the
// training vector's offsets from base as bytes, four per word. The keys and
// the norms are those of the plain layout each plus 254 x the sum of the
// offsets (norm: |a|^2 - 254 sum(a)), so that norm + key is the distance.
// Offsets of up to NarrowManyVectors vectors (n elements, each within base
// .. base + 255) and their sweep: returns the vectors swept, as above.
uint32_t NarrowBytesVectorsAvx512(const int16_t* blocks, int count, int words, const int32_t* const* vectors,
                                  int m, int n, int32_t base, int shift, int32_t* keys, int* positions,
                                  int64_t* norms);
int32_t NarrowBytesAvx512(const int16_t* blocks, int count, int words, const int32_t* t2, int shift,
                          int* position);
void NarrowBytesKeysAvx512(const int16_t* blocks, int count, int words, const int32_t* t2, int shift,
                           int32_t* keys);
// t2 has room for (n + 15) / 16 x 4 words.
bool NarrowBytesOffsetsAvx512(const int32_t* t, int n, int32_t base, int32_t* t2, int64_t* norm);
// NearestScan's offsets of t (n elements) in the window base .. base +
// range with 512-bit instructions; t2 has room for (n + 15) / 16 x 8 words.
bool NarrowOffsetsAvx512(const int32_t* t, int n, int32_t base, int32_t range, int32_t* t2, int64_t* norm);
// The same with 256-bit instructions; t2 has room for (n + 7) / 8 x 4 words.
bool NarrowOffsetsAvx2(const int32_t* t, int n, int32_t base, int32_t range, int32_t* t2, int64_t* norm);
