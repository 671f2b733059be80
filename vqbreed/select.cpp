// select.cpp - survivors, pair selection and mutation of vqbreed.

#include "select.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "ga/randomvector.h"
#include "ga/steplog.h"
#include "options.h"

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

// After this many draws of the first parent again, the wheel is checked
// for a second parent that any draw can give at all.
static constexpr int DrawsBeforeCheck = 100;

// The solution that the raw value raw selects, frand being FrandOf(raw).
static int SpinForRaw(const double* distortion, int count, int raw) {
  return SpinRouletteWheel(distortion, count, FrandOf(raw));
}

// The second parent: the wheel is spun again until it gives a solution
// other than p, drawing exactly as the plain loop does. When weights are
// far apart, the first parent's share of the wheel can cover every value
// that frand gives (a weight below 2^-24 of the total is then never
// reached); that is found from the raw values, for which the solution
// drawn never decreases: the raw values lo .. hi that give p are found by
// bisection. When they are all raw values, nothing can qualify; otherwise
// the remaining draws skip them without spinning the wheel, which gives
// the same draws as the plain loop however rare the others are.
int SpinSecondParent(const double* distortion, int count, int p) {
  for (int draws = 1; draws < DrawsBeforeCheck; draws++) {
    int q = SpinRouletteWheel(distortion, count, frand());
    if (q != p) return q;
  }
  // The drawn solution grows with the raw value unless a weight is
  // negative; a distortion that is not a number makes every spin give 0.
  for (int i = 0; i < count; i++)
    if (distortion[i] < 0) {
      int q;
      do q = SpinRouletteWheel(distortion, count, frand());
      while (q == p);
      return q;
    }
  // Bisection over the raw values 0 .. 2^31-1; p itself came from one.
  int64_t below = -1, top = INT_MAX;  // the lowest raw value giving p is top
  while (top - below > 1) {
    int64_t middle = (below + top) / 2;
    (SpinForRaw(distortion, count, static_cast<int>(middle)) >= p ? top : below) = middle;
  }
  const int lo = static_cast<int>(top);
  int64_t bottom = lo, above = INT_MAX;  // the highest raw value giving p is bottom
  if (SpinForRaw(distortion, count, INT_MAX) <= p) bottom = above;
  while (above - bottom > 1) {
    int64_t middle = (bottom + above) / 2;
    (SpinForRaw(distortion, count, static_cast<int>(middle)) <= p ? bottom : above) = middle;
  }
  const int hi = static_cast<int>(bottom);
  if (lo == 0 && hi == INT_MAX) {
    ErrorMessage(
        "ERROR: Roulette wheel selection cannot draw a second parent: every draw gives solution %d, "
        "the weights 1 / (1 + distortion) of the other %d solutions being too small to be drawn.\n",
        p, count - 1);
    ExitProcessing(-1);
  }
  int raw;
  do raw = CombTaus();
  while (raw >= lo && raw <= hi);
  return SpinForRaw(distortion, count, raw);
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
      *q = SpinSecondParent(distortion, plan.CrossSetSize, *p);
      return;
    default:
      *p = 0;
      *q = 0;
      return;
  }
  if (*p == plan.CrossSetSize) {
    PrintProgramMessage("Crossover iterator overflow.\n");
    ExitProcessing(-1);
  }
}

void CheckPairIterator(const SelectionPlan& plan) {
  if (Value_(SELECTION) == 3) return;
  int p = 0, q = 0;
  for (int i = plan.Survivors; i < Value_(GENSIZE); i++) SelectNextPair(plan, nullptr, &p, &q);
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
