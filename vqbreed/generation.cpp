// generation.cpp - set-up and the steps of one generation of vqbreed.

#include "generation.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cross.h"
#include "interfc.h"
#include "options.h"
#include "params.h"
#include "select.h"
#include "steplog.h"

namespace vqbreed {

void Initialize(const Codebook* TS, GenerationState* run, SASchedule* schedule) {
  const int S = Value_(CBSIZE);
  const int Z = Value_(GENSIZE);
  if (Value_(QUIET) >= 4) printf("Initializing for %i solutions.\n", Z);
  if (S >= BookSize(TS)) {
    printf("Codebook size (%i) > training set size (%i).\n", S, BookSize(TS));
    ExitProcessing(-1);
  }
  run->Parents.clear();
  run->Solutions.clear();
  run->Distortion.assign(Z, 0.0);
  for (int i = 0; i < Z; i++) {
    run->Parents.push_back(std::make_unique<Solution>());
    run->Solutions.push_back(std::make_unique<Solution>());
    CreateNewSolution(TS, run->Parents[i].get(), S);
    CreateNewSolution(TS, run->Solutions[i].get(), 2 * S);
  }
  const int randomize = Value_(RANDOMIZE);
  InitializeSASchedule(Value_(TEMPDIST), Value_(TEMPDECREASE), static_cast<double>(Value_(TEMPCHANGE)),
                       static_cast<double>(TS->MaxValue) * Value_(TEMPINITIAL) / 100.0,
                       randomize == 1 || randomize == 3, randomize == 2 || randomize == 3, schedule);
}

void FreeGeneration(GenerationState* run) {
  for (auto& s : run->Parents) FreeSolution(s.get());
  for (auto& s : run->Solutions) FreeSolution(s.get());
  run->Parents.clear();
  run->Solutions.clear();
  run->Distortion.clear();
}

void SortGeneration(GenerationState* run) {
  const int Z = static_cast<int>(run->Solutions.size());
  for (int i = 0; i < Z; i++) {
    for (int j = 0; j < i; j++) {
      if (run->Distortion[j] > run->Distortion[i]) {
        std::swap(run->Solutions[j], run->Solutions[i]);
        std::swap(run->Distortion[j], run->Distortion[i]);
      }
    }
  }
}

void GenerateNextGeneration(const Codebook* TS, GenerationState* run, const SASchedule* schedule, int g,
                            time_t start) {
  const int Z = static_cast<int>(run->Solutions.size());
  const int quiet = Value_(QUIET);
  const int glaIterations = Value_(GLAITERATIONS);
  const int glaBest = Value_(GLABEST);
  const int N = Value_(GENERATIONS);
  const bool lastGeneration = g == (N > 0 ? N : MAX_GENERATIONS);
  const StepLog log{quiet, start};
  if (quiet >= 5) printf("\nGenerating %i. generation.\n", g);
  int p = 0, q = 0;
  for (int i = Survivors; i < Z; i++) {
    Solution* child = run->Solutions[i].get();
    if (quiet >= 5) printf("--> Generating %i. solution.\n", i);
    SelectNextPair(run->Distortion.data(), &p, &q);
    CrossSolutions(TS, run->Parents[p].get(), run->Parents[q].get(), child, schedule, start);
    Mutate(TS, child, start);
    if (glaIterations > 0 && glaBest == 0) {
      IterateGLAForSolution(TS, child, glaIterations, MSE);
      LogStep(&log, "--> Normal GLA completed.");
    }
    if (schedule != nullptr && schedule->RandomizeCentroids) {
      if (quiet >= 5) printf("--> Randomizing codebook.\n");
      for (int e = 0; e < child->CB.BookSize; e++)
        RandomizeVectorBySA(schedule, &child->CB.Book[e], &child->CB.Book[e], VectorSize(&child->CB),
                            child->CB.MaxValue);
    }
    run->Distortion[i] = AverageErrorForSolution(TS, &child->CB, &child->P, MSE);
    if (quiet >= 4) {
      printf("Crossing pair %i and %i.\n", p, q);
      if (lastGeneration) {
        printf("\nCrossover codebooks:\n");
        PrintCodebook(&run->Parents[p]->CB);
        PrintCodebook(&run->Parents[q]->CB);
        printf("\nNEW codebook:\n");
        PrintCodebook(&child->CB);
        printf("\n\n");
      }
    }
  }
}

void SelectiveGLA(const Codebook* TS, GenerationState* run, time_t start) {
  const int glaBest = Value_(GLABEST);
  if (glaBest <= 0) return;
  const int count = std::min(glaBest, static_cast<int>(run->Solutions.size()));
  for (int i = 0; i < count; i++) {
    Solution* s = run->Solutions[i].get();
    IterateGLAForSolution(TS, s, Value_(GLAITERATIONS), MSE);
    run->Distortion[i] = AverageErrorForSolution(TS, &s->CB, &s->P, MSE);
  }
  SortGeneration(run);
  const StepLog log{Value_(QUIET), start};
  LogStep(&log, "--> Selective GLA completed.");
}

void PrintProgress(const Codebook* CB, const SASchedule* schedule, int g, double previousBest,
                   const double* distortion, time_t start) {
  const int quiet = Value_(QUIET);
  const double b = PrintableError(distortion[0], CB);
  if (quiet < 2) return;
  if (quiet == 2) {
    printf("%3i: %9.4f \n", g, b);
  } else if (quiet == 3) {
    printf("%3i: %9.4f  ", g, b);
    PrintElapsedTime(quiet, start);
  } else if (quiet == 4) {
    printf("%3i: ", g);
    const int shown = std::min(Value_(GENSIZE), 6);
    for (int i = 0; i < shown; i++) printf("%.4f ", PrintableError(distortion[i], CB));
    PrintElapsedTime(quiet, start);
  } else {
    printf("Iter=%3i   Error=%9.4f  Change=%-9.4f ", g, b, PrintableError(previousBest, CB) - b);
    if (schedule != nullptr && (schedule->RandomizeCentroids || schedule->RandomizeTrainingSet))
      printf(" Temp=%8.4f ", schedule->Temperature);
    PrintElapsedTime(quiet, start);
  }
  fflush(stdout);
}

}  // namespace vqbreed
