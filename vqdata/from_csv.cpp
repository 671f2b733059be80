// from_csv.cpp - vqdata from-csv: a table of numbers written as a training
// set.

#include "vqdata/command.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/codebook.h"

namespace vqdata {

// Writes a table of numbers as a training set. The options and the output name are checked before
// the table is read; the table then supplies the default shape, the default maximum and the
// element width. Vectors and frequencies are copied into a Codebook, whose means are calculated
// before it is written. The copying relies on ReadCsvVectors having made all rows equally long. A
// malformed --max throws UsageFault, while an option that contradicts the table ends the run with
// an error.
static int FromCsv(const Arguments& args) {
  ExpectPositional(args, 2);
  const std::string& csvName = args.Positional[0];
  const std::string& outName = args.Positional[1];
  int32_t dimX = 0, dimY = 0;
  bool dimsGiven = args.Value("dims") != nullptr;
  ParseShape(args, "dims", &dimX, &dimY);
  const std::string* maxText = args.Value("max");
  int64_t maxValue = 0;
  if (maxText != nullptr) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older value would
    // look like a failure.
    errno = 0;
    long long parsed = strtoll(maxText->c_str(), &end, 10);
    // The empty text needs its own test: strtoll stops at once on the terminating zero, and the
    // text would pass as 0.
    if (maxText->empty() || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
      throw UsageFault{"--max wants a 32-bit integer, not '" + *maxText + "'"};
    maxValue = parsed;
  }
  DecimalNumber scale;
  double scaleValue = 0.0;
  // Only the exact decimal form goes on to the reader; the double is not used for the stored
  // values.
  const bool scaled = ReadScale(args, &scale, &scaleValue);
  RequireOutputAllowed(outName, args.Force, {csvName});

  CsvVectors table;
  ReadCsvVectors(csvName.c_str(), &table, scaled ? &scale : nullptr);
  // Rows of 12 elements become 12 x 1 by default. With --dims 4x3 the product must equal the row
  // length, as the loop below copies that many elements into each vector.
  if (!dimsGiven) {
    dimX = table.Length;
    dimY = 1;
  } else if (int64_t(dimX) * dimY != table.Length) {
    ErrorMessage("ERROR: --dims %dx%d makes %lld elements, but the rows of %s hold %d.\n", dimX, dimY,
                 static_cast<long long>(int64_t(dimX) * dimY), csvName.c_str(), table.Length);
    ExitProcessing(-1);
  }
  // The largest value is the one after scaling: with --scale 100 an element 1.25 is stored as 125,
  // so --max 100 is refused.
  if (maxText == nullptr) {
    maxValue = table.Largest;
  } else if (maxValue < table.Largest) {
    ErrorMessage("ERROR: --max %lld is below the largest value in %s (%d).\n", static_cast<long long>(maxValue),
                 csvName.c_str(), table.Largest);
    ExitProcessing(-1);
  }
  int bytes = 4;  // negative values are stored as 32-bit two's complement
  // A largest value of 255 takes 1 byte, 256 takes 2 and 65536 takes 3. The table's values decide,
  // not --max.
  if (table.Smallest >= 0)
    bytes = table.Largest <= 0xFF ? 1 : table.Largest <= 0xFFFF ? 2 : table.Largest <= 0xFFFFFF ? 3 : 4;

  std::string method = MethodText("csv ", csvName, "");
  Codebook ts;
  CreateNewTrainingSet(&ts, table.Rows, dimX, dimY, bytes, 0, static_cast<int32_t>(maxValue), 0, method.c_str());
  int64_t total = 0;
  for (int32_t i = 0; i < table.Rows; i++) {
    // The offset is computed in 64 bits because the row number times the row length can exceed
    // int32.
    std::copy_n(table.Values.begin() + int64_t(i) * table.Length, table.Length, ts.Book[i].Vector);
    ts.Book[i].Freq = table.Freqs.empty() ? 1 : table.Freqs[i];
    total += ts.Book[i].Freq;
  }
  ts.TotalFreq = static_cast<int32_t>(total);  // the reader kept the total within int32
  CalculateVectorMeans(&ts);
  WriteCodebook(outName.c_str(), &ts, args.Force ? 1 : 0);
  printf(
      "Wrote %d vectors of %d x %d elements to %s (total frequency %lld, bytes per element %d, "
      "maximum value %lld).\n",
      table.Rows, dimX, dimY, outName.c_str(), static_cast<long long>(total), bytes,
      static_cast<long long>(maxValue));
  return 0;
}

// The long names here are the keys under which FromCsv looks the values up, so both must change
// together.
const Command FromCsvCommand = {
    "from-csv",
    "usage: vqdata from-csv IN.csv OUT.ts [--dims XxY] [--max N] [--scale F] [-f]",
    "Reads one vector per line, integers separated by commas, and writes them as\n"
    "a training set. A first line of names is a header; when its last name is\n"
    "freq, the last column gives each vector's frequency (else every frequency\n"
    "is 1). Bytes per element is the smallest width that holds every value (4\n"
    "when a value is negative).\n\n"
    "  --dims XxY    DimensionX and DimensionY; X*Y must be the row length\n"
    "                (default: X the row length, Y 1)\n"
    "  --max N       MaxValue (default: the largest value; N may not be smaller)\n"
    "  --scale F     elements may be decimal numbers (1.25, -3e-2); each is\n"
    "                stored as round(F x value), computed exactly, halves\n"
    "                rounded away from zero (0.5 -> 1, -2.5 -> -3). F is a\n"
    "                positive number; frequencies stay integers\n"
    "  -f, --force   replace an existing OUT.ts\n",
    {{"dims", 0, true}, {"max", 0, true}, {"scale", 0, true}, FORCE_OPTION, HELP_OPTION},
    FromCsv,
};

}  // namespace vqdata
