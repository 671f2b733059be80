// pnnfast.h - the fast pairwise-nearest-neighbour merge: reduces a
// solution's codebook to a target size by merging the cheapest pair again
// and again, partitions following, with a small nearest-neighbour table that
// is searched again only for the entries whose partner took part in a merge.
#pragma once

#include <cstdint>

#include "base/int128.h"
#include "model/codebook.h"
#include "model/partition.h"

// One table entry per code vector, indexed like the codebook's Book.
struct FastNNEntry {
  int64_t MergeCost;    // cost of merging with Nearest; MAXDIST while unknown
  int32_t Nearest;      // cheapest partner (0 while none is known)
  int32_t Recalculate;  // non-zero: search again
};

// What differs between the programs' merges.
struct PNNFastSettings {
  // Empty clusters (Freq 0) are removed first, down to the target, when
  // set; otherwise they are merged first at cost 0.
  bool RemoveEmpty;
  // "Recalculated: %i / %i.\n" after each merge when above 3.
  int QuietLevel;
};

// Merge cost of entries i and j: 0 when either Freq is 0, else
// n_i*n_j/(n_i+n_j) * d + 0.5 (long double, d the MSE distance) truncated,
// held in full 64 bits (a cost beyond the int64 range is MAXDIST - 1).
int64_t FastMergeCost(const Codebook* CB, int i, int j);
// static_cast<int64_t>(x) for 0 <= x < 2^63 (the integer part).
int64_t TruncatedCost(long double x);

// Whether every merge cost of a run of PNNFast on CB fits int64 exactly
// (decided from CB's value range, vector size and frequencies). When it
// does not, PNNFast runs PNNFastWide: the same merges with 128-bit costs
// (WideFastMergeCost: the cost formula of FastMergeCost on the exact
// distance, without the cap).
bool FastMergeCostsFitInt64(const Codebook* CB);
Int128 WideFastMergeCost(const Codebook* CB, int i, int j);
void PNNFastWide(const Codebook* TS, Codebook* CB, Partitioning* P, int target, const PNNFastSettings& settings);

// Reduces CB (with its partitioning P of TS; P's PartitionCount equals CB's
// BookSize) to target entries (target >= 1). With settings.RemoveEmpty,
// first every Freq-0 entry is removed while BookSize > target: the last
// entry moves into its slot (CopyNode, JoinPartitions(i, last)) and the slot
// is examined again. Then the table is built and, while BookSize > target,
// the entry with the smallest MergeCost (lowest index among equals) is
// merged with its Nearest by MergeVectors and the flagged entries are
// searched again, printing "Recalculated: %i / %i.\n" (count, new BookSize)
// when settings.QuietLevel > 3. Optimality is not touched.
void PNNFast(const Codebook* TS, Codebook* CB, Partitioning* P, int target, const PNNFastSettings& settings);

// Fills every entry 0 .. BookSize-1: the partner j != i of smallest cost,
// the lowest index among equals. Recalculate is not touched.
void CalculateAllDistances(const Codebook* CB, FastNNEntry* table);

// Searches every flagged entry again and clears its flag; returns how many.
int RecalculateDistances(const Codebook* CB, FastNNEntry* table);

// Merges b into a (a < b < BookSize): entries whose Nearest is a or b are
// flagged (all others unflagged); a's vector := the Freq-weighted mean of
// both (64-bit products and sums, rounded half up; 0 when both Freq are
// 0), a's Freq := the sum, VectorMean and Name stay; JoinPartitions(a, b);
// unless b is the last entry, the last entry (codebook node and table
// entry) moves into slot b and partners naming it are renamed b; BookSize
// drops by one.
void MergeVectors(const Codebook* TS, Codebook* CB, Partitioning* P, FastNNEntry* table, int a, int b);
// The same, with the join made through joins: the partitions follow when
// joins finishes (one pass for a whole run of merges).
void MergeVectors(Codebook* CB, PartitionJoins* joins, FastNNEntry* table, int a, int b);
