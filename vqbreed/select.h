// select.h - vqbreed's selection and mutation: how many of the best
// solutions survive into the next generation, which pairs of the previous
// generation are crossed, and the mutation of a new solution.
#pragma once

#include <ctime>

#include "model/codebook.h"
#include "settings.h"

struct Solution;  // algo/solution.h

namespace vqbreed {

// A run's selection, set once by CalculateSurvivors: the first Survivors
// solutions of a sorted generation pass on unchanged; parents are chosen
// among the best CrossSetSize by the selection method.
struct SelectionPlan {
  int Survivors = 1;
  int CrossSetSize = 1;
  int Method = 0;  // a row of SelectionMethods; pairs (0, 0) for other values
};

// The selection methods of option E, one row each in number order.
struct SelectionMethodRow {
  SelectionMethod Method;
  const char* Text;  // the value's name in the option table
  // The survivors and the crossing set of generations of z solutions.
  void (*Plan)(int z, SelectionPlan* plan);
  // Advances the pair iterator one step; SelectNextPair then checks that
  // it is still within the crossing set.
  void (*NextPair)(const SelectionPlan& plan, const double* distortion, int* p, int* q);
  // Choosing a pair draws from the random generator and reads the
  // distortions of the new solutions made before it in the generation.
  bool DrawsRandomNumbers;
};
extern const SelectionMethodRow SelectionMethods[4];

// The selection of options E and Z:
//   E 1 and 4: crossing set the smallest c >= 1 with c(c-1)/2 >= Z, 1 survivor;
//   E 2: the smallest c >= 1 with c(c+1)/2 >= Z, as many survivors;
//   E 3: crossing set Z, 1 survivor.
SelectionPlan CalculateSurvivors(const BreedSettings& settings);

// Advances the pair iterator (*p, *q), which starts at (0, 0) in every
// generation, to the next pair to cross (p the first parent):
//   E 1, 2: all pairs p < q of the crossing set in order (0,1), (0,2), ...;
//   E 4: zig-zag over the anti-diagonals keeping q <= p: (1,0), (2,0),
//        (1,1), (2,1), (3,0), ...;
//   E 3: roulette wheel over all Z solutions with weights
//        1 / (1 + distortion[i]); q is drawn again until it differs from p;
//   other: (0, 0).
// When the iterator of E 1, 2 or 4 runs off the crossing set it prints
// "Crossover iterator overflow.\n" and ends the program (status -1).
void SelectNextPair(const SelectionPlan& plan, const double* distortion, int* p, int* q);

// For fronts that refuse a run before its work rather than in its first
// generation: walks the pair iterator through the pairs of one generation
// of generationSize solutions (one per new solution, the size less plan's
// survivors) by SelectNextPair, so with its refusal where it runs off the
// crossing set. A method that draws its pairs at random (the roulette
// wheel) never runs off and is not walked.
void CheckPairIterator(const SelectionPlan& plan, int generationSize);

// Whether the pair iterator of plan gives the pairs of one generation of
// generationSize solutions without running off the crossing set (always
// for a method that draws its pairs); nothing is printed or drawn.
bool PairIteratorServes(const SelectionPlan& plan, int generationSize);

// One turn of the roulette wheel: the first i whose running sum of weights
// 1 / (1 + distortion[i]) reaches u times their total; 0 when rounding
// leaves none. u is a value of frand.
int SpinRouletteWheel(const double* distortion, int count, float u);

// The second parent of the roulette wheel: spins (drawing frand) until the
// wheel gives a solution other than p, as many draws as that takes. When
// no value of frand can give another solution (the others' weights are too
// small next to p's), "ERROR: Roulette wheel selection cannot draw a second
// parent: ..." and the program ends (status -1).
int SpinSecondParent(const double* distortion, int count, int p);

// Applies the settings' M(1) mutations to the new solution S: each
// replaces the code vector at a random index with a random training vector
// that the codebook lacks (equal or frequency-weighted drawing by M(2)). At
// quiet level 5 and above first "Generating %i mutations." and the elapsed
// time since start. Nothing at all when M(1) is 0.
void Mutate(const Codebook* TS, const BreedSettings& settings, Solution* S, time_t start);

}  // namespace vqbreed
