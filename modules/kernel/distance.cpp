// distance.cpp - the distance kernel of the system. Every nearest-vector
// search of both programs comes here, one call per pair of training vector
// and code vector. VectorDistance is the plain kernel and the reference:
// int32 elements, 64-bit sums, no allocation, and an early stop as soon as
// the partial sum reaches the caller's limit (the best distance found so
// far). Beside it, the scans of one pass (distance.h): the candidates are
// turned once into 16-bit offsets so that eight squared distances take a
// few multiply-add instructions, exactly, whenever the element range
// allows it; the AVX2 form of that scan is in distance_avx2.cpp, the
// AVX-512 form (sixteen candidates per step) in distance_avx512.cpp.

#include "kernel/distance.h"
#include "kernel/scanvariants.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define VQ_X86 1
#endif

#include "base/interfc.h"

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

// ---------------------------------------------------------------------------
// Scans of one pass.
//
// The narrow arithmetic. With offsets a = t - Base and b = c - Base in
// 0 .. R, the squared distance is |a|^2 + (|b|^2 - 2 a.b). Per candidate
// the block holds |b|^2 and the elements -2b as int16 (|2b| <= 32766 needs
// R <= 16383); a multiply-add of a pair of offsets of t with a pair of -2b
// lies in -4R^2 .. 0 (fits int32), and every partial sum of |b|^2 - 2 a.b
// lies in -2nR^2 .. nR^2, which fits int32 when nR^2 < 2^30. Unused lanes
// hold the largest int32 as |b|^2 and never win: every real value is below
// 2^30.

namespace {

constexpr int MaxNarrowLength = 2048;
constexpr int32_t MaxNarrowRange = 16383;
// Lanes of the portable and SSE2 scans (and of the AVX2 one).
constexpr int Lanes = 8;

// The largest R with n R^2 < 2^30 and R <= 16383.
int32_t NarrowRange(int n) {
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>((int64_t{1} << 30) - 1) / n));
  while (r > 0 && r * r * n > (int64_t{1} << 30) - 1) r--;
  while ((r + 1) * (r + 1) * n <= (int64_t{1} << 30) - 1) r++;
  return static_cast<int32_t>(r < MaxNarrowRange ? r : MaxNarrowRange);
}

