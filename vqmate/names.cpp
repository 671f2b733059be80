// names.cpp - the file names of a vqmate solution.

#include "names.h"

#include "base/file.h"

void SolutionFileNames(const std::string& solution, std::string& codebookName, std::string& partitioningName) {
  std::string base;
  PickFileName(solution, base);
  codebookName = base;
  CheckFileName(codebookName, "cb");
  // Starts again from base, since codebookName may already carry its extension.
  partitioningName = base;
  CheckFileName(partitioningName, "pa");
}

void NewSolutionFileNames(const std::string& solution, std::string& codebookName, std::string& partitioningName) {
  // Equal names are the signal by which WriteStoredSolution sends both files through one opening,
  // with no temporaries or lock.
  if (WrittenInPlace(solution))
    codebookName = partitioningName = solution;
  else
    SolutionFileNames(solution, codebookName, partitioningName);
}
