// vqmate.cpp - the program's start-up: random seed, command line, banner
// and echo, training set, the names and files of the two stored solutions,
// then the run (CrossStoredSolutions, crossstoredsolutions.h) and the new
// solution's files.

#include "vqmate.h"

#include <cstdio>
#include <string>
#include <vector>

#include "algo/solution.h"
#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "crossstoredsolutions.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "names.h"
#include "options.h"
#include "solutionfiles.h"

// The names of the new solution are derived by cutting at the first point of
// the last path component, so names that differ as given (a and a.x) can
// still name the same files.
// The derived names must differ from every file the run reads, or the child
// would replace an input; and so must the files they reach, however named
// (./a.cb, an absolute path, another link), with -O as without.
static void CheckOutputNames(const std::vector<std::string>& inputs, const std::string& cbNew,
                             const std::string& paNew) {
  for (const std::string& input : inputs) {
    if (EqualFileNames(input, cbNew) || EqualFileNames(input, paNew)) {
      PrintProgramMessage("ERROR: Input and output filenames should be different.\n");
      ExitProcessing(-1);
    }
  }
  if (!OutputIsNoInput(cbNew, inputs) || !OutputIsNoInput(paNew, inputs)) ExitProcessing(-1);
}

// Crosses the solutions named solution1 and solution2 and writes the child
// as newSolution (codebook and partitioning files). trainingSetName is the
// file TS was read from; progress: the parents' partitionings show the
// progress of their reading.
static void CrossAndWrite(const Codebook* TS, const std::string& trainingSetName, const std::string& solution1,
                          const std::string& solution2, const std::string& newSolution, bool progress) {
  const int overwrite = Value_(vqmate::OVERWRITE);
  std::string cb1, cb2, cbNew, pa1, pa2, paNew;
  SolutionFileNames(solution1, cb1, pa1);
  SolutionFileNames(solution2, cb2, pa2);
  NewSolutionFileNames(newSolution, cbNew, paNew);
  CheckOutputNames({trainingSetName, cb1, pa1, cb2, pa2}, cbNew, paNew);

  Solution S1, S2;
  vqmate::ReadParents(TS, cb1, pa1, cb2, pa2, &S1, &S2, progress);
  // A run whose result could not be written ends before the work is done.
  AgreeOnFailure(ClusterRank() == 0 && (!OutputAllowed(cbNew, overwrite) || !OutputAllowed(paNew, overwrite)), "");

  vqmate::CrossRun run;
  run.Options = vqmate::CurrentCrossOptions();
  getseeds2(&run.Seed1, &run.Seed2);
  ShareSeeds(&run.Seed1, &run.Seed2);
  vqmate::CrossResult result;
  vqmate::CrossStoredSolutions(TS, &S1, &S2, run, &result);
  vqmate::WriteStoredSolution(TS, &result.Child, cbNew, paNew, overwrite);

  FreeSolution(&S1);
  FreeSolution(&S2);
  FreeSolution(&result.Child);
}

int VqmateMain(int argc, const char* const* argv) {
  std::string trainingSetName;
  std::string solution1;
  std::string solution2;
  std::string newSolution;
  FileNameSlot slots[] = {
      {&trainingSetName, "ts", 0, 1},
      {&solution1, "", 0, 0},
      {&solution2, "", 0, 0},
      {&newSolution, "", 0, 0},
  };
  return RunProgram([&] {
    InitRandomForRun();
    vqmate::UseVqmateParameters();
    ParseParameters(argc, argv, 4, slots);
    RequireVectorForEveryProcess(trainingSetName.c_str());
    if (Value_(vqmate::QUIET) >= 2) {
      printf("\n%s %s %s\n", vqmate::Texts.Name, vqmate::Texts.Version, vqmate::Texts.Date);
      printf("Training Set:        %s\n", trainingSetName.c_str());
      printf("1st input solution:  %s\n", solution1.c_str());
      printf("2nd input solution:  %s\n", solution2.c_str());
      printf("New solution:        %s\n", newSolution.c_str());
      printf("\n");
      PrintSelectedOptions();
      printf("\n");
    }
    // On a terminal the long reads show how far they are.
    const bool progress = StepProgressWanted(Value_(vqmate::QUIET));
    Codebook TS;
    {
      ProgressDisplay display(progress, "Reading the training set " + trainingSetName);
      ReadTrainingSet(trainingSetName.c_str(), &TS);
    }
    CrossAndWrite(&TS, trainingSetName, solution1, solution2, newSolution, progress);
    FreeCodebook(&TS);
    return 0;
  });
}