bool CpuHasAvx2() {
#if defined(VQ_X86)
  __builtin_cpu_init();  // in case this runs before the constructors
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// AVX-512 with the byte and word instructions; the processor's check
// includes the system's support for the 512-bit registers.
bool CpuHasAvx512() {
#if defined(VQ_X86)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}

bool CpuHasAvx512Vnni() {
#if defined(VQ_X86)
  return CpuHasAvx512() && __builtin_cpu_supports("avx512vnni");
#else
  return false;
#endif
}

ScanKernel FastestKernel() {
  if (CpuHasAvx512Vnni()) return ScanKernel::Avx512Vnni;
  if (CpuHasAvx512()) return ScanKernel::Avx512;
  if (CpuHasAvx2()) return ScanKernel::Avx2;
#if defined(VQ_X86)
  return ScanKernel::Sse2;
#else
  return ScanKernel::Portable;
#endif
}

ScanKernel& Active() {
  static ScanKernel kernel = FastestKernel();
  return kernel;
}

// The first position with the smallest key among the lanes' winners:
// every lane keeps the first of its own positions with its smallest key.
int32_t ReduceLanes(const int32_t* keys, const int32_t* blocks, int* position) {
  int32_t best = INT32_MAX;
  int where = INT_MAX;
  for (int l = 0; l < Lanes; l++) {
    int p = blocks[l] * Lanes + l;
    if (keys[l] < best || (keys[l] == best && p < where)) {
      best = keys[l];
      where = p;
    }
  }
  *position = where;
  return best;
}

}  // namespace

int32_t NarrowBlocksPortable(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  const int stride = (pairs + 1) * 16;
  int32_t bestKey[Lanes], bestBlock[Lanes];
  for (int l = 0; l < Lanes; l++) bestKey[l] = INT32_MAX, bestBlock[l] = 0;
  for (int b = 0; b < count; b++) {
    const int16_t* block = blocks + static_cast<size_t>(b) * stride;
    int32_t key[Lanes];
    std::memcpy(key, block, sizeof key);
    for (int k = 0; k < pairs; k++) {
      const int16_t* row = block + 16 + 16 * k;
      int32_t lo = static_cast<int16_t>(t2[k] & 0xFFFF),
              hi = static_cast<int16_t>(static_cast<uint32_t>(t2[k]) >> 16);
      for (int l = 0; l < Lanes; l++) key[l] += lo * row[2 * l] + hi * row[2 * l + 1];
    }
    for (int l = 0; l < Lanes; l++)
      if (key[l] < bestKey[l]) bestKey[l] = key[l], bestBlock[l] = b;
  }
  return ReduceLanes(bestKey, bestBlock, position);
}

void NarrowKeysPortable(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys) {
  const int stride = (pairs + 1) * 16;
  for (int b = 0; b < count; b++) {
    const int16_t* block = blocks + static_cast<size_t>(b) * stride;
    int32_t* key = keys + b * Lanes;
    std::memcpy(key, block, sizeof(int32_t) * Lanes);
    for (int k = 0; k < pairs; k++) {
      const int16_t* row = block + 16 + 16 * k;
      int32_t lo = static_cast<int16_t>(t2[k] & 0xFFFF),
              hi = static_cast<int16_t>(static_cast<uint32_t>(t2[k]) >> 16);
      for (int l = 0; l < Lanes; l++) key[l] += lo * row[2 * l] + hi * row[2 * l + 1];
    }
  }
}

#if defined(VQ_X86)
// The keys of one block of eight candidates, lanes 0-3 into lo and 4-7 into
// hi: the block's constant terms plus t2[k] times each pair row.
static inline void BlockKeysSse2(const int16_t* block, int pairs, const int32_t* t2, __m128i* lo, __m128i* hi) {
  __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8));
  for (int k = 0; k < pairs; k++) {
    const int16_t* row = block + 16 + 16 * k;
    __m128i t = _mm_set1_epi32(t2[k]);
    l = _mm_add_epi32(l, _mm_madd_epi16(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
    h = _mm_add_epi32(h, _mm_madd_epi16(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8))));
  }
  *lo = l;
  *hi = h;
}

void NarrowKeysSse2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys) {
  const int stride = (pairs + 1) * 16;
  for (int b = 0; b < count; b++) {
    __m128i lo, hi;
    BlockKeysSse2(blocks + static_cast<size_t>(b) * stride, pairs, t2, &lo, &hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + b * Lanes), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + b * Lanes + 4), hi);
  }
}

