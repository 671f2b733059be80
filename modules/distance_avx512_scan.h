// distance_avx512_scan.h - the body of the 512-bit narrow block scans,
// included twice by distance_avx512.cpp: once for AVX-512 BW (a
// multiply-add and an addition per pair row) and once for VNNI (one fused
// multiply-accumulate), each time inside a region that sets the
// instruction set and with MultiplyAdd(sum, t, row) defined. No other file
// includes it.
//
// A block holds sixteen candidates: one 64-byte row of their sixteen int32
// sums of squared offsets, then one 64-byte row per element pair (32 int16,
// the pair of -2 x offset of each candidate). Block rows are 64-byte
// aligned. The broadcast pairs of the training vector are held in
// registers: up to eight pairs for the whole scan; longer vectors are
// summed eight pairs at a time over a group of blocks, the partial sums
// kept in a small buffer, so that the eight broadcasts stay in registers
// for the whole group.

constexpr int Lanes = 16;
constexpr int Row = 2 * Lanes;  // int16 per block row
// Blocks per group of the long scans: the partial sums stay in L1 (2 KB).
constexpr int Group = 32;

inline const __m512i* RowAt(const int16_t* block, int row) {
  return reinterpret_cast<const __m512i*>(block + static_cast<size_t>(row) * Row);
}

// The block's sums plus the products of pairs first .. first+R-1 (rows
// first+1 ..), in two chains so that the multiply-adds of one block do not
// wait for each other.
template <int R>
inline __attribute__((always_inline)) __m512i AddPairs(__m512i sum, const int16_t* block, int first,
                                                      const __m512i* t) {
  __m512i other = _mm512_setzero_si512();
  for (int k = 0; k < R; k++) {
    if (k % 2 == 0)
      sum = MultiplyAdd(sum, t[k], _mm512_load_si512(RowAt(block, first + k + 1)));
    else
      other = MultiplyAdd(other, t[k], _mm512_load_si512(RowAt(block, first + k + 1)));
  }
  return R > 1 ? _mm512_add_epi32(sum, other) : sum;
}

// The smallest of the sixteen lanes, in every lane.
inline __attribute__((always_inline)) __m512i AllMinimum(__m512i x) {
  x = _mm512_min_epi32(x, _mm512_shuffle_i32x4(x, x, 0x4E));
  x = _mm512_min_epi32(x, _mm512_shuffle_i32x4(x, x, 0xB1));
  x = _mm512_min_epi32(x, _mm512_shuffle_epi32(x, _MM_PERM_BADC));
  return _mm512_min_epi32(x, _mm512_shuffle_epi32(x, _MM_PERM_CDAB));
}

inline __attribute__((always_inline)) int32_t Lane0(__m512i x) {
  return _mm_cvtsi128_si32(_mm512_castsi512_si128(x));
}

// The first lane position of the smallest key: within a lane the first
// block with it is kept, so among the lanes that hold the smallest key the
// smallest block x 16 + lane is the first position.
inline __attribute__((always_inline)) int32_t Reduce(__m512i best, __m512i bestBlock, int* position) {
  const __m512i smallest = AllMinimum(best);
  const __mmask16 at = _mm512_cmpeq_epi32_mask(best, smallest);
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i where = _mm512_add_epi32(_mm512_slli_epi32(bestBlock, 4), lane);
  *position = Lane0(AllMinimum(_mm512_mask_mov_epi32(_mm512_set1_epi32(INT32_MAX), at, where)));
  return Lane0(smallest);
}

// Keeps, per lane, the smaller key and the block it came from; strictly
// smaller only, so that each lane keeps the first of its positions.
struct Minimum {
  __m512i Best, Block, Current;
  inline __attribute__((always_inline)) Minimum()
      : Best(_mm512_set1_epi32(INT32_MAX)), Block(_mm512_setzero_si512()), Current(_mm512_setzero_si512()) {}
  inline __attribute__((always_inline)) void Take(__m512i keys) {
    const __mmask16 less = _mm512_cmplt_epi32_mask(keys, Best);
    Best = _mm512_min_epi32(Best, keys);
    Block = _mm512_mask_mov_epi32(Block, less, Current);
    Current = _mm512_add_epi32(Current, _mm512_set1_epi32(1));
  }
};

