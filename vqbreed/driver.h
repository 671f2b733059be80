// driver.h - vqbreed's run after start-up: the generations and the output.
#pragma once

#include <string>

#include "model/codebook.h"

namespace vqbreed {

// Runs the genetic algorithm on the training set read at start-up and
// writes the best codebook to codebookName. Options are read from the
// table in force. Returns 0; fatal errors end through ExitProcessing.
int RunGeneticAlgorithm(Codebook* TS, const std::string& codebookName);

}  // namespace vqbreed