// Lanes 0-3 and 4-7 of a block as two halves; SSE2 has neither a signed
// minimum nor a blend, so the winners are selected with masks.
int32_t NarrowBlocksSse2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  const int stride = (pairs + 1) * 16;
  __m128i bestLo = _mm_set1_epi32(INT32_MAX), bestHi = bestLo;
  __m128i blockLo = _mm_setzero_si128(), blockHi = blockLo, current = blockLo;
  const __m128i one = _mm_set1_epi32(1);
  for (int b = 0; b < count; b++) {
    __m128i lo, hi;
    BlockKeysSse2(blocks + static_cast<size_t>(b) * stride, pairs, t2, &lo, &hi);
    __m128i lessLo = _mm_cmpgt_epi32(bestLo, lo), lessHi = _mm_cmpgt_epi32(bestHi, hi);
    bestLo = _mm_or_si128(_mm_and_si128(lessLo, lo), _mm_andnot_si128(lessLo, bestLo));
    bestHi = _mm_or_si128(_mm_and_si128(lessHi, hi), _mm_andnot_si128(lessHi, bestHi));
    blockLo = _mm_or_si128(_mm_and_si128(lessLo, current), _mm_andnot_si128(lessLo, blockLo));
    blockHi = _mm_or_si128(_mm_and_si128(lessHi, current), _mm_andnot_si128(lessHi, blockHi));
    current = _mm_add_epi32(current, one);
  }
  int32_t keys[Lanes], blocksOf[Lanes];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(keys), bestLo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + 4), bestHi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocksOf), blockLo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocksOf + 4), blockHi);
  return ReduceLanes(keys, blocksOf, position);
}
#else
int32_t NarrowBlocksSse2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  return NarrowBlocksPortable(blocks, count, pairs, t2, position);
}
int32_t NarrowBlocksAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int* position) {
  return NarrowBlocksPortable(blocks, count, pairs, t2, position);
}
void NarrowKeysSse2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys) {
  NarrowKeysPortable(blocks, count, pairs, t2, keys);
}
void NarrowKeysAvx2(const int16_t* blocks, int count, int pairs, const int32_t* t2, int32_t* keys) {
  NarrowKeysPortable(blocks, count, pairs, t2, keys);
}
// Never chosen on other processors (ScanKernelSupported).
int32_t NarrowBlocksAvx512(const int16_t*, int, int, const int32_t*, int, int* position, bool) {
  *position = INT_MAX;
  return INT32_MAX;
}
void NarrowKeysAvx512(const int16_t*, int, int, const int32_t*, int, int32_t*, bool) {}
void NarrowBlocksAvx512Many(const int16_t*, int, int, const int32_t* const*, int vectors, int, int32_t* keys,
                            int* positions, bool) {
  for (int v = 0; v < vectors; v++) keys[v] = INT32_MAX, positions[v] = INT_MAX;
}
uint32_t NarrowVectorsAvx512Many(const int16_t*, int, int, const int32_t* const*, int, int, int32_t, int32_t, int,
                                 int32_t*, int*, int64_t*, bool) {
  return 0;
}
bool NarrowOffsetsAvx512(const int32_t*, int, int32_t, int32_t, int32_t*, int64_t*) { return false; }
uint32_t NarrowBytesVectorsAvx512(const int16_t*, int, int, const int32_t* const*, int, int, int32_t, int,
                                  int32_t*, int*, int64_t*) {
  return 0;
}
int32_t NarrowBytesAvx512(const int16_t*, int, int, const int32_t*, int, int* position) {
  *position = INT_MAX;
  return INT32_MAX;
}
void NarrowBytesKeysAvx512(const int16_t*, int, int, const int32_t*, int, int32_t*) {}
bool NarrowBytesOffsetsAvx512(const int32_t*, int, int32_t, int32_t*, int64_t*) { return false; }
bool NarrowOffsetsAvx2(const int32_t*, int, int32_t, int32_t, int32_t*, int64_t*) { return false; }
#endif

const char* ScanKernelName(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::Plain:
      return "plain";
    case ScanKernel::Portable:
      return "portable";
    case ScanKernel::Sse2:
      return "sse2";
    case ScanKernel::Avx2:
      return "avx2";
    case ScanKernel::Avx512:
      return "avx512";
    case ScanKernel::Avx512Vnni:
      return "avx512vnni";
  }
  return "?";
}

bool ScanKernelSupported(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::Plain:
    case ScanKernel::Portable:
      return true;
    case ScanKernel::Sse2:
#if defined(VQ_X86)
      return true;
#else
      return false;
#endif
    case ScanKernel::Avx2:
      return CpuHasAvx2();
    case ScanKernel::Avx512:
      return CpuHasAvx512();
    case ScanKernel::Avx512Vnni:
      return CpuHasAvx512Vnni();
  }
  return false;
}

int ScanLanes(ScanKernel kernel) {
  return kernel == ScanKernel::Avx512 || kernel == ScanKernel::Avx512Vnni ? 16 : Lanes;
}

ScanKernel ActiveScanKernel() { return Active(); }

bool SetScanKernel(ScanKernel kernel) {
  if (!ScanKernelSupported(kernel)) return false;
  Active() = kernel;
  return true;
}

