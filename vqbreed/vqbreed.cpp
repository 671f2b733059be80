// vqbreed.cpp - the program's entry function: start-up (command line,
// random seed, banner and echo, training set), then the genetic algorithm.

#include "vqbreed.h"

#include <cstdio>
#include <string>

#include "base/file.h"
#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "driver.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "options.h"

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
    if (Value_(vqbreed::QUIET) >= 2) {
      printf("\n%s %s %s\n", vqbreed::Texts.Name, vqbreed::Texts.Version, vqbreed::Texts.Date);
      printf("Training Set:     %s\n", trainingSetName.c_str());
      printf("Codebook:         %s\n", codebookName.c_str());
      printf("\n");
      PrintSelectedOptions();
      printf("\n");
    }
    Codebook TS;
    ReadTrainingSet(trainingSetName.c_str(), &TS);
    int status = vqbreed::RunGeneticAlgorithm(&TS, codebookName);
    FreeCodebook(&TS);
    return status;
  });
}
