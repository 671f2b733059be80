// params.cpp - the command-line parameter machinery both programs share:
// option parsing (-Xn1,n2,...), file-name placement and checks, the usage
// text with its option list, the echo of the selected settings and the
// saving and loading of options. All output goes to standard output; every
// error prints its message and ends the program through ExitProcessing(-1).

#include "base/params.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file.h"
#include "base/interfc.h"

ParameterTable* Parameter = nullptr;

// Value slots of one option: index 1..MAX_VALUES, index 0 unused.
static constexpr int MAX_VALUES = 19;
// Rows of one letter carry Numbers 0..MAX_NUMBER.
static constexpr int MAX_NUMBER = 10;

void UseParameterTable(ParameterTable* table) { Parameter = table; }

static ParameterRow& Row(int row) { return Parameter->Rows[row]; }

const char* Document_(int row) { return Row(row).Document; }
char Key_(int row) { return Row(row).Key; }
int Number_(int row) { return Row(row).Number; }
int Type_(int row) { return Row(row).Type; }
int Value_(int row) { return Row(row).Value; }
int Min_(int row) { return Row(row).Min; }
int Max_(int row) { return Row(row).Max; }
int Default_(int row) { return Row(row).Default; }
int SaveToFile_(int row) { return Row(row).SaveToFile; }
int ShallWePrint_(int row) { return Row(row).ShallWePrint; }

// nullptr for a value that has no name (outside 0..9 or past the last one).
const char* NameOfValue_(int row, int value) {
  if (value < 0 || value >= 10) return nullptr;
  return Row(row).NameOfValue[value];
}

void SetValue_(int row, int value) { Row(row).Value = value; }

// Given[row]: an option set the row's value (GivenRows[0] is unused).
static std::vector<char> GivenRows;

void SetDefaultValuesForParameters() {
  for (int i = 1; i <= Parameter->N; i++) Row(i).Value = Row(i).Default;
  GivenRows.assign(static_cast<size_t>(Parameter->N) + 1, 0);
  for (int i = 0; i < Parameter->LongOptionCount; i++) {
    Parameter->LongOptions[i].Given = false;
    Parameter->LongOptions[i].Value.clear();
  }
}

bool Given_(int row) { return row >= 0 && static_cast<size_t>(row) < GivenRows.size() && GivenRows[row] != 0; }

// The long option that argument names ("--NAME" or "--NAME=..."), nullptr
// when it names none of the table in force.
static LongOption* LongOptionOf(const char* argument) {
  if (argument[0] != '-' || argument[1] != '-') return nullptr;
  const char* name = argument + 2;
  const size_t length = strcspn(name, "=");
  for (int i = 0; i < Parameter->LongOptionCount; i++) {
    LongOption& option = Parameter->LongOptions[i];
    if (strlen(option.Name) == length && strncmp(option.Name, name, length) == 0) return &option;
  }
  return nullptr;
}

const LongOption* FindLongOption(const char* name) {
  for (int i = 0; i < Parameter->LongOptionCount; i++)
    if (strcmp(Parameter->LongOptions[i].Name, name) == 0) return &Parameter->LongOptions[i];
  return nullptr;
}

// The arguments that the option at argv[i] takes: 2 for a long option
// whose value is the next argument, else 1.
static int ArgumentsOfOption(const char* const* argv, int i) {
  return LongOptionOf(argv[i]) != nullptr && strchr(argv[i], '=') == nullptr ? 2 : 1;
}

// Prints the text of value as a value of row's type: "YES"/"NO" for a
// boolean, "NOT DEFINED" or the number for an integer, the value's name for
// an enumeration (nothing when it has none).
static void PrintValueText(int row, int value) {
  switch (Type_(row)) {
    case BOOLEAN:
      printf("%s", value != 0 ? "YES" : "NO");
      break;
    case INTEGER:
      if (value == -1)
        printf("NOT DEFINED");
      else
        printf("%i", value);
      break;
    default: {
      const char* name = NameOfValue_(row, value);
      printf("%s", name != nullptr ? name : "");
      break;
    }
  }
}

// Row with this letter and Number, or 0 when there is none.
static int FindRow(char letter, int number) {
  for (int i = 1; i <= Parameter->N; i++)
    if (Key_(i) == letter && Number_(i) == number) return i;
  return 0;
}

// Stores value in row, ending the program when an integer or enumeration
// row does not accept it. A boolean row is switched on whatever was given.
static void StoreOptionValue(int row, char letter, int number, int value) {
  if (Type_(row) == BOOLEAN) {
    SetValue_(row, 1);
    return;
  }
  if (value < Min_(row) || value > Max_(row)) {
    PrintProgramMessage("ERROR: Parameter %c(%i) = %i is out of range [%i,%i].\n", letter, number, value,
                        Min_(row), Max_(row));
    ExitProcessing(-1);
  }
  SetValue_(row, value);
}

// A value from the command line: stored, and the row marked as given.
static void StoreGivenValue(int row, char letter, int number, int value) {
  StoreOptionValue(row, letter, number, value);
  if (static_cast<size_t>(row) < GivenRows.size()) GivenRows[row] = 1;
}

