// vqbreed.cpp - the program's start-up: command line, random seed, banner
// and echo, training set, then the run (Breed, breed.h) and the codebook
// file it leaves.

#include "vqbreed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The run in stages of the command line: none without --budget and
// --stages. The seconds of --budget are decimal digits with an optional
// fraction ("10", "2.5", ".5"), above 0, and count from the program's
// start; --stages takes the last stage's size in decimal digits (without
// it, the largest).
static vqbreed::BreedBudget BudgetOfCommandLine(std::chrono::steady_clock::time_point programStart) {
  vqbreed::BreedBudget budget;
  const LongOption* seconds = FindLongOption(vqbreed::BUDGET_OPTION);
  const LongOption* stages = FindLongOption(vqbreed::STAGES_OPTION);
  if (!seconds->Given && !stages->Given) return budget;
  auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (seconds->Given) {
    const std::string& text = seconds->Value;
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const bool decimal = (digits(whole) || whole.empty()) && (digits(fraction) || fraction.empty()) &&
                         !(whole.empty() && fraction.empty());
    budget.Seconds = decimal ? strtod(text.c_str(), nullptr) : 0;
    if (!(budget.Seconds > 0 && budget.Seconds <= vqbreed::MAX_BUDGET_SECONDS)) {
      PrintProgramMessage(
          "ERROR: --%s takes a number of seconds above 0 and at most %.0f, such as 10 or 2.5, not '%s'.\n",
          vqbreed::BUDGET_OPTION, vqbreed::MAX_BUDGET_SECONDS, PrintableText(text).c_str());
      ExitProcessing(-1);
    }
  }
  if (stages->Given) {
    const std::string& text = stages->Value;
    const long size = digits(text) && text.size() <= 3 ? strtol(text.c_str(), nullptr, 10) : 0;
    if (size < 1 || size > vqbreed::LARGEST_STAGE) {
      PrintProgramMessage("ERROR: --%s takes the size of the last stage, from 1 to %i solutions, not '%s'.\n",
                          vqbreed::STAGES_OPTION, vqbreed::LARGEST_STAGE, PrintableText(text).c_str());
      ExitProcessing(-1);
    }
    budget.LargestGenerationSize = static_cast<int>(size);
  }
  budget.Staged = true;
  budget.Start = programStart;
  budget.GenerationsGiven = Given_(vqbreed::GENERATIONS);
  budget.GenerationSizeGiven = Given_(vqbreed::GENSIZE);
  budget.GLAGiven = Given_(vqbreed::GLAITERATIONS) || Given_(vqbreed::GLABEST);
  // What the run would refuse (a last stage below the first) is refused
  // before anything is printed.
  vqbreed::MakeBreedSettings(vqbreed::CurrentBreedOptions(), false, budget);
  return budget;
}

// The run on the training set read at start-up; writes the best codebook
// to codebookName, refusing an output it may not write before any work.
// progress: the set-up and the initial generation show their progress
// (StepProgressWanted); budget: the run in stages, if any.
static void BreedAndWrite(const Codebook* TS, const std::string& codebookName, bool progress,
                          const vqbreed::BreedBudget& budget) {
  vqbreed::BreedRun run;
  run.Progress = progress;
  run.Options = vqbreed::CurrentBreedOptions();
  run.Budget = budget;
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
  const auto programStart = std::chrono::steady_clock::now();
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
    const vqbreed::BreedBudget budget = BudgetOfCommandLine(programStart);
    InitRandomForRun();
    RequireVectorForEveryProcess(trainingSetName.c_str());
    if (Value_(vqbreed::QUIET) >= 2) {
      printf("\n%s %s %s\n", vqbreed::Texts.Name, vqbreed::Texts.Version, vqbreed::Texts.Date);
      printf("Training Set:     %s\n", trainingSetName.c_str());
      printf("Codebook:         %s\n", codebookName.c_str());
      printf("\n");
      if (budget.Staged) {
        // The rows that the schedule sets when they are not given say what
        // the run does instead of the table's defaults.
        const int first = std::min(vqbreed::FIRST_STAGE, budget.LargestGenerationSize);
        PrintSelectedOptionsWith([&](int row) -> std::string {
          if (row == vqbreed::GENERATIONS && !budget.GenerationsGiven)
            return "no limit (each stage until its best stops improving)";
          if (row == vqbreed::GENSIZE && !budget.GenerationSizeGiven)
            return std::to_string(first) + " in the first stage, twice as many in each next";
          return "";
        });
      } else {
        PrintSelectedOptions();
      }
      if (budget.Staged) {
        printf("%-25s = ", "Time budget (seconds)");
        if (budget.Seconds > 0)
          printf("%s\n", FindLongOption(vqbreed::BUDGET_OPTION)->Value.c_str());
        else
          printf("NOT DEFINED\n");
        printf("%-25s = %i\n", "Largest generation size", budget.LargestGenerationSize);
      }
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
    BreedAndWrite(&TS, codebookName, progress, budget);
    FreeCodebook(&TS);
    return 0;
  });
}
