// params_test.cpp - the shared command-line machinery on a small table of
// its own: option syntax and range checks, placement and comparison of file
// names, the usage text layout, the echo and the saving of options.

#include "base/params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/interfc.h"

namespace {

// Runs the command-line parser, the file-name slots, the usage printer and the option file over a
// small private table, and compares values and printed text exactly. The enumerators are indexes
// into kRows, so the two orders must change together. A command line goes through ParseOptions,
// which sets rows and counts names, and then ParseNames, which fills the slots; ParseParameters
// does both. Results are read back from the table, the slots or captured standard output. A
// refusal leaves the parser as an ExitException that Output turns into a status: 1 for a normal
// return, -1 for a refused command line. The table is global and keeps its values between calls,
// so the fixture restores the defaults before each test.
enum TestRow {
  Q = 1,
  O,
  S,
  M1,
  M2,
  R1,
  R2,
  R3,
  R4,
  R5,
  T0,
  T1,
  V0,
  X2,  // the X rows are out of Number order on purpose
  X1,
  X3,
  B1,
  ROWS = B1
};

// The first three texts, joined by blanks, make both the first and the last line of the usage
// text. In the other lines %s becomes the program's name and %c the option character, as kUsage
// spells out.
const ProgramTexts kTexts = {
    "tester",
    "Version 1.2",
    "3.4.05",
    "tester - checks the parameter machinery.\n",
    "Usage: %s [%coption] <input> <output>\n",
    "For example: %s in out\n",
};

// Columns: label, letter, number within the letter, type, current value, lowest, highest, default,
// saved to file or not, texts of an enumeration's values, echo flag. Number 0 is the letter
// itself, switched on without a value. The blank rows at both ends are guards: the first makes the
// enumerators of TestRow match the indexes, so S = 3 is the codebook size.
ParameterRow kRows[] = {
    {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0},
    {"Quiet level", 'Q', 1, INTEGER, 0, 0, 99, 2, 0, {}, 0},
    {"Overwrite existing file", 'O', 0, BOOLEAN, 0, 0, 1, 0, 0, {}, 0},
    {"Codebook size", 'S', 1, INTEGER, 0, 1, 30000, 256, 1, {}, 0},
    {"Mutations", 'M', 1, INTEGER, 0, 0, 30000, 0, 1, {}, 0},
    {"Random vector", 'M', 2, ENUMERATION, 0, 0, 1, 0, 1, {"Equal weights", "frequency weighted"}, 0},
    {"Vector Randomizing",
     'R',
     1,
     ENUMERATION,
     0,
     0,
     3,
     0,
     0,
     {"No Randomizing", "Random Centroid", "Random Training Set", "Random Both"},
     0},
    {"Temper. Distribution", 'R', 2, ENUMERATION, 0, 0, 1, 0, 0, {"Even Temper.", "Gaussian Temper."}, 0},
    {"Temper. Decrease Function",
     'R',
     3,
     ENUMERATION,
     0,
     0,
     1,
     1,
     0,
     {"Linear Temper.", "Logarithmical Temper."},
     0},
    {"Temper. Initial (% of MaxValue)", 'R', 4, INTEGER, 0, 0, 100, 20, 0, {}, 0},
    {"Temper. Change (% of current)", 'R', 5, INTEGER, 0, 0, 100, 1, 0, {}, 0},
    {"Trace", 'T', 0, BOOLEAN, 0, 0, 1, 0, 1, {}, 0},
    {"Trace depth", 'T', 1, INTEGER, 0, -1, 9, -1, 0, {}, 0},
    {"Verbosity", 'V', 0, INTEGER, 0, 2, 5, 3, 1, {}, 0},
    {"Second", 'X', 2, INTEGER, 0, 0, 9, 2, 0, {}, 0},
    {"First", 'X', 1, INTEGER, 0, 0, 9, 1, 0, {}, 0},
    {"Third", 'X', 3, INTEGER, 0, 0, 9, 3, 0, {}, 0},
    {"Binary", 'B', 1, BOOLEAN, 0, 0, 1, 0, 0, {}, 0},
    {" ", ' ', 0, 0, 0, 0, 0, 0, 0, {}, 0},
};

// Echo: S always, M(1) when mutations are asked for, the R rows when
// randomizing is on, the trace depth when tracing.
void TestPrintingConditions() {
  // The flags stay in the table from one call to the next, so they are cleared before the rule
  // sets those that apply now.
  for (int i = 1; i <= ROWS; i++) kRows[i].ShallWePrint = 0;
  kRows[S].ShallWePrint = 1;
  kRows[M1].ShallWePrint = kRows[M1].Value > 0;
  // All five rows hang on R1 alone, so -R3,1,0,50 echoes R5 as well, at its default of 1.
  for (int i = R1; i <= R5; i++) kRows[i].ShallWePrint = kRows[R1].Value != 0;
  // Only the depth is echoed, never the Trace switch itself; T0 is boolean, so its value serves
  // directly as the flag.
  kRows[T1].ShallWePrint = kRows[T0].Value;
}

// Additions beside the letters.
LongOption kLongOptions[] = {{"budget", false, {}}, {"budget-x", false, {}}};

// ROWS is 17 although kRows has 19 entries, because the two guards are not counted. The last
// number is the length of kLongOptions and has to grow with it.
ParameterTable kTable = {kRows, ROWS, &kTexts, TestPrintingConditions, kLongOptions, 2};

// Captured standard output of f; f may end the program, in which case the
// status is stored in *status (otherwise *status is left at 1).
std::string Output(const std::function<void()>& f, int* status = nullptr) {
  // Stays 1 if f returns normally, which lets callers tell that apart from an exit with -1.
  int local = 1;
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (const ExitException& e) {
    // Catching the exit here lets the capture be closed below. Left open, it would make the next
    // CaptureStdout fail, since googletest allows one capture of standard output at a time.
    local = e.Status;
  }
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (status != nullptr) *status = local;
  return out;
}

// The option list of kTable, written out from the layout rules: letters in
// alphabetical order, heads by the number of valued rows, "= " in column 19,
// per-row prefixes of 22 spaces, enumeration lines of 28 spaces.
const std::string kOptionList =
    "  -Bn              = Binary (default=NO)\n"
    "  -Mn1,n2          = \n"
    "                      n1: Mutations (0..30000, default=0)\n"
    "                      n2: Random vector\n"
    "                            0 = Equal weights (default)\n"
    "                            1 = frequency weighted\n"
    "  -O               = Overwrite existing file (default=NO)\n"
    "  -Qn              = Quiet level (0..99, default=2)\n"
    "  -R[n1,n2,..n5]   = \n"
    "                      n1: Vector Randomizing\n"
    "                            0 = No Randomizing (default)\n"
    "                            1 = Random Centroid\n"
    "                            2 = Random Training Set\n"
    "                            3 = Random Both\n"
    "                      n2: Temper. Distribution\n"
    "                            0 = Even Temper. (default)\n"
    "                            1 = Gaussian Temper.\n"
    "                      n3: Temper. Decrease Function\n"
    "                            0 = Linear Temper.\n"
    "                            1 = Logarithmical Temper. (default)\n"
    "                      n4: Temper. Initial (% of MaxValue) (0..100, default=20)\n"
    "                      n5: Temper. Change (% of current) (0..100, default=1)\n"
    "  -Sn              = Codebook size (1..30000, default=256)\n"
    "  -Tn              = Trace (default=NO)\n"
    "                      n: Trace depth (NOT DEFINED..9, default=NOT DEFINED)\n"
    "  -V               = Verbosity (2..5, default=3)\n"
    "  -Xn1,n2,n3       = \n"
    "                      n1: First (0..9, default=1)\n"
    "                      n2: Second (0..9, default=2)\n"
    "                      n3: Third (0..9, default=3)\n";

// Has to stand below kOptionList: both strings are built at start-up, and objects of one source
// file are initialised in the order of their definitions.
const std::string kUsage =
    "\ntester Version 1.2 3.4.05\n"
    "tester - checks the parameter machinery.\n"
    "Usage: tester [-option] <input> <output>\n"
    "For example: tester in out\n"
    "\n  Options:\n" +
    kOptionList + "\ntester Version 1.2 3.4.05\n";

class Params : public testing::Test {
 protected:
  void SetUp() override {
    // The table must be chosen first, because the reset takes no argument and works on the table
    // in use.
    UseParameterTable(&kTable);
    SetDefaultValuesForParameters();
  }
};

TEST_F(Params, DefaultsAreRestoredForEveryRow) {
  // 77 is no row's default, so a row that the reset passed over would show.
  for (int i = 1; i <= ROWS; i++) kRows[i].Value = 77;
  SetDefaultValuesForParameters();
  for (int i = 1; i <= ROWS; i++) EXPECT_EQ(kRows[i].Default, Value_(i)) << "row " << i;
  EXPECT_EQ(0, kRows[0].Value);
  EXPECT_EQ(0, kRows[ROWS + 1].Value);
}

// One argument on a table at its defaults: either the rows that change
// (every other row must keep its default) or the exact error output.
struct OptionCase {
  const char* argument;
  std::vector<std::pair<int, int>> changed;
  const char* error;  // nullptr when the option is accepted
};

// The cases fix these rules. A letter may be in either case. A number starts at the first digit of
// its field and ends at the next other character, so -S-3 and -S+3.9 both give 3. An empty field
// counts as -1, which is refused unless the range holds it. Fields beyond the letter's last row
// are dropped: in -M5,1,7 the 7 has no row. A letter with valued rows only, given neither digit
// nor comma, is an unknown option.
TEST_F(Params, OptionSyntax) {
  const OptionCase cases[] = {
      {"-q5", {{Q, 5}}, nullptr},
      {"-Q05", {{Q, 5}}, nullptr},
      {"-O", {{O, 1}}, nullptr},
      {"-O0", {{O, 1}}, nullptr},
      {"-o7,3", {{O, 1}}, nullptr},
      {"-S3x5", {{S, 3}}, nullptr},
      {"-Sx3", {{S, 3}}, nullptr},
      {"-S-3", {{S, 3}}, nullptr},
      {"-S+3.9", {{S, 3}}, nullptr},
      {"-S 12", {{S, 12}}, nullptr},
      {"-S30000", {{S, 30000}}, nullptr},
      {"-M5,1,7", {{M1, 5}, {M2, 1}}, nullptr},
      {"-M5x9,1", {{M1, 5}, {M2, 1}}, nullptr},
      {"-M,", {}, "ERROR: Parameter M(1) = -1 is out of range [0,30000].\n"},
      {"-M0", {{M1, 0}}, nullptr},
      {"-R2", {{R1, 2}}, nullptr},
      {"-R3,1,0,50,7", {{R1, 3}, {R2, 1}, {R3, 0}, {R4, 50}, {R5, 7}}, nullptr},
      {"-R1,0,1,20,1,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9", {{R1, 1}, {R3, 1}, {R4, 20}, {R5, 1}}, nullptr},
      {"-R1,,0", {}, "ERROR: Parameter R(2) = -1 is out of range [0,1].\n"},
      {"-R,,,,5", {}, "ERROR: Parameter R(1) = -1 is out of range [0,3].\n"},
      {"-R1,0,1,20,101", {}, "ERROR: Parameter R(5) = 101 is out of range [0,100].\n"},
      {"-S0", {}, "ERROR: Parameter S(1) = 0 is out of range [1,30000].\n"},
      {"-S30001", {}, "ERROR: Parameter S(1) = 30001 is out of range [1,30000].\n"},
      // Digits beyond the int range must not wrap around into the range.
      {"-S4294967552", {}, "ERROR: Parameter S(1) = 2147483647 is out of range [1,30000].\n"},
      {"-S99999999999999999999999", {}, "ERROR: Parameter S(1) = 2147483647 is out of range [1,30000].\n"},
      {"-S", {}, "ERROR: Unknown option -S found.\n"},
      {"-Sabc", {}, "ERROR: Unknown option -S found.\n"},
      {"-Q", {}, "ERROR: Unknown option -Q found.\n"},
      {"-k5", {}, "ERROR: Unknown option -K found.\n"},
      {"-", {}, "ERROR: Unknown option - found.\n"},
      {"-T", {{T0, 1}}, nullptr},
      {"-t4", {{T0, 1}, {T1, 4}}, nullptr},
      {"-T,-1", {{T0, 1}}, nullptr},  // T(1) takes -1, which its range allows
      {"-V", {}, "ERROR: Parameter V(0) = 1 is out of range [2,5].\n"},
      {"-V4", {}, "ERROR: Parameter V(0) = 1 is out of range [2,5].\n"},
      {"-X,,7", {}, "ERROR: Parameter X(1) = -1 is out of range [0,9].\n"},
      {"-X4,5,6", {{X1, 4}, {X2, 5}, {X3, 6}}, nullptr},
      // A valued boolean row is switched on by any value, even 0 or none.
      {"-B0", {{B1, 1}}, nullptr},
      {"-b,", {{B1, 1}}, nullptr},
      {"-B", {}, "ERROR: Unknown option -B found.\n"},
  };
  for (const OptionCase& c : cases) {
    // SetUp runs once for the whole test, so without this reset the values of one case would be
    // counted as changes in the next.
    SetDefaultValuesForParameters();
    int status = 0;
    std::string out = Output([&] { ParseOption(c.argument); }, &status);
    if (c.error != nullptr) {
      EXPECT_EQ(-1, status) << c.argument;
      EXPECT_EQ(c.error, out) << c.argument;
      continue;
    }
    EXPECT_EQ(1, status) << c.argument;
    EXPECT_EQ("", out) << c.argument;
    for (int i = 1; i <= ROWS; i++) {
      // Starts from the default and is replaced only for a listed row. For -M5,1,7 rows M1 and M2
      // want 5 and 1, while S still wants 256, which catches an option that spills into a
      // neighbouring row.
      int want = kRows[i].Default;
      for (const auto& [row, value] : c.changed)
        if (row == i) want = value;
      EXPECT_EQ(want, Value_(i)) << c.argument << " row " << i;
    }
  }
}

TEST_F(Params, OptionsApplyInCommandLineOrderAndCountTheNames) {
  // Options may stand between names. Of -S5 and -S7 the later one wins, and in, out and extra are
  // counted as three names; whether three are too many is for ParseNames to decide, not for
  // ParseOptions.
  const char* argv[] = {"prog", "-S5", "in", "-M3", "out", "-S7", "-R1,1", "extra"};
  int names = 0;
  std::string out = Output([&] { names = ParseOptions(8, argv); });
  EXPECT_EQ("", out);
  EXPECT_EQ(3, names);
  EXPECT_EQ(7, Value_(S));
  EXPECT_EQ(3, Value_(M1));
  EXPECT_EQ(1, Value_(R1));
  EXPECT_EQ(1, Value_(R2));
  EXPECT_EQ(kRows[R3].Default, Value_(R3));
}

TEST_F(Params, ParsingStopsAtTheFirstBadOption) {
  const char* argv[] = {"prog", "-S9", "-Z1", "-S12"};
  int status = 0;
  std::string out = Output([&] { ParseOptions(4, argv); }, &status);
  EXPECT_EQ(-1, status);
  EXPECT_EQ("ERROR: Unknown option -Z found.\n", out);
  // The option before the bad one keeps its effect, and -S12 after it is not reached.
  EXPECT_EQ(9, Value_(S));
}

TEST_F(Params, GivenMarksTheRowsTheCommandLineSet) {
  // -X4 must mark X1 and not X2, which comes first in the table: values are matched by Number, not
  // by position. A bare -T marks T0 but leaves T1 unmarked, as no depth was given.
  const char* argv[] = {"prog", "-S256", "in", "-X4", "-T"};
  int status = 0;
  EXPECT_EQ("", Output([&] { ParseOptions(5, argv); }, &status));
  EXPECT_EQ(1, status);
  // -S256 sets S to its default value: given all the same.
  for (int row : {S, X1, T0}) EXPECT_TRUE(Given_(row)) << "row " << row;
  for (int row : {Q, O, X2, X3, T1, R1}) EXPECT_FALSE(Given_(row)) << "row " << row;
  // Restoring the defaults takes back the marks along with the values.
  SetDefaultValuesForParameters();
  EXPECT_FALSE(Given_(S));
}

// A command line with the long options of kTable: what the options hold
// and the names the slots get, or the exact error output.
struct LongCase {
  std::vector<const char*> arguments;
  const char* budget;   // nullptr: --budget not given
  const char* budgetX;  // nullptr: --budget-x not given
  const char* first;    // the two names
  const char* second;
  const char* error;  // nullptr when accepted
};

TEST_F(Params, LongOptionsTakeTheirValueAndNoSlot) {
  const LongCase cases[] = {
      {{"--budget", "2.5", "a", "b"}, "2.5", nullptr, "a", "b", nullptr},
      {{"a", "--budget=7", "b"}, "7", nullptr, "a", "b", nullptr},
      {{"a", "b", "--budget", "x y"}, "x y", nullptr, "a", "b", nullptr},
      // The value is the next argument whatever it is; an empty "=" value
      // is given as empty.
      {{"--budget", "-S5", "a", "b"}, "-S5", nullptr, "a", "b", nullptr},
      {{"--budget=", "a", "b"}, "", nullptr, "a", "b", nullptr},
      {{"--budget", "1", "--budget", "3", "a", "b"}, "3", nullptr, "a", "b", nullptr},
      {{"--budget-x", "4", "--budget=5", "a", "b"}, "5", "4", "a", "b", nullptr},
      {{"a", "b", "--budget"}, nullptr, nullptr, "", "", "ERROR: Option --budget needs a value.\n"},
      // Names the table does not hold are refused as they always were.
      {{"--budgets", "1", "a", "b"}, nullptr, nullptr, "", "", "ERROR: Unknown option -- found.\n"},
      {{"--", "a", "b"}, nullptr, nullptr, "", "", "ERROR: Unknown option -- found.\n"},
      {{"-budget", "a", "b"}, nullptr, nullptr, "", "", "ERROR: Unknown option -B found.\n"},
  };
  for (const LongCase& c : cases) {
    SetDefaultValuesForParameters();
    std::string first, second;
    // Slot fields: the string to fill, the extension for names without one, the optional level (0
    // for required) and the comparison class. With an empty extension the names arrive unchanged.
    FileNameSlot slots[] = {{&first, "", 0, 1}, {&second, "", 0, 0}};
    std::vector<const char*> argv = {"prog"};
    for (const char* a : c.arguments) argv.push_back(a);
    std::string label;
    for (const char* a : c.arguments) label += std::string(a) + " ";
    int status = 0;
    std::string out = Output(
        [&] {
          // ParseOptions comes first because ParseNames needs its count of names, which leaves out
          // an option's separate value: --budget 2.5 a b counts two. In the refused cases it exits
          // here, and ParseNames is not reached.
          int given = ParseOptions(static_cast<int>(argv.size()), argv.data());
          ParseNames(static_cast<int>(argv.size()), argv.data(), 2, given, slots);
        },
        &status);
    if (c.error != nullptr) {
      EXPECT_EQ(-1, status) << label;
      EXPECT_EQ(c.error, out) << label;
      continue;
    }
    EXPECT_EQ(1, status) << label;
    EXPECT_EQ("", out) << label;
    EXPECT_EQ(c.first, first) << label;
    EXPECT_EQ(c.second, second) << label;
    const LongOption* budget = FindLongOption("budget");
    const LongOption* budgetX = FindLongOption("budget-x");
    ASSERT_NE(nullptr, budget);
    ASSERT_NE(nullptr, budgetX);
    // Given and Value are checked apart because an empty value alone is ambiguous: after --budget=
    // the option is given and empty, while one that was not given is empty too.
    EXPECT_EQ(c.budget != nullptr, budget->Given) << label;
    EXPECT_EQ(c.budget != nullptr ? c.budget : "", budget->Value) << label;
    EXPECT_EQ(c.budgetX != nullptr, budgetX->Given) << label;
    EXPECT_EQ(c.budgetX != nullptr ? c.budgetX : "", budgetX->Value) << label;
  }
  // A shortened name finds nothing, just as the longer --budgets above is refused: names must
  // match whole.
  EXPECT_EQ(nullptr, FindLongOption("budge"));
}

// Slots with optional levels: two required (input, output), one filled
// from one extra name on, one from two extra names on.
struct NamesCase {
  std::vector<const char*> names;
  std::vector<std::string> slots;  // expected contents of the four slots
  const char* output;              // exact output, nullptr for the usage text
  int status;                      // 1 when accepted
};

TEST_F(Params, NamesFillSlotsByOptionalLevel) {
  const std::string tooFew = "ERROR: Too few parameters\n\n" + kUsage;
  const std::string tooMany = "ERROR: Too many parameters\n\n" + kUsage;
  // An extension is added only to a name without one, so a.x stays as it is. The dot in dir.d/b
  // belongs to the directory, and the name becomes dir.d/b.cb.
  const NamesCase cases[] = {
      {{"a", "b"}, {"a.ts", "", "b.cb", ""}, "", 1},
      {{"a", "b", "c"}, {"a.ts", "", "b.cb", "c"}, "", 1},
      {{"a", "b", "c", "d"}, {"a.ts", "b", "c.cb", "d"}, "", 1},
      {{"a.x", "dir.d/b", "c"}, {"a.x", "", "dir.d/b.cb", "c"}, "", 1},
      {{}, {"", "", "", ""}, nullptr, -1},
      {{"a"}, {"", "", "", ""}, tooFew.c_str(), -1},
      {{"a", "b", "c", "d", "e"}, {"", "", "", ""}, tooMany.c_str(), -1},
  };
  for (const NamesCase& c : cases) {
    // Filled beforehand so that a slot the names do not reach must be emptied, not just left
    // alone.
    std::string names[4] = {"old", "old", "old", "old"};
    // A slot takes part when its level is no higher than the number of names beyond the required
    // ones. Three names are one more than the two required, so level 1 is filled and level 2 is
    // not: a, b and c go to slots 0, 2 and 3. The names are dealt out in slot order, which is why
    // a fourth name moves b into slot 1.
    FileNameSlot slots[] = {
        {&names[0], "ts", 0, 1},
        {&names[1], "", 2, 0},
        {&names[2], "cb", 0, 0},
        {&names[3], "", 1, 0},
    };
    // -S5 must be passed over both when names are counted and when they are placed.
    std::vector<const char*> argv = {"prog", "-S5"};
    for (const char* n : c.names) argv.push_back(n);
    int status = 0;
    std::string out = Output(
        [&] {
          int given = ParseOptions(static_cast<int>(argv.size()), argv.data());
          ParseNames(static_cast<int>(argv.size()), argv.data(), 4, given, slots);
        },
        &status);
    std::string label = std::to_string(c.names.size()) + " names";
    EXPECT_EQ(c.status, status) << label;
    // Without any names the usage text comes alone, with no error line before it, yet the status
    // is still -1.
    EXPECT_EQ(c.output != nullptr ? std::string(c.output) : kUsage, out) << label;
    if (c.status != 1) continue;
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.slots[i], names[i]) << label << " slot " << i;
  }
}

