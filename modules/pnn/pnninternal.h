// pnninternal.h - the records and operations of the full PNN module
// (pnn.h) that its source files share: the run's own state, the
// nearest-neighbour table, the all-pairs heap, the bucket k-d tree and the
// steps of a run.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "pnn/heap.h"
#include "pnn/pnn.h"
#include "pnn/stack.h"

namespace pnn {

// One run's own state besides its working structures: the settings it was
// given, whether its partitioning follows every merge, and the scratch
// vector of the merged centroid that cost types 1 and 2 build for every
// pair they examine.
struct Run {
  PNNParameters prm{};
  int MaintainPartitions = 0;  // 1 while the partitioning follows every merge
  std::vector<int32_t> MergedScratch;
};

// Whether a run under these settings keeps the partitioning in step: the
// cost types 1 and 2, centroids of the partitions, local repartitioning
// and GLA all read it.
int PartitionsMaintained(const PNNParameters& prm);

// Costs and distortions, exact in 128 bits whatever the element values and
// frequencies (4-byte elements near the ends of their range take a squared
// distance past 2^64). NOCOST stands for a cost not known yet (MAXDIST in
// the traces); every real cost is below it.
using Cost = Int128;
constexpr Cost NOCOST = INT128_LIMIT;
inline double Shown(Cost c) { return static_cast<double>(c == NOCOST ? Cost(MAXDIST) : c); }

// One cluster's entry of the nearest-neighbour table.
struct NNRecord {
  Cost VectorDist;      // cost of merging with cluster Vector; NOCOST while unknown
  Cost LocalDist;       // distortion attributed to this cluster
  int32_t Vector;       // the cheapest partner
  int32_t Recalculate;  // 0 valid; 1 must be recomputed; 2 result of the latest merge
  int32_t Index;        // own position (the lazy heap reads it)
  int32_t HeapIndex;    // position in the lazy heap; 0 when not in it
};

// Cost of one pair of slots in the all-pairs strategy.
struct KuritaPair {
  Cost Dist;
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
  int32_t bucket;  // the leaf's bucket; -1 for an internal node
};

struct Bucket {
  int32_t size;
  int32_t first;      // head of the bucket's list; -1 when empty
  int32_t pairfirst;  // the cheapest pair, in list order
  int32_t pairsecond;
  Cost mindist;  // its cost; NOCOST for fewer than two vectors
};

struct KDTree {
  KDNode* root = nullptr;
  std::vector<Bucket> buckets;
  std::vector<int32_t> vectorbucket;  // -1 once removed
  std::vector<int32_t> nextvector;    // -1 ends a list
  std::vector<int32_t> sortedbucket;  // leaves by ascending mindist
  int32_t nsortedbucket = 0;
  std::vector<int32_t> merged;  // 1: merged away in the current pass
  int32_t nfreebucket = 0;
  std::vector<int32_t> freebucket;
};

// ---- merge costs and searches (pnncost.cpp) ------------------------------

Cost MergeDistortion(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, const NNRecord* NN,
                     int p1, int p2);
// Frequency-weighted squared distance of training vectors of partition p
// to c, in member-list order.
Cost PartitionError(Run& run, const Codebook* TS, const Partitioning* P, int p, const int32_t* c);
// Merged vector and frequency of clusters p1 and p2 into destination (which
// may be p1's own entry); VectorMean and Name are left alone.
void CentroidOf2Vectors(Run& run, const Codebook* CB, int p1, int p2, BookNode* destination);
void CentroidOf2Partitions(Run& run, const Codebook* CB, const Partitioning* P, int p1, int p2,
                           BookNode* destination);
void CalculateNewCentroid(Run& run, int p1, int p2, const Codebook* CB, const Codebook* TS, const Partitioning* P,
                          BookNode* destination);
void CalculatePartitionErrors(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                              NNRecord* NN);
Cost CalculateAllDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                           int* a, int* b, Cost* Distab);
Cost CalculateSomeDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                            int* a, int* b, Cost* Distab);
void CalculateKuritaDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                              KuritaTable* KT, int* a, int* b, Cost* Distab);
void UpdateKuritaDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                           KuritaTable* KT, int* a, int* b, Cost* Distab);
void UpdateLazyDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                         Heap* lazy, int* a, int* b, Cost* Distab);
int CmpDistKurita(const void* x, const void* y, int extra);
int CmpDistLazy(const void* x, const void* y, int extra);

// ---- merging (pnnmerge.cpp) ----------------------------------------------

void MergeVectors(Run& run, const Codebook* TS, Codebook* CB, Partitioning* P, NNRecord* NN, KuritaTable* KT,
                  Heap* lazy, int a, int b, Cost Distab);
void MoveLastVector(Run& run, int a, int b, Codebook* CB, const Codebook* TS, Partitioning* P, NNRecord* NN,
                    KuritaTable* KT, Heap* lazy);
void IterateGLA(Run& run, const Codebook* TS, Codebook* CB, Partitioning* P);

// ---- bucket method (pnnbucket.cpp) ---------------------------------------

// Creates the root and the arrays for a codebook of n entries.
void CreateKDTree(KDTree* tree, int n);
// Releases every node (depth-first) and the arrays.
void FreeKDTree(KDTree* tree);
void MakeKDTree(Run& run, const Codebook* CB, KDTree* tree);
void DivideBucket(const Codebook* CB, KDTree* tree, KDNode* node, KDNode** left, KDNode** right);
void MergeSubtree(KDTree* tree, KDNode* node);
void BalanceKDTree(Run& run, const Codebook* CB, KDTree* tree);
void CalculateBucketDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                              const NNRecord* NN, KDTree* tree);
void SortBuckets(KDTree* tree);
int MergeVectorsInBuckets(Run& run, const Codebook* TS, Codebook* CB, Partitioning* P, NNRecord* NN, KDTree* tree,
                          int target);
void RemoveVectorFromBucket(KDTree* tree, int v);

}  // namespace pnn
