// cross.cpp - vqmate's crossover dispatcher over the shared operators; what
// differs from the GA program is passed as arguments.

#include "cross.h"

#include "crossover.h"
#include "pnnfast.h"

namespace vqmate {

void CrossSolutions(const Codebook* TS, Solution* p1, Solution* p2, Solution* child, int method) {
  switch (method) {
    case 0:
      CrossCopy(p1, child);
      break;
    case 1:
      CrossRandom(TS, p1, p2, child, p2->CB.BookSize);
      break;
    case 2:
      CrossCentroidDistance(TS, p1, p2, child, false);
      break;
    case 3:
    case 4:
    case 5:
      CrossPairwise(TS, p1, p2, child);
      break;
    case 6:
    case 7: {
      // vqmate has no setting for empty clusters and prints nothing while
      // merging.
      const PNNFastSettings settings{true, 0};
      CrossPNNnew(TS, p1, p2, child, p1->CB.BookSize, settings, nullptr);
      break;
    }
    case 8:
      CrossAdoption(TS, p1, p2, child);
      break;
    default:
      break;
  }
}

}  // namespace vqmate
