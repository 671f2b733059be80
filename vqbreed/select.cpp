// select.cpp - survivors, pair selection and mutation of vqbreed.

#include "select.h"

#include <cstdio>

#include "interfc.h"
#include "options.h"
#include "params.h"
#include "random.h"
#include "randomvector.h"
#include "steplog.h"

namespace vqbreed {

// The smallest c >= 1 whose c(c + offset)/2 reaches z (offset -1: pairs of
// distinct solutions; +1: pairs including a solution with itself).
static int SmallestCrossSet(int z, int offset) {
  int c = 1;
  while (c * (c + offset) / 2 < z) c++;
  return c;
}

SelectionPlan CalculateSurvivors() {
  const int z = Value_(GENSIZE);
  SelectionPlan plan;
  switch (Value_(SELECTION)) {
    case 2:
      plan.CrossSetSize = SmallestCrossSet(z, 1);
      plan.Survivors = plan.CrossSetSize;
      break;
    case 3:
      plan.CrossSetSize = z;
      plan.Survivors = 1;
      break;
    default:  // 1 and 4
      plan.CrossSetSize = SmallestCrossSet(z, -1);
      plan.Survivors = 1;
      break;
  }
  return plan;
}

int SpinRouletteWheel(const double* distortion, int count, float u) {
  double total = 0;
  for (int i = 0; i < count; i++) total += 1 / (1 + distortion[i]);
  const double target = total * u;
  double running = 0;
  for (int i = 0; i < count; i++) {
    running += 1 / (1 + distortion[i]);
    if (running >= target) return i;
  }
  return 0;
}

void SelectNextPair(const SelectionPlan& plan, const double* distortion, int* p, int* q) {
  switch (Value_(SELECTION)) {
    case 1:
    case 2:
      (*q)++;
      if (*q == plan.CrossSetSize) {
        (*p)++;
        *q = *p + 1;
      }
      break;
    case 4:
      do {
        if ((*p + *q) % 2 == 1) {
          (*p)++;
          *q = *q - 1 > 0 ? *q - 1 : 0;
        } else {
          (*q)++;
          *p = *p - 1 > 0 ? *p - 1 : 0;
        }
      } while (*q > *p);
      break;
    case 3:
      *p = SpinRouletteWheel(distortion, plan.CrossSetSize, frand());
      do {
        *q = SpinRouletteWheel(distortion, plan.CrossSetSize, frand());
      } while (*q == *p);
      return;
    default:
      *p = 0;
      *q = 0;
      return;
  }
  if (*p == plan.CrossSetSize) {
    printf("Crossover iterator overflow.\n");
    ExitProcessing(-1);
  }
}

void Mutate(const Codebook* TS, Solution* S, time_t start) {
  const int count = Value_(MUTATIONS);
  if (count == 0) return;
  const int quiet = Value_(QUIET);
  if (quiet >= 5) {
    printf("Generating %i mutations.", count);
    PrintElapsedTime(quiet, start);
  }
  ::Mutate(TS, S, count, Value_(RANDOMVECTOR) == 1);
}

}  // namespace vqbreed
