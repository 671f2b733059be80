// crossover.cpp - the crossover operators shared by both programs. All
// distances are squared Euclidean (MSE) and all optimal partitionings use
// error type 0.

#include "ga/crossover.h"

#include <algorithm>
#include <vector>

#include "algo/distortion.h"
#include "base/cluster.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "base/random.h"
#include "ga/randomvector.h"
#include "kernel/distance.h"
#include "model/moves.h"

void RequireShardableCrossing(int method, const char* name) {
  if (ClusterRun() && method == CROSS_ADOPTION_SWAP) {
    ErrorMessage(
        "ERROR: Crossing method %d (%s) cannot run on several processes: it starts from the first member "
        "of a partition's list, which no single process knows.\n",
        method, name);
    ExitProcessing(-1);
  }
}

bool CrossingReadsMemberLists(int method) { return method == CROSS_ADOPTION_SWAP; }

void CrossCopy(const Solution* p1, Solution* child) { CopySolution(p1, child); }

// Gives the child n code vectors and n partitions. Training vectors in the
// partitions that are dropped move to partition 0 first, so that every
// vector keeps a valid partition (a fresh child has them all there already).
static void SetChildSize(const Codebook* TS, Solution* child, int n) {
  if (child->P.PartitionCount > n) {
    ShardedMoves shards(TS, &child->P);
    for (int v = 0; v < child->P.TSSize; v++)
      if (child->P.PartitionIndex[v] >= n) ChangePartition(TS, &child->P, 0, v);
    shards.Combine();
  }
  IncreaseSolutionSize(child, n);
}

void CrossRandom(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int n) {
  SetChildSize(TS, child, n);
  for (int i = 0; i < n; i++) {
    const Solution* source = (i % 2 == 0) ? p1 : p2;
    int r = DrawVectorNotIn(&source->CB, n, false, &child->CB, i, (i % 2 == 0) ? "Parent 1" : "Parent 2");
    CopyNode(&source->CB.Book[r], &child->CB.Book[i], VectorSize(&child->CB));
  }
  GenerateOptimalPartitioningGeneral(TS, &child->CB, &child->P, MSE);
}

void SortByCentroidDistance(const Codebook* TS, Codebook* CB) {
  int length = VectorSize(CB);
  // CodebookCentroid leaves the result alone for a TotalFreq of 0.
  std::vector<int32_t> centroid(static_cast<size_t>(length), 0);
  CodebookCentroid(TS, centroid.data());
  std::vector<Int128> d(static_cast<size_t>(CB->BookSize));
  for (int i = 0; i < CB->BookSize; i++) d[i] = ExactDistance(CB->Book[i].Vector, centroid.data(), length, MSE);
  // Only the vectors move; Freq, VectorMean and Name stay at their positions.
  for (int i = 0; i < CB->BookSize; i++)
    for (int j = 0; j < i; j++)
      if (d[j] > d[i]) {
        std::swap(d[i], d[j]);
        std::swap_ranges(CB->Book[i].Vector, CB->Book[i].Vector + length, CB->Book[j].Vector);
      }
}

void CrossCentroidDistance(const Codebook* TS, Solution* p1, Solution* p2, Solution* child,
                           bool frequencyWeighted) {
  int n = p1->CB.BookSize;
  SetChildSize(TS, child, n);
  int r = irand(1, 2);
  SortByCentroidDistance(TS, &p1->CB);
  SortByCentroidDistance(TS, &p2->CB);
  const Solution* first = (r == 1) ? p2 : p1;
  const Solution* second = (r == 1) ? p1 : p2;
  int length = VectorSize(&child->CB), h = n / 2;
  for (int i = 0; i < n; i++)
    CopyVector((i < h ? first : second)->CB.Book[i].Vector, child->CB.Book[i].Vector, length);

  // A replaced vector j is new to the whole child, so the later comparisons
  // of the same j cannot match again.
  Codebook* cb = &child->CB;
  for (int j = 0; j < cb->BookSize; j++)
    for (int k = j + 1; k < cb->BookSize; k++)
      if (CompareVectors(cb->Book[j].Vector, cb->Book[k].Vector, length) == 0)
        GenerateRandomVector(&first->CB, cb, j, frequencyWeighted);

  // Without this the child would be measured through a partitioning that
  // belongs to some other codebook.
  GenerateOptimalPartitioningGeneral(TS, &child->CB, &child->P, MSE);
}

