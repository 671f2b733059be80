// cross.h - vqbreed's crossover dispatcher: makes one new solution from two
// parents by the crossing method of the settings (option C(1)).
#pragma once

#include <ctime>

#include "ga/crossingmethod.h"
#include "ga/steplog.h"
#include "model/codebook.h"
#include "sa.h"
#include "settings.h"

struct Solution;  // algo/solution.h

namespace vqbreed {

// What every crossing operator of the program is given besides the parents
// and the child.
struct CrossingCall {
  const Codebook* TS;
  int S;                     // the child's codebook size
  bool FrequencyWeighted;    // M(2): duplicates are replaced by draws weighted by frequency
  bool RemoveEmptyClusters;  // C(2): empty clusters are removed before merging
  const StepLog* Log;        // progress lines of quiet level 5
};

// The program's crossing methods, one row each in number order; the option
// table's names for option C(1) are the rows' texts.
extern const CrossingMethodRow<CrossingCall> CrossingMethods[9];

// Makes child from parents p1 and p2 (copies of the previous generation,
// which some methods reorder) by the row of the settings' crossing method
// (C(1)) in CrossingMethods (methods 3, 4 and 5 are one pairwise
// crossover). Method 1 takes n = S; method 2 repairs duplicates with draws
// weighted by M(2); method 7 merges to S, removes empty clusters by C(2),
// prints its "Recalculated" lines by the quiet level and its progress lines
// at quiet level 5. A value without a row leaves the child as it is.
// The child has room for 2S entries; it leaves with S code vectors and a
// partitioning of TS. schedule is handed through unused; start is the run's
// start for the elapsed-time lines of quiet level 5.
void CrossSolutions(const Codebook* TS, const BreedSettings& settings, Solution* p1, Solution* p2, Solution* child,
                    const SASchedule* schedule, time_t start);

}  // namespace vqbreed
