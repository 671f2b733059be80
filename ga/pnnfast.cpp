// pnnfast.cpp - the fast pairwise-nearest-neighbour merge. The table holds
// for every code vector its cheapest partner; after a merge only the entries
// that named one of the two merged vectors are searched again. The searches
// take whole rows of distances from the kernel's scans and run on all
// threads; each writes only its own table entry.

#include "pnnfast.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "distance.h"
#include "interfc.h"
#include "parallel.h"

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

// The codebook prepared for whole rows of distances (the kernel's scan)
// with the frequencies as doubles for the cost filter below, kept in step
// with every merge.
namespace {
struct Rows {
  NearestScan Scan;
  std::vector<double> Freq;
  explicit Rows(const Codebook* CB) : Scan(CB, nullptr, CB->BookSize, MSE), Freq(CB->BookSize) {
    for (int j = 0; j < CB->BookSize; j++) Freq[j] = CB->Book[j].Freq;
  }
  // After entry j of CB changed.
  void Refresh(const Codebook* CB, int j) {
    Scan.Refresh(j);
    Freq[j] = CB->Book[j].Freq;
  }
};
}  // namespace

// The search of entry i (Freq above 0) over its exact distances d to every
// entry: a partner is costed exactly only when it might beat the best so
// far. With w = n_i n_j / (n_i + n_j) the cost is trunc(w d + 0.5), which
// is at least best (an integer >= 1) once w d >= best - 0.5. The filter
// asks for n_i n_j d < (best - 0.5)(1 + 1e-9)(n_i + n_j) + 1 in double;
// its rounding (a few units in 2^-52 of each product) lies far inside that
// margin, so every partner it drops truly costs at least best, and the
// decisions are those of costing every partner. It is tested eight
// partners at a time against the best at the start of the eight (a larger
// best only lets more through); the partners that pass are costed exactly
// in order. Frequencies of 0 or below always pass.
static void SearchNearestIn(const Codebook* CB, const Rows& rows, const int32_t* d, FastNNEntry* table, int i) {
  const int size = CB->BookSize;
  int64_t best = MAXDIST;
  int nearest = 0;
  const int64_t ni = CB->Book[i].Freq;
  const double fi = static_cast<double>(ni);
  const double* f = rows.Freq.data();
  double scale = INFINITY;
  for (int j0 = 0; j0 < size; j0 += 8) {
    const int n = size - j0 < 8 ? size - j0 : 8;
    bool pass[8];
    bool any = false;
    for (int k = 0; k < n; k++) {
      const double fj = f[j0 + k];
      pass[k] = fi * fj * d[j0 + k] < scale * (fi + fj) + 1.0 || fj <= 0;
      any |= pass[k];
    }
    if (!any) continue;
    for (int k = 0; k < n; k++) {
      const int j = j0 + k;
      if (!pass[k] || j == i) continue;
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
        scale = (static_cast<double>(best) - 0.5) * (1.0 + 1e-9);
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
  const int64_t cost = static_cast<int64_t>(CB->BookSize) * VectorSize(CB) + 16;
  ParallelFor(count, cost, [&](int begin, int end) {
    // A row of distances; on the stack for the usual sizes.
    int32_t local[4096];
    std::vector<int32_t> large(CB->BookSize > 4096 ? CB->BookSize : 0);
    int32_t* row = CB->BookSize > 4096 ? large.data() : local;
    for (int k = begin; k < end; k++) SearchNearest(CB, rows, row, table, entries[k]);
  });
}

static void CalculateAllDistances(const Codebook* CB, const Rows* rows, FastNNEntry* table) {
  std::vector<int> all(static_cast<size_t>(CB->BookSize));
  for (int i = 0; i < CB->BookSize; i++) all[i] = i;
  SearchEntries(CB, rows, table, all.data(), CB->BookSize);
}

static int RecalculateDistances(const Codebook* CB, const Rows* rows, FastNNEntry* table) {
  std::vector<int> flagged;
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

void MergeVectors(const Codebook* TS, Codebook* CB, Partitioning* P, FastNNEntry* table, int a, int b) {
  INVARIANT(a < b && b < CB->BookSize);
  int size = CB->BookSize;
  for (int i = 0; i < size; i++)
    table[i].Recalculate = (table[i].Nearest == a || table[i].Nearest == b) ? 1 : 0;

  BookNode& va = CB->Book[a];
  const BookNode& vb = CB->Book[b];
  int64_t fa = va.Freq, fb = vb.Freq, n = fa + fb;
  int length = VectorSize(CB);
  for (int k = 0; k < length; k++) {
    if (n > 0) {
      int64_t sum = fa * va.Vector[k] + fb * vb.Vector[k];
      va.Vector[k] = RoundQuotient(static_cast<long double>(sum) / n);
    } else {
      va.Vector[k] = 0;
    }
  }
  va.Freq = static_cast<int32_t>(n);

  JoinPartitions(TS, P, a, b);

  int last = size - 1;
  if (b != last) {
    CopyNode(&CB->Book[last], &CB->Book[b], length);
    table[b] = table[last];
    for (int i = 0; i < last; i++)
      if (table[i].Nearest == last) table[i].Nearest = b;
  }
  CB->BookSize = size - 1;
}

// Drops every Freq-0 entry while the codebook is above target: the last
// entry moves into the freed slot, which is then examined again.
static void RemoveEmptyClusters(const Codebook* TS, Codebook* CB, Partitioning* P, int target) {
  int i = 0;
  while (i < CB->BookSize) {
    if (CB->Book[i].Freq == 0 && target < CB->BookSize) {
      int last = CB->BookSize - 1;
      if (i < last) {
        CopyNode(&CB->Book[last], &CB->Book[i], VectorSize(CB));
        JoinPartitions(TS, P, i, last);
      } else {
        // The empty entry is the last one itself. Its partition can only
        // hold training vectors of frequency 0; they join partition 0 (a
        // partition cannot be joined with itself).
        JoinPartitions(TS, P, 0, last);
      }
      CB->BookSize--;
    } else {
      i++;
    }
  }
}

void PNNFast(const Codebook* TS, Codebook* CB, Partitioning* P, int target, const PNNFastSettings& settings) {
  INVARIANT(target >= 1);
  if (settings.RemoveEmpty) RemoveEmptyClusters(TS, CB, P, target);
  if (!FastMergeCostsFitInt64(CB)) {
    PNNFastWide(TS, CB, P, target, settings);
    return;
  }

  std::vector<FastNNEntry> table(static_cast<size_t>(CB->BookSize), FastNNEntry{MAXDIST, 0, 0});
  // The codebook's vectors prepared once for the distance rows, and kept
  // in step with every merge.
  Rows rows(CB);
  CalculateAllDistances(CB, &rows, table.data());

  // A single entry has no partner to merge with, whatever the target says.
  while (target < CB->BookSize && CB->BookSize > 1) {
    int i = 0;
    for (int k = 1; k < CB->BookSize; k++)
      if (table[k].MergeCost < table[i].MergeCost) i = k;
    int j = table[i].Nearest;
    int a = i < j ? i : j, b = i < j ? j : i;
    MergeVectors(TS, CB, P, table.data(), a, b);
    rows.Refresh(CB, a);
    if (b < CB->BookSize) rows.Refresh(CB, b);
    rows.Scan.Truncate(CB->BookSize);
    int count = RecalculateDistances(CB, &rows, table.data());
    if (settings.QuietLevel > 3) {
      printf("Recalculated: %i / %i.\n", count, CB->BookSize);
      fflush(stdout);
    }
  }
}
