// assign.cpp - vqdata assign: the partitioning of any vectors by a codebook.

#include "vqdata/command.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "algo/distortion.h"
#include "base/file.h"
#include "base/interfc.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"

namespace vqdata {

// Labels each vector of one file with its nearest code vector from another and writes the labels
// as a partitioning file. The output name is checked before anything is read, then both inputs are
// loaded and their vector sizes compared, and the search fills the partitioning that is written.
// The summary is printed after the write, so its last line follows a finished file.
static int Assign(const Arguments& args) {
  ExpectPositional(args, 3);
  const std::string& outName = args.Positional[2];
  // The same name is refused as the programs refuse it; the same file
  // under another name by RequireOutputAllowed.
  const std::string tsFound = FoundName(args.Positional[0]), cbFound = FoundName(args.Positional[1]);
  // Compares with the names as found on disk, so an input typed without its extension is still
  // recognized when the output spells it out.
  if (EqualFileNames(outName, tsFound) || EqualFileNames(outName, cbFound)) {
    ErrorMessage("ERROR: Input and output filenames should be different.\n");
    ExitProcessing(-1);
  }
  RequireOutputAllowed(outName, args.Force, {tsFound, cbFound});

  Codebook ts, cb;
  // ReadVectorFile gets the output name as well and repeats the check against the name it really
  // opened, before it reads the vectors.
  const std::string tsName = ReadVectorFile(args.Positional[0], &ts, "training set", &outName);
  const std::string cbName = ReadVectorFile(args.Positional[1], &cb, "codebook", &outName);
  // Only the number of elements must agree, not the shape: 4 x 4 code vectors can serve 8 x 2
  // vectors, as both have 16 elements.
  if (VectorSize(&cb) != VectorSize(&ts)) {
    ErrorMessage("ERROR: The code vectors of %s are %d x %d (%d elements), the vectors of %s %d x %d (%d).\n",
                 cbName.c_str(), cb.DimensionX, cb.DimensionY, VectorSize(&cb), tsName.c_str(), ts.DimensionX,
                 ts.DimensionY, VectorSize(&ts));
    ExitProcessing(-1);
  }

  // Every vector starts in partition 0, so the search's tie-break is the
  // plain one: the lowest index among the nearest code vectors.
  Partitioning p;
  CreateNewPartitioning(&p, &ts, BookSize(&cb));
  p.GenerationMethod = MethodText("nearest code vectors of ", cbName, "");
  const double mse = GenerateOptimalPartitioningMeanError(&ts, &cb, &p, MSE);
  WritePartitioning(outName.c_str(), &p, &ts, args.Force ? 1 : 0);

  int32_t empty = 0;
  // Each comparison adds 1 for a partition that no vector chose; such partitions stay in the file,
  // so partition numbers keep matching code vector indexes.
  for (int j = 0; j < PartitionCount(&p); j++) empty += p.CCSize[j] == 0;
  printf("Assigned %d vectors of %s to their nearest of the %d code vectors of %s (%d partitions empty).\n",
         BookSize(&ts), tsName.c_str(), BookSize(&cb), cbName.c_str(), empty);
  // The mean is weighted by frequency, so with a total of 0 there is no divisor and no number is
  // printed.
  if (TotalFreq(&ts) > 0)
    printf("MSE per element: %.6f\n", mse);
  else
    printf("MSE per element: undefined (the total frequency of %s is 0)\n", tsName.c_str());
  printf("Wrote %s\n", outName.c_str());
  return 0;
}

// Assign is static, so this record is how the rest of the program reaches it.
const Command AssignCommand = {
    "assign",
    "usage: vqdata assign TS CODEBOOK OUT.pa [-f]",
    "Puts every vector of the training set TS into the partition of its nearest\n"
    "code vector of CODEBOOK (squared distance; among equally near code vectors\n"
    "the first), writes that partitioning to OUT.pa and prints the mean squared\n"
    "error per element. With the training set that CODEBOOK was made for, the\n"
    "codebook and OUT.pa form a solution for vqmate (vqbreed ... sol.cb, then\n"
    "vqdata assign TS sol.cb sol.pa); with other vectors it labels them\n"
    "(vqdata to-csv OUT.pa --ts TS lists each vector with its partition).\n"
    "TS and CODEBOOK must have vectors of the same number of elements.\n\n"
    "  -f, --force   replace an existing OUT.pa\n",
    {FORCE_OPTION, HELP_OPTION},
    Assign,
};

}  // namespace vqdata