int32_t NarrowElementRange(int n) { return n >= 1 && n <= MaxNarrowLength ? NarrowRange(n) : 0; }

NearestScan::NearestScan(const Codebook* CB, const int* list, int count, int type)
    : CB_(CB),
      List_(list),
      Count_(count),
      Length_(VectorSize(CB)),
      Type_(type),
      Kernel_(Active()),
      Lanes_(ScanLanes(Kernel_)) {
  if (Type_ != MSE || Kernel_ == ScanKernel::Plain || Count_ <= 0 || Length_ < 1 || Length_ > MaxNarrowLength)
    return;
  Pairs_ = (Length_ + 1) / 2;
  Blocks_ = (Count_ + Lanes_ - 1) / Lanes_;
  Prepare(Kernel_ == ScanKernel::Avx512Vnni ? Layout::Bytes : Lanes_ == 16 ? Layout::Packed : Layout::Plain);
}

void NearestScan::Prepare(Layout narrowest) {
  Narrow_ = false;
  Bytes_ = false;
  Shift_ = -1;
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (int p = 0; p < Count_; p++) {
    const int32_t* c = CB_->Book[Entry(p)].Vector;
    for (int k = 0; k < Length_; k++) {
      if (c[k] < low) low = c[k];
      if (c[k] > high) high = c[k];
    }
  }
  int shift = 0;
  while ((1 << shift) < Blocks_) shift++;
  // The byte layout: codebooks of one-byte values (and so presumably the
  // training set: a vector outside the bytes is searched the plain way).
  // Every key times 2^shift plus the block's number stays below the
  // largest int32: the plain key plus 254 sum(a) lies in -255n .. 129795n.
  if (narrowest == Layout::Bytes && low >= 0 && high <= 255 && CB_->MaxValue >= 0 && CB_->MaxValue <= 255 &&
      ((INT64_C(129795) * Length_ + 1) << shift) <= INT32_MAX) {
    Bytes_ = true;
    Shift_ = shift;
    Base_ = 0;
    Range_ = CandidateRange_ = 255;
    Words_ = (Length_ + 3) / 4;
    Blocks16_.assign(static_cast<size_t>(Blocks_) * (Words_ + 1) * 2 * Lanes_, 0);
    for (int p = 0; p < Blocks_ * Lanes_; p++) Encode(p, p < Count_ ? CB_->Book[Entry(p)].Vector : nullptr, false);
    Narrow_ = true;
    return;
  }
  int32_t range = NarrowRange(Length_), candidates = range;
  if (narrowest != Layout::Plain) {
    // The packed layout: every key times 2^shift plus its block's number
    // (below 2^shift) must stay inside int32 with the largest int32 left
    // for unused lanes, each -2 x offset x 2^shift inside int16. A key is
    // |b|^2 - 2 a.b, at most n C^2 for candidate offsets up to C and at
    // least -|a|^2 >= -n W^2 (the distance |a|^2 + key is not negative)
    // for training-vector offsets up to W: both hold with the window of the
    // plain layout for vectors 2^shift times as long, n W^2 2^shift < 2^30.
    if (shift <= 14) {
      const int32_t window = NarrowRange(Length_ << shift);
      const int32_t most = std::min(window, 16384 >> shift);
      if (high - low <= most) {
        Shift_ = shift;
        range = window;
        candidates = most;
      }
    }
  }
  if (high - low > candidates) return;
  // The accepted window holds every candidate; non-negative data keep 0
  // in it, other data get the slack on both sides.
  int64_t base = (low >= 0 && high <= candidates) ? 0 : low - (candidates - (high - low)) / 2;
  Base_ = static_cast<int32_t>(base < INT32_MIN ? INT32_MIN : base);
  if (static_cast<int64_t>(Base_) + range > INT32_MAX) Base_ = static_cast<int32_t>(INT32_MAX - range);
  Range_ = range;
  CandidateRange_ = candidates;
  Blocks16_.assign(static_cast<size_t>(Blocks_) * (Pairs_ + 1) * 2 * Lanes_, 0);
  // Every candidate lies in the range: checked above.
  for (int p = 0; p < Blocks_ * Lanes_; p++) Encode(p, p < Count_ ? CB_->Book[Entry(p)].Vector : nullptr, false);
  Narrow_ = true;
}

