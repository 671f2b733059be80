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
// aligned. In the packed layout (shift s >= 0) every value is multiplied by
// 2^s and the first row adds the block's number, so that a key is
// 2^s x (the plain key) + block: the smallest key of a lane is then the
// smallest plain key at its first block, and one minimum per block keeps
// both (the plain layout keeps the block in a second register). The broadcast pairs of the training vector are
// held in registers: up to eight pairs for the whole scan; longer vectors are summed eight pairs at a time over a
// group of blocks, the partial sums kept in a small buffer, so that the eight broadcasts stay in registers for the
// whole group. The scans of several vectors at once (Many) sweep two vectors at a time, group by group.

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
// smaller only, so that each lane keeps the first of its positions. At
// sets the number of the block taken next.
struct Minimum {
  __m512i Best, Block, Current;
  inline __attribute__((always_inline)) Minimum()
      : Best(_mm512_set1_epi32(INT32_MAX)), Block(_mm512_setzero_si512()), Current(_mm512_setzero_si512()) {}
  inline __attribute__((always_inline)) void At(int block) { Current = _mm512_set1_epi32(block); }
  inline __attribute__((always_inline)) void Take(__m512i keys) {
    const __mmask16 less = _mm512_cmplt_epi32_mask(keys, Best);
    Best = _mm512_min_epi32(Best, keys);
    Block = _mm512_mask_mov_epi32(Block, less, Current);
    Current = _mm512_add_epi32(Current, _mm512_set1_epi32(1));
  }
  // The first position of the smallest key, and that key.
  inline __attribute__((always_inline)) int32_t Result(int, int* position) const {
    return Reduce(Best, Block, position);
  }
};

// The same for packed keys, whose low s bits are their block: the minimum
// alone.
struct PackedMinimum {
  __m512i Best;
  inline __attribute__((always_inline)) PackedMinimum() : Best(_mm512_set1_epi32(INT32_MAX)) {}
  inline __attribute__((always_inline)) void At(int) {}
  inline __attribute__((always_inline)) void Take(__m512i keys) { Best = _mm512_min_epi32(Best, keys); }
  // Among lanes of equal packed keys (equal plain key and block) the first
  // lane has the first position.
  inline __attribute__((always_inline)) int32_t Result(int shift, int* position) const {
    const int32_t smallest = Lane0(AllMinimum(Best));
    const uint32_t at = _mm512_cmpeq_epi32_mask(Best, _mm512_set1_epi32(smallest));
    *position = (smallest & ((1 << shift) - 1)) * Lanes + __builtin_ctz(at);
    return smallest >> shift;
  }
};

// Vectors of at most eight pairs: every broadcast in a register for the
// whole scan.
template <int Pairs, class M>
int32_t ShortScan(const int16_t* blocks, int count, const int32_t* t2, int shift, int* position) {
  constexpr size_t stride = static_cast<size_t>(Pairs + 1) * Row;
  __m512i t[Pairs];
  for (int k = 0; k < Pairs; k++) t[k] = _mm512_set1_epi32(t2[k]);
  M minimum;
  for (int b = 0; b < count; b++) {
    const int16_t* block = blocks + b * stride;
    minimum.Take(AddPairs<Pairs>(_mm512_load_si512(RowAt(block, 0)), block, 0, t));
  }
  return minimum.Result(shift, position);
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
      case 1:
        Chunk<1>(blocks, count, stride, first, t2, out);
        break;
      case 2:
        Chunk<2>(blocks, count, stride, first, t2, out);
        break;
      case 3:
        Chunk<3>(blocks, count, stride, first, t2, out);
        break;
      case 4:
        Chunk<4>(blocks, count, stride, first, t2, out);
        break;
      case 5:
        Chunk<5>(blocks, count, stride, first, t2, out);
        break;
      case 6:
        Chunk<6>(blocks, count, stride, first, t2, out);
        break;
      case 7:
        Chunk<7>(blocks, count, stride, first, t2, out);
        break;
      default:
        Chunk<8>(blocks, count, stride, first, t2, out);
        break;
    }
  }
}

