// crossover.h - the crossover operators that both programs use. Each makes the
// child from two parents; the programs' dispatchers choose among them and
// pass their differences as arguments. Both parents must have the same
// codebook size n, every training vector must belong to a partition, and
// the child must have room (AllocatedSize) for 2n entries and partitions.
// All distances are MSE; all optimal partitionings use error type 0.
#pragma once

#include "algo/solution.h"
#include "ga/crossingmethod.h"
#include "ga/pnnfast.h"
#include "ga/steplog.h"
#include "model/codebook.h"

// Refuses, before any work, a crossing method that a run on several
// processes (cluster.h) could not make exactly as one process makes it:
// "Adoption swap" starts each search at the partition of the first member
// of a parent's partition list, and the order of a list over all shards is
// known to no process. Nothing happens in a run of one process.
void RequireShardableCrossing(int method, const char* name);

// Whether the method reads the order of a member list (CrossAdoption
// starts its searches at a list's first member). Solutions crossed by any
// other method need no member lists (DropMemberLists).
bool CrossingReadsMemberLists(int method);

// Method 0: the child becomes a copy of parent 1 (CopySolution),
// Optimality included.
void CrossCopy(const Solution* p1, Solution* child);

// Method 1: the child's BookSize and PartitionCount become n (a no-op for a
// child that has n already; training vectors of dropped partitions move to
// partition 0 first). Then for i = 0 .. n-1: r = irand(0, n-1) from parent
// 1 (even i) or parent 2 (odd i), drawn again while that parent's vector r
// equals one of the child's vectors 0 .. i-1; CopyNode of entry r into
// child entry i. Then the child's optimal partitioning. Optimality is not
// set. Fatal (message naming the parent's distinct vectors and the number
// needed) when the parent has no vector left that the child lacks.
void CrossRandom(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int n);

// Method 2, with n = parent 1's BookSize: the child's size becomes n as in
// method 1; r = irand(1, 2); both parents sorted by SortByCentroidDistance
// (the parents are reordered); child vectors 0 .. n/2-1 from the same
// positions of parent 2 (r = 1) or parent 1 (r = 2), the rest from the
// other parent (vectors only). Duplicate repair: for j, then k > j, when
// child vectors j and k are equal, GenerateRandomVector(the parent that gave
// the first half, child, j, frequencyWeighted). Finally the child's optimal
// partitioning, so that its measured distortion is its own. Optimality is
// not set.
void CrossCentroidDistance(const Codebook* TS, Solution* p1, Solution* p2, Solution* child,
                           bool frequencyWeighted);

// Orders CB's vectors by ascending distance to TS's centroid (exchange
// sort: for i, for j < i, swap when d[j] > d[i]). Only the vector contents
// move; Freq, VectorMean and Name stay at their positions.
void SortByCentroidDistance(const Codebook* TS, Codebook* CB);

// Methods 3, 4 and 5: copy of parent 1 (codebook and partitioning); for
// j = 0 .. n-1, when irand(0, 1) is 0, child vector j := parent 2's vector
// nearest to it (FindNearestVector, start j; entry data stay parent 1's);
// then the optimal partitioning and FillEmptyPartitions. Optimality is not
// set.
void CrossPairwise(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child);

// The pooled PNN crossover: both parents' entries pooled into 2n child
// entries, parent 1's partitioning extended to 2n partitions, every
// training vector moved to partition n + (its parent-2 partition) when
// parent 2's code vector is strictly nearer, the optimal codebook
// (Optimality OPT_CODEBOOK), then PNNFast down to target with the given
// settings. The log receives the progress lines "--> Combining codebooks
// by PNN.", "--> Combining partitionings.", "--> Reducing codebook by
// PNN." and "--> Crossing completed.", each with the time line.
void CrossPNNnew(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int target,
                 const PNNFastSettings& settings, const StepLog* log);

// Method 8: copy of parent 1; for j = 0 .. n-1 parent 2's vector j replaces
// the child's vector g nearest to it (search started at the child's
// partition of the first member of parent 2's partition j, or at 0 when
// that partition is empty), local repartitioning of g and repartitioning
// towards g, then the optimal codebook; Optimality OPT_CODEBOOK.
void CrossAdoption(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child);