bool NearestScan::Encode(int position, const int32_t* vector, bool check) {
  if (Bytes_) return EncodeBytes(position, vector, check);
  const int row = 2 * Lanes_;
  int16_t* block = Blocks16_.data() + static_cast<size_t>(position / Lanes_) * (Pairs_ + 1) * row;
  const int l = position % Lanes_;
  int32_t norm = INT32_MAX;
  if (vector != nullptr) {
    if (check)
      for (int k = 0; k < Length_; k++)
        if (static_cast<uint64_t>(static_cast<int64_t>(vector[k]) - Base_) >
            static_cast<uint64_t>(CandidateRange_))
          return false;
    norm = 0;
  }
  const int32_t scale = Shift_ >= 0 ? 1 << Shift_ : 1;
  for (int k = 0; k < 2 * Pairs_; k++) {
    int32_t offset = (vector != nullptr && k < Length_) ? vector[k] - Base_ : 0;
    if (vector != nullptr) norm += offset * offset;
    block[row + row * (k / 2) + 2 * l + (k % 2)] = static_cast<int16_t>(-2 * offset * scale);
  }
  if (vector != nullptr && Shift_ >= 0) norm = norm * scale + position / Lanes_;
  std::memcpy(block + 2 * l, &norm, sizeof norm);
  return true;
}

bool NearestScan::EncodeBytes(int position, const int32_t* vector, bool check) {
  const int row = 2 * Lanes_;  // int16 per row: 64 bytes
  int16_t* block = Blocks16_.data() + static_cast<size_t>(position / Lanes_) * (Words_ + 1) * row;
  const int l = position % Lanes_;
  if (vector != nullptr && check)
    for (int k = 0; k < Length_; k++)
      if (static_cast<uint32_t>(vector[k]) > 255) return false;
  int32_t norm = INT32_MAX;
  if (vector != nullptr) {
    norm = 0;
    for (int k = 0; k < Length_; k++) norm += vector[k] * vector[k];
    norm = norm * (1 << Shift_) + position / Lanes_;
  }
  std::memcpy(block + 2 * l, &norm, sizeof norm);
  auto* bytes = reinterpret_cast<int8_t*>(block);
  for (int k = 0; k < 4 * Words_; k++)
    bytes[64 * (1 + k / 4) + 4 * l + k % 4] =
        static_cast<int8_t>(vector != nullptr && k < Length_ ? 127 - vector[k] : 0);
  return true;
}

int64_t NearestScan::Cost() const {
  const int64_t products = static_cast<int64_t>(Count_) * Length_;
  if (!Narrow_) return products;
  const int perUnit = Bytes_ ? 128 : Lanes_ == 16 ? 64 : Kernel_ == ScanKernel::Avx2 ? 32 : 16;
  return products / perUnit + 1;
}

void NearestScan::Refresh(int position) {
  if (!Narrow_ || Encode(position, CB_->Book[Entry(position)].Vector, true)) return;
  // Outside what the layout holds: a wider layout, where the vectors allow
  // it.
  if (Bytes_)
    Prepare(Layout::Packed);
  else if (Shift_ >= 0)
    Prepare(Layout::Plain);
  else
    Narrow_ = false;
}

void NearestScan::Truncate(int count) {
  if (count >= Count_) return;
  if (Narrow_)
    for (int p = count; p < Count_; p++) Encode(p, nullptr, false);
  Count_ = count;
  Blocks_ = (Count_ + Lanes_ - 1) / Lanes_;
}

