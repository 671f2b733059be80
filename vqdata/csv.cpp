// csv.cpp - reading integer vectors from comma-separated text, and the
// exact decimal arithmetic that turns real numbers into scaled integers.

#include "csv.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/interfc.h"

// Turns comma-separated text into int32 vectors, and decimal text into scaled integers without
// passing through floating point. ReadCsvVectors loads the whole file into one string and splits
// each line into views of that string, which must stay unchanged while they are in use. Each field
// goes through ParseInt32 or, when a scale is given and the column holds no frequencies, through
// ParseDecimal and then ScaledInteger, which relies on the stripped digits that ParseDecimal
// leaves. The parsers only report success or failure; the reader adds the line number and ends the
// run.
static std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A line with n commas gives n + 1 fields, so "1,,2" has an empty second field and "1,2," an empty
// third. Empty fields are kept so that columns do not shift; the integer and decimal parsers
// refuse them later.
static std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    fields.push_back(
        Trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    // This test must come before the step to the next field: npos + 1 wraps to 0 and the line
    // would be split again without end.
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Only the first character inside optional quotes is tested. The size check keeps a lone quote
// from counting as both the opening and the closing one.
static bool IsName(std::string_view field) {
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
  if (field.size() <= 40) return PrintableText(std::string(field));
  return PrintableText(std::string(field.substr(0, 40))) + "...";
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
  // Catches both an empty field and a sign with nothing after it.
  if (i == text.size()) return 1;
  int64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < text.size(); i++) {
    char c = text[i];
    // Checked even after the value has grown too large, so that "99999999999x" is reported as no
    // integer (1) and not as out of range (2).
    if (c < '0' || c > '9') return 1;
    // Past 2^31 the value is out of range whatever follows; stop growing.
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > int64_t(INT32_MAX) + 1) tooLarge = true;
    }
  }
  // A magnitude of 2^31 passes only with a minus sign: -2147483648 is accepted, 2147483648 gives
  // 2.
  if (tooLarge || (!negative && magnitude > INT32_MAX)) return 2;
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 0;
}

// Collects the digits without their point and corrects the exponent for it. "0.0250e1" gives
// digits "250" with 4 fraction digits, so the exponent is 1 - 4 = -3; dropping the trailing zero
// leaves "25" and -2, which is 0.25. The output is written only on success.
bool ParseDecimal(std::string_view text, DecimalNumber* number) {
  // Saturates far beyond any exponent that can matter: a result needs at
  // most ten integer digits, and no text has 2^60 digits.
  constexpr int64_t EXPONENT_LIMIT = int64_t(1) << 60;
  DecimalNumber d;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.Negative = text[i++] == '-';
  std::string digits;
  int64_t fractionDigits = 0;
  bool point = false, anyDigit = false;
  for (; i < text.size(); i++) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (!(digits.empty() && c == '0')) digits += c;  // leading zeros add nothing
      if (point) fractionDigits++;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A separate flag is needed because "0" leaves digits empty, just as "." does, yet only the
  // first is a number.
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    for (; i < text.size(); i++) {
      char c = text[i];
      if (c < '0' || c > '9') return false;
      // Further digits are still checked but no longer added, which keeps the exponent below 2^60
      // and the later sums of exponents within int64.
      if (exponent < EXPONENT_LIMIT / 10) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  // A leading zero after the point was dropped from digits but still
  // counts as a fraction digit, so the value stays digits x 10^exponent.
  exponent -= fractionDigits;
  size_t last = digits.find_last_not_of('0');
  // Every form of zero, such as "0.00" or "0e5", becomes empty digits with exponent 0, the form
  // that ScaledInteger tests for.
  if (last == std::string::npos) {
    digits.clear();
    exponent = 0;
  } else {
    exponent += static_cast<int64_t>(digits.size() - 1 - last);
    digits.resize(last + 1);
  }
  d.Digits = std::move(digits);
  d.Exponent = exponent;
  *number = std::move(d);
  return true;
}

// Multiplies the digit strings by hand, then uses the summed exponents to place the point. For
// -2.5 times 1 the product is 0, 2, 5 with exponent -1: one integer digit, 2, and a first dropped
// digit of 5, which rounds to -3.
bool ScaledInteger(const DecimalNumber& value, const DecimalNumber& scale, int32_t* result) {
  // Zero has no digits, so it must leave here: the code below needs a product whose first or
  // second digit is not 0.
  if (value.Digits.empty() || scale.Digits.empty()) {
    *result = 0;
    return true;
  }
  // The product of the two digit strings, most significant digit first.
  const std::string& a = value.Digits;
  const std::string& b = scale.Digits;
  std::vector<int> product(a.size() + b.size(), 0);
  for (size_t i = a.size(); i-- > 0;) {
    int carry = 0;
    for (size_t j = b.size(); j-- > 0;) {
      int sum = product[i + j + 1] + (a[i] - '0') * (b[j] - '0') + carry;
      product[i + j + 1] = sum % 10;
      carry = sum / 10;
    }
    // No earlier round has touched product[i], so it is still 0 and the carry, at most 9, fits as
    // one digit.
    product[i] += carry;
  }
  // The product of an m-digit and an n-digit number has m + n or m + n - 1 digits, so at most one
  // leading zero occurs.
  size_t lead = product[0] == 0 ? 1 : 0;
  const int64_t length = static_cast<int64_t>(product.size() - lead);
  const int64_t exponent = value.Exponent + scale.Exponent;
  // Digits before the point; the leading digit is not 0, so more than ten
  // of them make at least 10^10.
  const int64_t integerDigits = length + exponent;
  // Refusing here also bounds the loop below to ten rounds, whatever the exponent, and keeps
  // magnitude far within int64.
  if (integerDigits > 10) return false;
  // Positions past the last digit read as 0, which supplies the zeros of a positive exponent: "12"
  // with exponent 3 becomes 12000.
  auto digit = [&](int64_t k) { return k >= 0 && k < length ? product[lead + static_cast<size_t>(k)] : 0; };
  int64_t magnitude = 0;
  for (int64_t k = 0; k < integerDigits; k++) magnitude = magnitude * 10 + digit(k);
  // The value is exact, so a first dropped digit of 5 or more means a
  // fraction of at least one half: away from zero.
  if (integerDigits >= 0 && digit(integerDigits) >= 5) magnitude++;
  // Tested after rounding, which can cross the limit: 2147483647.5 is refused, while -2147483647.5
  // becomes -2147483648 and fits.
  if (magnitude > (value.Negative != scale.Negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX))) return false;
  *result = static_cast<int32_t>(value.Negative != scale.Negative ? -magnitude : magnitude);
  return true;
}

