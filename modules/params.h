// params.h - the command-line parameter machinery both programs share. A
// program supplies its table of rows, its echo rule, its usage texts and its
// file-name slots (ParameterTable and FileNameSlot); this code parses
// options of the form -Xn1,n2,..., places and checks the file names, prints
// the usage text and echoes the selected settings.
//
// Process-wide state: the option table of the running program (Parameter).
// A run reads its options from it for its whole length, so one process runs
// one program's run at a time; everything else a run computes is kept in
// that run's own records.
#pragma once

#include <cstdio>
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

// A program's parameter table: Rows[0] and Rows[N+1] are blank rows; rows
// 1..N hold the parameters in the program's fixed order.
struct ParameterTable {
  ParameterRow* Rows;
  int N;
  const ProgramTexts* Texts;
  void (*InitializePrintingConditions)();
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

void SetDefaultValuesForParameters();
// Errors print on standard output and end the program (ExitProcessing(-1)).
void ParseOption(const char* argument);
int ParseOptions(int argc, const char* const* argv);
void ParseNames(int argc, const char* const* argv, int slotCount, int namesGiven, FileNameSlot* slots);
int ParseParameters(int argc, const char* const* argv, int slotCount, FileNameSlot* slots);
void PrintSelectedOptions();
void PrintInfo();
void PrintOptions();
void PrintSyntax(char letter, int valuedRows);
void PrintDefault(int row);
void PrintIntDefault(int row);
void PrintEnumList(int row);
void WriteOptions(FILE* f);
void ReadOptions(FILE* f);