int NearestScan::PlainScan(const int32_t* t, int64_t limit, int skip, int64_t* distance) const {
  int64_t best = limit;
  int winner = -1;
  for (int p = 0; p < Count_ && best > 0; p++) {
    if (p == skip) continue;
    int64_t e = VectorDistance(CB_->Book[Entry(p)].Vector, t, Length_, best, Type_);
    if (e < best) {
      best = e;
      winner = p;
    }
  }
  *distance = best;
  return winner;
}

bool NearestScan::Offsets(const int32_t* t, int32_t* t2, int64_t* norm) const {
  if (Bytes_) return NarrowBytesOffsetsAvx512(t, Length_, Base_, t2, norm);
  if (Lanes_ == 16) return NarrowOffsetsAvx512(t, Length_, Base_, Range_, t2, norm);
  if (Kernel_ == ScanKernel::Avx2) return NarrowOffsetsAvx2(t, Length_, Base_, Range_, t2, norm);
  int64_t sum = 0;
  for (int k = 0; k < Pairs_; k++) {
    int64_t a = static_cast<int64_t>(t[2 * k]) - Base_;
    int64_t b = 2 * k + 1 < Length_ ? static_cast<int64_t>(t[2 * k + 1]) - Base_ : 0;
    if (static_cast<uint64_t>(a) > static_cast<uint64_t>(Range_) ||
        static_cast<uint64_t>(b) > static_cast<uint64_t>(Range_))
      return false;
    sum += a * a + b * b;
    t2[k] = static_cast<int32_t>(static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 16));
  }
  *norm = sum;
  return true;
}

bool NearestScan::NarrowNearest(const int32_t* t, int* position, int64_t* distance) const {
  int32_t t2[MaxNarrowLength / 2];
  int64_t norm;
  if (!Offsets(t, t2, &norm)) return false;
  int32_t key;
  switch (Bytes_ ? ScanKernel::Plain : Kernel_) {
    case ScanKernel::Plain:
      key = NarrowBytesAvx512(Blocks16_.data(), Blocks_, Words_, t2, Shift_, position);
      break;
    case ScanKernel::Avx512:
    case ScanKernel::Avx512Vnni:
      key = NarrowBlocksAvx512(Blocks16_.data(), Blocks_, Pairs_, t2, Shift_, position,
                               Kernel_ == ScanKernel::Avx512Vnni);
      break;
    case ScanKernel::Avx2:
      key = NarrowBlocksAvx2(Blocks16_.data(), Blocks_, Pairs_, t2, position);
      break;
    case ScanKernel::Sse2:
      key = NarrowBlocksSse2(Blocks16_.data(), Blocks_, Pairs_, t2, position);
      break;
    default:
      key = NarrowBlocksPortable(Blocks16_.data(), Blocks_, Pairs_, t2, position);
      break;
  }
  *distance = norm + key;
  return true;
}

bool NearestScan::AllDistances(const int32_t* t, int32_t* out) const {
  if (!Narrow_ || Count_ <= 0) return false;
  int32_t t2[MaxNarrowLength / 2];
  int64_t norm;
  if (!Offsets(t, t2, &norm)) return false;
  // Only the blocks that hold candidates; the last one is written in full
  // to a scratch row.
  const int full = Count_ / Lanes_, rest = Count_ % Lanes_;
  auto keys = [&](const int16_t* blocks, int count, int32_t* into) {
    switch (Bytes_ ? ScanKernel::Plain : Kernel_) {
      case ScanKernel::Plain:
        NarrowBytesKeysAvx512(blocks, count, Words_, t2, Shift_, into);
        break;
      case ScanKernel::Avx512:
      case ScanKernel::Avx512Vnni:
        NarrowKeysAvx512(blocks, count, Pairs_, t2, Shift_, into, Kernel_ == ScanKernel::Avx512Vnni);
        break;
      case ScanKernel::Avx2:
        NarrowKeysAvx2(blocks, count, Pairs_, t2, into);
        break;
      case ScanKernel::Sse2:
        NarrowKeysSse2(blocks, count, Pairs_, t2, into);
        break;
      default:
        NarrowKeysPortable(blocks, count, Pairs_, t2, into);
        break;
    }
  };
  if (full > 0) keys(Blocks16_.data(), full, out);
  if (rest > 0) {
    int32_t last[16];
    keys(Blocks16_.data() + static_cast<size_t>(full) * ((Bytes_ ? Words_ : Pairs_) + 1) * 2 * Lanes_, 1, last);
    std::memcpy(out + full * Lanes_, last, sizeof(int32_t) * rest);
  }
  // The count read once: out could alias the member, which would keep the
  // compiler from vectorising this loop.
  const int32_t n32 = static_cast<int32_t>(norm);
  const int count = Count_;
  for (int p = 0; p < count; p++) out[p] += n32;
  return true;
}

