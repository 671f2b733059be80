// cross.h - vqbreed's crossover dispatcher: makes one new solution from two
// parents by the crossing method of option C(1).
#pragma once

#include <ctime>

#include "sa.h"
#include "solution.h"

namespace vqbreed {

// Makes child from parents p1 and p2 (copies of the previous generation,
// which some methods reorder) by option C(1):
//   0 copy of p1; 1 random crossover; 2 centroid distance; 3, 4, 5 pairwise
//   crossover; 6 PNN old; 7 PNN new (empty clusters by option C(2));
//   8 adoption swap; any other value leaves the child as it is.
// The child has room for 2S entries; it leaves with S code vectors and a
// partitioning of TS. schedule is handed through unused; start is the run's
// start for the elapsed-time lines of quiet level 5.
void CrossSolutions(const Codebook* TS, Solution* p1, Solution* p2, Solution* child, const SASchedule* schedule,
                    time_t start);

}  // namespace vqbreed
