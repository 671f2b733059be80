// vqmate_args_fuzz.cpp - fuzz target of vqmate's command line: the option
// parser, the placing and checking of file names, the usage text, the echo
// of the settings and the derivation of the solution file names. No file is
// read or written. Accepted values must lie in their rows' ranges, and the
// names of the new solution must differ from those of its parents.

#include "base/params.h"
#include "fuzzutil.h"
#include "vqmate/names.h"
#include "vqmate/options.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ArgumentVector args("vqmate", data, size);
  std::string trainingSetName, solution1, solution2, newSolution;
  FileNameSlot slots[] = {
      {&trainingSetName, "ts", 0, 1}, {&solution1, "", 0, 0}, {&solution2, "", 0, 0}, {&newSolution, "", 0, 0}};
  fuzz::Guarded([&] {
    vqmate::UseVqmateParameters();
    ParseParameters(args.Count(), args.Values(), 4, slots);
    for (int row = 1; row <= Parameter->N; row++)
      if (Type_(row) != BOOLEAN && (Value_(row) < Min_(row) || Value_(row) > Max_(row)))
        fuzz::Violation("an option value outside its row's range was accepted");
    PrintSelectedOptions();
    std::string cb[3], pa[3];
    SolutionFileNames(solution1, cb[0], pa[0]);
    SolutionFileNames(solution2, cb[1], pa[1]);
    SolutionFileNames(newSolution, cb[2], pa[2]);
    if (cb[2] == pa[2]) fuzz::Violation("codebook and partitioning of one solution share a name");
  });
  return 0;
}
