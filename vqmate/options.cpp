// options.cpp - vqmate's option table, its usage texts and its rule for
// which settings are echoed. The settings record is made from the values by
// the row numbers of options.h, so the row order here is fixed.

#include "options.h"

#include "cross.h"

namespace vqmate {

const ProgramTexts Texts = {
    "vqmate",
    "Version 0.01",
    "14.2.00",
    "vqmate - crosses two input solutions using Genetic Algorithm.\n",
    "Usage: %s [%coption] <training set> <solution 1> <solution 2>\n",
    "For example: %s bridge solution1 solution2 newsolution \n",
};

// Rows 0 and N+1 are blank and never consulted.
static ParameterRow Rows[] = {
    {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0},
    {"Quiet level", 'Q', 1, INTEGER, 0, 0, 99, 2, 0, {}, 0},
    {"Overwrite existing file", 'O', 0, BOOLEAN, 0, 0, 1, 0, 0, {}, 0},
    {"Mutations", 'M', 1, INTEGER, 0, 0, 30000, 0, 1, {}, 0},
    // Values and their names: the rows of the crossing-method table.
    {"Crossing method", 'C', 1, ENUMERATION, 0, 0, 0, 7, 1, {}, 0},
    {"Number of GLA iterations", 'G', 1, INTEGER, 0, 0, 30000, 0, 1, {}, 0},
    {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0},
};

static_assert(sizeof(Rows) / sizeof(Rows[0]) == GLAITERATIONS + 2, "one row per option plus two blank rows");

// The GLA row is echoed only when GLA runs.
static void InitializePrintingConditions() {
  Rows[QUIET].ShallWePrint = 0;
  Rows[OVERWRITE].ShallWePrint = 0;
  Rows[MUTATIONS].ShallWePrint = 1;
  Rows[CROSSING].ShallWePrint = 1;
  Rows[GLAITERATIONS].ShallWePrint = Rows[GLAITERATIONS].Value > 0;
}

// The crossing row's values and names are given once, before the table's
// first use.
static ParameterTable& Table() {
  static ParameterTable table = [] {
    SetMethodValues(&Rows[CROSSING], CrossingMethods);
    return ParameterTable{Rows, GLAITERATIONS, &Texts, InitializePrintingConditions};
  }();
  return table;
}

const ParameterTable& VqmateTable() { return Table(); }

void UseVqmateParameters() {
  UseParameterTable(&Table());
  SetDefaultValuesForParameters();
}

int DefaultValue(int row) { return Rows[row].Default; }

}  // namespace vqmate
