// pnnfast.cpp - the fast pairwise-nearest-neighbour merge. The table holds
// for every code vector its cheapest partner; after a merge only the entries
// that named one of the two merged vectors are searched again. The searches
// take whole rows of distances from the kernel's scans, drop the partners
// that cannot win with a filter of eight or sixteen partners at a time, and
// run on all threads; each writes only its own table entry. Between merges
// PNNFast keeps, for every entry, the list of entries that name it as
// partner and a tree of the cheapest entries, so that a merge costs its few
// searches and no walk over the whole table.

#include "ga/pnnfast.h"

#include <cmath>
#include <cstdio>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define VQ_PNNFAST_X86 1
#endif

#include "base/interfc.h"
#include "base/parallel.h"
#include "kernel/distance.h"

// n_i*n_j/(n_i+n_j) * d + 0.5, truncated; both frequencies above 0.
static int64_t CostFromDistance(int64_t ni, int64_t nj, int64_t d) {
  long double cost = static_cast<long double>(ni) * nj / (ni + nj) * d + 0.5L;
  // MAXDIST means "no partner known": a real cost, however absurd, must stay
  // below it so that every entry finds a partner.
  if (cost >= static_cast<long double>(MAXDIST)) return MAXDIST - 1;
  return static_cast<int64_t>(cost);
}

int64_t FastMergeCost(const Codebook* CB, int i, int j) {
  int64_t ni = CB->Book[i].Freq, nj = CB->Book[j].Freq;
  if (ni == 0 || nj == 0) return 0;
  int64_t d = VectorDistance(CB->Book[i].Vector, CB->Book[j].Vector, VectorSize(CB), MAXDIST, MSE);
  return CostFromDistance(ni, nj, d);
}

// A distance bound beyond which the cost cannot fall below best: with
// w = n_i*n_j/(n_i+n_j) the cost is below best exactly when
// d < (best - 0.5) / w. The bound is formed in double (cheaper than the
// exact cost) and widened by a relative 1e-12 and two units, far more than
// its rounding, so a partner that could win is always measured in full and
// costed exactly as FastMergeCost does.
static int64_t DistanceBound(int64_t ni, int64_t nj, int64_t best) {
  if (best == MAXDIST) return MAXDIST;
  double bound = (static_cast<double>(best) - 0.5) * static_cast<double>(ni + nj) / static_cast<double>(ni * nj);
  bound = bound * (1.0 + 1e-12) + 2.0;
  if (bound >= 9.0e18) return MAXDIST;
  return static_cast<int64_t>(bound);
}

// The filter of a row search. With w = n_i n_j / (n_i + n_j) the exact cost
// is trunc(w d + 0.5) (long double), which is at least best (an integer
// >= 1) once w d >= best - 0.5, give or take a few units in 2^-64. A partner
// is costed exactly only when it passes
//     f_i f_j d < S (f_i + f_j) + 1,    S = (best - 0.5)(1 + 1e-5),
// in single precision (f the frequencies as floats, d the distance as a
// float), or when f_j <= 0. Each side is off by at most six roundings of
// 2^-24 (the conversions of the frequencies and of d, the products, the
// sum, S itself), far inside the relative 1e-5, so every partner dropped
// truly costs at least best and the decisions are those of costing every
// partner. Products stay below 2^96, far from the float range; a best not
// known yet is S = infinity, which lets everything through. Every variant
// evaluates the same expression in the same order (no fused multiply-add),
// so they pass the same partners.
namespace {

enum class Filter { Portable, Sse2, Avx2, Avx512 };

constexpr int FilterLanes = 8;

inline float FilterScale(int64_t best) {
  if (best == MAXDIST) return INFINITY;
  return static_cast<float>((static_cast<double>(best) - 0.5) * (1.0 + 1e-5));
}

inline bool MayBeat(float fi, float fj, int32_t d, float scale) {
  return (fi * fj) * static_cast<float>(d) < scale * (fi + fj) + 1.0f || fj <= 0.0f;
}

// The first block of eight partners from from (a multiple of eight) to end
// with a partner that passes: returns its start and stores in *mask which
// of its partners pass (bit k: partner start + k); returns end when no
// partner passes.
int PassingPortable(const int32_t* d, const float* f, int from, int end, float fi, float scale, uint32_t* mask) {
  for (int j0 = from; j0 < end; j0 += FilterLanes) {
    const int n = end - j0 < FilterLanes ? end - j0 : FilterLanes;
    uint32_t m = 0;
    for (int k = 0; k < n; k++) m |= static_cast<uint32_t>(MayBeat(fi, f[j0 + k], d[j0 + k], scale)) << k;
    if (m != 0) {
      *mask = m;
      return j0;
    }
  }
  return end;
}

#if defined(VQ_PNNFAST_X86)
int PassingSse2(const int32_t* d, const float* f, int from, int end, float fi, float scale, uint32_t* mask) {
  const __m128 vfi = _mm_set1_ps(fi), vscale = _mm_set1_ps(scale), one = _mm_set1_ps(1.0f),
               zero = _mm_setzero_ps();
  int j0 = from;
  for (; j0 + FilterLanes <= end; j0 += FilterLanes) {
    uint32_t m = 0;
    for (int h = 0; h < 2; h++) {
      const __m128 fj = _mm_loadu_ps(f + j0 + 4 * h);
      const __m128 dj = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j0 + 4 * h)));
      const __m128 left = _mm_mul_ps(_mm_mul_ps(vfi, fj), dj);
      const __m128 right = _mm_add_ps(_mm_mul_ps(vscale, _mm_add_ps(vfi, fj)), one);
      const __m128 pass = _mm_or_ps(_mm_cmplt_ps(left, right), _mm_cmple_ps(fj, zero));
      m |= static_cast<uint32_t>(_mm_movemask_ps(pass)) << (4 * h);
    }
    if (m != 0) {
      *mask = m;
      return j0;
    }
  }
  return PassingPortable(d, f, j0, end, fi, scale, mask);
}