TEST_F(Params, NamesThatMustDifferAreCompared) {
  const std::string refused = "ERROR: Input and output filenames should be different.\n";
  struct Case {
    std::vector<const char*> names;
    bool accepted;
  } cases[] = {
      {{"in", "in2", "out", "log"}, true},       {{"in", "in", "out", "log"}, true},  // two inputs may be one file
      {{"in", "IN.TS", "out", "log"}, true},                                          // class 1 with class 1
      {{"in", "in2", "out", "out"}, true},                                            // class 3 is never compared
      {{"in", "in2", "in2.ts", "x"}, false},                                          // output equals an input
      {{"in", "in2", "OUT.cb", "out.CB"}, true},                                      // the log slot is class 3
      {{"in.ts", "in2", "IN.TS", "x"}, false},                                        // case is ignored
      {{"in", "in2", "in", "x"}, true},                                               // in.ts and in differ
  };
  for (const Case& c : cases) {
    std::string names[4];
    // The comparison sees the finished names: in2 in the second slot becomes in2.ts and clashes
    // with an output called in2.ts. The output slot has no extension of its own, so a plain in
    // there remains different from in.ts.
    FileNameSlot slots[] = {
        {&names[0], "ts", 0, 1},
        {&names[1], "ts", 0, 1},
        {&names[2], "", 0, 0},
        {&names[3], "", 0, 3},
    };
    std::vector<const char*> argv = {"prog"};
    for (const char* n : c.names) argv.push_back(n);
    int status = 0;
    // The counts are written out because each case has exactly four names after the program's name
    // and no options.
    std::string out = Output([&] { ParseNames(5, argv.data(), 4, 4, slots); }, &status);
    std::string label = std::string(c.names[0]) + " " + c.names[1] + " " + c.names[2] + " " + c.names[3];
    EXPECT_EQ(c.accepted ? 1 : -1, status) << label;
    EXPECT_EQ(c.accepted ? "" : refused, out) << label;
  }
}