void ReadCsvVectors(const char* name, CsvVectors* table, const DecimalNumber* scale) {
  FileHandle f(OpenFile(name, 1, 0));
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike; without this test a partly read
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
  // The line number advances for blank lines too, so messages match what an editor shows.
  for (long long line = 1; start < text.size(); line++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view row = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (row.empty()) continue;
    std::vector<std::string_view> fields = SplitFields(row);
    int64_t count = static_cast<int64_t>(fields.size());

    // Only the first line that is not blank can be a header, because either branch sets
    // fieldsPerRow. A single field that is no name makes it a data row.
    if (fieldsPerRow < 0 && !headerSeen) {
      bool allNames = true;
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
    // Length falls one short of fieldsPerRow only when the header ended in freq: "a,b,freq" gives
    // 2 and 3.
    bool hasFreq = headerSeen && table->Length != fieldsPerRow;
    for (int64_t k = 0; k < count; k++) {
      int32_t value = 0;
      const bool isFreq = hasFreq && k == count - 1;
      std::string where = "column " + std::to_string(k + 1) + ": ";
      if (scale != nullptr && !isFreq) {
        DecimalNumber number;
        if (!ParseDecimal(fields[k], &number))
          CsvFault(name, line, where + "'" + Shown(fields[k]) + "' is not a number");
        if (!ScaledInteger(number, *scale, &value))
          CsvFault(name, line, where + Shown(fields[k]) + " times the scale is outside the 32-bit integer range");
      } else {
        int status = ParseInt32(fields[k], &value);
        DecimalNumber number;
        // Parsed again only to choose the message: "1.5" gets the hint about --scale. A frequency
        // does not, since scaling never applies to it.
        if (status == 1 && !isFreq && ParseDecimal(fields[k], &number))
          CsvFault(name, line,
                   where + "'" + Shown(fields[k]) + "' is not an integer (decimal numbers need --scale F)");
        if (status == 1) CsvFault(name, line, where + "'" + Shown(fields[k]) + "' is not an integer");
        if (status == 2) CsvFault(name, line, where + Shown(fields[k]) + " is outside the 32-bit integer range");
      }
      if (isFreq) {
        if (value < 1) CsvFault(name, line, "frequency " + std::to_string(value) + " is below 1");
        totalFreq += value;
        // Tested after each addition in 64 bits, so a caller may narrow the total to int32.
        if (totalFreq > INT32_MAX) CsvFault(name, line, "the frequencies add up to more than 2147483647");
        table->Freqs.push_back(value);
        continue;
      }
      // The first element seeds both extremes; starting from 0 would give a table of 5 and 9 a
      // smallest value of 0.
      if (rows == 0 && k == 0) table->Smallest = table->Largest = value;
      table->Smallest = std::min(table->Smallest, value);
      table->Largest = std::max(table->Largest, value);
      table->Values.push_back(value);
    }
    rows++;
    if (rows > INT32_MAX) CsvFault(name, line, "more than 2147483647 rows");
  }
  // A file with nothing but blank lines or a header ends here, so callers get at least one row.
  if (rows == 0) {
    ErrorMessage("ERROR: %s holds no vectors.\n", name);
    ExitProcessing(-1);
  }
  table->Rows = static_cast<int32_t>(rows);
}