__attribute__((target("avx2"))) int PassingAvx2(const int32_t* d, const float* f, int from, int end, float fi,
                                                float scale, uint32_t* mask) {
  const __m256 vfi = _mm256_set1_ps(fi), vscale = _mm256_set1_ps(scale), one = _mm256_set1_ps(1.0f),
               zero = _mm256_setzero_ps();
  int j0 = from;
  for (; j0 + FilterLanes <= end; j0 += FilterLanes) {
    const __m256 fj = _mm256_loadu_ps(f + j0);
    const __m256 dj = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + j0)));
    const __m256 left = _mm256_mul_ps(_mm256_mul_ps(vfi, fj), dj);
    const __m256 right = _mm256_add_ps(_mm256_mul_ps(vscale, _mm256_add_ps(vfi, fj)), one);
    const __m256 pass = _mm256_or_ps(_mm256_cmp_ps(left, right, _CMP_LT_OQ), _mm256_cmp_ps(fj, zero, _CMP_LE_OQ));
    const uint32_t m = static_cast<uint32_t>(_mm256_movemask_ps(pass));
    if (m != 0) {
      *mask = m;
      return j0;
    }
  }
  return PassingPortable(d, f, j0, end, fi, scale, mask);
}

// Sixteen partners per step; a step with partners that pass reports the
// first of its two blocks of eight that has some.
__attribute__((target("avx512f,avx2"))) int PassingAvx512(const int32_t* d, const float* f, int from, int end,
                                                          float fi, float scale, uint32_t* mask) {
  const __m512 vfi = _mm512_set1_ps(fi), vscale = _mm512_set1_ps(scale), one = _mm512_set1_ps(1.0f),
               zero = _mm512_setzero_ps();
  int j0 = from;
  for (; j0 + 2 * FilterLanes <= end; j0 += 2 * FilterLanes) {
    const __m512 fj = _mm512_loadu_ps(f + j0);
    // The zero-masking form, all lanes kept: the same conversion, without
    // the compiler's warning about the plain form's undefined source.
    const __m512 dj = _mm512_maskz_cvtepi32_ps(0xffff, _mm512_loadu_si512(d + j0));
    const __m512 left = _mm512_mul_ps(_mm512_mul_ps(vfi, fj), dj);
    const __m512 right = _mm512_add_ps(_mm512_mul_ps(vscale, _mm512_add_ps(vfi, fj)), one);
    const uint32_t m = static_cast<uint32_t>(_mm512_cmp_ps_mask(left, right, _CMP_LT_OQ) |
                                             _mm512_cmp_ps_mask(fj, zero, _CMP_LE_OQ));
    if (m != 0) {
      if ((m & 0xff) != 0) {
        *mask = m & 0xff;
        return j0;
      }
      *mask = m >> 8;
      return j0 + FilterLanes;
    }
  }
  return PassingAvx2(d, f, j0, end, fi, scale, mask);
}
#endif

