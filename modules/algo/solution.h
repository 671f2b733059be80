// solution.h - a codebook and its partitioning of the training set as one
// unit, with the record of which half is optimal for the other, and the
// selective generalized Lloyd algorithm on it.
#pragma once

#include "model/codebook.h"
#include "model/partition.h"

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

// Every operation keeps a solution's invariants: PartitionCount(P) equals
// BookSize(CB), P partitions the training set the solution was made for,
// and every training vector belongs to a partition. Failures are fatal
// ("ERROR: ..." and ExitProcessing(-1)).

// Reads a solution from one file and completes the other half. The name is
// tried as it stands, then with ".cb", then with ".pa"; name receives the
// one opened. A codebook gets its optimal partitioning (OPT_PARTITIONING),
// a partitioning its optimal codebook (OPT_CODEBOOK). Returns CBFILE or
// PAFILE; a training set or a name that exists in none of the three forms
// is fatal.
int ReadSolution(const Codebook* TS, Solution* S, std::string& name);

// A solution of size code vectors with TS's header (vector contents not
// set) and all training vectors in partition 0; OPT_NONE.
void CreateNewSolution(const Codebook* TS, Solution* S, int size);
// The same from TS's totals (SumTrainingSet), with member lists only where
// lists is true: no pass over TS and nothing exchanged in a cluster run.
void CreateNewSolution(const Codebook* TS, Solution* S, int size, const TrainingSetTotals& totals, bool lists);

// Releases what both halves own; the record itself stays the caller's.
void FreeSolution(Solution* S);

// Room for size entries and partitions; existing ones stay, new partitions
// are empty. Optimality is not touched.
void IncreaseSolutionSize(Solution* S, int size);

// Codebook, partitioning and Optimality of source into destination, which
// must have room for the source's size.
void CopySolution(const Solution* source, Solution* destination);

// Code vector index := vector (Freq, VectorMean and Name stay). update 0:
// OPT_NONE. update non-zero: the members of partition index go to their
// nearest code vectors, then every training vector strictly nearer to the
// new vector than to its own moves into partition index; OPT_BOTH becomes
// OPT_PARTITIONING and OPT_CODEBOOK becomes OPT_NONE.
void ChangeCodeVectorInSolution(const Codebook* TS, Solution* S, int index, const int32_t* vector, int errorType,
                                int update);

// Moves training vector vectorIndex (which must be in a partition) into
// partition (a valid index). update 0: OPT_NONE. update non-zero: the code
// vectors of the old and the new partition become their centroids where
// the partition is not empty (an emptied one keeps its vector);
// OPT_PARTITIONING becomes OPT_NONE and OPT_BOTH OPT_CODEBOOK. The fifth
// argument is ignored.
void ChangePartitionInSolution(const Codebook* TS, Solution* S, int vectorIndex, int partition, int ignored,
                               int update);

// Brings the solution to target: 1 the optimal codebook, 2 the optimal
// partitioning, 3 GLA until it converges. Nothing when Optimality already
// is the target or OPT_BOTH, or for any other target.
void ChangeOptimality(const Codebook* TS, Solution* S, int target, int errorType);

// The selective partition step after the code vectors of changedList
// (changedCount indices, ascending) have moved: each training vector in
// order compares its own code vector's distance with all code vectors
// (when its own moved) or with the moved ones alone, and changes partition
// only for a strictly nearer one; among equals the first scanned wins.
void NewSolutionByLocalRepartitioning(const Codebook* TS, Solution* S, int changedCount, const int* changedList,
                                      int distanceType);

// At most iterations GLA iterations (none for iterations <= 0). From
// OPT_NONE or OPT_CODEBOOK: one full partition step, at most iterations-1
// selective passes (codebook step, empty partitions filled, selective
// partition step; they end as soon as no code vector moves), then a final
// codebook step with empty partitions filled: OPT_CODEBOOK. From
// OPT_PARTITIONING: at most iterations selective passes, staying
// OPT_PARTITIONING. OPT_BOTH: no work.
void IterateGLAForSolution(const Codebook* TS, Solution* S, int iterations, int errorType);
