// vqmate.cpp - the program's entry function: start-up (random seed,
// command line, banner and echo, training set), then the one crossing.

#include "vqmate.h"

#include <cstdio>
#include <string>

#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "driver.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "options.h"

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
    Codebook TS;
    ReadTrainingSet(trainingSetName.c_str(), &TS);
    int status = vqmate::RunCrossing(&TS, trainingSetName, solution1, solution2, newSolution);
    FreeCodebook(&TS);
    return status;
  });
}
