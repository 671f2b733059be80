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
// (the bucket k-d tree). Internal records and operations are in namespace
// pnn; only the settings record and the two entry points are global.
#pragma once

#include <cstdint>
#include <vector>

#include "cb.h"
#include "heap.h"
#include "stack.h"

// The module's settings, one line per field, in SetPNNParameters order.
struct PNNParameters {
  int DebugLevel;             // trace output: 0 and 1 none; 2 per merge; 3 per step; 4 per cluster; 5 per pair
  int MergeErrorType;         // 0 weighted code-vector distance, 1 merged distortion, 2 distortion increase
  int CentroidCalculation;    // 0 weighted mean of the two code vectors, 1 mean of both partitions
  int DistanceCalculation;    // 0 partial table, 1 full table, 2 all pairs in a heap, 3 lazy heap, 4 buckets
  int LocalRepartitioning;    // 1: after each merge, the merged partition's vectors go to their nearest
  int GLAIterations;          // at most this many GLA iterations after each merge step; 0 none
  int BucketMergePercentage;  // buckets: share (0..100) of buckets whose best pair one pass merges
  int MaxBucketSize;          // buckets: a bucket above this size is divided (at least 2)
  int MinBucketSize;          // buckets: a leaf below this size is merged with its sibling (at least 2)
};

// Stores the nine settings as they are; they hold for every later run. The
// values are checked when a run starts.
void SetPNNParameters(int debugLevel, int mergeErrorType, int centroidCalculation, int distanceCalculation,
                      int localRepartitioning, int glaIterations, int bucketMergePercentage,
                      int maxBucketSize, int minBucketSize);

// Reduces CB in place to target entries (target >= 1), in positions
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
void PairwiseNearestNeighbour(const Codebook* TS, Codebook* CB, Partitioning* P, int target);

