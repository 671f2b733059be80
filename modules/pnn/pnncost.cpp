// pnncost.cpp - the PNN module's merge costs, merged vectors, partition
// errors and the searches for the cheapest pair: the nearest-neighbour
// table (in full or for flagged rows only), every pair's cost in one heap,
// and the lazy heap of one entry per cluster.
#include <utility>

#include "base/interfc.h"
#include "pnn/pnninternal.h"

namespace pnn {

// Prices the merge of two clusters and finds the cheapest pair under several search strategies.
// Every search gets its costs from MergeDistortion and hands back the pair in *a and *b, lower
// position first, with its cost in *Distab. The full searches start a run; the others expect the
// previous merge to be finished and recompute just the rows or pairs it made stale. Cost types 1
// and 2 also read the partition lists and sums, which must therefore match the codebook whenever a
// search runs.
static Cost SquaredDistance(const int32_t* x, const int32_t* y, int n) { return ExactDistance(x, y, n, MSE); }

Cost PartitionError(Run& run, const Codebook* TS, const Partitioning* P, int p, const int32_t* c) {
  const int L = VectorSize(TS);
  Cost error = 0;
  for (int j = P->FirstVector[p]; j >= 0 && error != MAXDIST; j = P->NextVector[j]) {
    // Freq counts how often a training vector occurs, so a squared distance of 9 with Freq 3 adds
    // 27.
    error += SquaredDistance(c, TS->Book[j].Vector, L) * TS->Book[j].Freq;
    if (run.prm.DebugLevel > 3)
      PrintMessage("PartitionError: Pindex=%i j=%i error=%.0f freq=%i MD=%.0f\n", p, j, static_cast<double>(error),
                   TS->Book[j].Freq, static_cast<double>(MAXDIST));
  }
  INVARIANT(error >= 0LL);
  return error;
}

// Type 0 estimates the cost from the two code vectors alone. Type 1 returns the whole distortion
// of the merged cluster, and type 2 the increase over the two current distortions. An unknown type
// ends the run.
Cost MergeDistortion(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, const NNRecord* NN,
                     int p1, int p2) {
  const int L = VectorSize(CB);
  const int f1 = VectorFreq(CB, p1), f2 = VectorFreq(CB, p2);
  Cost cost = 0;
  double e = 0, c = 0;
  switch (run.prm.MergeErrorType) {
    case 0: {
      // An empty cluster merges at cost 0; leaving here also avoids dividing by zero when both are
      // empty.
      if (f1 == 0 || f2 == 0) break;
      Cost d = SquaredDistance(CB->Book[p1].Vector, CB->Book[p2].Vector, L);
      // The weight is f1*f2/(f1+f2), formed in long double so that the product cannot overflow an
      // int. With frequencies 1 and 2 and squared distance 4 it is 0.667, the product 2.667, and
      // adding 0.5 before truncation gives cost 3.
      long double w = static_cast<long double>(f1) * f2 / (static_cast<long double>(f1) + f2);
      // Conversions through int64 where the values allow it (the same
      // values; those of 128-bit integers take library calls).
      const long double distance =
          d < MAXDIST ? static_cast<long double>(static_cast<int64_t>(d)) : static_cast<long double>(d);
      long double weighted = w * distance + 0.5L;
      cost =
          weighted < 9223372036854775807.0L ? Cost(static_cast<int64_t>(weighted)) : static_cast<Cost>(weighted);
      if (run.prm.DebugLevel > 4) {
        e = static_cast<double>(d);
        c = static_cast<double>(w);
      }
      break;
    }
    case 1:
    case 2: {
      // Type 2 needs the table's LocalDist values. The all-pairs searches pass NULL for NN, so
      // they cannot run with this type.
      if (run.prm.MergeErrorType == 2) INVARIANT(NN != NULL);
      // The scratch belongs to the run and is overwritten by the next pair, so nothing may keep a
      // pointer into it.
      run.MergedScratch.assign(L, 0);
      BookNode merged;
      merged.Vector = run.MergedScratch.data();
      CentroidOf2Partitions(run, CB, P, p1, p2, &merged);
      cost = PartitionError(run, TS, P, p1, merged.Vector) + PartitionError(run, TS, P, p2, merged.Vector);
      // Merged errors totalling 50 with LocalDist 20 and 18 give an increase of 12. Both LocalDist
      // values must be current, or the pairs are ranked wrongly.
      if (run.prm.MergeErrorType == 2) cost = cost - NN[p1].LocalDist - NN[p2].LocalDist;
      if (run.prm.DebugLevel > 4) e = static_cast<double>(cost);
      break;
    }
    default:
      ErrorMessage("Unknown MergeErrorType=%i", run.prm.MergeErrorType);
      ExitProcessing(-1);
  }
  if (run.prm.DebugLevel > 4)
    PrintMessage("MergeDist.:p=%4i,%4i F=%5i,%5i e=%7.0f c=%9.4f di=%7.0f\n", p1, p2, f1, f2, e, c,
                 static_cast<double>(cost));
  return cost;
}

void CentroidOf2Vectors(Run& run, const Codebook* CB, int p1, int p2, BookNode* destination) {
  INVARIANT(0 <= VectorFreq(CB, p1));
  INVARIANT(0 <= VectorFreq(CB, p2));
  if (run.prm.DebugLevel > 4) PrintMessage("\nCentroidOf2Vectors:%i & %i size=%i\n", p1, p2, BookSize(CB));
  const int L = VectorSize(CB);
  // Both frequencies are copied before anything is written, since destination may be the entry of
  // p1 itself.
  const int64_t f1 = VectorFreq(CB, p1), f2 = VectorFreq(CB, p2);
  const int64_t n = f1 + f2;
  const int32_t* v1 = CB->Book[p1].Vector;
  const int32_t* v2 = CB->Book[p2].Vector;
  // Element k is read before it is written, so destination may be p1.
  for (int k = 0; k < L; k++) {
    if (n > 0) {
      // Each product stays below 2^62 in magnitude, so the sum fits 64 bits. Frequencies 1 and 3
      // with elements 10 and 22 give 76, and 76 / 4 = 19.
      int64_t sum = f1 * v1[k] + f2 * v2[k];
      destination->Vector[k] = RoundQuotient(static_cast<long double>(sum) / n);
    } else {
      destination->Vector[k] = 0;
    }
  }
  destination->Freq = static_cast<int32_t>(n);
}

// Averages the stored partition sums instead of the rounded code vectors, so rounding from earlier
// merges does not build up. It must run before the two partitions are joined, while their sums and
// counts are still separate.
void CentroidOf2Partitions(Run& run, const Codebook* CB, const Partitioning* P, int p1, int p2,
                           BookNode* destination) {
  INVARIANT(0 <= CCFreq(P, p1));
  INVARIANT(0 <= CCFreq(P, p2));
  if (run.prm.DebugLevel > 4) PrintMessage("\nCentroidOf2Partitions:%i & %i\n", p1, p2);
  const int L = VectorSize(CB);
  const int64_t n = static_cast<int64_t>(CCFreq(P, p1)) + CCFreq(P, p2);
  const int64_t* s1 = P->PartitionSums[p1].VectorSum;
  const int64_t* s2 = P->PartitionSums[p2].VectorSum;
  for (int k = 0; k < L; k++)
    destination->Vector[k] = (n > 0) ? RoundQuotient(static_cast<long double>(s1[k] + s2[k]) / n) : 0;
  destination->Freq = static_cast<int32_t>(n);
}

// Choice 1 reads the partition sums and so needs a partitioning that follows every merge; choice 0
// needs only the codebook.
void CalculateNewCentroid(Run& run, int p1, int p2, const Codebook* CB, const Codebook* /*TS*/,
                          const Partitioning* P, BookNode* destination) {
  switch (run.prm.CentroidCalculation) {
    case 0:
      CentroidOf2Vectors(run, CB, p1, p2, destination);
      break;
    case 1:
      CentroidOf2Partitions(run, CB, P, p1, p2, destination);
      break;
    default:
      ErrorMessage("Unknown CentroidCalculation=%i", run.prm.CentroidCalculation);
      ExitProcessing(-1);
  }
}

// Rebuilds every LocalDist from the member lists, for use when training vectors or code vectors
// have changed outside the merge bookkeeping.
void CalculatePartitionErrors(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                              NNRecord* NN) {
  for (int i = 0; i < BookSize(CB); i++) {
    NN[i].LocalDist = PartitionError(run, TS, P, i, CB->Book[i].Vector);
    INVARIANT(NN[i].LocalDist >= 0LL);
  }
}

// Fills the whole table with one cost evaluation per pair, n(n-1)/2 in all, by offering each cost
// to both rows. Needs at least two clusters, as otherwise nothing sets *a and *b. LocalDist is
// only read here and must be filled beforehand.
Cost CalculateAllDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                           int* a, int* b, Cost* Distab) {
  const int n = BookSize(CB);
  const int debug = run.prm.DebugLevel;
  for (int i = 0; i < n; i++) {
    NN[i].VectorDist = NOCOST;
    NN[i].Vector = i;
  }
  *Distab = NOCOST;
  for (int i = 0; i < n - 1; i++) {
    if (debug > 3)
      PrintMessage("\nCalcAll:%4i: Dist=%7.0f Vect=%4i Distab=%7.0f a=%4i ", i, Shown(NN[i].VectorDist),
                   NN[i].Vector, Shown(*Distab), *a);
    for (int j = i + 1; j < n; j++) {
      Cost d = MergeDistortion(run, TS, CB, P, NN, i, j);
      // The strict comparison keeps the partner met first when costs tie, which makes the result
      // depend on cluster order.
      if (d < NN[i].VectorDist) {
        NN[i].Vector = j;
        NN[i].VectorDist = d;
      }
      if (d < NN[j].VectorDist) {
        NN[j].Vector = i;
        NN[j].VectorDist = d;
      }
    }
    // Row i is final here: pairs with lower positions were offered in earlier passes. The last row
    // needs no check of its own, because each of its pairs was also offered to a lower row.
    if (NN[i].VectorDist < *Distab) {
      *Distab = NN[i].VectorDist;
      *a = i;
      *b = NN[i].Vector;
    }
    if (debug > 3)
      PrintMessage("\nCalcAll:%4i: Dist=%7.0f Vect=%4i Distab=%7.0f a=%4i ", i, Shown(NN[i].VectorDist),
                   NN[i].Vector, Shown(*Distab), *a);
  }
  Cost totalerror = 0;
  for (int i = 0; i < n; i++) totalerror += NN[i].LocalDist;
  if (*a > *b) std::swap(*a, *b);
  if (debug > 3) PrintMessage(" done\n");
  INVARIANT(totalerror >= 0LL);
  return totalerror;
}

