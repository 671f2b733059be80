// vqbreed.cpp - the program's start-up: command line, random seed, banner
// and echo, training set, then the run (Breed, breed.h) and the codebook
// file it leaves.

#include "vqbreed.h"

#include <cstdio>
#include <string>

#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "breed.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "options.h"

// The run on the training set read at start-up; writes the best codebook
// to codebookName, refusing an output it may not write before any work.
// progress: the set-up and the initial generation show their progress
// (StepProgressWanted).
static void BreedAndWrite(const Codebook* TS, const std::string& codebookName, bool progress) {
  vqbreed::BreedRun run;
  run.Progress = progress;
  run.Options = vqbreed::CurrentBreedOptions();
  getseeds2(&run.Seed1, &run.Seed2);
  ShareSeeds(&run.Seed1, &run.Seed2);
  const int overwrite = Value_(vqbreed::OVERWRITE);
  // One process writes; every process ends with its verdict.
  run.Ready = [&] { AgreeOnFailure(ClusterRank() == 0 && !OutputAllowed(codebookName, overwrite), ""); };
  run.StopRequested = [] { return ExitRequested() != 0; };
  vqbreed::BreedResult result;
  {
    // Keys typed while the generations run are not echoed: an Esc would
    // show as "^[" on the terminal until the next key test took it.
    UnechoedKeys keys;
    vqbreed::Breed(TS, run, &result);
  }
  bool failed = false;
  if (ClusterRank() == 0) {
    try {
      WriteCodebook(codebookName.c_str(), &result.CB, overwrite);
    } catch (const ExitException&) {
      failed = true;
    }
  }
  AgreeOnFailure(failed, "");
}

int VqbreedMain(int argc, const char* const* argv) {
  std::string trainingSetName;
  std::string codebookName;
  FileNameSlot slots[] = {
      {&trainingSetName, "ts", 0, 1},
      {&codebookName, "cb", 0, 0},
  };
  return RunProgram([&] {
    vqbreed::UseVqbreedParameters();
    ParseParameters(argc, argv, 2, slots);
    // However the two names are written, the training set is never replaced.
    if (!OutputIsNoInput(codebookName, {trainingSetName})) ExitProcessing(-1);
    InitRandomForRun();
    RequireVectorForEveryProcess(trainingSetName.c_str());
    if (Value_(vqbreed::QUIET) >= 2) {
      printf("\n%s %s %s\n", vqbreed::Texts.Name, vqbreed::Texts.Version, vqbreed::Texts.Date);
      printf("Training Set:     %s\n", trainingSetName.c_str());
      printf("Codebook:         %s\n", codebookName.c_str());
      printf("\n");
      PrintSelectedOptions();
      printf("\n");
    }
    // On a terminal the long steps of the start-up show how far they are,
    // so that a run on millions of vectors does not look hung.
    const bool progress = StepProgressWanted(Value_(vqbreed::QUIET));
    Codebook TS;
    {
      ProgressDisplay display(progress, "Reading the training set " + trainingSetName);
      ReadTrainingSet(trainingSetName.c_str(), &TS);
    }
    BreedAndWrite(&TS, codebookName, progress);
    FreeCodebook(&TS);
    return 0;
  });
}
