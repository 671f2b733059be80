// info.cpp - vqdata info: what a training set, codebook or partitioning
// holds.

#include "vqdata/command.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/interfc.h"
#include "ga/randomvector.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"

namespace vqdata {

// Prints a labelled summary of each file named on the command line. Info walks the names and hands
// each to InfoOne, which opens the file and branches on its kind: a partitioning is read against a
// training set and summed up by its partition sizes, while other kinds are read as a codebook and
// described by their vectors. Both branches print through the Line overloads, which pad labels to
// one column.
static void Line(const char* label, const std::string& value) { printf("  %-19s %s\n", label, value.c_str()); }
static void Line(const char* label, long long value) { Line(label, std::to_string(value)); }

static void InfoOne(std::string name, const std::string* tsName) {
  SystemFile file;
  int kind = OpenSystemFileOrFail(name, &file);
  // A partitioning is read against its training set, so ts must be filled before
  // ReadPartitioningFrom receives it.
  if (kind == PAFILE) {
    if (tsName == nullptr) {
      ErrorMessage("ERROR: %s is a partitioning; give its training set with --ts TS.\n", name.c_str());
      ExitProcessing(-1);
    }
    Codebook ts;
    ReadVectorFile(*tsName, &ts, "training set");
    Partitioning p;
    ReadPartitioningFrom(&file, &p, &ts);
    // Empty partitions are counted apart and never lower the minimum: sizes 0, 5 and 3 give one
    // empty partition and the range 3 to 5.
    int32_t empty = 0, smallest = INT32_MAX, largest = 0;
    for (int i = 0; i < PartitionCount(&p); i++) {
      if (p.CCSize[i] == 0)
        empty++;
      else
        smallest = std::min(smallest, p.CCSize[i]);
      largest = std::max(largest, p.CCSize[i]);
    }
    printf("%s:\n", name.c_str());
    Line("kind:", KindName(kind));
    Line("version:", VersionOf(file));
    Line("partitions:", PartitionCount(&p));
    Line("training vectors:", p.TSSize);
    Line("generation method:", PrintableText(p.GenerationMethod));
    Line("empty partitions:", empty);
    // With no filled partition, smallest would still be INT32_MAX, so the range is left out.
    if (largest > 0) Line("partition sizes:", std::to_string(smallest) + " to " + std::to_string(largest));
    return;
  }
  Codebook cb;
  ReadCodebookFrom(&file, name.c_str(), &cb);
  // The heading waits until reading has succeeded, so a file that fails there leaves no
  // half-printed entry.
  printf("%s:\n", name.c_str());
  Line("kind:", KindName(kind));
  Line("version:", VersionOf(file));
  Line("dimensions:", std::to_string(cb.DimensionX) + " x " + std::to_string(cb.DimensionY) + " (" +
                          std::to_string(int64_t(cb.DimensionX) * cb.DimensionY) + " elements)");
  Line("vectors:", BookSize(&cb));
  Line("total frequency:", TotalFreq(&cb));
  Line("bytes per element:", cb.BytesPerElement);
  Line("maximum value:", cb.MaxValue);
  Line("generation method:", PrintableText(cb.GenerationMethod));
  Line("distinct vectors:", DistinctVectors(&cb, false));
  if (kind == CBFILE) Line("duplicates:", DuplicatesInCodebook(&cb));
}

// A good file never resets status, and a later failure replaces an earlier one, so the result is
// the last failure's status.
static int Info(const Arguments& args) {
  if (args.Positional.empty()) throw UsageFault{"missing file name"};
  const std::string* tsName = args.Value("ts");
  int status = 0;
  // One bad file is reported and the others are still listed.
  for (const std::string& name : args.Positional) {
    try {
      InfoOne(name, tsName);
    } catch (const ExitException& e) {
      status = e.Status;
    }
  }
  return status;
}

// The option name here must match the "ts" that Info looks up.
const Command InfoCommand = {
    "info",
    "usage: vqdata info FILE... [--ts TS]",
    "Lists the kind, version, dimensions, size, total frequency, bytes per\n"
    "element, maximum value, generation method and number of distinct vectors of\n"
    "training sets and codebooks (and a codebook's duplicates), and the partition\n"
    "counts of partitionings, which are read with their training set (--ts).\n\n"
    "  --ts TS       the training set of partitioning files\n",
    {{"ts", 0, true}, HELP_OPTION},
    Info,
};

}  // namespace vqdata
