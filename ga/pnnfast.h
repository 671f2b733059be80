// pnnfast.h - the fast pairwise-nearest-neighbour merge: reduces a
// solution's codebook to a target size by merging the cheapest pair again
// and again, partitions following, with a small nearest-neighbour table that
// is searched again only for the entries whose partner took part in a merge.
#pragma once

#include <cstdint>

#include "cb.h"

struct FastNNEntry {
  int64_t MergeCost;    // cost of merging with Nearest; MAXDIST while unknown
  int32_t Nearest;      // cheapest partner (0 while none is known)
  int32_t Recalculate;  // non-zero: search again
};

// What differs between the programs' merges.
struct PNNFastSettings {
  // Empty clusters (Freq 0) are removed first, down to the target, when set
  // (vqbreed: option C(2) "Remove"; vqmate: always); otherwise they are
  // merged first at cost 0.
  bool RemoveEmpty;
  // "Recalculated: %i / %i.\n" after each merge when above 3 (vqbreed's
  // quiet level; vqmate passes 0).
  int QuietLevel;
};

// Merge cost of entries i and j: 0 when either Freq is 0, else
// n_i*n_j/(n_i+n_j) * d + 0.5 truncated, in full 64 bits.
int64_t FastMergeCost(const Codebook* CB, int i, int j);
void PNNFast(const Codebook* TS, Codebook* CB, Partitioning* P, int target, const PNNFastSettings& settings);
void CalculateAllDistances(const Codebook* CB, FastNNEntry* table);
// Searches every flagged entry again and clears its flag; returns how many.
int RecalculateDistances(const Codebook* CB, FastNNEntry* table);
// Merges b into a (a < b): frequency-weighted mean with 64-bit products,
// partitions joined, the last entry moved into slot b.
void MergeVectors(const Codebook* TS, Codebook* CB, Partitioning* P, FastNNEntry* table, int a, int b);