// Longer vectors: the keys of a group of blocks at a time, then their
// minimum.
template <class M>
int32_t LongScan(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift, int* position) {
  const size_t stride = static_cast<size_t>(pairs + 1) * Row;
  alignas(64) int32_t keys[Group * Lanes];
  M minimum;
  for (int g = 0; g < count; g += Group) {
    const int m = count - g < Group ? count - g : Group;
    LongKeys(blocks + g * stride, m, pairs, t2, keys);
    for (int b = 0; b < m; b++) minimum.Take(_mm512_load_si512(keys + b * Lanes));
  }
  return minimum.Result(shift, position);
}

template <class M>
int32_t BlocksOf(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift, int* position) {
  switch (pairs) {
    case 1:
      return ShortScan<1, M>(blocks, count, t2, shift, position);
    case 2:
      return ShortScan<2, M>(blocks, count, t2, shift, position);
    case 3:
      return ShortScan<3, M>(blocks, count, t2, shift, position);
    case 4:
      return ShortScan<4, M>(blocks, count, t2, shift, position);
    case 5:
      return ShortScan<5, M>(blocks, count, t2, shift, position);
    case 6:
      return ShortScan<6, M>(blocks, count, t2, shift, position);
    case 7:
      return ShortScan<7, M>(blocks, count, t2, shift, position);
    case 8:
      return ShortScan<8, M>(blocks, count, t2, shift, position);
    default:
      return LongScan<M>(blocks, count, pairs, t2, shift, position);
  }
}

// shift: the packed layout's (-1: plain keys).
int32_t Blocks(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift, int* position) {
  if (shift >= 0) return BlocksOf<PackedMinimum>(blocks, count, pairs, t2, shift, position);
  return BlocksOf<Minimum>(blocks, count, pairs, t2, shift, position);
}

// Several training vectors per sweep (at most MaxMany), group by group:
// a group of blocks is read once for all the vectors, and its rows stay in
// L1 while each vector in turn (two at a time, so that every row load
// serves two multiply-adds) is scanned over it. The candidates of a small
// codebook are one group. Each vector keeps its lane minima from group to
// group.
constexpr int MaxMany = 16;
// Block bytes a group holds, and the most blocks (the partial sums of the
// long vectors: 4 KB per vector).
constexpr size_t GroupBytes = 24 * 1024;
constexpr int MaxGroup = 64;

// Blocks 0 .. m-1 of a group whose first block is number first, for two
// vectors of Pairs pairs.
template <int Pairs, class M>
void ShortSweepTwo(const int16_t* blocks, int m, int first, const int32_t* t2a, const int32_t* t2b, M* x, M* y) {
  constexpr size_t stride = static_cast<size_t>(Pairs + 1) * Row;
  __m512i a[Pairs], b[Pairs];
  for (int k = 0; k < Pairs; k++) a[k] = _mm512_set1_epi32(t2a[k]), b[k] = _mm512_set1_epi32(t2b[k]);
  // Held in registers over the group (the caller's copies could alias the
  // blocks for the compiler).
  M one = *x, two = *y;
  one.At(first);
  two.At(first);
  for (int j = 0; j < m; j++) {
    const int16_t* block = blocks + j * stride;
    __m512i sumA = _mm512_load_si512(RowAt(block, 0)), sumB = sumA;
    __m512i otherA = _mm512_setzero_si512(), otherB = otherA;
    for (int k = 0; k < Pairs; k++) {
      __m512i row = _mm512_load_si512(RowAt(block, k + 1));
      // One load for both vectors: the row is not folded into each
      // multiply-add as a memory operand. (Clang refuses the 512-bit
      // register constraint outside a function compiled for AVX-512; the
      // hint only shapes the code, so it is left out there.)
#if !defined(__clang__)
      asm("" : "+v"(row));
#endif
      if (k % 2 == 0) {
        sumA = MultiplyAdd(sumA, a[k], row);
        sumB = MultiplyAdd(sumB, b[k], row);
      } else {
        otherA = MultiplyAdd(otherA, a[k], row);
        otherB = MultiplyAdd(otherB, b[k], row);
      }
    }
    one.Take(Pairs > 1 ? _mm512_add_epi32(sumA, otherA) : sumA);
    two.Take(Pairs > 1 ? _mm512_add_epi32(sumB, otherB) : sumB);
  }
  *x = one;
  *y = two;
}

