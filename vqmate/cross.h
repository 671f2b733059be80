// cross.h - vqmate's crossover dispatcher: makes the one child of a run
// from the two stored solutions by the crossing method of option C.
#pragma once

#include "ga/crossingmethod.h"
#include "model/codebook.h"

struct Solution;  // algo/solution.h

namespace vqmate {

// What every crossing operator of the program is given besides the parents
// and the child: only the training set (the sizes come from the parents).
struct CrossingCall {
  const Codebook* TS;
};

// The program's crossing methods, one row each in number order; the option
// table's names for option C are the rows' texts.
extern const CrossingMethodRow<CrossingCall> CrossingMethods[9];

// Makes child from p1 and p2 (both of n code vectors and n partitions of
// TS; method 2 reorders the parents' vectors) by the method's row in
// CrossingMethods. The child comes from CreateNewSolution with room for 2n
// and leaves with n code vectors and n partitions:
//   0 copy of p1; 1 random crossover, n and the draws taken from p2's size;
//   2 centroid distance, duplicates replaced by equally weighted draws from
//   the parent that gave the first half; 3, 4, 5 pairwise crossover;
//   6 and 7 both the pooled PNN crossover (target n, empty clusters always
//   removed first, no "Recalculated" or progress lines); 8 adoption swap. A value without a
//   row leaves the child as it is. The operators read no option.
void CrossSolutions(const Codebook* TS, Solution* p1, Solution* p2, Solution* child, int method);

}  // namespace vqmate