// Regression: optional slots that stay empty are no files and must not be
// reported as two equal names.
TEST_F(Params, EmptyOptionalSlotsDoNotClash) {
  std::string a, b, c;
  // One name fills only the slot of level 0, so b and c both stay empty and would be equal as
  // texts.
  FileNameSlot slots[] = {{&a, "", 0, 0}, {&b, "", 1, 0}, {&c, "", 1, 0}};
  const char* argv[] = {"prog", "only"};
  int status = 0;
  std::string out = Output([&] { ParseNames(2, argv, 3, 1, slots); }, &status);
  EXPECT_EQ(1, status);
  EXPECT_EQ("", out);
  EXPECT_EQ("only", a);
  EXPECT_EQ("", b);
  EXPECT_EQ("", c);
}

// Regression: names live in growing strings, so a name of any length is
// kept whole, extension included, and compared whole.
TEST_F(Params, NamesOfAnyLength) {
  // The two names differ only in their last two characters, so a copy cut short anywhere before
  // them would make input and output look alike.
  std::string longName(3000, 'n');
  std::string in, out;
  FileNameSlot slots[] = {{&in, "ts", 0, 1}, {&out, "cb", 0, 0}};
  const char* argv[] = {"prog", longName.c_str(), longName.c_str()};
  std::string printed = Output([&] { ParseParameters(3, argv, 2, slots); });
  EXPECT_EQ("", printed);
  EXPECT_EQ(longName + ".ts", in);
  EXPECT_EQ(longName + ".cb", out);

  // This name already has an extension, so the output slot does not add its own cb; both slots
  // then hold the same name, and it must be refused.
  std::string same = longName + ".ts";
  const char* argv2[] = {"prog", same.c_str(), same.c_str()};
  int status = 0;
  printed = Output([&] { ParseParameters(3, argv2, 2, slots); }, &status);
  EXPECT_EQ(-1, status);
  EXPECT_EQ("ERROR: Input and output filenames should be different.\n", printed);
}

