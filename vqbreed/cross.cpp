// cross.cpp - vqbreed's crossover dispatcher over the shared operators.

#include "cross.h"

#include "algo/solution.h"
#include "base/methodtable.h"
#include "crosspnnold.h"
#include "ga/crossover.h"
#include "ga/pnnfast.h"
#include "ga/steplog.h"

namespace vqbreed {

// Maps each crossover method to its display text, a flag and a lambda that adapts one shared
// operator to a common signature. CrossSolutions packs the training set, the settings and a step
// log into a CrossingCall, finds the row of the chosen method and runs its lambda on two parents
// and a child. The lambdas capture nothing, so whatever an operator needs besides the solutions
// must travel in that call. Breed looks up the same table before the run starts.
const CrossingMethodRow<CrossingCall> CrossingMethods[9] = {
    {CROSS_COPY, "Copy best", false,
     [](const CrossingCall&, Solution* p1, Solution*, Solution* child) { CrossCopy(p1, child); }},
    {CROSS_RANDOM, "Random crossover", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossRandom(c.TS, p1, p2, child, c.S);
     }},
    {CROSS_CENTROID_DISTANCE, "Centroid distance", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossCentroidDistance(c.TS, p1, p2, child, c.FrequencyWeighted);
     }},
    {CROSS_LARGEST_PARTITIONS, "Largest partitions", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossPairwise(c.TS, p1, p2, child);
     }},
    {CROSS_PAIRWISE_RANDOM, "Pairwise crossover - random", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossPairwise(c.TS, p1, p2, child);
     }},
    {CROSS_PAIRWISE_ADAPTIVE, "Pairwise crossover - adaptive", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossPairwise(c.TS, p1, p2, child);
     }},
    {CROSS_PNN_OLD, "PNN old", false,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossPNNold(c.TS, p1, p2, child, c.S, c.Log);
     }},
    {CROSS_PNN_NEW, "PNN new", false,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       // Built anew for each call; the quiet level comes from the log, so c.Log must point to one
       // here.
       const PNNFastSettings settings{c.RemoveEmptyClusters, c.Log->QuietLevel};
       CrossPNNnew(c.TS, p1, p2, child, c.S, settings, c.Log);
     }},
    {CROSS_ADOPTION_SWAP, "Adoption swap", false,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossAdoption(c.TS, p1, p2, child);
     }},
};

void CrossSolutions(const Codebook* TS, const BreedSettings& settings, Solution* p1, Solution* p2, Solution* child,
                    const SASchedule*, time_t start) {
  // Both log and call live on this stack frame and call holds the log's address, so neither may be
  // used after the operator returns.
  const StepLog log{settings.Quiet, start};
  const CrossingCall call{TS, settings.CodebookSize, settings.FrequencyWeighted, settings.RemoveEmptyClusters,
                          &log};
  // If no row matches the setting, nothing runs and the child stays as it was.
  if (const auto* row = FindMethod(CrossingMethods, settings.Crossing)) row->Cross(call, p1, p2, child);
}

}  // namespace vqbreed
