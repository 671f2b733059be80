// pnnfast.cpp - the fast pairwise-nearest-neighbour merge. The table holds
// for every code vector its cheapest partner; after a merge only the entries
// that named one of the two merged vectors are searched again.

#include "pnnfast.h"

#include <cassert>
#include <cstdio>
#include <vector>

int64_t FastMergeCost(const Codebook* CB, int i, int j) {
  int64_t ni = CB->Book[i].Freq, nj = CB->Book[j].Freq;
  if (ni == 0 || nj == 0) return 0;
  int64_t d = VectorDistance(CB->Book[i].Vector, CB->Book[j].Vector, VectorSize(CB), MAXDIST, MSE);
  long double cost = static_cast<long double>(ni) * nj / (ni + nj) * d + 0.5L;
  // MAXDIST means "no partner known": a real cost, however absurd, must stay
  // below it so that every entry finds a partner.
  if (cost >= static_cast<long double>(MAXDIST)) return MAXDIST - 1;
  return static_cast<int64_t>(cost);
}

// The lowest index wins among equally cheap partners.
static void SearchNearest(const Codebook* CB, FastNNEntry* table, int i) {
  table[i].MergeCost = MAXDIST;
  table[i].Nearest = 0;
  for (int j = 0; j < CB->BookSize; j++) {
    if (j == i) continue;
    int64_t cost = FastMergeCost(CB, i, j);
    if (cost < table[i].MergeCost) {
      table[i].MergeCost = cost;
      table[i].Nearest = j;
    }
  }
}

void CalculateAllDistances(const Codebook* CB, FastNNEntry* table) {
  for (int i = 0; i < CB->BookSize; i++) SearchNearest(CB, table, i);
}

int RecalculateDistances(const Codebook* CB, FastNNEntry* table) {
  int count = 0;
  for (int i = 0; i < CB->BookSize; i++) {
    if (table[i].Recalculate) {
      SearchNearest(CB, table, i);
      table[i].Recalculate = 0;
      count++;
    }
  }
  return count;
}

void MergeVectors(const Codebook* TS, Codebook* CB, Partitioning* P, FastNNEntry* table, int a, int b) {
  assert(a < b && b < CB->BookSize);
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
  assert(target >= 1);
  if (settings.RemoveEmpty) RemoveEmptyClusters(TS, CB, P, target);

  std::vector<FastNNEntry> table(static_cast<size_t>(CB->BookSize), FastNNEntry{MAXDIST, 0, 0});
  CalculateAllDistances(CB, table.data());

  // A single entry has no partner to merge with, whatever the target says.
  while (target < CB->BookSize && CB->BookSize > 1) {
    int i = 0;
    for (int k = 1; k < CB->BookSize; k++)
      if (table[k].MergeCost < table[i].MergeCost) i = k;
    int j = table[i].Nearest;
    int a = i < j ? i : j, b = i < j ? j : i;
    MergeVectors(TS, CB, P, table.data(), a, b);
    int count = RecalculateDistances(CB, table.data());
    if (settings.QuietLevel > 3) {
      printf("Recalculated: %i / %i.\n", count, CB->BookSize);
      fflush(stdout);
    }
  }
}