// The filter that goes with the scan variant in use, so that the tests of
// each variant test its filter too: the portable one with the plain and
// portable scans, the SSE2 and AVX2 ones with theirs, else the widest this
// processor has.
Filter ChooseFilter() {
#if defined(VQ_PNNFAST_X86)
  switch (ActiveScanKernel()) {
    case ScanKernel::Plain:
    case ScanKernel::Portable:
      return Filter::Portable;
    case ScanKernel::Sse2:
      return Filter::Sse2;
    case ScanKernel::Avx2:
      return Filter::Avx2;
    default:
      __builtin_cpu_init();
      if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2")) return Filter::Avx512;
      return __builtin_cpu_supports("avx2") ? Filter::Avx2 : Filter::Sse2;
  }
#else
  return Filter::Portable;
#endif
}

// The codebook prepared for whole rows of distances (the kernel's scan)
// with the frequencies as floats for the filter, kept in step with every
// merge.
struct Rows {
  NearestScan Scan;
  std::vector<float> Freq;
  Filter Kind;
  explicit Rows(const Codebook* CB)
      : Scan(CB, nullptr, CB->BookSize, MSE), Freq(CB->BookSize), Kind(ChooseFilter()) {
    for (int j = 0; j < CB->BookSize; j++) Freq[j] = static_cast<float>(CB->Book[j].Freq);
  }
  // After entry j of CB changed.
  void Refresh(const Codebook* CB, int j) {
    Scan.Refresh(j);
    Freq[j] = static_cast<float>(CB->Book[j].Freq);
  }
  int Passing(const int32_t* d, int from, int end, float fi, float scale, uint32_t* mask) const {
    switch (Kind) {
#if defined(VQ_PNNFAST_X86)
      case Filter::Avx512:
        return PassingAvx512(d, Freq.data(), from, end, fi, scale, mask);
      case Filter::Avx2:
        return PassingAvx2(d, Freq.data(), from, end, fi, scale, mask);
      case Filter::Sse2:
        return PassingSse2(d, Freq.data(), from, end, fi, scale, mask);
#endif
      default:
        return PassingPortable(d, Freq.data(), from, end, fi, scale, mask);
    }
  }
};

}  // namespace

// The search of entry i (Freq above 0) over its exact distances d to every
// entry: the partners that pass the filter against the best so far are
// costed exactly, in order. A block of eight is filtered against the best
// at its start, and each partner that passes once more against the best
// found before it in the block (a larger best lets more through, never
// fewer).
static void SearchNearestIn(const Codebook* CB, const Rows& rows, const int32_t* d, FastNNEntry* table, int i) {
  const int size = CB->BookSize;
  int64_t best = MAXDIST;
  int nearest = 0;
  const int64_t ni = CB->Book[i].Freq;
  const float fi = static_cast<float>(ni);
  float scale = FilterScale(best);
  uint32_t mask;
  for (int j0 = rows.Passing(d, 0, size, fi, scale, &mask); j0 < size;
       j0 = rows.Passing(d, j0 + FilterLanes, size, fi, scale, &mask)) {
    for (; mask != 0; mask &= mask - 1) {
      const int j = j0 + __builtin_ctz(mask);
      // Tested again against a best found earlier in the block.
      if (j == i || !MayBeat(fi, rows.Freq[j], d[j], scale)) continue;
      const int64_t nj = CB->Book[j].Freq;
      const int64_t cost = nj == 0 ? 0 : CostFromDistance(ni, nj, d[j]);
      if (cost < best) {
        best = cost;
        nearest = j;
        if (best == 0) {  // nothing is cheaper than a free merge
          table[i].MergeCost = best;
          table[i].Nearest = nearest;
          return;
        }
        scale = FilterScale(best);
      }
    }
  }
  table[i].MergeCost = best;
  table[i].Nearest = nearest;
}

