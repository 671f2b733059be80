// pnn.cpp - the PNN module's settings and its driver: checks the settings,
// sets up the working structures of the chosen strategy, derives the code
// vectors' frequencies from the partitioning, then alternates search and
// merge until the codebook has the requested size.
#include <cstdio>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "pnn/pnninternal.h"

namespace pnn {

int PartitionsMaintained(const PNNParameters& prm) {
  return (prm.MergeErrorType == 1 || prm.MergeErrorType == 2 || prm.CentroidCalculation == 1 ||
          prm.LocalRepartitioning == 1 || prm.GLAIterations > 0)
             ? 1
             : 0;
}

namespace {

// Everything one run creates, besides its settings and scratch. Released on
// every way out of the run, the fatal ones included.
struct RunState : Run {
  Partitioning own;
  Partitioning* P = nullptr;
  std::vector<NNRecord> NN;
  KuritaTable KT;
  Heap lazy;
  KDTree tree;
  Cost totalerror = 0;

  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  ~RunState() {
    FreeKDTree(&tree);
    Heap_free(&lazy);
    Heap_free(&KT.heap);
    FreePartitioning(&own);
  }
};

}  // namespace

// Refuses, before anything is created, the settings that no strategy can
// run: they would otherwise end in an empty search, an assertion or a tree
// that never yields a pair.
static void CheckRunSettings(const PNNParameters& prm, int target) {
  if (target < 1) {
    ErrorMessage("ERROR: PNN target size %i is below 1.\n", target);
    ExitProcessing(-1);
  }
  if (prm.DistanceCalculation < 0 || prm.DistanceCalculation > 4) {
    ErrorMessage("ERROR: Unknown DistanceCalculation=%i (0 to 4 are known).\n", prm.DistanceCalculation);
    ExitProcessing(-1);
  }
  if (prm.MergeErrorType == 2 && prm.DistanceCalculation == PNN_ALL_PAIRS) {
    ErrorMessage(
        "ERROR: MergeErrorType=2 cannot be used with DistanceCalculation=2: "
        "that search keeps no nearest-neighbour table.\n");
    ExitProcessing(-1);
  }
  if (prm.DistanceCalculation == PNN_BUCKETS) {
    if (prm.BucketMergePercentage < 0 || prm.BucketMergePercentage > 100) {
      ErrorMessage("ERROR: BucketMergePercentage=%i is outside 0 to 100.\n", prm.BucketMergePercentage);
      ExitProcessing(-1);
    }
    // Buckets must be able to hold a pair, and leaves that shrink below a
    // pair must be merged again, or a pass can find nothing to merge.
    if (prm.MaxBucketSize < 2) {
      ErrorMessage("ERROR: MaxBucketSize=%i is below 2.\n", prm.MaxBucketSize);
      ExitProcessing(-1);
    }
    if (prm.MinBucketSize < 2) {
      ErrorMessage("ERROR: MinBucketSize=%i is below 2.\n", prm.MinBucketSize);
      ExitProcessing(-1);
    }
  }
}

static void InitializePNN(const Codebook* TS, const Codebook* CB, Partitioning* P, RunState* run) {
  const int N = BookSize(CB);
  if (P != nullptr) {
    run->P = P;
  } else {
    CreateNewPartitioning(&run->own, TS, N);
    run->P = &run->own;
  }
  run->NN.assign(N, NNRecord{0, 0, 0, 0, 0, 0});
  for (int i = 0; i < N; i++) run->NN[i].Index = i;
  switch (run->prm.DistanceCalculation) {
    case PNN_ALL_PAIRS: {
      Heap_init(&run->KT.heap, static_cast<int>((static_cast<int64_t>(N) * N + N) / 2), CmpDistKurita);
      run->KT.Pairs.resize(static_cast<size_t>(N) * (N - 1) / 2);
      for (int r = 1; r < N; r++)
        for (int c = 0; c < r; c++)
          run->KT.Pairs[static_cast<size_t>(r) * (r - 1) / 2 + c] = KuritaPair{0, r, c, 0};
      run->KT.SlotCluster.resize(N);
      run->KT.ClusterSlot.resize(N);
      for (int i = 0; i < N; i++) run->KT.SlotCluster[i] = run->KT.ClusterSlot[i] = i;
      break;
    }
    case PNN_LAZY_HEAP:
      Heap_init(&run->lazy, N, CmpDistLazy);
      break;
    case PNN_BUCKETS:
      CreateKDTree(&run->tree, N);
      break;
    default:
      break;
  }
  run->MaintainPartitions = PartitionsMaintained(run->prm);
}

// Gives every code vector the frequency of its partition.
static void SetUpPartitions(const Codebook* TS, Codebook* CB, Partitioning* given, RunState* run) {
  const int N = BookSize(CB);
  Partitioning* P = run->P;
  const int type = run->prm.MergeErrorType;
  if (BookSize(TS) == N) {
    PutAllInOwnPartition(TS, P);
  } else if (type == 1 || type == 2 || given == nullptr) {
    // A run without a partitioning of its own training set starts from the
    // optimal one: with every vector in partition 0 all frequency would sit
    // on code vector 0 and the others would be merged away for nothing.
    GenerateOptimalPartitioningGeneral(TS, CB, P, 0);
    if (type == 1 || type == 2) {
      const int L = VectorSize(TS);
      for (int j = 0; j < BookSize(TS); j++) {
        const int p = P->PartitionIndex[j];
        run->NN[p].LocalDist += ExactDistance(TS->Book[j].Vector, CB->Book[p].Vector, L, MSE) * TS->Book[j].Freq;
      }
    }
  } else if (PartitionCount(P) != N || P->TSSize != BookSize(TS)) {
    ErrorMessage(
        "ERROR: The partitioning (%i partitions of %i vectors) does not match the codebook (%i) "
        "and training set (%i).\n",
        PartitionCount(P), P->TSSize, N, BookSize(TS));
    ExitProcessing(-1);
  }
  for (int i = 0; i < N; i++) CB->Book[i].Freq = CCFreq(P, i);
}

static void MergeStep(const Codebook* TS, Codebook* CB, RunState* run, int a, int b, Cost Distab, int target) {
  if (run->prm.DistanceCalculation == PNN_BUCKETS)
    MergeVectorsInBuckets(*run, TS, CB, run->P, run->NN.data(), &run->tree, target);
  else
    MergeVectors(*run, TS, CB, run->P, run->NN.data(), &run->KT, &run->lazy, a, b, Distab);
  IterateGLA(*run, TS, CB, run->P);
}

}  // namespace pnn

