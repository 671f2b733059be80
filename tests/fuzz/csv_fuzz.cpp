// csv_fuzz.cpp - fuzz target of vqdata's CSV reader. An accepted table must
// be consistent: Rows rows of Length elements, one frequency per row (each
// at least 1) or none, and Smallest and Largest the extremes of the
// elements. The same holds when the elements are read as scaled decimal
// numbers.

#include <algorithm>

#include "fuzzutil.h"
#include "vqdata/csv.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

// Checks one reading of the file, without a scale or with one.
static void CheckReading(const std::string& input, const DecimalNumber* scale) {
  CsvVectors table;
  bool accepted = false;
  fuzz::Guarded([&] {
    ReadCsvVectors(input.c_str(), &table, scale);
    accepted = true;
  });
  if (!accepted) return;
  if (table.Rows < 1 || table.Length < 1) fuzz::Violation("an empty table was accepted");
  if (table.Values.size() != static_cast<size_t>(table.Rows) * table.Length)
    fuzz::Violation("element count disagrees with Rows x Length");
  if (!table.Freqs.empty()) {
    if (table.Freqs.size() != static_cast<size_t>(table.Rows)) fuzz::Violation("not one frequency per row");
    int64_t total = 0;
    for (int32_t f : table.Freqs) {
      if (f < 1) fuzz::Violation("frequency below 1 accepted");
      total += f;
    }
    if (total > INT32_MAX) fuzz::Violation("total frequency beyond int32 accepted");
  }
  auto [low, high] = std::minmax_element(table.Values.begin(), table.Values.end());
  if (*low != table.Smallest || *high != table.Largest) fuzz::Violation("extremes disagree with the elements");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::ScratchPath("in.csv");
  fuzz::WriteBytes(input, data, size);
  CheckReading(input, nullptr);
  // Decimal numbers, as vqdata from-csv --scale 0.125 reads them.
  static DecimalNumber scale;
  static const bool parsed = ParseDecimal("0.125", &scale);
  if (!parsed) fuzz::Violation("the scale 0.125 was not read");
  CheckReading(input, &scale);
  return 0;
}