namespace pnn {

// The settings in force (all 0 before the first SetPNNParameters).
extern PNNParameters ModuleParameters;
// 1 while the partitioning follows every merge; set at the start of a run.
extern int MaintainPartitions;
// BookSize of the codebook at the start of the latest run.
extern int origCBsize;

// Whether a run under the current settings keeps the partitioning in step.
int PartitionsMaintained();

// Sums of costs and distortions that cannot be represented stop at the end
// of the int64 range instead of wrapping, so a huge cluster never looks
// cheap.
inline int64_t SaturatingAdd(int64_t x, int64_t y) {
  int64_t r;
  if (__builtin_add_overflow(x, y, &r)) return (y > 0) ? MAXDIST : INT64_MIN;
  return r;
}

// One cluster's entry of the nearest-neighbour table.
struct NNRecord {
  int64_t VectorDist;   // cost of merging with cluster Vector; MAXDIST while unknown
  int64_t LocalDist;    // distortion attributed to this cluster
  int32_t Vector;       // the cheapest partner
  int32_t Recalculate;  // 0 valid; 1 must be recomputed; 2 result of the latest merge
  int32_t Index;        // own position (the lazy heap reads it)
  int32_t HeapIndex;    // position in the lazy heap; 0 when not in it
};

// Cost of one pair of slots in the all-pairs strategy.
struct KuritaPair {
  int64_t Dist;
  int32_t First;      // the larger slot (row)
  int32_t Second;     // the smaller slot (column)
  int32_t HeapIndex;  // position in the heap; 0 when not in it
};

// Every pair's cost in one heap. The codebook's positions are mapped to
// slots so that moving the last cluster into a freed position needs no
// rewriting of pairs. Pair (s, t), s > t, is Pairs[s * (s - 1) / 2 + t].
struct KuritaTable {
  std::vector<KuritaPair> Pairs;
  Heap heap;
  std::vector<int32_t> SlotCluster;
  std::vector<int32_t> ClusterSlot;
};

KuritaPair* KuritaPairOf(KuritaTable* KT, int cluster1, int cluster2);

// Bucket k-d tree (pnnbucket.cpp).
struct KDNode {
  int32_t dimension;  // element on which the node divides; -1 until divided
  int32_t value;      // dividing value; -1 until divided
  KDNode* left;
  KDNode* right;
  KDNode* parent;
  int32_t bucket;     // the leaf's bucket; -1 for an internal node
};

struct Bucket {
  int32_t size;
  int32_t first;       // head of the bucket's list; -1 when empty
  int32_t pairfirst;   // the cheapest pair, in list order
  int32_t pairsecond;
  int64_t mindist;     // its cost; MAXDIST for fewer than two vectors
};

struct KDTree {
  KDNode* root = nullptr;
  std::vector<Bucket> buckets;
  std::vector<int32_t> vectorbucket;  // -1 once removed
  std::vector<int32_t> nextvector;    // -1 ends a list
  std::vector<int32_t> sortedbucket;  // leaves by ascending mindist
  int32_t nsortedbucket = 0;
  std::vector<int32_t> merged;        // 1: merged away in the current pass
  int32_t nfreebucket = 0;
  std::vector<int32_t> freebucket;
};

// ---- merge costs and searches (pnncost.cpp) ------------------------------

int64_t MergeDistortion(const Codebook* TS, const Codebook* CB, const Partitioning* P, const NNRecord* NN,
                        int p1, int p2);
// Frequency-weighted squared distance of training vectors of partition p
// to c, in member-list order, saturating at MAXDIST.
int64_t PartitionError(const Codebook* TS, const Partitioning* P, int p, const int32_t* c);
// Merged vector and frequency of clusters p1 and p2 into destination (which
// may be p1's own entry); VectorMean and Name are left alone.
void CentroidOf2Vectors(const Codebook* CB, int p1, int p2, BookNode* destination);
void CentroidOf2Partitions(const Codebook* CB, const Partitioning* P, int p1, int p2, BookNode* destination);
void CalculateNewCentroid(int p1, int p2, const Codebook* CB, const Codebook* TS, const Partitioning* P,
                          BookNode* destination);
void CalculatePartitionErrors(const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN);
int64_t CalculateAllDistances(const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                              int* a, int* b, int64_t* Distab);
int64_t CalculateSomeDistances(const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                               int* a, int* b, int64_t* Distab);
void CalculateKuritaDistances(const Codebook* TS, const Codebook* CB, const Partitioning* P, KuritaTable* KT,
                              int* a, int* b, int64_t* Distab);
void UpdateKuritaDistances(const Codebook* TS, const Codebook* CB, const Partitioning* P, KuritaTable* KT,
                           int* a, int* b, int64_t* Distab);
void UpdateLazyDistances(const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                         Heap* lazy, int* a, int* b, int64_t* Distab);
int CmpDistKurita(const void* x, const void* y, int extra);
int CmpDistLazy(const void* x, const void* y, int extra);

// ---- merging (pnnmerge.cpp) ----------------------------------------------

void MergeVectors(const Codebook* TS, Codebook* CB, Partitioning* P, NNRecord* NN, KuritaTable* KT, Heap* lazy,
                  int a, int b, int64_t Distab);
void MoveLastVector(int a, int b, Codebook* CB, const Codebook* TS, Partitioning* P, NNRecord* NN,
                    KuritaTable* KT, Heap* lazy);
void IterateGLA(const Codebook* TS, Codebook* CB, Partitioning* P);

// ---- bucket method (pnnbucket.cpp) ---------------------------------------

// Creates the root and the arrays for a codebook of n entries.
void CreateKDTree(KDTree* tree, int n);
// Releases every node (depth-first) and the arrays.
void FreeKDTree(KDTree* tree);
void MakeKDTree(const Codebook* CB, KDTree* tree);
void DivideBucket(const Codebook* CB, KDTree* tree, KDNode* node, KDNode** left, KDNode** right);
void MergeSubtree(KDTree* tree, KDNode* node);
void BalanceKDTree(const Codebook* CB, KDTree* tree);
void CalculateBucketDistances(const Codebook* TS, const Codebook* CB, const Partitioning* P, const NNRecord* NN,
                              KDTree* tree);
void SortBuckets(KDTree* tree);
int MergeVectorsInBuckets(const Codebook* TS, Codebook* CB, Partitioning* P, NNRecord* NN, KDTree* tree,
                          int target);
void RemoveVectorFromBucket(KDTree* tree, int v);

}  // namespace pnn
