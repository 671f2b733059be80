// settings.h - the settings of one vqmate run: the option values as the
// option table holds them (CrossOptions), and the record of named fields
// that the run's entry (CrossStoredSolutions) makes from them once
// (CrossSettings). No step reads the option table.
#pragma once

#include "ga/crossingmethod.h"
#include "options.h"

namespace vqmate {

// The value of every row of vqmate's option table, indexed by the row
// numbers of options.h (Value[0] is unused). Row O is not read by a run.
struct CrossOptions {
  int Value[GLAITERATIONS + 1] = {};
  int& operator[](int row) { return Value[row]; }
  int operator[](int row) const { return Value[row]; }
};

// The table's defaults.
CrossOptions DefaultCrossOptions();

// The values of the table in force (vqmate's, after the command line). For
// the program's start-up.
CrossOptions CurrentCrossOptions();

// One run's settings, one field per option.
struct CrossSettings {
  int Quiet;                // Q: what the run prints; 0 for a run without console
  int Mutations;            // M: mutations of the child
  CrossingMethod Crossing;  // C: how the two solutions make the child
  int GLAIterations;        // G: GLA iterations of the child
};

// The settings of the option values. Values outside their rows' ranges
// are refused ("ERROR: Parameter %c(%i) = %i is out of range [%i,%i].\n"
// through PrintProgramMessage, ExitProcessing(-1)). A run without console
// gets Quiet 0.
CrossSettings MakeCrossSettings(const CrossOptions& options, bool console);

}  // namespace vqmate
