// driver.h - vqmate's run after start-up: reading both solutions, the
// crossing and the output.
#pragma once

#include <string>

#include "model/codebook.h"

namespace vqmate {

// Crosses the solutions named solution1 and solution2 and writes the child
// as newSolution (codebook and partitioning files). trainingSetName is the
// file TS was read from. Options are read from the table in force. Returns
// 0; fatal errors end through ExitProcessing.
int RunCrossing(Codebook* TS, const std::string& trainingSetName, const std::string& solution1,
                const std::string& solution2, const std::string& newSolution);

}  // namespace vqmate
