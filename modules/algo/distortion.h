// distortion.h - nearest-vector search, the two halves of a GLA step
// (optimal partitioning for a codebook, optimal codebook for a
// partitioning), repartitioning after code vectors changed, and the error
// measures that drive every optimisation, with the form in which errors
// are printed. Implemented by distortion.cpp on the kernel and scans of
// distance.h.
//
// TS is the training set, CB the codebook, P a partitioning of TS into CB's
// entries. Error types are the distance types of distance.h: for MSE,
// JACCARD and DICE an error is the frequency-weighted mean distance per
// vector element, for SC the stochastic complexity in bits per training
// vector. Quotients are formed in long double. Every search follows one
// rule: the best starts at a start vector and its exact distance,
// candidates are tried in index order with the best distance as limit, one
// replaces the best only when strictly nearer, and a best distance of 0
// ends the search; so the start wins ties, then the lowest index. The
// decisions and sums are exact: where every int64 distance of a search
// saturates at MAXDIST, it is decided again on the 128-bit distances
// (distance.h's wide forms), and error sums are exact 128-bit sums. Moves
// found by the searches of a pass are applied after them, in the order of
// the pass (ChangePartitions), and the results do not depend on the number
// of threads. Failures are fatal ("ERROR: ..." and ExitProcessing(-1)).
#pragma once

#include <cstdint>

#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"

// The nearest entry of CB to vector (CB's vector size) by the rule above,
// starting from entry start; its distance is stored in *distance (MAXDIST
// where it saturates, the index decided on the exact distances). Fatal
// "ERROR: FindNearestVector: start %d outside the codebook of %d
// vectors.\n" unless start is in 0 .. BookSize-1.
int FindNearestVector(const BookNode* vector, const Codebook* CB, int64_t* distance, int start, int type);
// Moves every training vector to its nearest code vector (distance type
// type), each search starting from the vector's own partition (from 0 for
// one in no partition or in none of CB's). Returns the exact sum over
// training vectors of Freq x nearest distance divided by VectorSize x TS's
// TotalFreq. CB is not changed. Fatal for an empty CB
// (FindNearestVector's message) when TS has vectors.
double GenerateOptimalPartitioningMeanError(const Codebook* TS, const Codebook* CB, Partitioning* P, int type);
// The same for any error type: MSE, JACCARD and DICE as above; SC
// partitions with the SC distance and returns AverageErrorForSolution's SC
// error. Other types are fatal: "ERROR: Unknown error function.\n".
double GenerateOptimalPartitioningGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int errorType);
// Every code vector i below BookSize whose partition has CCFreq of at least
// 1 becomes its centroid (PartitionCentroid: elements, Freq, VectorMean);
// the others get Freq 0 and keep their vectors. Names are untouched, TS is
// not read. Fatal when P has fewer allocated partitions than CB's BookSize.
void GenerateOptimalCodebook(const Codebook* TS, Codebook* CB, const Partitioning* P);
// After code vector p changed: every member of partition p is searched from
// p (p wins its ties) and moves to its winner when that is another entry;
// the moves are made in member-list order. Fatal unless p is below CB's
// BookSize and P's AllocatedSize.
void LocalRepartitioningGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int p, int type);
// After code vector q changed: every training vector outside q whose
// distance to q is strictly below its distance to its own partition's code
// vector (infinite for a vector in no partition or in none of CB's) moves
// into q, in training-vector order. Members of q stay. Fatal unless q is
// below CB's BookSize and P's AllocatedSize.
void RepartitionDueToNewVectorGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int q, int type);
// The same for the count code vectors of list: each training vector's
// candidates are tried in list order, the best starting at its own code
// vector's distance (infinite as above); the strictly nearest candidate
// (the first in the list among equals) takes it, and it stays where none
// is strictly nearer than its own. Fatal for an entry of list that is no
// code vector.
void RepartitionDueToNewVectorsGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, const int* list,
                                       int count, int type);