Cost CalculateSomeDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                            int* a, int* b, Cost* Distab) {
  const int n = BookSize(CB);
  const int debug = run.prm.DebugLevel;
  // Both settings move training vectors between clusters, so the LocalDist values kept by merging
  // no longer hold. They are renewed first because type 2 costs subtract them.
  if (run.prm.GLAIterations > 0 || run.prm.LocalRepartitioning != 0) CalculatePartitionErrors(run, TS, CB, P, NN);
  *Distab = NOCOST;
  *a = 0;
  *b = 0;
  int rec = 0;
  Cost totalerror = 0;
  for (int i = 0; i < n; i++) {
    if (NN[i].Recalculate != 0) {
      rec++;
      NN[i].VectorDist = NOCOST;
      // The scan covers lower positions too, because the row was reset and the unflagged rows do
      // not evaluate their pairs again.
      for (int j = 0; j < n; j++) {
        if (j == i) continue;
        Cost d = MergeDistortion(run, TS, CB, P, NN, i, j);
        if (d < NN[i].VectorDist) {
          NN[i].Vector = j;
          NN[i].VectorDist = d;
        }
        // A new cost may also beat the partner kept by row j. If row j was already compared with
        // *Distab, nothing is lost, since row i holds a cost at least as low and is compared
        // below.
        if (d < NN[j].VectorDist) {
          NN[j].Vector = i;
          NN[j].VectorDist = d;
        }
      }
      NN[i].Recalculate = 0;
      if (debug > 3)
        PrintMessage("CalcSome:rec=%3i i=%4i Dist%7.0f Vect=%4i Distab=%7.0f a=%4i\n", rec, i,
                     Shown(NN[i].VectorDist), NN[i].Vector, Shown(*Distab), *a);
    }
    if (NN[i].VectorDist < *Distab) {
      *Distab = NN[i].VectorDist;
      *a = i;
      *b = NN[i].Vector;
    }
    INVARIANT(NN[i].LocalDist >= 0LL);
    totalerror += NN[i].LocalDist;
  }
  if (*a > *b) std::swap(*a, *b);
  if (debug > 2) PrintMessage("CalcSome:rec=%3i size=%4i Distab=%7.0f a=%4i\n", rec, n, Shown(*Distab), *a);
  INVARIANT(totalerror >= 0LL);
  return totalerror;
}

