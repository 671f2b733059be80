// cross.h - the crossover operators that both programs use. Each makes the
// child from two parents; the programs' dispatchers choose among them and
// pass their differences as arguments.
#pragma once

#include "cb.h"
#include "pnnfast.h"
#include "solution.h"
#include "steplog.h"

// Method 0: the child becomes a copy of parent 1, Optimality included.
void CrossCopy(const Solution* p1, Solution* child);

// Method 1: child BookSize and PartitionCount := n, then for i = 0 .. n-1 a
// random entry irand(0, n-1) of parent 1 (even i) or parent 2 (odd i) that
// no earlier child entry equals; then the optimal partitioning.
void CrossRandom(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int n);

// Method 2: both parents sorted by distance to the training set's centroid
// (the parents are reordered), halves combined, duplicates repaired with
// vectors of the parent that gave the first half, then the optimal
// partitioning of the child.
void CrossCentroidDistance(const Codebook* TS, Solution* p1, Solution* p2, Solution* child,
                           bool frequencyWeighted);
void SortByCentroidDistance(const Codebook* TS, Codebook* CB);

// Methods 3, 4 and 5.
void CrossPairwise(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child);

// Method 7 (vqbreed) and methods 6, 7 (vqmate): pooled codebooks and
// partitionings of both parents, reduced to target by PNNFast.
void CrossPNNnew(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int target,
                 const PNNFastSettings& settings, const StepLog* log);

// Method 8.
void CrossAdoption(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child);
