// options.h - vqbreed's option table: row numbers, table and echo rule.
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

extern const ProgramTexts Texts;

// Installs vqbreed's table as the one in force (values at their defaults).
void UseVqbreedParameters();

// The default of a row of vqbreed's table, whichever table is in force.
int DefaultValue(int row);

}  // namespace vqbreed
