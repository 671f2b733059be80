// pnn.h - the full, configurable pairwise-nearest-neighbour (PNN) module:
// reduces a codebook to a requested size by merging, again and again, the
// two clusters whose merge costs least. Settings chosen with
// SetPNNParameters select the merge cost, the merged-vector rule, the
// strategy that finds the cheapest pair (nearest-neighbour table searched
// in part or in full, every pair in one heap, a lazy heap of one entry per
// cluster, or buckets of a k-d tree), optional local repartitioning and GLA
// iterations between merges, and trace output.
//
// Implemented by pnn.cpp (settings and driver), pnncost.cpp (merge costs,
// merged vectors, table and heap searches), pnnmerge.cpp (merging two
// clusters, local repartitioning, GLA between merges) and pnnbucket.cpp
// (the bucket k-d tree). Their records and operations are declared in
// pnninternal.h, in namespace pnn; this header holds what callers use: the
// settings record and the two entry points. A run keeps everything it
// computes in its own state, so runs on different threads do not meet.
#pragma once

#include "model/codebook.h"
#include "model/partition.h"

// The module's settings, one line per field, in SetPNNParameters order.
struct PNNParameters {
  int DebugLevel;             // trace output: 0 and 1 none; 2 per merge; 3 per step; 4 per cluster; 5 per pair
  int MergeErrorType;         // 0 weighted code-vector distance, 1 merged distortion, 2 distortion increase
  int CentroidCalculation;    // 0 weighted mean of the two code vectors, 1 mean of both partitions
  int DistanceCalculation;    // the strategy that finds the cheapest pair: a PNNStrategy
  int LocalRepartitioning;    // 1: after each merge, the merged partition's vectors go to their nearest
  int GLAIterations;          // at most this many GLA iterations after each merge step; 0 none
  int BucketMergePercentage;  // buckets: share (0..100) of buckets whose best pair one pass merges
  int MaxBucketSize;          // buckets: a bucket above this size is divided (at least 2)
  int MinBucketSize;          // buckets: a leaf below this size is merged with its sibling (at least 2)
};

// The strategies that find the cheapest pair (PNNParameters::DistanceCalculation).
enum PNNStrategy {
  PNN_PARTIAL_TABLE = 0,  // nearest-neighbour table; after a merge only the entries it touched are searched
  PNN_FULL_TABLE = 1,     // nearest-neighbour table searched in full after every merge
  PNN_ALL_PAIRS = 2,      // every pair's cost in one heap
  PNN_LAZY_HEAP = 3,      // one heap entry per cluster, costs brought up to date when they reach the top
  PNN_BUCKETS = 4,        // buckets of a k-d tree, each merging its own cheapest pair
};

// Stores the nine settings as they are in *settings; they hold for every
// run given that record. The values are checked when a run starts.
void SetPNNParameters(PNNParameters* settings, int debugLevel, int mergeErrorType, int centroidCalculation,
                      int distanceCalculation, int localRepartitioning, int glaIterations,
                      int bucketMergePercentage, int maxBucketSize, int minBucketSize);

// Reduces CB in place, under the given settings, to target entries (target >= 1), in positions
// 0 .. target-1. TS is only read. P, when given, must partition TS into
// BookSize(CB) partitions in CB's order; it is returned partitioning TS
// into target partitions that match the reduced CB. Without P, a training
// set of exactly BookSize(CB) vectors gives each code vector its own
// training vector (the code vectors' frequencies are then the training
// vectors' frequencies); any other training set is partitioned optimally.
// Nothing changes when CB has at most target entries.
// Fatal ("ERROR: ..." and ExitProcessing(-1)) at the start of a run for
// settings that no strategy can run: DistanceCalculation outside 0..4, cost
// type 2 with strategy 2, and bucket settings out of range; unknown cost
// types and centroid rules stop the run when first used.
void PairwiseNearestNeighbour(const PNNParameters& settings, const Codebook* TS, Codebook* CB, Partitioning* P,
                              int target);
