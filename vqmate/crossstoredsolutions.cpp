// crossstoredsolutions.cpp - vqmate's entry (CrossStoredSolutions): the
// two solutions are checked, crossed into one child, mutated and optionally
// refined by GLA, the child's distortion is reported, and its codebook is
// sorted with its partitioning following.

#include "crossstoredsolutions.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/methodtable.h"
#include "base/random.h"
#include "base/runcontext.h"
#include "cross.h"
#include "ga/crossover.h"
#include "ga/randomvector.h"
#include "ga/steplog.h"
#include "model/cbfile.h"
#include "model/sortcb.h"

namespace vqmate {

// Renumbers the partitions after the codebook has been sorted: the entry now
// at position i was at position permutation[i], so its partition becomes
// partition i. Moving every training vector through ChangePartition keeps
// the member lists and sums consistent.
static void FollowSort(const Codebook* TS, Partitioning* P, const std::vector<int>& permutation) {
  const int n = static_cast<int>(permutation.size());
  if (P->PartitionCount != n) {
    PrintProgramMessage("ERROR: The new solution has %d partitions for %d code vectors.\n", P->PartitionCount, n);
    ExitProcessing(-1);
  }
  std::vector<int> newIndex(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) newIndex[permutation[i]] = i;
  const std::vector<int32_t> old = P->PartitionIndex;
  ShardedMoves shards(TS, P);
  for (int v = 0; v < P->TSSize; v++)
    if (old[v] >= 0 && old[v] != newIndex[old[v]]) ChangePartition(TS, P, newIndex[old[v]], v);
  shards.Combine();
}

// What the crossing relies on: vectors of the training set's size, one
// partition per code vector of partitionings made for this training set,
// and parents of one size. The program has checked all of it with the
// file names in its messages; other callers meet these.
static void CheckParents(const Codebook* TS, const Solution* S1, const Solution* S2) {
  for (const Solution* S : {S1, S2}) {
    if (VectorSize(&S->CB) != VectorSize(TS)) {
      ErrorMessage("ERROR: The code vectors have %d elements, those of the training set %d.\n", VectorSize(&S->CB),
                   VectorSize(TS));
      ExitProcessing(-1);
    }
    if (S->P.TSSize != BookSize(TS)) {
      ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", S->P.TSSize, BookSize(TS));
      ExitProcessing(-1);
    }
    if (S->P.PartitionCount != S->CB.BookSize || S->CB.BookSize < 1) {
      ErrorMessage("ERROR: A solution has %d partitions for %d code vectors.\n", S->P.PartitionCount,
                   S->CB.BookSize);
      ExitProcessing(-1);
    }
  }
  if (S1->CB.BookSize != S2->CB.BookSize) {
    ErrorMessage("ERROR: The solutions differ in size: %d and %d code vectors.\n", S1->CB.BookSize,
                 S2->CB.BookSize);
    ExitProcessing(-1);
  }
}

void CrossStoredSolutions(const Codebook* TS, Solution* S1, Solution* S2, const CrossRun& run,
                          CrossResult* result) {
  // The run's own generator; its texts go where the caller's go.
  RunScope scope;
  const CrossSettings settings = MakeCrossSettings(run.Options, run.Console);
  setrangen2(run.Seed1, run.Seed2);
  if (const auto* row = FindMethod(CrossingMethods, settings.Crossing))
    RequireShardableCrossing(row->Method, row->Text);
  CheckParents(TS, S1, S2);
  if (run.Ready) run.Ready();
  const int quiet = settings.Quiet;
  const bool console = run.Console;
  Solution& child = result->Child;
  FreeSolution(&child);

  const int n = S1->CB.BookSize;
  CreateNewSolution(TS, &child, 2 * n);
  const time_t start = time(nullptr);

  if (console) {
    printf("\nCodebook 1:\n");
    PrintCodebook(&S1->CB);
    printf("\nCodebook 2:\n");
    PrintCodebook(&S2->CB);
    printf("\n");
    printf("Copy solution\n");
    fflush(stdout);
  }

  CrossSolutions(TS, S1, S2, &child, settings.Crossing);
  Mutate(TS, &child, settings.Mutations, false);
  if (settings.GLAIterations > 0) IterateGLAForSolution(TS, &child, settings.GLAIterations, 0);

  result->Distortion = AverageErrorForSolution(TS, &child.CB, &child.P, 0);
  if (console) {
    const double v = PrintableError(result->Distortion, &child.CB);
    if (quiet == 1 || quiet == 2)
      printf("%9.4f  ", v);
    else if (quiet >= 3)
      printf("Distortion: %-9.4f\n", v);
    PrintElapsedTime(quiet, start);
    const int duplicates = DuplicatesInCodebook(&child.CB);
    if (duplicates > 0 && quiet >= 2) printf("WARNING: Final CB contains %i duplicates.\n", duplicates);
    fflush(stdout);
  }

  std::vector<int> permutation;
  SortCodebookWithPermutation(&child.CB, DATA_DESCENDING, &permutation);
  FollowSort(TS, &child.P, permutation);
}

}  // namespace vqmate