// Vectors of at most eight pairs: every broadcast in a register for the
// whole scan.
template <int Pairs>
int32_t ShortScan(const int16_t* blocks, int count, const int32_t* t2, int* position) {
  constexpr size_t stride = static_cast<size_t>(Pairs + 1) * Row;
  __m512i t[Pairs];
  for (int k = 0; k < Pairs; k++) t[k] = _mm512_set1_epi32(t2[k]);
  Minimum minimum;
  for (int b = 0; b < count; b++) {
    const int16_t* block = blocks + b * stride;
    minimum.Take(AddPairs<Pairs>(_mm512_load_si512(RowAt(block, 0)), block, 0, t));
  }
  return Reduce(minimum.Best, minimum.Block, position);
}

template <int Pairs>
void ShortKeys(const int16_t* blocks, int count, const int32_t* t2, int32_t* out) {
  constexpr size_t stride = static_cast<size_t>(Pairs + 1) * Row;
  __m512i t[Pairs];
  for (int k = 0; k < Pairs; k++) t[k] = _mm512_set1_epi32(t2[k]);
  for (int b = 0; b < count; b++) {
    const int16_t* block = blocks + b * stride;
    _mm512_storeu_si512(out + b * Lanes, AddPairs<Pairs>(_mm512_load_si512(RowAt(block, 0)), block, 0, t));
  }
}

// Pairs first .. first+R-1 of count blocks added to the sums in out (the
// blocks' own sums when first is 0).
template <int R>
void Chunk(const int16_t* blocks, int count, size_t stride, int first, const int32_t* t2, int32_t* out) {
  __m512i t[R];
  for (int k = 0; k < R; k++) t[k] = _mm512_set1_epi32(t2[first + k]);
  for (int b = 0; b < count; b++) {
    const int16_t* block = blocks + b * stride;
    const __m512i sum = first == 0 ? _mm512_load_si512(RowAt(block, 0)) : _mm512_loadu_si512(out + b * Lanes);
    _mm512_storeu_si512(out + b * Lanes, AddPairs<R>(sum, block, first, t));
  }
}

void LongKeys(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* out) {
  const size_t stride = static_cast<size_t>(pairs + 1) * Row;
  for (int first = 0; first < pairs; first += 8) {
    switch (pairs - first < 8 ? pairs - first : 8) {
      case 1: Chunk<1>(blocks, count, stride, first, t2, out); break;
      case 2: Chunk<2>(blocks, count, stride, first, t2, out); break;
      case 3: Chunk<3>(blocks, count, stride, first, t2, out); break;
      case 4: Chunk<4>(blocks, count, stride, first, t2, out); break;
      case 5: Chunk<5>(blocks, count, stride, first, t2, out); break;
      case 6: Chunk<6>(blocks, count, stride, first, t2, out); break;
      case 7: Chunk<7>(blocks, count, stride, first, t2, out); break;
      default: Chunk<8>(blocks, count, stride, first, t2, out); break;
    }
  }
}

// Longer vectors: the keys of a group of blocks at a time, then their
// minimum.
int32_t LongScan(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  const size_t stride = static_cast<size_t>(pairs + 1) * Row;
  alignas(64) int32_t keys[Group * Lanes];
  Minimum minimum;
  for (int g = 0; g < count; g += Group) {
    const int m = count - g < Group ? count - g : Group;
    LongKeys(blocks + g * stride, m, pairs, t2, keys);
    for (int b = 0; b < m; b++) minimum.Take(_mm512_load_si512(keys + b * Lanes));
  }
  return Reduce(minimum.Best, minimum.Block, position);
}

int32_t Blocks(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  switch (pairs) {
    case 1: return ShortScan<1>(blocks, count, t2, position);
    case 2: return ShortScan<2>(blocks, count, t2, position);
    case 3: return ShortScan<3>(blocks, count, t2, position);
    case 4: return ShortScan<4>(blocks, count, t2, position);
    case 5: return ShortScan<5>(blocks, count, t2, position);
    case 6: return ShortScan<6>(blocks, count, t2, position);
    case 7: return ShortScan<7>(blocks, count, t2, position);
    case 8: return ShortScan<8>(blocks, count, t2, position);
    default: return LongScan(blocks, count, pairs, t2, position);
  }
}

void Keys(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* out) {
  switch (pairs) {
    case 1: return ShortKeys<1>(blocks, count, t2, out);
    case 2: return ShortKeys<2>(blocks, count, t2, out);
    case 3: return ShortKeys<3>(blocks, count, t2, out);
    case 4: return ShortKeys<4>(blocks, count, t2, out);
    case 5: return ShortKeys<5>(blocks, count, t2, out);
    case 6: return ShortKeys<6>(blocks, count, t2, out);
    case 7: return ShortKeys<7>(blocks, count, t2, out);
    case 8: return ShortKeys<8>(blocks, count, t2, out);
    default: return LongKeys(blocks, count, pairs, t2, out);
  }
}