TEST_F(Params, EchoRuleSeesTheParsedOptions) {
  struct Case {
    std::vector<const char*> options;
    // Labels are padded to 25 characters before the equals sign; a longer one, such as the initial
    // temperature, pushes the sign to the right instead of being cut.
    std::string echo;
  } cases[] = {
      {{}, "Codebook size             = 256\n"},
      {{"-M4", "-S9", "-Q7", "-O"}, "Codebook size             = 9\nMutations                 = 4\n"},
      {{"-R3,1,0,50"},
       "Codebook size             = 256\n"
       "Vector Randomizing        = Random Both\n"
       "Temper. Distribution      = Gaussian Temper.\n"
       "Temper. Decrease Function = Linear Temper.\n"
       "Temper. Initial (% of MaxValue) = 50\n"
       "Temper. Change (% of current) = 1\n"},
      {{"-T"}, "Codebook size             = 256\nTrace depth               = NOT DEFINED\n"},
      {{"-T0"}, "Codebook size             = 256\nTrace depth               = 0\n"},
  };
  for (const Case& c : cases) {
    std::string in, out;
    FileNameSlot slots[] = {{&in, "ts", 0, 1}, {&out, "cb", 0, 0}};
    std::vector<const char*> argv = {"prog"};
    for (const char* o : c.options) argv.push_back(o);
    argv.push_back("in");
    argv.push_back("out");
    // Nothing resets the table between the cases, yet the third expects 256 after the second has
    // set S to 9. ParseParameters therefore has to restore the defaults itself, and it also has to
    // apply the echo rule before PrintSelectedOptions is called.
    std::string parsed = Output([&] { ParseParameters(static_cast<int>(argv.size()), argv.data(), 2, slots); });
    EXPECT_EQ("", parsed);
    EXPECT_EQ(c.echo, Output(PrintSelectedOptions)) << c.echo;
  }
}