void CheckParameterValues(const ParameterTable& table, const int* values) {
  for (int i = 1; i <= table.N; i++) {
    const ParameterRow& row = table.Rows[i];
    const int value = values[i];
    if (value < row.Min || value > row.Max) {
      PrintProgramMessage("ERROR: Parameter %c(%i) = %i is out of range [%i,%i].\n", row.Key, row.Number, value,
                          row.Min, row.Max);
      ExitProcessing(-1);
    }
  }
}

void ParseOption(const char* argument) {
  // A lone "-" has neither letter nor values; nothing past its end is read.
  char letter = argument[1] == '\0' ? '\0' : static_cast<char>(toupper(static_cast<unsigned char>(argument[1])));
  int values[MAX_VALUES + 1];
  for (int& v : values) v = -1;
  int m = 0;
  const char* p = argument[1] == '\0' ? argument + 1 : argument + 2;
  while (*p != '\0' && m < MAX_VALUES) {
    if (*p == ',') {
      m++;
      p++;
    } else if (*p >= '0' && *p <= '9') {
      // Digits beyond the int range saturate, so that an absurd value is
      // reported by the range check instead of wrapping into range.
      long long number = 0;
      while (*p >= '0' && *p <= '9') {
        if (number <= INT_MAX) number = number * 10 + (*p - '0');
        p++;
      }
      values[++m] = number > INT_MAX ? INT_MAX : static_cast<int>(number);
      // Whatever follows the number up to the next comma is ignored.
      while (*p != '\0' && *p != ',') p++;
      if (*p == ',') p++;
    } else {
      p++;
    }
  }

  int found = 0;
  int row = FindRow(letter, 0);
  if (row != 0) {
    found = 1;
    StoreGivenValue(row, letter, 0, 1);
  }
  for (int i = 1; i <= m && i <= MAX_NUMBER; i++) {
    row = FindRow(letter, i);
    if (row == 0) continue;
    found = 1;
    StoreGivenValue(row, letter, i, values[i]);
  }
  if (!found) {
    // The letter of a lone "-" is not printed: it would be a zero byte.
    if (letter == '\0')
      PrintProgramMessage("ERROR: Unknown option %c found.\n", '-');
    else
      PrintProgramMessage("ERROR: Unknown option %c%c found.\n", '-', letter);
    ExitProcessing(-1);
  }
}

int ParseOptions(int argc, const char* const* argv) {
  int names = 0;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '-') {
      names++;
      continue;
    }
    LongOption* option = LongOptionOf(argv[i]);
    if (option == nullptr) {
      ParseOption(argv[i]);
      continue;
    }
    const char* equals = strchr(argv[i], '=');
    if (equals == nullptr && i + 1 == argc) {
      PrintProgramMessage("ERROR: Option --%s needs a value.\n", option->Name);
      ExitProcessing(-1);
    }
    option->Given = true;
    option->Value = equals != nullptr ? equals + 1 : argv[++i];
  }
  return names;
}

void ParseNames(int argc, const char* const* argv, int slotCount, int namesGiven, FileNameSlot* slots) {
  if (slotCount < namesGiven) {
    PrintProgramMessage("ERROR: Too many parameters\n\n");
    PrintInfo();
    ExitProcessing(-1);
  }
  int required = 0;
  for (int s = 0; s < slotCount; s++)
    if (slots[s].OptionalLevel == 0) required++;
  if (namesGiven < required) {
    if (namesGiven > 0) PrintProgramMessage("ERROR: Too few parameters\n\n");
    PrintInfo();
    ExitProcessing(-1);
  }

  int extra = namesGiven - required;
  // Only slots that received a name take part in the comparison: slots left
  // empty name no file and must not clash with each other.
  std::vector<char> filled(slotCount, 0);
  int current = 0;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '-') {
      i += ArgumentsOfOption(argv, i) - 1;
      continue;
    }
    while (current < slotCount && slots[current].OptionalLevel > extra) slots[current++].Name->clear();
    if (current >= slotCount) {
      // More names than the optional levels let in: the table leaves no
      // slot for this one.
      PrintProgramMessage("ERROR: Too many parameters\n\n");
      PrintInfo();
      ExitProcessing(-1);
    }
    *slots[current].Name = argv[i];
    // A device or FIFO is named as it stands: /dev/null must not become
    // /dev/null.cb, a new file beside it.
    if (slots[current].DefaultExtension != nullptr && slots[current].DefaultExtension[0] != '\0' &&
        !WrittenInPlace(*slots[current].Name))
      CheckFileName(*slots[current].Name, slots[current].DefaultExtension);
    filled[current] = 1;
    current++;
  }
  for (; current < slotCount; current++) slots[current].Name->clear();

  if (Parameter->InitializePrintingConditions != nullptr) Parameter->InitializePrintingConditions();

  for (int i = 0; i < slotCount; i++) {
    for (int j = 0; j < i; j++) {
      if (!filled[i] || !filled[j]) continue;
      if (slots[i].ComparisonClass == 1 && slots[j].ComparisonClass == 1) continue;
      if (slots[i].ComparisonClass == 3 || slots[j].ComparisonClass == 3) continue;
      if (EqualFileNames(*slots[i].Name, *slots[j].Name)) {
        PrintProgramMessage("ERROR: Input and output filenames should be different.\n");
        ExitProcessing(-1);
      }
    }
  }
}