// The lowest index wins among equally cheap partners. The same decisions as
// comparing FastMergeCost of every pair, but a partner that cannot beat the
// best so far is abandoned after a few elements. With a scan of the
// codebook's vectors the distances of the whole row come from the narrow
// kernel at once where its arithmetic applies, into scratch (BookSize
// entries).
static void SearchNearest(const Codebook* CB, const Rows* rows, int32_t* scratch, FastNNEntry* table, int i) {
  int64_t best = MAXDIST;
  int nearest = 0, length = VectorSize(CB);
  int64_t ni = CB->Book[i].Freq;
  const int32_t* vi = CB->Book[i].Vector;
  if (ni > 0 && rows != nullptr && CB->BookSize > 1 && rows->Scan.AllDistances(vi, scratch)) {
    SearchNearestIn(CB, *rows, scratch, table, i);
    return;
  }
  for (int j = 0; j < CB->BookSize; j++) {
    if (j == i) continue;
    int64_t nj = CB->Book[j].Freq, cost;
    if (ni == 0 || nj == 0) {
      cost = 0;
    } else {
      int64_t bound = DistanceBound(ni, nj, best);
      int64_t d = VectorDistance(vi, CB->Book[j].Vector, length, bound, MSE);
      if (d >= bound) continue;
      cost = CostFromDistance(ni, nj, d);
    }
    if (cost < best) {
      best = cost;
      nearest = j;
      if (best == 0) break;  // nothing is cheaper than a free merge
    }
  }
  table[i].MergeCost = best;
  table[i].Nearest = nearest;
}

// The entries are independent of each other, so they are searched on all
// threads.
static void SearchEntries(const Codebook* CB, const Rows* rows, FastNNEntry* table, const int* entries,
                          int count) {
  // A row of distances and its filter (some units per partner, with the
  // exact costs of the partners that pass), or the plain search.
  const int64_t cost = (rows != nullptr ? rows->Scan.Cost() + 8 * static_cast<int64_t>(CB->BookSize)
                                        : static_cast<int64_t>(CB->BookSize) * VectorSize(CB)) +
                       16;
  // The body reaches its arguments through one pointer, which the loop's
  // function object holds without an allocation of its own: a merge of a
  // small codebook makes a search of a few entries at every step.
  struct Job {
    const Codebook* CB;
    const Rows* rows;
    FastNNEntry* table;
    const int* entries;
  } job{CB, rows, table, entries};
  const Job* j = &job;
  ParallelFor(count, cost, [j](int begin, int end) {
    // A row of distances; on the stack for the usual sizes.
    int32_t local[4096];
    std::vector<int32_t> large(j->CB->BookSize > 4096 ? j->CB->BookSize : 0);
    int32_t* row = j->CB->BookSize > 4096 ? large.data() : local;
    for (int k = begin; k < end; k++) SearchNearest(j->CB, j->rows, row, j->table, j->entries[k]);
  });
}

static void CalculateAllDistances(const Codebook* CB, const Rows* rows, FastNNEntry* table) {
  std::vector<int> all(static_cast<size_t>(CB->BookSize));
  for (int i = 0; i < CB->BookSize; i++) all[i] = i;
  SearchEntries(CB, rows, table, all.data(), CB->BookSize);
}

static int RecalculateDistances(const Codebook* CB, const Rows* rows, FastNNEntry* table) {
  std::vector<int> flagged;
  flagged.reserve(16);
  for (int i = 0; i < CB->BookSize; i++) {
    if (table[i].Recalculate) {
      flagged.push_back(i);
      table[i].Recalculate = 0;
    }
  }
  SearchEntries(CB, rows, table, flagged.data(), static_cast<int>(flagged.size()));
  return static_cast<int>(flagged.size());
}

void CalculateAllDistances(const Codebook* CB, FastNNEntry* table) {
  const Rows rows(CB);
  CalculateAllDistances(CB, &rows, table);
}

int RecalculateDistances(const Codebook* CB, FastNNEntry* table) {
  const Rows rows(CB);
  return RecalculateDistances(CB, &rows, table);
}

// Step 2 of a merge: a's vector becomes the Freq-weighted mean of both,
// a's Freq the sum. The caller joins partition b into partition a.
static void MergePair(Codebook* CB, int a, int b) {
  BookNode& va = CB->Book[a];
  const BookNode& vb = CB->Book[b];
  int64_t fa = va.Freq, fb = vb.Freq, n = fa + fb;
  int length = VectorSize(CB);
  for (int k = 0; k < length; k++) {
    if (n > 0) {
      int64_t sum = fa * va.Vector[k] + fb * vb.Vector[k];
      va.Vector[k] = RoundedQuotient(sum, n);
    } else {
      va.Vector[k] = 0;
    }
  }
  va.Freq = static_cast<int32_t>(n);
}

