// names.h - the two file names that one vqmate solution name stands for.
#pragma once

#include <string>

// The base of a solution name is the name up to the first point of its last
// path component (PickFileName); the codebook file is the base with ".cb",
// the partitioning file the base with ".pa". So "newsolution" and
// "newsolution.cb" both give newsolution.cb and newsolution.pa, and
// "results.d/child" gives results.d/child.cb and results.d/child.pa.
void SolutionFileNames(const std::string& solution, std::string& codebookName, std::string& partitioningName);

// The names of the solution to be written: as SolutionFileNames, but a
// device or FIFO (/dev/null; WrittenInPlace) is both names as it stands,
// and takes both files, the codebook first.
void NewSolutionFileNames(const std::string& solution, std::string& codebookName, std::string& partitioningName);