template <int Pairs, class M>
void ShortSweep(const int16_t* blocks, int m, int first, const int32_t* t2, M* x) {
  constexpr size_t stride = static_cast<size_t>(Pairs + 1) * Row;
  __m512i t[Pairs];
  for (int k = 0; k < Pairs; k++) t[k] = _mm512_set1_epi32(t2[k]);
  M minimum = *x;
  minimum.At(first);
  for (int j = 0; j < m; j++) {
    const int16_t* block = blocks + j * stride;
    minimum.Take(AddPairs<Pairs>(_mm512_load_si512(RowAt(block, 0)), block, 0, t));
  }
  *x = minimum;
}

// Pairs first .. first+R-1 of m blocks for two vectors, added to their
// partial sums (the blocks' own sums when first is 0).
template <int R>
void ChunkTwo(const int16_t* blocks, int m, size_t stride, int first, const int32_t* t2a, const int32_t* t2b,
              int32_t* outA, int32_t* outB) {
  __m512i a[R], b[R];
  for (int k = 0; k < R; k++) a[k] = _mm512_set1_epi32(t2a[first + k]), b[k] = _mm512_set1_epi32(t2b[first + k]);
  for (int j = 0; j < m; j++) {
    const int16_t* block = blocks + j * stride;
    __m512i sumA = first == 0 ? _mm512_load_si512(RowAt(block, 0)) : _mm512_load_si512(outA + j * Lanes);
    __m512i sumB = first == 0 ? sumA : _mm512_load_si512(outB + j * Lanes);
    __m512i otherA = _mm512_setzero_si512(), otherB = otherA;
    for (int k = 0; k < R; k++) {
      __m512i row = _mm512_load_si512(RowAt(block, first + k + 1));
#if !defined(__clang__)
      asm("" : "+v"(row));
#endif
      if (k % 2 == 0) {
        sumA = MultiplyAdd(sumA, a[k], row);
        sumB = MultiplyAdd(sumB, b[k], row);
      } else {
        otherA = MultiplyAdd(otherA, a[k], row);
        otherB = MultiplyAdd(otherB, b[k], row);
      }
    }
    _mm512_store_si512(outA + j * Lanes, R > 1 ? _mm512_add_epi32(sumA, otherA) : sumA);
    _mm512_store_si512(outB + j * Lanes, R > 1 ? _mm512_add_epi32(sumB, otherB) : sumB);
  }
}

template <class M>
void LongSweepTwo(const int16_t* blocks, int m, int first, int pairs, const int32_t* t2a, const int32_t* t2b, M* x,
                  M* y) {
  const size_t stride = static_cast<size_t>(pairs + 1) * Row;
  alignas(64) int32_t keysA[MaxGroup * Lanes], keysB[MaxGroup * Lanes];
  for (int k = 0; k < pairs; k += 8) {
    switch (pairs - k < 8 ? pairs - k : 8) {
      case 1:
        ChunkTwo<1>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      case 2:
        ChunkTwo<2>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      case 3:
        ChunkTwo<3>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      case 4:
        ChunkTwo<4>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      case 5:
        ChunkTwo<5>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      case 6:
        ChunkTwo<6>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      case 7:
        ChunkTwo<7>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
      default:
        ChunkTwo<8>(blocks, m, stride, k, t2a, t2b, keysA, keysB);
        break;
    }
  }
  M one = *x, two = *y;
  one.At(first);
  two.At(first);
  for (int j = 0; j < m; j++) {
    one.Take(_mm512_load_si512(keysA + j * Lanes));
    two.Take(_mm512_load_si512(keysB + j * Lanes));
  }
  *x = one;
  *y = two;
}

