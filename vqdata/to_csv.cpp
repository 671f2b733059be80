// to_csv.cpp - vqdata to-csv: a training set, codebook or partitioning
// written as a table.

#include "vqdata/command.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"

namespace vqdata {

// An element divided by the scale, in the shortest text that reads back as
// the same double; from-csv with the same scale then gives the element
// again, since the quotient is off by far less than one half after scaling.
static void WriteScaledElement(FILE* f, int32_t element, double scale, int row, int column) {
  const double quotient = element / scale;
  if (!std::isfinite(quotient)) {
    ErrorMessage("ERROR: Row %d, column %d: %d divided by the scale is too large to write.\n", row + 1, column + 1,
                 element);
    ExitProcessing(-1);
  }
  char text[64];
  auto [end, fault] = std::to_chars(text, text + sizeof text, quotient);
  (void)fault;  // 64 characters hold every double
  fwrite(text, 1, static_cast<size_t>(end - text), f);
  fputc(',', f);
}

// Writes the training set or codebook's entries as CSV rows: elements
// (divided by scale when it is given), frequency and, when partition is
// given, the entry's partition.
static void WriteVectorRows(FILE* f, const Codebook* cb, const Partitioning* partition, const double* scale) {
  int n = VectorSize(cb);
  for (int k = 0; k < n; k++) fprintf(f, "e%d,", k);
  fprintf(f, partition != nullptr ? "freq,partition\n" : "freq\n");
  for (int i = 0; i < BookSize(cb); i++) {
    const int32_t* v = VectorOf(cb, i);
    if (scale != nullptr)
      for (int k = 0; k < n; k++) WriteScaledElement(f, v[k], *scale, i, k);
    else
      for (int k = 0; k < n; k++) fprintf(f, "%d,", v[k]);
    if (partition != nullptr)
      fprintf(f, "%d,%d\n", VectorFreq(cb, i), partition->PartitionIndex[i]);
    else
      fprintf(f, "%d\n", VectorFreq(cb, i));
  }
}
static int ToCsv(const Arguments& args) {
  ExpectPositional(args, 2);
  std::string inName = args.Positional[0];
  const std::string& outName = args.Positional[1];
  const std::string* tsName = args.Value("ts");
  SystemFile file;
  int kind = OpenSystemFileOrFail(inName, &file);
  if (kind == PAFILE && tsName == nullptr)
    throw UsageFault{"a partitioning is listed with its training set: --ts TS"};
  if (kind != PAFILE && tsName != nullptr) throw UsageFault{"--ts belongs to a partitioning file only"};
  DecimalNumber exactScale;
  double scale = 0.0;
  const bool scaled = ReadScale(args, &exactScale, &scale);
  std::vector<std::string> inputs = {inName};
  if (tsName != nullptr) inputs.push_back(FoundName(*tsName));
  RequireOutputAllowed(outName, args.Force, inputs);

  Codebook cb;
  Partitioning partition;
  if (kind == PAFILE) {
    ReadVectorFile(*tsName, &cb, "training set", &outName);
    ReadPartitioningFrom(&file, &partition, &cb);
  } else {
    ReadCodebookFrom(&file, inName.c_str(), &cb);
  }
  OutputFile out;
  if (!out.Open(outName, args.Force ? 1 : 0)) ExitProcessing(-1);
  WriteVectorRows(out.Stream(), &cb, kind == PAFILE ? &partition : nullptr, scaled ? &scale : nullptr);
  if (!out.Commit()) ExitProcessing(-1);
  printf("Wrote %d rows of %s %s to %s\n", BookSize(&cb), KindName(kind), inName.c_str(), outName.c_str());
  return 0;
}

const Command ToCsvCommand = {
    "to-csv",
    "usage: vqdata to-csv FILE OUT.csv [--ts TS] [--scale F] [-f]",
    "Writes a training set or codebook as CSV: a header line e0,e1,...,freq and\n"
    "one line per vector. A partitioning is written with its training set (--ts):\n"
    "one line per training vector, in training-set order, with its elements, its\n"
    "frequency and its partition, counted from 0 (the row of its code vector in\n"
    "the codebook's CSV).\n\n"
    "  --ts TS       the training set of a partitioning FILE\n"
    "  --scale F     write every element as value / F, in the shortest decimal\n"
    "                form that reads back exactly (from-csv --scale F gives the\n"
    "                same elements again)\n"
    "  -f, --force   replace an existing OUT.csv\n",
    {{"ts", 0, true}, {"scale", 0, true}, FORCE_OPTION, HELP_OPTION},
    ToCsv,
};

}  // namespace vqdata
