// driver.cpp - vqbreed's run after start-up: set-up, the generation loop
// with its three ways to end (generation limit, convergence, Esc), the
// final report and the output codebook.

#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "file.h"
#include "generation.h"
#include "initial.h"
#include "interfc.h"
#include "options.h"
#include "parallel.h"
#include "params.h"
#include "sa.h"
#include "select.h"
#include "sortcb.h"
#include "steplog.h"

namespace vqbreed {

// Improvement of the best distortion (unscaled) at or below which a run
// with N = 0 has converged: the single-precision machine epsilon.
constexpr double CONVERGENCE_EPSILON = 1.1920928955078125e-07;

int RunGeneticAlgorithm(Codebook* TS, const std::string& codebookName) {
  const int quiet = Value_(QUIET);
  const int N = Value_(GENERATIONS);
  const int overwrite = Value_(OVERWRITE);
  GenerationState run;
  SASchedule schedule{};
  Initialize(TS, &run, &schedule);
  run.Selection = CalculateSurvivors();
  // Runs that cannot succeed end here rather than after hours of work: a
  // random draw that can never find a new vector, or an output file that
  // may not be replaced.
  CheckDistinctVectors(TS);
  if (!OutputAllowed(codebookName, overwrite)) ExitProcessing(-1);

  const time_t start = time(nullptr);
  std::vector<Solution*> slots;
  for (auto& s : run.Solutions) slots.push_back(s.get());
  GenerateInitialGeneration(TS, slots.data(), &schedule, run.Distortion.data());
  SortGeneration(&run);
  PrintProgress(&run.Solutions[0]->CB, &schedule, 0, 0.0, run.Distortion.data(), start);

  int g = 1;
  for (;;) {
    if (g > (N > 0 ? N : MAX_GENERATIONS)) break;
    const double previousBest = run.Distortion[0];
    // The copies are independent of each other.
    const int64_t copyCost = 8 * static_cast<int64_t>(BookSize(TS)) + 2 * Value_(CBSIZE) * VectorSize(TS);
    ParallelFor(static_cast<int>(run.Solutions.size()), copyCost, [&](int begin, int end) {
      for (int i = begin; i < end; i++) CopySolution(run.Solutions[i].get(), run.Parents[i].get());
    });
    GenerateNextGeneration(TS, &run, &schedule, g, start);
    SortGeneration(&run);
    SelectiveGLA(TS, &run, start);
    PrintProgress(&run.Solutions[0]->CB, &schedule, g, previousBest, run.Distortion.data(), start);
    DecreaseTemperature(&schedule);
    if (ExitRequested()) break;
    if (N == 0 && g > 2 && previousBest - run.Distortion[0] <= CONVERGENCE_EPSILON) break;
    g++;
  }

  Codebook* best = &run.Solutions[0]->CB;
  const double v = PrintableError(run.Distortion[0], best);
  const int n = g - 1;
  if (quiet <= 2) {
    printf("%9.4f  (%i)", v, n);
  } else {
    printf("Distortion: %-9.4f\n", v);
    printf("Iterations: %-3i\n", n);
  }
  PrintElapsedTime(quiet, start);
  const int duplicates = DuplicatesInCodebook(best);
  if (duplicates > 0 && quiet >= 2) printf("WARNING: Final CB contains %i duplicates.\n", duplicates);
  fflush(stdout);
  SortCodebook(best, DATA_DESCENDING);
  WriteCodebook(codebookName.c_str(), best, overwrite);
  FreeGeneration(&run);
  return 0;
}

}  // namespace vqbreed
