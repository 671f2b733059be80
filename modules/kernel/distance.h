// distance.h - the distance kernel: the distance types, VectorDistance
// (the plain kernel and the reference of every search), and the inside of
// the searches of one pass built on it: a set of candidate code vectors
// prepared once (NearestScan) and then scanned for many training vectors,
// the choice among the scan variants, and the exact searches and
// comparisons (ExactScan, ExactFromStart, NearerThan) that pick the narrow
// or the wide form. The arithmetic lives in distance.cpp (plain kernel,
// portable and SSE2 variants), distance_avx2.cpp and distance_avx512.cpp,
// whose block scans scanvariants.h declares for this folder alone;
// searches elsewhere only call the kernel and the scans. What a pass does
// with its results is moves.h's.
//
// Every variant makes the decisions of the plain scan: the best starts at
// the caller's limit, candidates are tried in order, one replaces the best
// only when its distance is strictly smaller, and the winner's distance is
// exact. The narrow variants compute every candidate's full distance
// instead of stopping early; this decides the same, because partial sums
// never decrease: a candidate whose full distance is below the best never
// reaches the limit on the way, so the plain kernel returns its full
// distance too, and one whose full distance is not below the best is not
// taken by either. Among equal smallest distances the first candidate in
// order wins in both; a candidate at the best's own distance never wins.
// Stopping at distance 0 changes nothing either: no squared distance is
// below 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/int128.h"
#include "model/codebook.h"

// ---------------------------------------------------------------------------
// Distance types: how two vectors are compared, and (the same codes as
// error types, distortion.h) how a solution's error is measured.

constexpr int MSE = 0;       // squared Euclidean distance / mean squared error per element
constexpr int SC = 1;        // binary vectors: code length / stochastic complexity
constexpr int JACCARD = 11;  // 1000000 x d / (d + s), rounded
constexpr int DICE = 12;     // 1000000 x d / (d + 2s), rounded

// The largest int64: a distance limit that never stops a computation early.
constexpr int64_t MAXDIST = INT64_MAX;

// The distance of training vector train to code vector code, n elements,
// under type.
// MSE: the sum of squared differences in int64 with a partial-distance stop:
// once the running sum reaches limit the sum so far is returned (so a
// result not below limit means only "not closer than limit"; limit MAXDIST
// gives the exact distance). Sums beyond the int64 range saturate at
// MAXDIST.
// SC: the code length of train under the probabilities code (millionths),
// in millionths of a bit, stopping once the sum reaches limit in that unit;
// fatal "ERROR: input vector elements should be either 0 or 1000000 (was
// %d).\n" for another element of train.
// JACCARD, DICE: d positions that differ, s equal and not 0; limit ignored;
// 0 when d + s is 0.
// Other types are fatal: "ERROR: unsupported vector distance metric %d\n".
int64_t VectorDistance(const int32_t* code, const int32_t* train, int n, int64_t limit, int type);
// VectorDistance(a, b, n, MAXDIST, MSE), the same value: vectors whose
// elements all lie in 0 .. 65535 take a branch-free sum that runs several
// elements at once, others the plain kernel. A full distance also decides
// as a bounded one: VectorDistance(a, b, n, limit, MSE) < limit exactly
// when FullDistance(a, b, n) < limit, since partial sums never decrease.
int64_t FullDistance(const int32_t* a, const int32_t* b, int n);
// The wide forms (distance_wide.cpp).
// The squared Euclidean distance in 128 bits, never saturating, stopping
// once the partial sum reaches limit as VectorDistance does
// (INT128_LIMIT: the exact distance).
Int128 WideDistance(const int32_t* code, const int32_t* train, int n, Int128 limit);
// The distance without limit, exact for every type: MSE through
// WideDistance where VectorDistance saturates, the other types as
// VectorDistance gives them (fatal where it is).
Int128 ExactDistance(const int32_t* code, const int32_t* train, int n, int type);

// Whether the distance of code to t (n elements, under type) is strictly
// below bound, an exact distance as ExactDistance gives it. Searches that
// compare one candidate with a vector's own distance ask this instead of
// choosing a kernel: below MAXDIST the int64 kernels decide (for MSE the
// full distance, which decides as the bounded one does), beyond it the
// 128-bit distance for MSE; the answer is exact in every case.
inline bool NearerThan(const int32_t* code, const int32_t* t, int n, Int128 bound, int type) {
  if (bound < MAXDIST)
    return (type == MSE ? FullDistance(code, t, n)
                        : VectorDistance(code, t, n, static_cast<int64_t>(bound), type)) < bound;
  return (type == MSE ? WideDistance(code, t, n, bound) : VectorDistance(code, t, n, MAXDIST, type)) < bound;
}

