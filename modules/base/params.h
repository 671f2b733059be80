// params.h - the command-line parameter machinery both programs share. A
// program supplies its table of rows, its echo rule, its usage texts and its
// file-name slots (ParameterTable and FileNameSlot); this code parses
// options of the form -Xn1,n2,..., places and checks the file names, prints
// the usage text and echoes the selected settings.
//
// Process-wide state: the option table of the running program (Parameter),
// which the command line's start-up parses into and echoes. A run never
// reads it: its entry makes a settings record from the option values
// (vqbreed/settings.h, vqmate/settings.h), and CheckParameterValues checks
// such values against a table without installing it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

constexpr int BOOLEAN = 0;
constexpr int INTEGER = 1;
constexpr int ENUMERATION = 2;

// One parameter row. Rows of one letter with Numbers 1..10 form a
// multi-value option; a Number 0 row is set by the letter alone.
struct ParameterRow {
  const char* Document;
  char Key;
  int Number;
  int Type;
  int Value;
  int Min;
  int Max;
  int Default;
  int SaveToFile;
  const char* NameOfValue[10];
  int ShallWePrint;
};

// A program's texts for PrintInfo.
struct ProgramTexts {
  const char* Name;         // "vqbreed"
  const char* Version;      // "Version 0.08a"
  const char* Date;         // "27.12.98"
  const char* Description;  // printed as it stands
  const char* Usage;        // "Usage: %s [%coption] <...>\n"
  const char* Example;      // "For example: %s ...\n"
};

// A long option, an addition of this project beside the table's letters:
// "--NAME VALUE" or "--NAME=VALUE". The parser keeps the text of the value
// as given (the last one, when the option is given twice); the program
// checks it.
struct LongOption {
  const char* Name;  // without the hyphens, "budget"
  bool Given;
  std::string Value;
};

// A program's parameter table: Rows[0] and Rows[N+1] are blank rows; rows
// 1..N hold the parameters in the program's fixed order. LongOptions holds
// LongOptionCount long options (none: nullptr and 0).
struct ParameterTable {
  ParameterRow* Rows;
  int N;
  const ProgramTexts* Texts;
  void (*InitializePrintingConditions)();
  LongOption* LongOptions = nullptr;
  int LongOptionCount = 0;
};

// The table in force; set by UseParameterTable before anything is parsed.
extern ParameterTable* Parameter;
void UseParameterTable(ParameterTable* table);

// File-name slot: the buffer receives the name; an empty extension means no
// extension handling; optional level 0 is required, L > 0 filled only when
// L names beyond the required ones are given; comparison class 1 (inputs,
// may be equal among themselves), 3 (never compared), other (must differ).
struct FileNameSlot {
  std::string* Name;
  const char* DefaultExtension;
  int OptionalLevel;
  int ComparisonClass;
};

// Accessors of the fields of row `row` of the table in force; SetValue_
// stores a value as it stands (no range check). NameOfValue_ gives the
// name of value `value` of an enumeration row.
const char* Document_(int row);
char Key_(int row);
int Number_(int row);
int Type_(int row);
int Value_(int row);
int Min_(int row);
int Max_(int row);
int Default_(int row);
int SaveToFile_(int row);
int ShallWePrint_(int row);
const char* NameOfValue_(int row, int value);
void SetValue_(int row, int value);

// Value := Default for rows 1 .. N; no row and no long option is given.
void SetDefaultValuesForParameters();
// Whether an option of the command line set row's value since the last
// SetDefaultValuesForParameters.
bool Given_(int row);
// The long option of the table in force named name (without the hyphens),
// nullptr when it has none.
const LongOption* FindLongOption(const char* name);
// Checks values[1..N] (values[0] is unused) against the ranges of rows
// 1..N of table, which need not be the table in force and is only read:
// the values of a run that comes from elsewhere than a command line. A
// value outside its row's range (a boolean row's is 0..1) is refused as on
// the command line, "ERROR: Parameter %c(%i) = %i is out of range
// [%i,%i].\n" through PrintProgramMessage, and ends the program
// (ExitProcessing(-1)).
void CheckParameterValues(const ParameterTable& table, const int* values);

// SetMethodValues gives an enumeration row the methods of a method table
// (methodtable.h) as its values: their names, and the range from the
// first number to the last.
template <class MethodRow, int N>
void SetMethodValues(ParameterRow* row, const MethodRow (&table)[N]) {
  static_assert(static_cast<size_t>(N) <= sizeof(row->NameOfValue) / sizeof(row->NameOfValue[0]),
                "every method has a name in the option table");
  for (const MethodRow& m : table) row->NameOfValue[m.Method] = m.Text;
  row->Min = table[0].Method;
  row->Max = table[N - 1].Method;
}
// Errors print on standard output and end the program (ExitProcessing(-1)).
//
// One option "-X..." (X in either case): up to 19 values separated by
// commas, each the decimal digits at its start with anything else before
// them skipped (an empty field is -1); the row of X with Number 0 is set
// by the letter alone (a boolean to 1, an integer to 1 when 1 is in range),
// the row with Number i by value i (a boolean to 1 whatever the value);
// values without a row are ignored. A value outside its row's range, or a
// letter without any row that takes what was given, is fatal. A later
// option overrides an earlier one; rows not given keep their values.
void ParseOption(const char* argument);
// ParseOption for every argument after argv[0] that begins with '-', in
// order, except the long options of the table in force: "--NAME=VALUE",
// and "--NAME" whose value is the next argument (which is then neither an
// option nor a file name). A long option without a value is fatal
// ("ERROR: Option --NAME needs a value.\n"); "--" followed by a name the
// table does not hold goes to ParseOption, which finds no row for it.
// Returns the number of file names.
int ParseOptions(int argc, const char* const* argv);
// Places the namesGiven file names into the slots in order: slots of an
// optional level above the count of names beyond the required ones are
// skipped (their names empty); a slot's default extension is added to a
// name without one, unless the name is a device or FIFO (WrittenInPlace),
// which is taken as it stands. Then the program's echo rule runs and every pair of
// slots that must differ is compared ignoring letter case. Fatal: more
// names than slots, fewer than the required ones (only the usage text when
// none at all), two names equal that must differ.
void ParseNames(int argc, const char* const* argv, int slotCount, int namesGiven, FileNameSlot* slots);
// The whole command line: defaults, options, names; returns the number of
// file names. "--help" or "-h" anywhere prints the usage text and ends the
// program with -1, as a command line without names does.
int ParseParameters(int argc, const char* const* argv, int slotCount, FileNameSlot* slots);
// "%-25s = " with the Document and the value's text, for rows 1 .. N whose
// ShallWePrint is set. PrintSelectedOptionsWith: a row for which text
// gives a non-empty string shows that string instead of its value (an
// addition of a program that gives a row another meaning).
void PrintSelectedOptions();
void PrintSelectedOptionsWith(const std::function<std::string(int row)>& text);
// The usage text: banner, description, usage and example lines, the option
// list, the banner again.
void PrintInfo();
// The option list, letter by letter from A to Z; PrintSyntax prints the
// head of one letter with valuedRows rows of Number above 0, and the three
// Print*Default/List functions the tail of a row by its type.
void PrintOptions();
void PrintSyntax(char letter, int valuedRows);
void PrintDefault(int row);
void PrintIntDefault(int row);
void PrintEnumList(int row);
// The values of the rows whose SaveToFile is set, in row order, as 2-byte
// integers.
void WriteOptions(FILE* f);
void ReadOptions(FILE* f);
