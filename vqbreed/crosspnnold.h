// crosspnnold.h - crossing method 6 of vqbreed, "PNN old": the parents'
// code vectors are pooled and reduced back to the codebook size by the full
// pairwise-nearest-neighbour module, then the training set is partitioned
// afresh against the result.
#pragma once

#include "algo/solution.h"
#include "ga/steplog.h"

namespace vqbreed {

// target is the codebook size S; the child has room for 2 * S entries and a
// partitioning of S partitions. The child's Optimality is left as it was.
void CrossPNNold(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int target,
                 const StepLog* log);

}  // namespace vqbreed
