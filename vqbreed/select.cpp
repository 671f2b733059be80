// select.cpp - survivors, pair selection and mutation of vqbreed.

#include "select.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "algo/solution.h"
#include "base/interfc.h"
#include "base/methodtable.h"
#include "base/random.h"
#include "ga/randomvector.h"
#include "ga/steplog.h"

namespace vqbreed {

// The smallest c >= 1 whose c(c + offset)/2 reaches z (offset -1: pairs of
// distinct solutions; +1: pairs including a solution with itself).
static int SmallestCrossSet(int z, int offset) {
  int c = 1;
  while (c * (c + offset) / 2 < z) c++;
  return c;
}

// Elitist 1 and zig-zag: pairs of distinct solutions; one survivor.
static void PlanDistinctPairs(int z, SelectionPlan* plan) {
  plan->CrossSetSize = SmallestCrossSet(z, -1);
  plan->Survivors = 1;
}

// Elitist 2: pairs including a solution with itself; the crossing set
// survives.
static void PlanSurvivingCrossSet(int z, SelectionPlan* plan) {
  plan->CrossSetSize = SmallestCrossSet(z, 1);
  plan->Survivors = plan->CrossSetSize;
}

// Roulette wheel: all solutions may be drawn; one survivor.
static void PlanWheel(int z, SelectionPlan* plan) {
  plan->CrossSetSize = z;
  plan->Survivors = 1;
}

SelectionPlan CalculateSurvivors(const BreedSettings& settings) {
  SelectionPlan plan;
  plan.Method = settings.Selection;
  if (const auto* row = FindMethod(SelectionMethods, settings.Selection))
    row->Plan(settings.GenerationSize, &plan);
  else
    PlanDistinctPairs(settings.GenerationSize, &plan);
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

// Elitist 1 and 2: all pairs p < q of the crossing set, row by row.
static void NextPairInRows(const SelectionPlan& plan, const double*, int* p, int* q) {
  (*q)++;
  if (*q == plan.CrossSetSize) {
    (*p)++;
    *q = *p + 1;
  }
}

// Zig-zag over the anti-diagonals, keeping q <= p.
static void NextPairZigZag(const SelectionPlan&, const double*, int* p, int* q) {
  do {
    if ((*p + *q) % 2 == 1) {
      (*p)++;
      *q = *q - 1 > 0 ? *q - 1 : 0;
    } else {
      (*q)++;
      *p = *p - 1 > 0 ? *p - 1 : 0;
    }
  } while (*q > *p);
}

static void NextPairOnTheWheel(const SelectionPlan& plan, const double* distortion, int* p, int* q) {
  *p = SpinRouletteWheel(distortion, plan.CrossSetSize, frand());
  *q = SpinSecondParent(distortion, plan.CrossSetSize, *p);
}

const SelectionMethodRow SelectionMethods[4] = {
    {SELECT_ELITIST_1, "Elitist 1", PlanDistinctPairs, NextPairInRows, false},
    {SELECT_ELITIST_2, "Elitist 2", PlanSurvivingCrossSet, NextPairInRows, false},
    {SELECT_ROULETTE_WHEEL, "Roulette wheel", PlanWheel, NextPairOnTheWheel, true},
    {SELECT_ZIG_ZAG, "Elitist - zig zag", PlanDistinctPairs, NextPairZigZag, false},
};

// The iterator has run off the crossing set: the program ends.
[[noreturn]] static void IteratorOverflow() {
  PrintProgramMessage("Crossover iterator overflow.\n");
  ExitProcessing(-1);
}

void SelectNextPair(const SelectionPlan& plan, const double* distortion, int* p, int* q) {
  if (const auto* row = FindMethod(SelectionMethods, plan.Method)) {
    row->NextPair(plan, distortion, p, q);
    // (The wheel draws within the crossing set.)
    if (*p == plan.CrossSetSize) IteratorOverflow();
    return;
  }
  *p = 0;
  *q = 0;
}

bool PairIteratorServes(const SelectionPlan& plan, int generationSize) {
  const auto* row = FindMethod(SelectionMethods, plan.Method);
  if (row == nullptr || row->DrawsRandomNumbers) return true;
  int p = 0, q = 0;
  for (int i = plan.Survivors; i < generationSize; i++) {
    row->NextPair(plan, nullptr, &p, &q);
    if (p == plan.CrossSetSize) return false;
  }
  return true;
}

void CheckPairIterator(const SelectionPlan& plan, int generationSize) {
  if (!PairIteratorServes(plan, generationSize)) IteratorOverflow();
}

void Mutate(const Codebook* TS, const BreedSettings& settings, Solution* S, time_t start) {
  const int count = settings.Mutations;
  if (count == 0) return;
  const int quiet = settings.Quiet;
  if (quiet >= 5) {
    printf("Generating %i mutations.", count);
    PrintElapsedTime(quiet, start);
  }
  ::Mutate(TS, S, count, settings.FrequencyWeighted);
}

}  // namespace vqbreed