void SetPNNParameters(PNNParameters* settings, int debugLevel, int mergeErrorType, int centroidCalculation,
                      int distanceCalculation, int localRepartitioning, int glaIterations,
                      int bucketMergePercentage, int maxBucketSize, int minBucketSize) {
  *settings = PNNParameters{debugLevel,          mergeErrorType, centroidCalculation,   distanceCalculation,
                            localRepartitioning, glaIterations,  bucketMergePercentage, maxBucketSize,
                            minBucketSize};
}

void PairwiseNearestNeighbour(const PNNParameters& settings, const Codebook* TS, Codebook* CB, Partitioning* P,
                              int target) {
  using namespace pnn;
  if (BookSize(CB) <= target) return;
  CheckRunSettings(settings, target);

  RunState run;
  run.prm = settings;
  const PNNParameters& prm = run.prm;
  InitializePNN(TS, CB, P, &run);
  SetUpPartitions(TS, CB, P, &run);
  NNRecord* NN = run.NN.data();

  int a = 0, b = 0;
  Cost Distab = NOCOST;
  switch (prm.DistanceCalculation) {
    case PNN_PARTIAL_TABLE:
    case PNN_FULL_TABLE:
      CalculateAllDistances(run, TS, CB, run.P, NN, &a, &b, &Distab);
      break;
    case PNN_ALL_PAIRS:
      CalculateKuritaDistances(run, TS, CB, run.P, &run.KT, &a, &b, &Distab);
      break;
    case PNN_LAZY_HEAP:
      CalculateAllDistances(run, TS, CB, run.P, NN, &a, &b, &Distab);
      for (int i = 0; i < BookSize(CB); i++) Heap_insert(&run.lazy, &NN[i], 0, &NN[i].HeapIndex);
      Heap_remove(&run.lazy, NN[a].HeapIndex, 0);
      Heap_remove(&run.lazy, NN[b].HeapIndex, 0);
      break;
    case PNN_BUCKETS:
      MakeKDTree(run, CB, &run.tree);
      CalculateBucketDistances(run, TS, CB, run.P, NN, &run.tree);
      SortBuckets(&run.tree);
      break;
  }
  MergeStep(TS, CB, &run, a, b, Distab, target);

  while (BookSize(CB) > target) {
    switch (prm.DistanceCalculation) {
      case PNN_PARTIAL_TABLE:
        run.totalerror = CalculateSomeDistances(run, TS, CB, run.P, NN, &a, &b, &Distab);
        break;
      case PNN_FULL_TABLE:
        run.totalerror = CalculateAllDistances(run, TS, CB, run.P, NN, &a, &b, &Distab);
        break;
      case PNN_ALL_PAIRS:
        UpdateKuritaDistances(run, TS, CB, run.P, &run.KT, &a, &b, &Distab);
        run.totalerror = 0;
        break;
      case PNN_LAZY_HEAP:
        UpdateLazyDistances(run, TS, CB, run.P, NN, &run.lazy, &a, &b, &Distab);
        run.totalerror = 0;
        break;
      case PNN_BUCKETS:
        CalculateBucketDistances(run, TS, CB, run.P, NN, &run.tree);
        SortBuckets(&run.tree);
        break;
    }
    MergeStep(TS, CB, &run, a, b, Distab, target);
    if (prm.DebugLevel > 1) {
      INVARIANT(TotalFreq(TS) > 0);
      PrintMessage("PNN CB:%5u %9.4f\n", static_cast<unsigned>(BookSize(CB)),
                   static_cast<double>(run.totalerror) /
                       (static_cast<double>(VectorSize(TS)) * static_cast<double>(TotalFreq(TS))));
      fflush(stdout);
    }
  }

  if (P != nullptr && run.MaintainPartitions == 0) {
    FreePartitioning(P);
    CreateNewPartitioning(P, TS, BookSize(CB));
    GenerateOptimalPartitioningGeneral(TS, CB, P, 0);
  }
}