// ---------------------------------------------------------------------------
// Scans of one pass.

// The ways a scan can compute its distances. Plain: VectorDistance on every
// candidate with the running best as limit (the reference). Portable, Sse2,
// Avx2: exact 32-bit integer arithmetic on 16-bit element offsets, eight
// candidates per step, used for MSE when the element range of the
// candidates and of the training vector allows it (below); the three differ
// only in the instructions they use. Avx512, Avx512Vnni: the same
// arithmetic on sixteen candidates per step, with 512-bit multiply-adds
// (Avx512Vnni: the fused multiply-and-accumulate of the VNNI extension),
// the keys packed with their block's number where the range allows; on
// candidates of one-byte values Avx512Vnni takes four elements per
// instruction in bytes (scanvariants.h).
enum class ScanKernel { Plain, Portable, Sse2, Avx2, Avx512, Avx512Vnni };

// Candidates per block of the variant's layout (8 or 16).
int ScanLanes(ScanKernel kernel);

// The block storage of the narrow scans: 64-byte aligned, so that no block
// row crosses a cache line.
template <class T>
struct CacheAligned {
  using value_type = T;
  static constexpr std::align_val_t Alignment{64};
  CacheAligned() = default;
  template <class U>
  CacheAligned(const CacheAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), Alignment)); }
  void deallocate(T* p, size_t) { ::operator delete(p, Alignment); }
  template <class U>
  bool operator==(const CacheAligned<U>&) const {
    return true;
  }
};

// Every variant, the plain scan first and the widest last.
inline constexpr ScanKernel kScanKernels[] = {ScanKernel::Plain, ScanKernel::Portable, ScanKernel::Sse2,
                                              ScanKernel::Avx2,  ScanKernel::Avx512,   ScanKernel::Avx512Vnni};

// The variant's name in lower case ("plain", "sse2", "avx512vnni", ...).
const char* ScanKernelName(ScanKernel kernel);

// Whether this processor (and build) can run the variant.
bool ScanKernelSupported(ScanKernel kernel);

// The variant that scans prepared from now on use: the fastest supported
// one unless SetScanKernel chose another.
ScanKernel ActiveScanKernel();

// For tests and benchmarks: makes the variant the active one; returns false
// and changes nothing when it is not supported. Not to be called while
// scans run on other threads.
bool SetScanKernel(ScanKernel kernel);

// The widest element range (largest minus smallest element of the
// candidates and of the training vector) for which the exact 16-bit scans
// apply to vectors of n elements; 0 when n is beyond them.
int32_t NarrowElementRange(int n);

// Candidate code vectors of one codebook prepared for nearest searches.
// The codebook must not change while the scan is in use. Scans are
// read-only and may run on several threads at once.
class NearestScan {
 public:
  // Candidates are CB's entries list[0 .. count-1] in that order, or
  // entries 0 .. count-1 when list is null; type is the distance type.
  NearestScan(const Codebook* CB, const int* list, int count, int type);

  // The plain scan of training vector t (CB's vector size): best := limit;
  // for every candidate position in order, except skip (-1: none), while
  // best > 0: e := VectorDistance(candidate, t, n, best, type), and if
  // e < best the candidate becomes the winner with best := e. Returns the
  // winner's position (-1 when none) and stores best in *distance.
  int Scan(const int32_t* t, int64_t limit, int skip, int64_t* distance) const;

  // FindNearestVector's search on a scan made without a list: the start's
  // exact distance is the first best, the strictly nearest candidate
  // replaces it, the start wins ties. start must be below count. Returns
  // the winning entry and stores its distance.
  int FromStart(const int32_t* t, int start, int64_t* distance) const;

  // FromStart for count training vectors (vectors[v], start starts[v])
  // into winners[v] and distances[v]: the same results, with several
  // vectors per sweep over the candidates where the variant has it.
  void FromStarts(const int32_t* const* vectors, const int* starts, int count, int* winners,
                  int64_t* distances) const;

  // Scan(vectors[v], limits[v], -1, ...) for count training vectors into
  // positions[v] (-1: none nearer than its limit): the same positions, with
  // several vectors per sweep where the variant has it.
  void ScanBelow(const int32_t* const* vectors, const int64_t* limits, int count, int* positions) const;

  // The winners of ExactFromStart (below) for count training vectors,
  // without their distances: where the narrow arithmetic takes a vector,
  // its own length is not needed.
  void ExactWinners(const int32_t* const* vectors, const int* starts, int count, int* winners) const;

  // The exact distances of t to the candidates 0 .. count-1 into out
  // (count entries; each below 2^30). Returns false, writing nothing, where
  // the narrow arithmetic does not apply to this scan or to t.
  bool AllDistances(const int32_t* t, int32_t* out) const;