// MergeVectors with join(a, b) for the partitions' part.
template <class Join>
static void MergeEntries(Codebook* CB, FastNNEntry* table, int a, int b, Join join) {
  INVARIANT(a < b && b < CB->BookSize);
  int size = CB->BookSize;
  for (int i = 0; i < size; i++) table[i].Recalculate = (table[i].Nearest == a || table[i].Nearest == b) ? 1 : 0;

  MergePair(CB, a, b);
  join(a, b);

  int length = VectorSize(CB);
  int last = size - 1;
  if (b != last) {
    CopyNode(&CB->Book[last], &CB->Book[b], length);
    table[b] = table[last];
    for (int i = 0; i < last; i++)
      if (table[i].Nearest == last) table[i].Nearest = b;
  }
  CB->BookSize = size - 1;
}

void MergeVectors(const Codebook* TS, Codebook* CB, Partitioning* P, FastNNEntry* table, int a, int b) {
  // A single join: relinked in place, a walk over the members of b and of
  // the last partition instead of a pass over the whole partitioning.
  MergeEntries(CB, table, a, b, [&](int x, int y) { JoinPartitions(TS, P, x, y); });
}

void MergeVectors(Codebook* CB, PartitionJoins* joins, FastNNEntry* table, int a, int b) {
  MergeEntries(CB, table, a, b, [joins](int x, int y) { joins->Join(x, y); });
}

namespace {

// For every entry the entries that name it as their partner, as doubly
// linked lists threaded through the entries: what MergeVectors finds by
// walking the whole table, found by walking the two lists.
class Namers {
 public:
  // One allocation for the three arrays.
  explicit Namers(int size)
      : Store_(3 * static_cast<size_t>(size), -1),
        Head_(Store_.data()),
        Next_(Store_.data() + size),
        Prev_(Store_.data() + 2 * static_cast<size_t>(size)) {}

  // Entry i names partner.
  void Link(int i, int partner) {
    Prev_[i] = -1 - partner;  // at the head: the partner, encoded
    Next_[i] = Head_[partner];
    if (Next_[i] >= 0) Prev_[Next_[i]] = i;
    Head_[partner] = i;
  }
  void Unlink(int i) {
    if (Prev_[i] >= 0)
      Next_[Prev_[i]] = Next_[i];
    else
      Head_[-1 - Prev_[i]] = Next_[i];
    if (Next_[i] >= 0) Prev_[Next_[i]] = Prev_[i];
  }
  // Moves the entries that name partner into out, unlinked.
  void Take(int partner, std::vector<int>* out) {
    for (int i = Head_[partner]; i >= 0; i = Next_[i]) out->push_back(i);
    Head_[partner] = -1;
  }
  // Linked entry from continues as entry to (whose own links are gone):
  // it takes from's place in its partner's list.
  void Rename(int from, int to) {
    Prev_[to] = Prev_[from];
    Next_[to] = Next_[from];
    if (Prev_[to] >= 0)
      Next_[Prev_[to]] = to;
    else
      Head_[-1 - Prev_[to]] = to;
    if (Next_[to] >= 0) Prev_[Next_[to]] = to;
  }
  // The entries that named from now name to (which nobody names): sets
  // their Nearest and hands the list over.
  void Redirect(int from, int to, FastNNEntry* table) {
    INVARIANT(Head_[to] < 0);
    Head_[to] = Head_[from];
    Head_[from] = -1;
    if (Head_[to] >= 0) Prev_[Head_[to]] = -1 - to;
    for (int i = Head_[to]; i >= 0; i = Next_[i]) table[i].Nearest = to;
  }

 private:
  std::vector<int32_t> Store_;
  int32_t *Head_, *Next_, *Prev_;
};

// A tournament over the entries: the one with the smallest MergeCost, the
// lowest index among equals - the entry that a scan from 0 with "strictly
// smaller replaces" finds.
class Cheapest {
 public:
  Cheapest(const FastNNEntry* table, int size) : Table_(table), Leaves_(1) {
    while (Leaves_ < size) Leaves_ *= 2;
    Node_.assign(2 * static_cast<size_t>(Leaves_), -1);
    for (int i = 0; i < size; i++) Node_[Leaves_ + i] = i;
    for (int n = Leaves_ - 1; n >= 1; n--) Node_[n] = Better(Node_[2 * n], Node_[2 * n + 1]);
  }
  int Min() const { return Node_[1]; }
  // After entry i's MergeCost changed; present: whether entry i exists.
  void Update(int i, bool present) {
    int n = Leaves_ + i;
    Node_[n] = present ? i : -1;
    for (n /= 2; n >= 1; n /= 2) Node_[n] = Better(Node_[2 * n], Node_[2 * n + 1]);
  }

