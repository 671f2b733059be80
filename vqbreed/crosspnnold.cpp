// crosspnnold.cpp - crossing method 6, "PNN old": the code vectors of both
// parents are pooled, each weighted by its frequency, and clustered back to
// the codebook size by the full PNN module; the training set is then
// partitioned afresh against the result.
#include "crosspnnold.h"

#include <cstdio>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "model/cbfile.h"
#include "pnn/pnn.h"

namespace vqbreed {

void CrossPNNold(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* child, int target,
                 const StepLog* log) {
  LogStep(log, "--> Combining codebooks by PNN.");
  const int n1 = BookSize(&p1->CB), n2 = BookSize(&p2->CB);
  const int L = VectorSize(&p1->CB);
  // Each parent contributes its own entries, so a parent of another size
  // cannot leave stale entries in the pool.
  if (child->CB.AllocatedSize < n1 + n2) {
    ErrorMessage("ERROR: The child has room for %i code vectors, the parents have %i.\n", child->CB.AllocatedSize,
                 n1 + n2);
    ExitProcessing(-1);
  }
  child->CB.BookSize = n1 + n2;
  for (int i = 0; i < n1; i++) CopyNode(&p1->CB.Book[i], &child->CB.Book[i], L);
  for (int i = 0; i < n2; i++) CopyNode(&p2->CB.Book[i], &child->CB.Book[n1 + i], L);

  LogStep(log, "--> Reducing codebook by PNN.");
  // The pooled vectors, each with its frequency, are the training set of
  // the clustering; the pool itself is reduced in place.
  Codebook pool;
  CreateNewCodebook(&pool, BookSize(&child->CB), &child->CB);
  CopyCodebook(&child->CB, &pool);
  SetVerString(pool.VersionString, CBFILE);
  PNNParameters settings;
  SetPNNParameters(&settings, 0, 0, 0, PNN_PARTIAL_TABLE, 0, 0, 0, 0, 0);
  PairwiseNearestNeighbour(settings, &pool, &child->CB, nullptr, target);
  if (BookSize(&child->CB) != target) printf("!!!!!!!!!!! %i !!!!!!!!! \n", BookSize(&child->CB));

  // The child's partitioning is given exactly one partition per code
  // vector: a slot made for the pool can carry more, and partitions without
  // a code vector would be refilled into entries beyond the codebook later.
  const int size = BookSize(&child->CB);
  if (PartitionCount(&child->P) < size) IncreaseNumberOfPartitions(&child->P, size);
  GenerateOptimalPartitioningGeneral(TS, &child->CB, &child->P, 0);
  if (PartitionCount(&child->P) > size) IncreaseNumberOfPartitions(&child->P, size);
  FreeCodebook(&pool);
  LogStep(log, "--> Crossing completed.");
}

}  // namespace vqbreed