  // After the vector of the candidate at position changed in the codebook:
  // takes its new value. A value outside the accepted range turns this
  // scan into a plain one for good.
  void Refresh(int position);

  // Keeps the first count candidates (count not above Count()).
  void Truncate(int count);

  int Count() const { return Count_; }
  // The work of one scan of a training vector in the units of ParallelFor
  // (about one element operation of the plain kernel): the narrow variants
  // take 16, 32 or 64 element products in the time of one.
  int64_t Cost() const;
  // The codebook entry at a candidate position.
  int Entry(int position) const { return List_ != nullptr ? List_[position] : position; }
  // Whether the narrow arithmetic is in use (else every scan is plain).
  bool Narrow() const { return Narrow_; }

 private:
  const Codebook* CB_;
  const int* List_;
  int Count_, Length_, Type_;
  ScanKernel Kernel_;
  bool Narrow_ = false;
  // Accepted element values: Base_ .. Base_ + Range_ for training
  // vectors, Base_ .. Base_ + CandidateRange_ for candidates.
  int32_t Base_ = 0, Range_ = 0, CandidateRange_ = 0;
  // The packed layout of the 16-lane variants (scanvariants.h): every value
  // times 2^Shift_ and the block's number in the low bits of each key, so
  // that a block costs one minimum; -1: the plain layout.
  int Shift_ = -1;
  // The byte layout of the VNNI variant (scanvariants.h), for candidates of
  // one-byte values: Words_ rows of four elements per block.
  bool Bytes_ = false;
  int Words_ = 0;
  int Pairs_ = 0, Blocks_ = 0;
  // Candidates per block: ScanLanes(Kernel_).
  int Lanes_ = 8;
  // Per block of Lanes_ candidates: their sums of squared offsets (int32),
  // then for each element pair k the 2 x Lanes_ int16 values -2 x offset of
  // elements 2k and 2k+1 of each candidate (the byte layout: per four
  // elements the bytes 127 - offset). Unused lanes have the largest int32
  // as sum and zeros as elements, so they never win.
  std::vector<int16_t, CacheAligned<int16_t>> Blocks16_;

  int PlainScan(const int32_t* t, int64_t limit, int skip, int64_t* distance) const;
  // The layouts from the narrowest: bytes, packed 16-bit keys, plain 16-bit
  // keys.
  enum class Layout { Bytes, Packed, Plain };
  // Chooses the window and the narrowest layout, from narrowest on, that
  // the current candidates allow, and encodes them all; the scan stays
  // plain where their range is too wide.
  void Prepare(Layout narrowest);
  bool EncodeBytes(int position, const int32_t* vector, bool check);
  // Writes candidate position's lane of its block (null: an unused lane);
  // with check, false (and nothing written) when the vector lies outside
  // the range.
  bool Encode(int position, const int32_t* vector, bool check);
  // The offsets of t in pairs and their sum of squares; false outside the
  // range.
  bool Offsets(const int32_t* t, int32_t* t2, int64_t* norm) const;
  // Narrow scan of all candidates: the first position with the smallest
  // distance and that distance; false when t lies outside the range.
  bool NarrowNearest(const int32_t* t, int* position, int64_t* distance) const;
  // FromStart's choice between the narrow scan's first nearest position
  // and the start.
  int StartOrNearest(const int32_t* t, int start, int position, int64_t nearest) const;
};

// Exact searches on a scan of CB, for data whose distances can leave the
// int64 range. They decide as the scan does on the exact distances: the
// int64 scan first, whose result is exact whenever it stays below MAXDIST
// (a candidate whose true distance is below a winner's is measured exactly
// too); only when every distance saturates is the search repeated in 128
// bits (WideFromStart, WideScan in distance_wide.cpp). ExactScan's limit
// may be INT128_LIMIT (no limit).
int WideFromStart(const NearestScan& scan, const Codebook* CB, const int32_t* t, int start, Int128* distance);
int WideScan(const NearestScan& scan, const Codebook* CB, const int32_t* t, Int128 limit, int skip,
             Int128* distance);

inline int ExactFromStart(const NearestScan& scan, const Codebook* CB, const int32_t* t, int start, int type,
                          Int128* distance) {
  int64_t d;
  int winner = scan.FromStart(t, start, &d);
  if (d < MAXDIST || type != MSE) {
    *distance = d;
    return winner;
  }
  return WideFromStart(scan, CB, t, start, distance);
}

inline int ExactScan(const NearestScan& scan, const Codebook* CB, const int32_t* t, Int128 limit, int skip,
                     int type, Int128* distance) {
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
  return WideScan(scan, CB, t, limit, skip, distance);
}