 private:
  const FastNNEntry* Table_;
  int Leaves_;
  std::vector<int32_t> Node_;
  // x lies left of y: y wins only when strictly cheaper.
  int Better(int x, int y) const {
    if (x < 0) return y;
    if (y < 0) return x;
    return Table_[y].MergeCost < Table_[x].MergeCost ? y : x;
  }
};

}  // namespace

// Drops every Freq-0 entry while the codebook is above target: the last
// entry moves into the freed slot, which is then examined again.
static void RemoveEmptyClusters(Codebook* CB, PartitionJoins* joins, int target) {
  int i = 0;
  while (i < CB->BookSize) {
    if (CB->Book[i].Freq == 0 && target < CB->BookSize) {
      int last = CB->BookSize - 1;
      if (i < last) {
        CopyNode(&CB->Book[last], &CB->Book[i], VectorSize(CB));
        joins->Join(i, last);
      } else {
        // The empty entry is the last one itself. Its partition can only
        // hold training vectors of frequency 0; they join partition 0 (a
        // partition cannot be joined with itself).
        joins->Join(0, last);
      }
      CB->BookSize--;
    } else {
      i++;
    }
  }
}

// Each merge is MergeVectors followed by RecalculateDistances, with the
// entries that MergeVectors would flag (those naming a or b) taken from
// their lists instead of flagged in a walk over the table; entry b's own
// entry vanishes, and the last entry, flagged or not, continues as b.
void PNNFast(const Codebook* TS, Codebook* CB, Partitioning* P, int target, const PNNFastSettings& settings) {
  INVARIANT(target >= 1);
  // The partitions follow the merges in one pass at the end.
  PartitionJoins joins(TS, P);
  if (settings.RemoveEmpty) RemoveEmptyClusters(CB, &joins, target);
  if (!FastMergeCostsFitInt64(CB)) {
    joins.Finish();
    PNNFastWide(TS, CB, P, target, settings);
    return;
  }

  const int start = CB->BookSize;
  std::vector<FastNNEntry> table(static_cast<size_t>(start), FastNNEntry{MAXDIST, 0, 0});
  // The codebook's vectors prepared once for the distance rows, and kept
  // in step with every merge.
  Rows rows(CB);
  CalculateAllDistances(CB, &rows, table.data());
  if (target >= start || start <= 1) {
    joins.Finish();
    return;
  }

  Namers namers(start);
  for (int i = 0; i < start; i++) namers.Link(i, table[i].Nearest);
  Cheapest cheapest(table.data(), start);
  std::vector<int> flagged;
  flagged.reserve(16);

  // A single entry has no partner to merge with, whatever the target says.
  while (target < CB->BookSize && CB->BookSize > 1) {
    const int i = cheapest.Min();
    const int j = table[i].Nearest;
    const int a = i < j ? i : j, b = i < j ? j : i;
    const int last = CB->BookSize - 1;

    flagged.clear();
    namers.Take(a, &flagged);
    namers.Take(b, &flagged);
    // Entry b goes: out of the flagged entries, or out of its partner's
    // list.
    bool bFlagged = false;
    for (size_t k = 0; k < flagged.size(); k++)
      if (flagged[k] == b) {
        flagged[k] = flagged.back();
        flagged.pop_back();
        bFlagged = true;
        break;
      }
    if (!bFlagged) namers.Unlink(b);

    MergePair(CB, a, b);
    joins.Join(a, b);
    if (b != last) {
      CopyNode(&CB->Book[last], &CB->Book[b], VectorSize(CB));
      table[b] = table[last];
      bool lastFlagged = false;
      for (int& e : flagged)
        if (e == last) {
          e = b;
          lastFlagged = true;
        }
      if (!lastFlagged) namers.Rename(last, b);
      namers.Redirect(last, b, table.data());
    }
    CB->BookSize = last;
    cheapest.Update(last, false);
    if (b != last) cheapest.Update(b, true);

    rows.Refresh(CB, a);
    if (b < CB->BookSize) rows.Refresh(CB, b);
    rows.Scan.Truncate(CB->BookSize);
    SearchEntries(CB, &rows, table.data(), flagged.data(), static_cast<int>(flagged.size()));
    for (int e : flagged) {
      namers.Link(e, table[e].Nearest);
      cheapest.Update(e, true);
    }
    if (settings.QuietLevel > 3) {
      printf("Recalculated: %i / %i.\n", static_cast<int>(flagged.size()), CB->BookSize);
      fflush(stdout);
    }
  }
  joins.Finish();
}
