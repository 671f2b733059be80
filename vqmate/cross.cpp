// cross.cpp - vqmate's crossover dispatcher over the shared operators; what
// differs from the GA program is passed as arguments.

#include "cross.h"

#include "algo/solution.h"
#include "base/methodtable.h"
#include "ga/crossover.h"
#include "ga/pnnfast.h"

namespace vqmate {

// The pooled PNN crossover of methods 6 and 7: vqmate has no setting for
// empty clusters and prints nothing while merging.
static void CrossPooled(const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
  const PNNFastSettings settings{true, 0};
  CrossPNNnew(c.TS, p1, p2, child, p1->CB.BookSize, settings, nullptr);
}

static void CrossPairwiseOf(const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
  CrossPairwise(c.TS, p1, p2, child);
}

const CrossingMethodRow<CrossingCall> CrossingMethods[9] = {
    {CROSS_COPY, "Copy best", false,
     [](const CrossingCall&, Solution* p1, Solution*, Solution* child) { CrossCopy(p1, child); }},
    {CROSS_RANDOM, "Random crossover", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossRandom(c.TS, p1, p2, child, p2->CB.BookSize);
     }},
    {CROSS_CENTROID_DISTANCE, "Centroid distance", true,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossCentroidDistance(c.TS, p1, p2, child, false);
     }},
    {CROSS_LARGEST_PARTITIONS, "Largest partitions", true, CrossPairwiseOf},
    {CROSS_PAIRWISE_RANDOM, "Pairwise crossover - random", true, CrossPairwiseOf},
    {CROSS_PAIRWISE_ADAPTIVE, "Pairwise crossover - adaptive", true, CrossPairwiseOf},
    {CROSS_PNN_OLD, "PNN original", false, CrossPooled},
    {CROSS_PNN_NEW, "PNN fast", false, CrossPooled},
    {CROSS_ADOPTION_SWAP, "Adoption swap", false,
     [](const CrossingCall& c, Solution* p1, Solution* p2, Solution* child) {
       CrossAdoption(c.TS, p1, p2, child);
     }},
};

void CrossSolutions(const Codebook* TS, Solution* p1, Solution* p2, Solution* child, int method) {
  if (const auto* row = FindMethod(CrossingMethods, method)) row->Cross(CrossingCall{TS}, p1, p2, child);
}

}  // namespace vqmate
