// cross.cpp - vqbreed's crossover dispatcher over the shared operators.

#include "cross.h"

#include "base/params.h"
#include "crosspnnold.h"
#include "ga/crossover.h"
#include "ga/pnnfast.h"
#include "ga/steplog.h"
#include "options.h"

namespace vqbreed {

const CrossingMethodRow<CrossingCall> CrossingMethods[9] = {
    {CROSS_COPY, "Copy best", false,
     [](const CrossingCall&, Solution* p1, Solution*, Solution* child) { CrossCopy(p1, child); }},
    {CROSS_RANDOM, "Random crossover", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossRandom(c.TS, p1, p2, child, c.S);
     }},
    {CROSS_CENTROID_DISTANCE, "Centroid distance", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossCentroidDistance(c.TS, p1, p2, child, c.RandomVector == 1);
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
       const PNNFastSettings settings{c.EmptyClusters == 1, c.Log->QuietLevel};
       CrossPNNnew(c.TS, p1, p2, child, c.S, settings, c.Log);
     }},
    {CROSS_ADOPTION_SWAP, "Adoption swap", false,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossAdoption(c.TS, p1, p2, child);
     }},
};

void CrossSolutions(const Codebook* TS, Solution* p1, Solution* p2, Solution* child, const SASchedule*,
                    time_t start) {
  const StepLog log{Value_(QUIET), start};
  const CrossingCall call{TS, Value_(CBSIZE), Value_(RANDOMVECTOR), Value_(EMPTYCLUSTERS), &log};
  if (const auto* row = FindCrossingMethod(CrossingMethods, Value_(CROSSING))) row->Cross(call, p1, p2, child);
}

}  // namespace vqbreed
