// pnnmerge.cpp - merging two clusters of the PNN module: the merged vector
// goes into the lower position, the last cluster moves into the freed one,
// and every structure indexed by cluster position (nearest-neighbour table,
// all-pairs table, lazy heap, kept partitioning) follows; then optional
// local repartitioning, and GLA iterations between merges.
#include <cstdio>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "pnn/pnninternal.h"

namespace pnn {

void MoveLastVector(Run& run, int a, int b, Codebook* CB, const Codebook* /*TS*/, Partitioning* /*P*/,
                    NNRecord* NN, KuritaTable* KT, Heap* lazy) {
  const int n = BookSize(CB);
  const int last = n - 1;
  INVARIANT(a < b);
  if (b != last) {
    if (run.prm.DebugLevel > 4)
      PrintMessage("Moving:%i to %i (%i,%i,%.0f)\n", last, b, CB->Book[b].Freq, NN[b].Vector,
                   Shown(NN[b].VectorDist));
    CopyNode(&CB->Book[last], &CB->Book[b], VectorSize(CB));
    NN[b] = NN[last];
    NN[b].Index = b;
    for (int j = 0; j < n; j++)
      if (NN[j].Vector == last) NN[j].Vector = b;
  }
  switch (run.prm.DistanceCalculation) {
    case PNN_ALL_PAIRS:
      // The pair (a, b) left the heap as the search's result.
      for (int j = 0; j < n; j++) {
        if (j == a || j == b) continue;
        KuritaPair* pair = KuritaPairOf(KT, b, j);
        Heap_remove(&KT->heap, pair->HeapIndex, 0);
      }
      if (b != last) {
        // b takes over the moved cluster's slot, whose pairs hold the right
        // costs; b's old slot is dead from now on.
        std::swap(KT->ClusterSlot[b], KT->ClusterSlot[last]);
        KT->SlotCluster[KT->ClusterSlot[b]] = b;
        KT->SlotCluster[KT->ClusterSlot[last]] = last;
      }
      break;
    case PNN_LAZY_HEAP:
      // When b was last its entry is out of the heap with HeapIndex 0, and
      // only the unused position 0 is touched.
      Heap_moveelem(lazy, NN[b].HeapIndex, &NN[b], &NN[b].HeapIndex);
      break;
    default:
      break;
  }
}

// Moves every training vector of partition a to its nearest code vector
// (a keeps a tie); the clusters that lose or gain members are flagged.
static void RepartitionMergedCluster(const Codebook* TS, const Codebook* CB, Partitioning* P, NNRecord* NN,
                                     int a) {
  int j = P->FirstVector[a];
  while (j >= 0) {
    // Moved vectors go to the head of their new list; the walk does not
    // follow them there.
    const int next = P->NextVector[j];
    int64_t distance;
    int k = FindNearestVector(&TS->Book[j], CB, &distance, a, 0);
    if (k != a) {
      NN[k].Recalculate = 1;
      NN[a].Recalculate = 1;
      ChangePartition(TS, P, k, j);
    }
    j = next;
  }
}

void MergeVectors(Run& run, const Codebook* TS, Codebook* CB, Partitioning* P, NNRecord* NN, KuritaTable* KT,
                  Heap* lazy, int a, int b, Cost Distab) {
  const PNNParameters& prm = run.prm;
  const int n = BookSize(CB);
  if (prm.DebugLevel > 2)
    PrintMessage("\nMergeVectors:%4i & %4i F=%5i & %5i LD=%.0f & %.0f Dist=%.0f\n", a, b, CB->Book[a].Freq,
                 CB->Book[b].Freq, static_cast<double>(NN[a].LocalDist), static_cast<double>(NN[b].LocalDist),
                 Shown(Distab));
  INVARIANT(0 <= a);
  INVARIANT(a < b);
  INVARIANT(b < BookSize(CB));

  if (prm.DistanceCalculation == PNN_PARTIAL_TABLE || prm.DistanceCalculation == PNN_LAZY_HEAP) {
    int flagged = 0;
    for (int j = 0; j < n; j++)
      if (NN[j].Vector == a || NN[j].Vector == b) {
        NN[j].Recalculate = 1;
        flagged++;
      }
    NN[a].Recalculate = 2;
    if (prm.DebugLevel > 1) {
      PrintMessage("REC: %4i %4i ", flagged, n - flagged);
      fflush(stdout);
    }
  }

  Cost mergedDist;
  switch (prm.MergeErrorType) {
    case 0:
    case 2:
      mergedDist = NN[a].LocalDist + NN[b].LocalDist + Distab;
      break;
    case 1:
      mergedDist = Distab;  // type 1 costs are whole distortions
      break;
    default:
      ErrorMessage("Unknown MergeErrorType=%i", prm.MergeErrorType);
      ExitProcessing(-1);
  }

  CalculateNewCentroid(run, a, b, CB, TS, P, &CB->Book[a]);
  if (run.MaintainPartitions == 1) JoinPartitions(TS, P, a, b);
  NN[a].Vector = a;
  NN[a].VectorDist = NOCOST;
  NN[a].LocalDist = mergedDist;
  if (prm.DebugLevel > 3) PrintMessage("MergeVectors (joined): a= %4i aF= %5i\n", a, CB->Book[a].Freq);
  MoveLastVector(run, a, b, CB, TS, P, NN, KT, lazy);
  CB->BookSize--;

  if (prm.LocalRepartitioning != 0) RepartitionMergedCluster(TS, CB, P, NN, a);
}

// Frequency-weighted squared error of every training vector against the
// code vector of its partition.
static Cost SolutionDistortion(const Codebook* TS, const Codebook* CB, const Partitioning* P) {
  const int L = VectorSize(TS);
  Cost total = 0;
  for (int j = 0; j < BookSize(TS); j++)
    total += ExactDistance(CB->Book[P->PartitionIndex[j]].Vector, TS->Book[j].Vector, L, MSE) * TS->Book[j].Freq;
  return total;
}

void IterateGLA(Run& run, const Codebook* TS, Codebook* CB, Partitioning* P) {
  const int iterations = run.prm.GLAIterations;
  if (iterations <= 0) return;
  Cost dist = SolutionDistortion(TS, CB, P);
  Cost prev = NOCOST;
  int count = 0;
  while (count < iterations && dist < prev) {
    prev = dist;
    GenerateOptimalPartitioningGeneral(TS, CB, P, 0);
    GenerateOptimalCodebook(TS, CB, P);
    FillEmptyPartitions(TS, CB, P);
    dist = SolutionDistortion(TS, CB, P);
    count++;
  }
  if (run.prm.DebugLevel > 2) PrintMessage("GLA:%3i ", count);
}

}  // namespace pnn
