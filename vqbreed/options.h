// options.h - vqbreed's option table: row numbers, the named values of its
// enumeration rows, the table and its echo rule. A run reads none of it:
// its entry (Breed) turns the values into a settings record (settings.h).
#pragma once

#include "base/params.h"

namespace vqbreed {

// Row numbers of the option table (fixed order).
enum Row {
  QUIET = 1,      // Q
  OVERWRITE,      // O
  CBSIZE,         // S
  GENERATIONS,    // N
  GENSIZE,        // Z
  INITIAL,        // I
  MUTATIONS,      // M(1)
  RANDOMVECTOR,   // M(2)
  SELECTION,      // E
  CROSSING,       // C(1)
  EMPTYCLUSTERS,  // C(2)
  GLAITERATIONS,  // G(1)
  GLABEST,        // G(2)
  RANDOMIZE,      // R(1)
  TEMPDIST,       // R(2)
  TEMPDECREASE,   // R(3)
  TEMPINITIAL,    // R(4)
  TEMPCHANGE,     // R(5)
};

// Option I: how generation 0 is made (the table InitialMethods, initial.h).
enum InitialMethod {
  INITIAL_RANDOM_CODEBOOK = 0,
  INITIAL_RANDOM_PARTITIONING = 1,
  INITIAL_RANDOM_PARTITIONING_NOISE = 2,
  INITIAL_RANDOM_GLA = 3,
  INITIAL_RANDOM_GLA_NOISE = 4,
  INITIAL_RANDOM_PNN_GLA = 5,
};

// Option E: survivors and the pairs crossed (the table SelectionMethods,
// select.h).
enum SelectionMethod {
  SELECT_ELITIST_1 = 1,
  SELECT_ELITIST_2 = 2,
  SELECT_ROULETTE_WHEEL = 3,
  SELECT_ZIG_ZAG = 4,
};

// Option R(1): which vectors get annealing noise; R(2): its distribution;
// R(3): how its temperature falls (the tables of sa.h).
enum RandomizingMethod {
  RANDOMIZE_NONE = 0,
  RANDOMIZE_CENTROIDS = 1,
  RANDOMIZE_TRAINING_SET = 2,
  RANDOMIZE_BOTH = 3,
};
enum NoiseDistribution {
  NOISE_EVEN = 0,
  NOISE_GAUSSIAN = 1,
};
enum TemperatureDecrease {
  DECREASE_LINEAR = 0,
  DECREASE_LOGARITHMIC = 1,
};

extern const ProgramTexts Texts;

// The long options of a run in stages (additions of this project):
// --budget SECONDS, the time it may take, and --stages Z, the size of its
// last stage.
inline constexpr const char* BUDGET_OPTION = "budget";
inline constexpr const char* STAGES_OPTION = "stages";

// vqbreed's table, its enumeration rows named by the method tables. Only
// read here; the command line's start-up installs it and parses into it.
const ParameterTable& VqbreedTable();

// Installs vqbreed's table as the one in force (values at their defaults),
// for the program's command line.
void UseVqbreedParameters();

// The default of a row of vqbreed's table, whichever table is in force.
int DefaultValue(int row);

}  // namespace vqbreed