TEST_F(Params, EchoShowsEachTypeAsText) {
  // The flags are set by hand here, which works only as long as PrintSelectedOptions takes them as
  // they stand: the table's own rule would switch O off and S on.
  for (int i = 1; i <= ROWS; i++) kRows[i].ShallWePrint = 0;
  kRows[O].ShallWePrint = 1;
  kRows[M2].ShallWePrint = 1;
  kRows[R4].ShallWePrint = 1;
  SetValue_(O, 1);
  SetValue_(M2, 1);
  // -1 lies outside the row's range of 0 to 100, but SetValue_ is expected to store it, and the
  // echo shows an integer of -1 as NOT DEFINED.
  SetValue_(R4, -1);
  EXPECT_EQ(
      "Overwrite existing file   = YES\n"
      "Random vector             = frequency weighted\n"
      "Temper. Initial (% of MaxValue) = NOT DEFINED\n",
      Output(PrintSelectedOptions));
}

// The table starts with Q, O, S and M, and it holds X2 ahead of X1, so the expected text also
// proves that the printer sorts by letter and then by Number.
TEST_F(Params, OptionListLayout) { EXPECT_EQ(kOptionList, Output(PrintOptions)); }

TEST_F(Params, UsageText) { EXPECT_EQ(kUsage, Output(PrintInfo)); }