int NearestScan::Scan(const int32_t* t, int64_t limit, int skip, int64_t* distance) const {
  int position;
  int64_t nearest;
  if (!Narrow_ || !NarrowNearest(t, &position, &nearest) || position == skip)
    return PlainScan(t, limit, skip, distance);
  if (nearest < limit) {
    *distance = nearest;
    return position;
  }
  *distance = limit;
  return -1;
}

int NearestScan::StartOrNearest(const int32_t* t, int start, int position, int64_t nearest) const {
  // position is the first candidate at the smallest distance: a start
  // before it is farther, a start after it wins only at the same distance.
  if (position < start && VectorDistance(CB_->Book[start].Vector, t, Length_, MAXDIST, Type_) == nearest)
    return start;
  return position;
}

int NearestScan::FromStart(const int32_t* t, int start, int64_t* distance) const {
  int position;
  int64_t nearest;
  if (Narrow_ && List_ == nullptr && NarrowNearest(t, &position, &nearest)) {
    *distance = nearest;
    return StartOrNearest(t, start, position, nearest);
  }
  int64_t own = VectorDistance(CB_->Book[start].Vector, t, Length_, MAXDIST, Type_);
  int winner = PlainScan(t, own, start, distance);
  return winner < 0 ? start : winner;
}

void NearestScan::FromStarts(const int32_t* const* vectors, const int* starts, int count, int* winners,
                             int64_t* distances) const {
  if (!Narrow_ || List_ != nullptr || Lanes_ != 16) {
    for (int v = 0; v < count; v++) winners[v] = FromStart(vectors[v], starts[v], &distances[v]);
    return;
  }
  // Up to NarrowManyVectors per sweep; a vector outside the window is
  // searched on its own.
  for (int first = 0; first < count; first += NarrowManyVectors) {
    const int m = count - first < NarrowManyVectors ? count - first : NarrowManyVectors;
    int32_t keys[NarrowManyVectors];
    int positions[NarrowManyVectors];
    int64_t norms[NarrowManyVectors];
    const uint32_t swept = Bytes_ ? NarrowBytesVectorsAvx512(Blocks16_.data(), Blocks_, Words_, vectors + first, m,
                                                             Length_, Base_, Shift_, keys, positions, norms)
                                  : NarrowVectorsAvx512Many(Blocks16_.data(), Blocks_, Pairs_, vectors + first, m,
                                                            Length_, Base_, Range_, Shift_, keys, positions, norms,
                                                            Kernel_ == ScanKernel::Avx512Vnni);
    for (int k = 0; k < m; k++) {
      const int v = first + k;
      if ((swept >> k & 1) == 0) {
        winners[v] = FromStart(vectors[v], starts[v], &distances[v]);
        continue;
      }
      distances[v] = norms[k] + keys[k];
      winners[v] = StartOrNearest(vectors[v], starts[v], positions[k], distances[v]);
    }
  }
}

