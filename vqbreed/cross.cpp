// cross.cpp - vqbreed's crossover dispatcher over the shared operators.

#include "cross.h"

#include "crossover.h"
#include "crosspnnold.h"
#include "options.h"
#include "params.h"
#include "pnnfast.h"
#include "steplog.h"

namespace vqbreed {

void CrossSolutions(const Codebook* TS, Solution* p1, Solution* p2, Solution* child, const SASchedule*,
                    time_t start) {
  const int S = Value_(CBSIZE);
  const StepLog log{Value_(QUIET), start};
  switch (Value_(CROSSING)) {
    case 0:
      CrossCopy(p1, child);
      break;
    case 1:
      CrossRandom(TS, p1, p2, child, S);
      break;
    case 2:
      CrossCentroidDistance(TS, p1, p2, child, Value_(RANDOMVECTOR) == 1);
      break;
    case 3:
    case 4:
    case 5:
      CrossPairwise(TS, p1, p2, child);
      break;
    case 6:
      CrossPNNold(TS, p1, p2, child, S, &log);
      break;
    case 7: {
      const PNNFastSettings settings{Value_(EMPTYCLUSTERS) == 1, log.QuietLevel};
      CrossPNNnew(TS, p1, p2, child, S, settings, &log);
      break;
    }
    case 8:
      CrossAdoption(TS, p1, p2, child);
      break;
    default:
      break;
  }
}

}  // namespace vqbreed