template <class M>
void LongSweep(const int16_t* blocks, int m, int first, int pairs, const int32_t* t2, M* x) {
  alignas(64) int32_t keys[MaxGroup * Lanes];
  LongKeys(blocks, m, pairs, t2, keys);
  M minimum = *x;
  minimum.At(first);
  for (int j = 0; j < m; j++) minimum.Take(_mm512_load_si512(keys + j * Lanes));
  *x = minimum;
}

template <class M>
void SweepTwo(const int16_t* blocks, int m, int first, int pairs, const int32_t* t2a, const int32_t* t2b, M* x,
              M* y) {
  switch (pairs) {
    case 1:
      return ShortSweepTwo<1>(blocks, m, first, t2a, t2b, x, y);
    case 2:
      return ShortSweepTwo<2>(blocks, m, first, t2a, t2b, x, y);
    case 3:
      return ShortSweepTwo<3>(blocks, m, first, t2a, t2b, x, y);
    case 4:
      return ShortSweepTwo<4>(blocks, m, first, t2a, t2b, x, y);
    case 5:
      return ShortSweepTwo<5>(blocks, m, first, t2a, t2b, x, y);
    case 6:
      return ShortSweepTwo<6>(blocks, m, first, t2a, t2b, x, y);
    case 7:
      return ShortSweepTwo<7>(blocks, m, first, t2a, t2b, x, y);
    case 8:
      return ShortSweepTwo<8>(blocks, m, first, t2a, t2b, x, y);
    default:
      return LongSweepTwo(blocks, m, first, pairs, t2a, t2b, x, y);
  }
}

template <class M>
void SweepOne(const int16_t* blocks, int m, int first, int pairs, const int32_t* t2, M* x) {
  switch (pairs) {
    case 1:
      return ShortSweep<1>(blocks, m, first, t2, x);
    case 2:
      return ShortSweep<2>(blocks, m, first, t2, x);
    case 3:
      return ShortSweep<3>(blocks, m, first, t2, x);
    case 4:
      return ShortSweep<4>(blocks, m, first, t2, x);
    case 5:
      return ShortSweep<5>(blocks, m, first, t2, x);
    case 6:
      return ShortSweep<6>(blocks, m, first, t2, x);
    case 7:
      return ShortSweep<7>(blocks, m, first, t2, x);
    case 8:
      return ShortSweep<8>(blocks, m, first, t2, x);
    default:
      return LongSweep(blocks, m, first, pairs, t2, x);
  }
}

template <class M>
void ManyOf(const int16_t* blocks, int count, int pairs, const int32_t* const* t2, int vectors, int shift,
            int32_t* keys, int* positions) {
  const size_t stride = static_cast<size_t>(pairs + 1) * Row;
  int group = static_cast<int>(GroupBytes / (stride * sizeof(int16_t)));
  if (group < 1) group = 1;
  if (group > MaxGroup) group = MaxGroup;
  // Short vectors of a codebook that fits L1 as a whole: one group.
  if (pairs <= 8 && count * stride * sizeof(int16_t) <= 2 * GroupBytes) group = count;
  M minima[MaxMany];
  for (int g = 0; g < count; g += group) {
    const int m = count - g < group ? count - g : group;
    const int16_t* base = blocks + g * stride;
    int v = 0;
    for (; v + 1 < vectors; v += 2) SweepTwo(base, m, g, pairs, t2[v], t2[v + 1], &minima[v], &minima[v + 1]);
    if (v < vectors) SweepOne(base, m, g, pairs, t2[v], &minima[v]);
  }
  for (int v = 0; v < vectors; v++) keys[v] = minima[v].Result(shift, &positions[v]);
}

void Many(const int16_t* blocks, int count, int pairs, const int32_t* const* t2, int vectors, int shift,
          int32_t* keys, int* positions) {
  if (shift >= 0)
    ManyOf<PackedMinimum>(blocks, count, pairs, t2, vectors, shift, keys, positions);
  else
    ManyOf<Minimum>(blocks, count, pairs, t2, vectors, shift, keys, positions);
}