// The error of the solution as partitioned, nearest or not: MSE, JACCARD,
// DICE: the exact sum of Freq x distance to the code vector of the
// vector's partition divided by VectorSize x TS's TotalFreq (for
// MSE the mean squared error per element); SC: AverageErrorForSolutionSC.
// Fatal: "ERROR: Unknown error function.\n" for other types; "ERROR:
// Training vector %d is in no partition of the codebook (partition %d of
// %d).\n" for the first vector whose partition is not a code vector.
double AverageErrorForSolution(const Codebook* TS, const Codebook* CB, const Partitioning* P, int errorType);
// The stochastic complexity of P's partition structure for binary vectors,
// in bits per training vector; code vectors are not read. With N = TS's
// TotalFreq, M = CB's BookSize, n_k = CCFreq of partition k, s_kl = the Freq
// of k's members whose element l is above 0 and L(x) = log2(x!):
// (A + B) / N, A = L(N) - sum_k L(n_k) + sum_{j=N}^{N+M-1} log2(j) - L(M-1),
// B = sum_k sum_l L(n_k + 1) - L(s_kl) - L(n_k - s_kl). Fatal when P has
// fewer allocated partitions than M.
double AverageErrorForSolutionSC(const Codebook* TS, const Codebook* CB, const Partitioning* P);
// AverageErrorForSolution of TS and P with a temporary codebook of
// PartitionCount entries made by GenerateOptimalCodebook (an empty
// partition's entry a zero vector with Freq 0).
double AverageErrorForPartitioning(const Codebook* TS, const Partitioning* P, int errorType);
// The error of CB with every training vector at its nearest code vector,
// without changing anything: AverageErrorCBFastMeanError for MSE, JACCARD
// and DICE, AverageErrorCBFastSC (P unused) for SC, else fatal "ERROR:
// Unknown error function.\n".
double AverageErrorCBFast(const Codebook* TS, const Codebook* CB, const Partitioning* P, int errorType);
// The sum of every training vector's nearest distance times its Freq,
// divided by VectorSize x TS's TotalFreq; P (may be null) only supplies the
// search starts (its partition where that is a code vector, else 0). When
// TS and CB are of one file kind by their version lines (two codebooks),
// frequencies are ignored and the divisor is VectorSize x TS's BookSize.
// Fatal for an empty CB when TS has vectors.
double AverageErrorCBFastMeanError(const Codebook* TS, const Codebook* CB, const Partitioning* P, int type);
// The SC error of CB's optimal partitioning of TS, made in a partitioning
// of its own.
double AverageErrorCBFastSC(const Codebook* TS, const Codebook* CB);
// The error as it is printed: times VectorSize when TS's MaxValue is 1
// (binary data, per vector), else unchanged.
double PrintableError(double error, const Codebook* TS);
// The distance type for an error type: MSE, SC, JACCARD and DICE map to
// themselves; any other is fatal "ERROR: Unknown error function %d
// (DistType).\n".
int DistType(int errorType);

// Gives every partition in use with CCFreq 0 one training vector, from
// where CB serves worst. Every training vector's weighted error, Freq x
// the exact MSE distance to its partition's code vector, is measured
// before anything moves; the k largest (k = empty partitions;
// ties: lower index first) are handed out, largest first, to the empty
// partitions in index order as the walk reaches them. Each such vector v,
// from partition o: TS entry v is copied into CB entry p (CopyNode, name
// included), v moves to p, and CB entry o becomes o's centroid, or gets
// Freq 0 (vector kept) when o is left empty. A partition emptied so is
// filled too if the walk reaches it later with candidates left. Nothing
// changes when no partition is empty. Fatal when CB has fewer allocated
// entries than PartitionCount or a training vector is in no partition in
// use.
void FillEmptyPartitions(const Codebook* TS, Codebook* CB, Partitioning* P);
