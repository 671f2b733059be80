// settings.cpp - a vqbreed run's settings from the option values.

#include "settings.h"

#include <algorithm>

#include "base/interfc.h"

namespace vqbreed {

// Turns the values of the option table into the checked settings of one run. The two BreedOptions
// makers copy rows 1 to TEMPCHANGE, one from the table's defaults and one from the values in
// force. MakeBreedSettings checks such a copy, gives each value its named field and, for a run in
// stages, then overwrites the fields that the stage schedule governs.
BreedOptions DefaultBreedOptions() {
  BreedOptions options;
  for (int row = 1; row <= TEMPCHANGE; row++) options[row] = DefaultValue(row);
  return options;
}

BreedOptions CurrentBreedOptions() {
  BreedOptions options;
  for (int row = 1; row <= TEMPCHANGE; row++) options[row] = Value_(row);
  return options;
}

BreedSettings MakeBreedSettings(const BreedOptions& options, bool console, const BreedBudget& budget) {
  // Comes before the casts below, which turn plain numbers into enum values with no check of their
  // own.
  CheckParameterValues(VqbreedTable(), options.Value);
  BreedSettings s;
  // A run without console runs as at quiet level 0 and leaves out the
  // report, the one output of that level.
  s.Quiet = console ? options[QUIET] : 0;
  s.CodebookSize = options[CBSIZE];
  s.Generations = options[GENERATIONS];
  s.GenerationSize = options[GENSIZE];
  s.Initial = static_cast<InitialMethod>(options[INITIAL]);
  s.Mutations = options[MUTATIONS];
  s.FrequencyWeighted = options[RANDOMVECTOR] == 1;
  s.Selection = static_cast<SelectionMethod>(options[SELECTION]);
  s.Crossing = static_cast<CrossingMethod>(options[CROSSING]);
  s.RemoveEmptyClusters = options[EMPTYCLUSTERS] == 1;
  s.GLAIterations = options[GLAITERATIONS];
  s.GLABest = options[GLABEST];
  s.Randomizing = static_cast<RandomizingMethod>(options[RANDOMIZE]);
  s.Distribution = static_cast<NoiseDistribution>(options[TEMPDIST]);
  s.Decrease = static_cast<TemperatureDecrease>(options[TEMPDECREASE]);
  s.InitialTemperature = options[TEMPINITIAL];
  s.TemperatureChange = options[TEMPCHANGE];
  s.Staged = budget.Staged;
  s.BudgetSeconds = 0;
  s.GenerationLimit = 0;
  s.StagnantGenerations = STAGNANT_GENERATIONS;
  s.LargestGenerationSize = LARGEST_STAGE;
  if (budget.Staged) {
    // Written as a negated range because a NaN fails both comparisons and so is refused too.
    if (!(budget.Seconds >= 0 && budget.Seconds <= MAX_BUDGET_SECONDS)) {
      PrintProgramMessage("ERROR: The time budget must be a number of seconds from 0 to %.0f, not %g.\n",
                          MAX_BUDGET_SECONDS, budget.Seconds);
      ExitProcessing(-1);
    }
    // Lowered before the check below: with a last stage of 20 and no Z, the first stage becomes 20
    // instead of 32 and passes, whereas a given Z of 50 with a last stage of 40 is refused.
    if (!budget.GenerationSizeGiven) s.GenerationSize = std::min(FIRST_STAGE, budget.LargestGenerationSize);
    if (budget.LargestGenerationSize < s.GenerationSize || budget.LargestGenerationSize > LARGEST_STAGE) {
      PrintProgramMessage(
          "ERROR: The last stage must have from %i (the generation size) to %i solutions, not %i.\n",
          s.GenerationSize, LARGEST_STAGE, budget.LargestGenerationSize);
      ExitProcessing(-1);
    }
    s.LargestGenerationSize = budget.LargestGenerationSize;
    s.BudgetSeconds = budget.Seconds;
    // Must read Generations before it is zeroed below; a given N of 0 leaves the run without a
    // limit.
    if (budget.GenerationsGiven) s.GenerationLimit = s.Generations;
    // The stages' own ends replace the table's: no fixed count per stage.
    s.Generations = 0;
    if (!budget.GLAGiven) {
      s.GLAIterations = STAGE_GLA_ITERATIONS;
      s.GLABest = 0;
    }
  }
  return s;
}

}  // namespace vqbreed