void CrossPairwise(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child) {
  CopyCodebook(&p1->CB, &child->CB);
  CopyPartitioning(&p1->P, &child->P);
  int n = p1->CB.BookSize, length = VectorSize(&child->CB);
  for (int j = 0; j < n; j++) {
    if (irand(0, 1) == 0) {
      int64_t distance;
      int g = FindNearestVector(&child->CB.Book[j], &p2->CB, &distance, j, MSE);
      CopyVector(p2->CB.Book[g].Vector, child->CB.Book[j].Vector, length);
    }
  }
  GenerateOptimalPartitioningGeneral(TS, &child->CB, &child->P, MSE);
  FillEmptyPartitions(TS, &child->CB, &child->P);
}

void CrossPNNnew(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int target,
                 const PNNFastSettings& settings, const StepLog* log) {
  LogStep(log, "--> Combining codebooks by PNN.");
  int n = p1->CB.BookSize, length = VectorSize(&child->CB);
  IncreaseCodebookSize(&child->CB, 2 * n);
  for (int i = 0; i < n; i++) {
    CopyNode(&p1->CB.Book[i], &child->CB.Book[i], length);
    CopyNode(&p2->CB.Book[i], &child->CB.Book[n + i], length);
  }

  LogStep(log, "--> Combining partitionings.");
  CopyPartitioning(&p1->P, &child->P);
  IncreaseNumberOfPartitions(&child->P, 2 * n);
  // Each training vector joins the parent cluster that serves it better;
  // ties stay with parent 1. The choices are independent of each other and
  // are made on all threads; the moves are those of training-vector order
  // (MovePass).
  const int count = TS->BookSize;
  MovePass pass(TS, &child->P, count, 2 * n);
  const EntryVectors vectorOf(TS);
  ParallelFor(count, 2 * static_cast<int64_t>(length) + 16, [&](int begin, int end) {
    MovePass::Chunk moves(&pass);
    for (int i = begin; i < end; i++) {
      int q1 = p1->P.PartitionIndex[i], q2 = p2->P.PartitionIndex[i];
      const int32_t* t = vectorOf[i];
      if (i + 16 < end) __builtin_prefetch(vectorOf[i + 16]);
      Int128 d1 = ExactDistance(p1->CB.Book[q1].Vector, t, length, MSE);
      if (NearerThan(p2->CB.Book[q2].Vector, t, length, d1, MSE)) moves.Move(i, i, n + q2);
    }
  });
  pass.Finish([](int i) { return i; });
  GenerateOptimalCodebook(TS, &child->CB, &child->P);
  child->Optimality = OPT_CODEBOOK;

  LogStep(log, "--> Reducing codebook by PNN.");
  PNNFast(TS, &child->CB, &child->P, target, settings);
  LogStep(log, "--> Crossing completed.");
}

void CrossAdoption(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child) {
  CopyCodebook(&p1->CB, &child->CB);
  CopyPartitioning(&p1->P, &child->P);
  INVARIANT(p2->P.MemberLists);
  int n = p1->CB.BookSize, length = VectorSize(&child->CB);
  for (int j = 0; j < n; j++) {
    // The start only decides between equally near code vectors; an empty
    // partition of parent 2 has no member to take it from.
    int t = p2->P.FirstVector[j];
    int s = (t >= 0) ? child->P.PartitionIndex[t] : 0;
    int64_t distance;
    int g = FindNearestVector(&p2->CB.Book[j], &child->CB, &distance, s, MSE);
    CopyVector(p2->CB.Book[j].Vector, child->CB.Book[g].Vector, length);
    LocalRepartitioningGeneral(TS, &child->CB, &child->P, g, MSE);
    RepartitionDueToNewVectorGeneral(TS, &child->CB, &child->P, g, MSE);
    GenerateOptimalCodebook(TS, &child->CB, &child->P);
    child->Optimality = OPT_CODEBOOK;
  }
}
