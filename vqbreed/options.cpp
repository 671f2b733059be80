// options.cpp - vqbreed's option table, its usage texts and its rule for
// which settings are echoed. The settings record is made from the values by
// the row numbers of options.h, so the row order here is fixed.

#include "options.h"

#include "cross.h"
#include "initial.h"
#include "sa.h"
#include "select.h"

namespace vqbreed {

const ProgramTexts Texts = {
    "vqbreed",
    "Version 0.08a",
    "27.12.98",
    "vqbreed - next generation generates a codebook using Genetic Algorithm.\n",
    "Usage: %s [%coption] <training set> <codebook>\n",
    "For example: %s bridge tmp\n",
};

// Rows 0 and N+1 are blank and never consulted.
static ParameterRow Rows[] = {
    {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0},
    {"Quiet level", 'Q', 1, INTEGER, 0, 0, 99, 2, 0, {}, 0},
    {"Overwrite existing file", 'O', 0, BOOLEAN, 0, 0, 1, 0, 0, {}, 0},
    {"Codebook size", 'S', 1, INTEGER, 0, 1, 30000, 256, 1, {}, 0},
    {"Number of generations", 'N', 1, INTEGER, 0, 0, 30000, 10, 1, {}, 0},
    {"Generation size", 'Z', 1, INTEGER, 0, 1, 100, 8, 1, {}, 0},
    // Values and their names: the rows of the initial-method table.
    {"Initial generation", 'I', 1, ENUMERATION, 0, 0, 0, 0, 1, {}, 0},
    {"Mutations", 'M', 1, INTEGER, 0, 0, 30000, 0, 1, {}, 0},
    {"Random vector", 'M', 2, ENUMERATION, 0, 0, 1, 0, 1, {"Equal weights", "frequency weighted"}, 0},
    // Values and their names: the rows of the selection-method table.
    {"Selection method", 'E', 1, ENUMERATION, 0, 0, 0, 1, 1, {}, 0},
    // Values and their names: the rows of the crossing-method table.
    {"Crossing method", 'C', 1, ENUMERATION, 0, 0, 0, 7, 1, {}, 0},
    {"PNN empty clusters", 'C', 2, ENUMERATION, 0, 0, 1, 1, 1, {"Do nothing", "Remove"}, 0},
    {"Number of GLA iterations", 'G', 1, INTEGER, 0, 0, 30000, 0, 1, {}, 0},
    {"GLA applied to the best", 'G', 2, INTEGER, 0, 0, 100, 0, 1, {}, 0},
    // Values and their names of R(1) to R(3): the rows of the tables of the
    // annealing noise.
    {"Vector Randomizing", 'R', 1, ENUMERATION, 0, 0, 0, 0, 0, {}, 0},
    {"Temper. Distribution", 'R', 2, ENUMERATION, 0, 0, 0, 0, 0, {}, 0},
    {"Temper. Decrease Function", 'R', 3, ENUMERATION, 0, 0, 0, 1, 0, {}, 0},
    {"Temper. Initial (% of MaxValue)", 'R', 4, INTEGER, 0, 0, 100, 20, 0, {}, 0},
    {"Temper. Change (% of current)", 'R', 5, INTEGER, 0, 0, 100, 1, 0, {}, 0},
    {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0},
};

static_assert(sizeof(Rows) / sizeof(Rows[0]) == TEMPCHANGE + 2, "one row per option plus two blank rows");

// Additions of this project beside the letters.
static LongOption LongOptions[] = {
    {BUDGET_OPTION, false, {}},
    {STAGES_OPTION, false, {}},
};

// Q and O are never echoed, the settings of every run always; C(2) when C(1)
// is 5 or 6 (the rule as it stands, although only method 7 reads C(2)), the
// GLA rows when GLA runs, the annealing rows when annealing is on.
static void InitializePrintingConditions() {
  for (int i = 1; i <= TEMPCHANGE; i++) Rows[i].ShallWePrint = 0;
  for (int i : {CBSIZE, GENERATIONS, GENSIZE, INITIAL, MUTATIONS, RANDOMVECTOR, SELECTION, CROSSING})
    Rows[i].ShallWePrint = 1;
  Rows[EMPTYCLUSTERS].ShallWePrint =
      Rows[CROSSING].Value == CROSS_PAIRWISE_ADAPTIVE || Rows[CROSSING].Value == CROSS_PNN_OLD;
  Rows[GLAITERATIONS].ShallWePrint = Rows[GLAITERATIONS].Value > 0;
  Rows[GLABEST].ShallWePrint = Rows[GLAITERATIONS].Value > 0 && Rows[GLABEST].Value > 0;
  for (int i = RANDOMIZE; i <= TEMPCHANGE; i++) Rows[i].ShallWePrint = Rows[RANDOMIZE].Value != 0;
}

// The rows' values and names are given once, before the table's first use.
static ParameterTable& Table() {
  static ParameterTable table = [] {
    SetMethodValues(&Rows[INITIAL], InitialMethods);
    SetMethodValues(&Rows[SELECTION], SelectionMethods);
    SetMethodValues(&Rows[CROSSING], CrossingMethods);
    SetMethodValues(&Rows[RANDOMIZE], RandomizingMethods);
    SetMethodValues(&Rows[TEMPDIST], NoiseDistributions);
    SetMethodValues(&Rows[TEMPDECREASE], TemperatureDecreases);
    return ParameterTable{Rows,        TEMPCHANGE,
                          &Texts,      InitializePrintingConditions,
                          LongOptions, sizeof(LongOptions) / sizeof(LongOptions[0])};
  }();
  return table;
}

const ParameterTable& VqbreedTable() { return Table(); }

void UseVqbreedParameters() {
  UseParameterTable(&Table());
  SetDefaultValuesForParameters();
}

int DefaultValue(int row) { return Rows[row].Default; }

}  // namespace vqbreed
