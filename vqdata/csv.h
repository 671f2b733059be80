// csv.h - tables of integer vectors as comma-separated text, the form in
// which users bring their own numbers to vqdata and take results away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A decimal number exactly as written: (-1)^Negative x Digits x 10^Exponent,
// Digits without leading or trailing zeros ("" for zero).
struct DecimalNumber {
  bool Negative = false;
  std::string Digits;
  int64_t Exponent = 0;
};

// Reads an optional sign, digits with at most one point (at least one
// digit) and an optional exponent (e or E, optional sign, digits). Nothing
// else: no spaces, no "inf" or "nan", no hexadecimal. False when the text
// is no such number.
bool ParseDecimal(std::string_view text, DecimalNumber* number);

// round(value x scale), halves rounded away from zero, computed exactly on
// the decimal digits. False when the result lies outside the int32 range.
bool ScaledInteger(const DecimalNumber& value, const DecimalNumber& scale, int32_t* result);

// Rows of equal length read from a CSV file. Values holds Rows * Length
// elements, row after row; Freqs holds one frequency per row when the
// header named a last column "freq", else it is empty.
struct CsvVectors {
  int32_t Length = 0;  // elements per row, the freq column not counted
  int32_t Rows = 0;
  std::vector<int32_t> Values;
  std::vector<int32_t> Freqs;
  int32_t Smallest = 0;  // the smallest and largest element (Rows > 0)
  int32_t Largest = 0;
};

// Reads one vector per line: integers (optional sign, decimal digits,
// spaces or tabs around them) separated by commas; lines end in LF or
// CR LF; blank lines are skipped. A first line made only of names (each
// beginning with a letter or '_', optionally in double quotes) is a
// header; when its last name is "freq" (any letter case) the last column
// holds frequencies, each at least 1, whose total must fit an int32.
// Fatal, naming the line (counted from 1) and column: a row whose length
// differs from the first row's, a field that is not an integer, a value
// outside the int32 range, a bad frequency, a file without rows.
//
// With a scale, every element may be a decimal number (ParseDecimal) and
// is stored as ScaledInteger of it; a result outside the int32 range is
// fatal with its line and column. Frequencies stay integers. Without a
// scale a decimal number is refused with a hint naming --scale.
void ReadCsvVectors(const char* name, CsvVectors* table, const DecimalNumber* scale = nullptr);
