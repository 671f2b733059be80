// options.h - vqmate's option table: row numbers, table and echo rule.
#pragma once

#include "base/params.h"

namespace vqmate {

enum Row {
  QUIET = 1,      // Q
  OVERWRITE,      // O
  MUTATIONS,      // M
  CROSSING,       // C
  GLAITERATIONS,  // G
};

extern const ProgramTexts Texts;

// Installs vqmate's table as the one in force (values at their defaults).
void UseVqmateParameters();

// The default of a row of vqmate's table, whichever table is in force.
int DefaultValue(int row);

}  // namespace vqmate