// "--help" and "-h" (no program has an option H) anywhere on the command
// line ask for the usage text, which is then printed as for a command line
// without names, whatever else was given.
static bool HelpAskedFor(int argc, const char* const* argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int ParseParameters(int argc, const char* const* argv, int slotCount, FileNameSlot* slots) {
  SetDefaultValuesForParameters();
  if (HelpAskedFor(argc, argv)) {
    PrintInfo();
    ExitProcessing(-1);
  }
  int names = ParseOptions(argc, argv);
  ParseNames(argc, argv, slotCount, names, slots);
  return names;
}

void PrintSelectedOptions() { PrintSelectedOptionsWith(nullptr); }

void PrintSelectedOptionsWith(const std::function<std::string(int row)>& text) {
  for (int i = 1; i <= Parameter->N; i++) {
    if (!ShallWePrint_(i)) continue;
    printf("%-25s = ", Document_(i));
    const std::string instead = text ? text(i) : std::string();
    if (instead.empty())
      PrintValueText(i, Value_(i));
    else
      printf("%s", instead.c_str());
    printf("\n");
  }
}

static void PrintBanner() {
  const ProgramTexts* t = Parameter->Texts;
  printf("\n%s %s %s\n", t->Name, t->Version, t->Date);
}

void PrintInfo() {
  const ProgramTexts* t = Parameter->Texts;
  PrintBanner();
  printf("%s", t->Description);
  printf(t->Usage, t->Name, '-');
  printf(t->Example, t->Name);
  printf("\n  Options:\n");
  PrintOptions();
  PrintBanner();
}

void PrintSyntax(char letter, int valuedRows) {
  switch (valuedRows) {
    case 0:
      printf("  %c%c               = ", '-', letter);
      break;
    case 1:
      printf("  %c%cn              = ", '-', letter);
      break;
    case 2:
      printf("  %c%cn1,n2          = ", '-', letter);
      break;
    case 3:
      printf("  %c%cn1,n2,n3       = ", '-', letter);
      break;
    default:
      printf("  %c%c[n1,n2,..n%i]   = ", '-', letter, valuedRows);
      break;
  }
}

void PrintDefault(int row) {
  printf(" (default=");
  PrintValueText(row, Default_(row));
  printf(")\n");
}

void PrintIntDefault(int row) {
  printf(" (");
  PrintValueText(row, Min_(row));
  printf("..");
  PrintValueText(row, Max_(row));
  printf(", default=");
  PrintValueText(row, Default_(row));
  printf(")\n");
}

void PrintEnumList(int row) {
  printf("\n");
  for (int v = Min_(row); v <= Max_(row); v++) {
    const char* name = NameOfValue_(row, v);
    printf("                            %1i = %s%s\n", v, name != nullptr ? name : "",
           v == Default_(row) ? " (default)" : "");
  }
}

// The row's description and the tail that suits its type.
static void PrintRowLine(int row) {
  printf("%s", Document_(row));
  switch (Type_(row)) {
    case BOOLEAN:
      PrintDefault(row);
      break;
    case INTEGER:
      PrintIntDefault(row);
      break;
    default:
      PrintEnumList(row);
      break;
  }
}

void PrintOptions() {
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    int any = 0;
    int valued = 0;
    for (int i = 1; i <= Parameter->N; i++) {
      if (Key_(i) != letter) continue;
      any = 1;
      if (Number_(i) > 0) valued++;
    }
    if (!any) continue;

    PrintSyntax(letter, valued);
    int plain = FindRow(letter, 0);
    if (plain != 0)
      PrintRowLine(plain);
    else if (valued > 1)
      printf("\n");
    for (int k = 1; k <= MAX_NUMBER; k++) {
      int row = FindRow(letter, k);
      if (row == 0) continue;
      if (valued == 1 && plain != 0) printf("                      n: ");
      if (valued > 1) printf("                      n%1i: ", k);
      PrintRowLine(row);
    }
  }
}

void WriteOptions(FILE* f) {
  for (int i = 1; i <= Parameter->N; i++)
    if (SaveToFile_(i)) WriteIntegerToFile(f, Value_(i), 2);
}

// A value read from a file is taken only when the row accepts it, as a value
// from the command line would be: code elsewhere relies on the ranges.
void ReadOptions(FILE* f) {
  for (int i = 1; i <= Parameter->N; i++) {
    if (!SaveToFile_(i)) continue;
    int value = 0;
    if (ReadIntegerFromFile(f, &value, 2) != 2) {
      PrintProgramMessage("ERROR: Saved options are incomplete.\n");
      ExitProcessing(-1);
    }
    if (Type_(i) == BOOLEAN) {
      SetValue_(i, value != 0 ? 1 : 0);
      continue;
    }
    StoreOptionValue(i, Key_(i), Number_(i), value);
  }
}
