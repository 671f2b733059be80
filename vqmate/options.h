// options.h - vqmate's option table: row numbers, table and echo rule. A
// run reads none of it: its entry (CrossStoredSolutions) turns the values
// into a settings record (settings.h).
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

// vqmate's table, its crossing row named by the crossing-method table.
// Only read here; the command line's start-up installs it and parses into
// it.
const ParameterTable& VqmateTable();

// Installs vqmate's table as the one in force (values at their defaults),
// for the program's command line.
void UseVqmateParameters();

// The default of a row of vqmate's table, whichever table is in force.
int DefaultValue(int row);

}  // namespace vqmate