// Pairs are stored as a triangle by slot, so slots 4 and 2 give 4*3/2+2 = 8. The clusters must
// differ: equal slots would land on a pair of the next row, as 3 and 3 give 6, which is pair (4,
// 0).
KuritaPair* KuritaPairOf(KuritaTable* KT, int cluster1, int cluster2) {
  int64_t s = KT->ClusterSlot[cluster1], t = KT->ClusterSlot[cluster2];
  if (s < t) std::swap(s, t);
  return &KT->Pairs[s * (s - 1) / 2 + t];
}

// Takes the cheapest pair out of the heap and names its clusters.
static void TakeCheapestKuritaPair(const Codebook* CB, KuritaTable* KT, int* a, int* b, Cost* Distab) {
  // Position 1 is the top of the heap. The pair stores slots, which are translated to current
  // codebook positions, and MoveLastVector later relies on this pair being out of the heap
  // already.
  auto* top = static_cast<KuritaPair*>(Heap_remove(&KT->heap, 1, 0));
  *a = KT->SlotCluster[top->First];
  *b = KT->SlotCluster[top->Second];
  *Distab = top->Dist;
  if (*a > *b) std::swap(*a, *b);
  INVARIANT(0 <= *a);
  INVARIANT(*a < *b);
  INVARIANT(*b < BookSize(CB));
}

void CalculateKuritaDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                              KuritaTable* KT, int* a, int* b, Cost* Distab) {
  const int n = BookSize(CB);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      KuritaPair* pair = KuritaPairOf(KT, i, j);
      // The cost is set before insertion because the heap orders by it. The heap holds pointers
      // into Pairs, so that vector must not be resized afterwards.
      pair->Dist = MergeDistortion(run, TS, CB, P, NULL, i, j);
      Heap_insert(&KT->heap, pair, 0, &pair->HeapIndex);
    }
  TakeCheapestKuritaPair(CB, KT, a, b, Distab);
}

// Expects *a to be the cluster just merged and the pairs of the vanished cluster to be out of the
// heap. Only the n-1 pairs of *a have changed, so the others keep their costs.
void UpdateKuritaDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                           KuritaTable* KT, int* a, int* b, Cost* Distab) {
  INVARIANT(*a < *b);
  const int n = BookSize(CB);
  for (int j = 0; j < n; j++) {
    if (j == *a) continue;
    KuritaPair* pair = KuritaPairOf(KT, *a, j);
    pair->Dist = MergeDistortion(run, TS, CB, P, NULL, *a, j);
    // Repositioned at once, so that no more than one entry is out of order at a time.
    Heap_update(&KT->heap, pair->HeapIndex, 0);
  }
  TakeCheapestKuritaPair(CB, KT, a, b, Distab);
}

// On entry the merged cluster *a is outside the heap. Each pass recomputes one row, puts it back
// and takes the top; a flagged top is stale and becomes the next row. Flagged entries deeper down
// stay stale, so the pair found is the cheapest only while no stale cost exceeds the true one.
void UpdateLazyDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P, NNRecord* NN,
                         Heap* lazy, int* a, int* b, Cost* Distab) {
  INVARIANT(*a < *b);
  INVARIANT(NN[*a].Recalculate != 0);
  const int n = BookSize(CB);
  int rec = 0;
  NNRecord* top;
  do {
    const int i = *a;
    NN[i].VectorDist = NOCOST;
    for (int j = 0; j < n; j++) {
      if (j == i) continue;
      Cost d = MergeDistortion(run, TS, CB, P, NN, i, j);
      // Only row i is changed. Lowering the cost of row j in place would break the heap order, and
      // row i already covers the pair.
      if (d < NN[i].VectorDist) {
        NN[i].Vector = j;
        NN[i].VectorDist = d;
      }
    }
    // Each pass clears one flag and sets none, so the loop ends after at most as many passes as
    // there were flagged rows.
    NN[i].Recalculate = 0;
    INVARIANT(0 <= NN[*a].Vector);
    INVARIANT(NN[*a].Vector < BookSize(CB));
    // An increase of distortion (cost type 2) is negative when the merged
    // centroid serves both partitions better than their own code vectors
    // did, so only the other cost types have this bound.
    if (run.prm.MergeErrorType != 2) INVARIANT(0 <= NN[*a].VectorDist);
    Heap_insert(lazy, &NN[i], 0, &NN[i].HeapIndex);
    top = static_cast<NNRecord*>(Heap_remove(lazy, 1, 0));
    *a = top->Index;
    rec++;
  } while (NN[*a].Recalculate != 0);
  *b = top->Vector;
  *Distab = top->VectorDist;
  // The partner's entry must leave as well, and before the swap below, after which *b may name the
  // entry already taken out.
  Heap_remove(lazy, NN[*b].HeapIndex, 0);
  if (*a > *b) std::swap(*a, *b);
  if (run.prm.DebugLevel > 2)
    PrintMessage("UpdLazy:rec=%3i size=%4i Distab=%7.0f a=%4i\n", rec, n, Shown(*Distab), *a);
  INVARIANT(0 <= *a);
  INVARIANT(*a < *b);
  INVARIANT(*b < BookSize(CB));
}

// Orders by ascending cost; a 128-bit difference would not fit the int result.
int CmpDistKurita(const void* x, const void* y, int /*extra*/) {
  const Cost dx = static_cast<const KuritaPair*>(x)->Dist, dy = static_cast<const KuritaPair*>(y)->Dist;
  return (dx > dy) ? 1 : (dx == dy) ? 0 : -1;
}

// The sign of the difference of the two costs, taken by comparison so that
// no difference of two costs is ever formed.
int CmpDistLazy(const void* x, const void* y, int /*extra*/) {
  const Cost dx = static_cast<const NNRecord*>(x)->VectorDist;
  const Cost dy = static_cast<const NNRecord*>(y)->VectorDist;
  return (dx > dy) ? 1 : (dx == dy) ? 0 : -1;
}

}  // namespace pnn
