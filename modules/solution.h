// solution.h - a codebook and its partitioning of the training set as one
// unit, with the record of which half is optimal for the other, and the
// selective generalized Lloyd algorithm on it.
#pragma once

#include "cb.h"

constexpr int OPT_NONE = 0;          // nothing known
constexpr int OPT_CODEBOOK = 1;      // code vectors are the centroids of their partitions
constexpr int OPT_PARTITIONING = 2;  // every training vector at its nearest code vector
constexpr int OPT_BOTH = 3;          // the GLA has converged

// CB is the first member, so a Solution can stand where a Codebook is read.
// Partition j of P belongs to code vector j of CB.
struct Solution {
  Codebook CB;
  Partitioning P;
  int32_t Optimality = OPT_NONE;
};

// Reads a codebook or a partitioning file and completes the other half.
// name receives the name actually opened. Returns CBFILE or PAFILE.
int ReadSolution(const Codebook* TS, Solution* S, std::string& name);
void CreateNewSolution(const Codebook* TS, Solution* S, int size);
void FreeSolution(Solution* S);
void IncreaseSolutionSize(Solution* S, int size);
// The destination must have room for the source's size.
void CopySolution(const Solution* source, Solution* destination);
void ChangeCodeVectorInSolution(const Codebook* TS, Solution* S, int index, const int32_t* vector,
                                int errorType, int update);
void ChangePartitionInSolution(const Codebook* TS, Solution* S, int vectorIndex, int partition,
                               int ignored, int update);
void ChangeOptimality(const Codebook* TS, Solution* S, int target, int errorType);
void NewSolutionByLocalRepartitioning(const Codebook* TS, Solution* S, int changedCount,
                                      const int* changedList, int distanceType);
void IterateGLAForSolution(const Codebook* TS, Solution* S, int iterations, int errorType);
