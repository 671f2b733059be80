// csv.cpp - reading integer vectors from comma-separated text.

#include "csv.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "file.h"
#include "interfc.h"

// Reads a comma-separated text file into a table of integer vectors, ending the run on the first
// fault. The whole file is loaded into one string, and rows and fields are views into it, so that
// string must outlive them. The first non-blank line is taken as a header if every field looks
// like a name, and otherwise as data; it fixes the field count that later rows must match. Each
// field is then parsed and range-checked, and goes to the values or, under a last header column
// called freq, to the frequencies.
static std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

static std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    // Empty fields are kept: "1,,2" gives three fields, the middle one empty, which later fails as
    // no integer instead of shifting the columns.
    fields.push_back(Trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return fields;
    // After a trailing comma, start equals the line's size; substr allows that and yields one last
    // empty field.
    start = comma + 1;
  }
}

static bool IsName(std::string_view field) {
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  if (field.empty()) return false;
  char c = field.front();
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static bool IsFreqName(std::string_view field) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  if (field.size() != 4) return false;
  const char* want = "freq";
  for (int i = 0; i < 4; i++) {
    char c = field[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

// A field shown in a message: long fields are cut so that one bad line
// cannot flood the console.
static std::string Shown(std::string_view field) {
  if (field.size() <= 40) return std::string(field);
  return std::string(field.substr(0, 40)) + "...";
}

[[noreturn]] static void CsvFault(const char* name, long long line, const std::string& problem) {
  ErrorMessage("ERROR: %s, line %lld: %s\n", name, line, problem.c_str());
  ExitProcessing(-1);
}

// Parses a decimal integer; 0 on success, 1 when the text is no integer,
// 2 when it is one but outside the int32 range.
static int ParseInt32(std::string_view text, int32_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches the empty field as well as a sign with no digits after it.
  if (i == text.size()) return 1;
  int64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < text.size(); i++) {
    char c = text[i];
    // Still checked once the value is too large, so "99999999999x" is reported as no integer
    // rather than as out of range.
    if (c < '0' || c > '9') return 1;
    // Past 2^31 the value is out of range whatever follows; stop growing.
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > int64_t(INT32_MAX) + 1) tooLarge = true;
    }
  }
  // A magnitude of 2147483648 passes only with a minus sign, since -2147483648 fits in int32 and
  // +2147483648 does not.
  if (tooLarge || (!negative && magnitude > INT32_MAX)) return 2;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 0;
}

void ReadCsvVectors(const char* name, CsvVectors* table) {
  FileHandle f(OpenFile(name, 1, 0));
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error; without this test a partly read
  // file would pass for a shorter table.
  if (ferror(f.get())) {
    ErrorMessage("ERROR: unable to read from file: %s\n", name);
    ExitProcessing(-1);
  }

  *table = CsvVectors();
  int64_t fieldsPerRow = -1;  // set by the header or the first row
  long long firstLine = 0;    // the line that fixed fieldsPerRow
  bool headerSeen = false;
  int64_t totalFreq = 0;
  int64_t rows = 0;
  size_t start = 0;
  for (long long line = 1; start < text.size(); line++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view row = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    // Blank lines are skipped but still counted, so messages give the line number in the file.
    if (row.empty()) continue;
    std::vector<std::string_view> fields = SplitFields(row);
    int64_t count = static_cast<int64_t>(fields.size());

    if (fieldsPerRow < 0 && !headerSeen) {
      bool allNames = true;
      // One field that is no name makes the line data, so "x,1" fails at column 1 instead of being
      // skipped as a header.
      for (std::string_view field : fields) allNames = allNames && IsName(field);
      if (allNames) {
        headerSeen = true;
        fieldsPerRow = count;
        firstLine = line;
        if (IsFreqName(fields.back())) {
          if (count < 2) CsvFault(name, line, "the header names a freq column but no element column");
          table->Freqs.reserve(1024);
          table->Length = static_cast<int32_t>(count - 1);
        } else {
          table->Length = static_cast<int32_t>(count);
        }
        continue;
      }
    }
    if (fieldsPerRow < 0) {
      fieldsPerRow = count;
      firstLine = line;
      table->Length = static_cast<int32_t>(count);
    }
    if (count != fieldsPerRow) {
      char problem[200];
      snprintf(problem, sizeof problem, "%lld values, but line %lld has %lld", static_cast<long long>(count),
               firstLine, static_cast<long long>(fieldsPerRow));
      CsvFault(name, line, problem);
    }
    // Length is one less than the field count only under a freq header: "x,y,freq" gives Length 2
    // against 3 fields.
    bool hasFreq = headerSeen && table->Length != fieldsPerRow;
    for (int64_t k = 0; k < count; k++) {
      int32_t value = 0;
      int status = ParseInt32(fields[k], &value);
      std::string where = "column " + std::to_string(k + 1) + ": ";
      if (status == 1) CsvFault(name, line, where + "'" + Shown(fields[k]) + "' is not an integer");
      if (status == 2) CsvFault(name, line, where + Shown(fields[k]) + " is outside the 32-bit integer range");
      if (hasFreq && k == count - 1) {
        if (value < 1) CsvFault(name, line, "frequency " + std::to_string(value) + " is below 1");
        totalFreq += value;
        // Tested after each addition, so the 64-bit sum never gets far past the int32 limit.
        if (totalFreq > INT32_MAX) CsvFault(name, line, "the frequencies add up to more than 2147483647");
        table->Freqs.push_back(value);
        continue;
      }
      // The first value seeds both extremes, so the table's initial values cannot distort them.
      // Column 0 is never the frequency, as a freq header needs at least two columns.
      if (rows == 0 && k == 0) table->Smallest = table->Largest = value;
      table->Smallest = std::min(table->Smallest, value);
      table->Largest = std::max(table->Largest, value);
      table->Values.push_back(value);
    }
    rows++;
    // Keeps the narrowing of rows to int32 after the loop exact.
    if (rows > INT32_MAX) CsvFault(name, line, "more than 2147483647 rows");
  }
  // Reached for an empty file, for blank lines only and for a header without data.
  if (rows == 0) {
    ErrorMessage("ERROR: %s holds no vectors.\n", name);
    ExitProcessing(-1);
  }
  table->Rows = static_cast<int32_t>(rows);
}