void NearestScan::ScanBelow(const int32_t* const* vectors, const int64_t* limits, int count,
                            int* positions) const {
  auto single = [&](int v) {
    int64_t distance;
    positions[v] = Scan(vectors[v], limits[v], -1, &distance);
  };
  if (!Narrow_ || Lanes_ != 16) {
    for (int v = 0; v < count; v++) single(v);
    return;
  }
  for (int first = 0; first < count; first += NarrowManyVectors) {
    const int m = count - first < NarrowManyVectors ? count - first : NarrowManyVectors;
    int32_t keys[NarrowManyVectors];
    int found[NarrowManyVectors];
    int64_t norms[NarrowManyVectors];
    const uint32_t swept =
        Bytes_ ? NarrowBytesVectorsAvx512(Blocks16_.data(), Blocks_, Words_, vectors + first, m, Length_, Base_,
                                          Shift_, keys, found, norms)
               : NarrowVectorsAvx512Many(Blocks16_.data(), Blocks_, Pairs_, vectors + first, m, Length_, Base_,
                                         Range_, Shift_, keys, found, norms, Kernel_ == ScanKernel::Avx512Vnni);
    for (int k = 0; k < m; k++) {
      const int v = first + k;
      if ((swept >> k & 1) == 0)
        single(v);
      else
        positions[v] = norms[k] + keys[k] < limits[v] ? found[k] : -1;
    }
  }
}

void NearestScan::ExactWinners(const int32_t* const* vectors, const int* starts, int count, int* winners) const {
  auto exact = [&](int v) {
    Int128 distance;
    winners[v] = ExactFromStart(*this, CB_, vectors[v], starts[v], Type_, &distance);
  };
  if (!Narrow_ || List_ != nullptr || Lanes_ != 16) {
    for (int v = 0; v < count; v++) exact(v);
    return;
  }
  for (int first = 0; first < count; first += NarrowManyVectors) {
    const int m = count - first < NarrowManyVectors ? count - first : NarrowManyVectors;
    int32_t keys[NarrowManyVectors];
    int positions[NarrowManyVectors];
    const uint32_t swept = Bytes_ ? NarrowBytesVectorsAvx512(Blocks16_.data(), Blocks_, Words_, vectors + first, m,
                                                             Length_, Base_, Shift_, keys, positions, nullptr)
                                  : NarrowVectorsAvx512Many(Blocks16_.data(), Blocks_, Pairs_, vectors + first, m,
                                                            Length_, Base_, Range_, Shift_, keys, positions,
                                                            nullptr, Kernel_ == ScanKernel::Avx512Vnni);
    for (int k = 0; k < m; k++) {
      const int v = first + k;
      if ((swept >> k & 1) == 0) {
        exact(v);
        continue;
      }
      // The first nearest candidate; a start before it at the same
      // distance keeps the vector (the narrow distances never saturate).
      const int position = positions[k], start = starts[v];
      winners[v] = position;
      if (position < start) {
        const int64_t nearest = VectorDistance(CB_->Book[position].Vector, vectors[v], Length_, MAXDIST, Type_);
        if (VectorDistance(CB_->Book[start].Vector, vectors[v], Length_, MAXDIST, Type_) == nearest)
          winners[v] = start;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Full distances.

namespace {

// The squared distance of two vectors whose elements all lie in
// 0 .. 65535, in 32-bit squares and a 64-bit sum without a branch, which
// the compiler vectorises; *small tells whether the elements were in that
// range (else the result means nothing).
__attribute__((target_clones("avx2", "default"))) uint64_t SmallDistance(const int32_t* a, const int32_t* b, int n,
                                                                         bool* small) {
  uint32_t bits = 0;
  uint64_t sum = 0;
  for (int k = 0; k < n; k++) {
    const uint32_t x = static_cast<uint32_t>(a[k]), y = static_cast<uint32_t>(b[k]);
    bits |= x | y;
    const uint32_t d = x - y;
    sum += d * d;
  }
  *small = bits <= 0xFFFF;
  return sum;
}

}  // namespace

int64_t FullDistance(const int32_t* a, const int32_t* b, int n) {
  // Each square is below 2^32 and the sum of n of them below 2^63.
  bool small;
  const uint64_t sum = SmallDistance(a, b, n, &small);
  if (small) return static_cast<int64_t>(sum);
  return VectorDistance(a, b, n, MAXDIST, MSE);
}