// The offsets of t (n elements) from base in pairs (t2, room for eight
// words per sixteen elements begun) and their sum of squares; false when an element lies outside base .. base +
// range. The difference taken modulo 2^32 and read unsigned is at most range exactly when the element lies in the
// window (the window lies inside the int32 range). (One copy serves both instruction sets.)
// With norm null the sum of squares is not taken.
[[maybe_unused]] bool Offsets(const int32_t* t, int n, int32_t base, int32_t range, int32_t* t2, int64_t* norm) {
  const __m512i b = _mm512_set1_epi32(base), r = _mm512_set1_epi32(range);
  __m256i squares = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 16) {
    const __mmask16 m = n - i >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - i)) - 1);
    const __m512i offset = _mm512_maskz_sub_epi32(m, _mm512_maskz_loadu_epi32(m, t + i), b);
    if (_mm512_cmpgt_epu32_mask(offset, r) != 0) return false;
    // Offsets below 2^14 fit int16: eight pair words as t2 holds them (the
    // words past the vector's last pair are 0).
    const __m256i packed = _mm512_cvtepi32_epi16(offset);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t2 + i / 2), packed);
    if (norm != nullptr) squares = _mm256_add_epi32(squares, _mm256_madd_epi16(packed, packed));
  }
  if (norm == nullptr) return true;
  // n x range^2 < 2^30: no partial sum leaves int32.
  __m128i q = _mm_add_epi32(_mm256_castsi256_si128(squares), _mm256_extracti128_si256(squares, 1));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
  q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
  *norm = _mm_cvtsi128_si32(q);
  return true;
}

// Many for up to MaxMany training vectors given by their n elements: the
// offsets of each from base (with the sums of their squares into norms),
// then one sweep for those whose elements lie in the window base .. base +
// range. Returns the vectors swept (bit v: vector v), whose keys and
// positions are set (norms may be null: then no sum of squares is taken).
uint32_t ManyVectors(const int16_t* blocks, int count, int pairs, const int32_t* const* vectors, int m, int n,
                     int32_t base, int32_t range, int shift, int32_t* keys, int* positions, int64_t* norms) {
  // Rows of the width the offsets write, side by side, so that they share
  // cache lines.
  constexpr int MaxLength = 2048;
  const int width = (n + 15) / 16 * 8;
  alignas(64) int32_t rows[MaxMany * (MaxLength / 2)];
  const int32_t* t2[MaxMany];
  int which[MaxMany], taken = 0;
  uint32_t swept = 0;
  for (int v = 0; v < m; v++) {
    if (!Offsets(vectors[v], n, base, range, rows + taken * width, norms != nullptr ? &norms[v] : nullptr))
      continue;
    t2[taken] = rows + taken * width;
    which[taken++] = v;
    swept |= 1u << v;
  }
  if (taken == 0) return 0;
  int32_t k[MaxMany];
  int p[MaxMany];
  Many(blocks, count, pairs, t2, taken, shift, k, p);
  for (int i = 0; i < taken; i++) {
    keys[which[i]] = k[i];
    positions[which[i]] = p[i];
  }
  return swept;
}

// The plain keys: packed keys shifted back (an arithmetic shift drops the
// block number).
void Keys(const int16_t* blocks, int count, int pairs, const int32_t* t2, int shift, int32_t* out) {
  switch (pairs) {
    case 1:
      ShortKeys<1>(blocks, count, t2, out);
      break;
    case 2:
      ShortKeys<2>(blocks, count, t2, out);
      break;
    case 3:
      ShortKeys<3>(blocks, count, t2, out);
      break;
    case 4:
      ShortKeys<4>(blocks, count, t2, out);
      break;
    case 5:
      ShortKeys<5>(blocks, count, t2, out);
      break;
    case 6:
      ShortKeys<6>(blocks, count, t2, out);
      break;
    case 7:
      ShortKeys<7>(blocks, count, t2, out);
      break;
    case 8:
      ShortKeys<8>(blocks, count, t2, out);
      break;
    default:
      LongKeys(blocks, count, pairs, t2, out);
      break;
  }
  if (shift <= 0) return;
  const __m128i by = _mm_cvtsi32_si128(shift);
  for (int b = 0; b < count; b++)
    _mm512_storeu_si512(out + b * Lanes, _mm512_sra_epi32(_mm512_loadu_si512(out + b * Lanes), by));
}
