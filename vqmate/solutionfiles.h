// solutionfiles.h - a stored solution of vqmate: its codebook file and
// partitioning file read and checked against the training set, and the two
// written so that the pair on disk is always the old one or the new one.
#pragma once

#include <string>

#include "algo/solution.h"

namespace vqmate {

// Reads the two parents of a run, S1 from the codebook file cb1 and the
// partitioning file pa1, S2 from cb2 and pa2 (both codebooks first, then
// both partitionings), with Optimality OPT_NONE, and checks that each fits
// TS (vectors of the training set's length, one partition per code vector,
// code vector elements within the training set's bytes per element) and
// that both have the same size. A violation prints "ERROR: ..." naming the
// file and ends the program (status -1). With progress, the reading of
// each partitioning shows its progress (ProgressDisplay, interfc.h).
void ReadParents(const Codebook* TS, const std::string& cb1, const std::string& pa1, const std::string& cb2,
                 const std::string& pa2, Solution* S1, Solution* S2, bool progress);

// Writes S as the codebook file cbName and the partitioning file paName
// (overwrite: the flag of option O). Both files are written completely
// (and synced) under temporary names beside their final names before
// either replaces its name; then, under the solution's lock file
// (cbName + ".lock", which exists only while a run puts the pair in
// place), both are put in place together: signals wait until both moves
// are done, and should the partitioning still fail to take its name, the
// codebook name gets back what it held before. In a cluster run process 0
// writes and places both files, the partitioning with every process's
// lines; every process ends with its verdict (fatal: ExitProcessing(-1)).
// When both names are one (a device or FIFO, NewSolutionFileNames), the
// codebook and then the partitioning go into it through one opening,
// without temporaries or lock.
void WriteStoredSolution(const Codebook* TS, Solution* S, const std::string& cbName, const std::string& paName,
                         int overwrite);

}  // namespace vqmate