TEST_F(Params, SyntaxHeads) {
  struct Case {
    // Up to three values are written out one by one; from four on, the head shows the first two
    // and the last in brackets. The padding shrinks as the syntax grows, which keeps the equals
    // sign in one column.
    int rows;
    const char* head;
  } cases[] = {
      {0, "  -A               = "}, {1, "  -An              = "}, {2, "  -An1,n2          = "},
      {3, "  -An1,n2,n3       = "}, {4, "  -A[n1,n2,..n4]   = "}, {9, "  -A[n1,n2,..n9]   = "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.head, Output([&] { PrintSyntax('A', c.rows); })) << c.rows;
}

// Saved rows, in row order, as 2-byte big-endian integers; reading them
// back restores exactly those rows.
TEST_F(Params, OptionsSurviveAFile) {
  // The two bytes differ, so a swapped byte order would show in the file.
  SetValue_(S, 0x1234);
  SetValue_(M1, 300);
  SetValue_(M2, 1);
  SetValue_(T0, 1);
  SetValue_(V0, 4);
  SetValue_(Q, 9);  // not saved
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  WriteOptions(f);
  // Five rows carry the saved mark (S, M1, M2, T0 and V0), at two bytes each. Marking another row
  // as saved changes this length and the bytes below.
  ASSERT_EQ(10L, ftell(f));
  // Besides going back to the start, this is the repositioning that C requires between writing to
  // a stream and reading from it.
  rewind(f);
  unsigned char bytes[10];
  ASSERT_EQ(10u, fread(bytes, 1, 10, f));
  const unsigned char want[10] = {0x12, 0x34, 0x01, 0x2C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04};
  for (int i = 0; i < 10; i++) EXPECT_EQ(want[i], bytes[i]) << "byte " << i;

  // Wipes the values just written, so that those checked below can only have come from the file.
  SetDefaultValuesForParameters();
  rewind(f);
  std::string out = Output([&] { ReadOptions(f); });
  EXPECT_EQ("", out);
  EXPECT_EQ(0x1234, Value_(S));
  EXPECT_EQ(300, Value_(M1));
  EXPECT_EQ(1, Value_(M2));
  EXPECT_EQ(1, Value_(T0));
  EXPECT_EQ(4, Value_(V0));
  // Q was 9 when the file was written but is not a saved row, so it keeps the default from the
  // reset.
  EXPECT_EQ(2, Value_(Q));
  fclose(f);
}

TEST_F(Params, SavedValuesOutsideTheirRangeAreRefused) {
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  // Read in row order this is S = 5, M1 = 0, M2 = 7, T0 = 0 and V0 = 3. Only M2 is outside its
  // range, so the message must name M(2): values from a file pass the same range check as those
  // typed on the command line.
  const unsigned char bytes[10] = {0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03};
  fwrite(bytes, 1, 10, f);
  rewind(f);
  int status = 0;
  std::string out = Output([&] { ReadOptions(f); }, &status);
  EXPECT_EQ(-1, status);
  EXPECT_EQ("ERROR: Parameter M(2) = 7 is out of range [0,1].\n", out);
  fclose(f);
}

}  // namespace
