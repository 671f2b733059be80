// initial.cpp - the initial generation of vqbreed.

#include "initial.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/cluster.h"
#include "base/interfc.h"
#include "base/methodtable.h"
#include "base/parallel.h"
#include "base/random.h"
#include "ga/pnnfast.h"
#include "ga/randomvector.h"
#include "model/cbfile.h"

namespace vqbreed {

const InitialMethodRow InitialMethods[6] = {
    {INITIAL_RANDOM_CODEBOOK, "Random CB", 1, false, false, false},
    {INITIAL_RANDOM_PARTITIONING, "Random P", 0, false, false, false},
    {INITIAL_RANDOM_PARTITIONING_NOISE, "Random P + noise", 0, false, false, true},
    {INITIAL_RANDOM_GLA, "Random + GLA", 1, false, true, false},
    {INITIAL_RANDOM_GLA_NOISE, "RGLA + noise", 1, false, true, true},
    {INITIAL_RANDOM_PNN_GLA, "RPNN + GLA", 2, true, true, true},
};

void GenerateRandomCodebook(const Codebook* TS, Codebook* CB, int n, bool frequencyWeighted) {
  // The entry being filled lies just past BookSize, so the duplicate test
  // sees the entries already drawn and nothing else.
  for (int e = 0; e < n; e++) {
    CB->BookSize = e;
    GenerateRandomVector(TS, CB, e, frequencyWeighted);
  }
  CB->BookSize = n;
}

// Every partition gets one member first, so that the random moves that
// follow can never empty a partition; then each vector in turn whose
// partition has other members moves to a random one. P is fresh (every
// vector in partition 0), so at its turn vector j is still where the first
// loop left it (partition j for j < n, partition 0 for the others), and
// the partition sizes alone decide the draws: each process of a cluster
// run follows the sizes of the whole training set, makes every vector's
// draw and moves only the vectors of its own shard.
static void GenerateRandomPartitioning(const Codebook* TS, Partitioning* P, int n) {
  const int first = ShardFirst(TS), count = BookSize(TS), whole = WholeSize(TS);
  if (P->CCSize[0] != whole) {
    ErrorMessage("ERROR: A random partitioning starts from one with every vector in partition 0.\n");
    ExitProcessing(-1);
  }
  std::vector<int64_t> size(P->CCSize.begin(), P->CCSize.end());
  auto move = [&](int j, int from, int to) {
    size[from]--;
    size[to]++;
    if (j >= first && j < first + count) ChangePartition(TS, P, to, j - first);
  };
  ShardedMoves shards(TS, P);
  for (int j = 0; j < n; j++) move(j, 0, j);
  for (int j = 0; j < whole; j++) {
    const int own = j < n ? j : 0;
    if (size[own] > 1) move(j, own, irand(0, n - 1));
  }
  shards.Combine();
}

static void AddNoise(const SASchedule* schedule, int quiet, Codebook* CB) {
  if (schedule == nullptr || !schedule->RandomizeCentroids) return;
  if (quiet >= 5) printf("--> Randomizing codebook.\n");
  for (int e = 0; e < CB->BookSize; e++)
    RandomizeVectorBySA(schedule, &CB->Book[e], &CB->Book[e], VectorSize(CB), CB->MaxValue);
}

void GenerateInitialGeneration(const Codebook* TS, const BreedSettings& settings, Solution* const* generation,
                               const SASchedule* schedule, double* distortion) {
  const int S = settings.CodebookSize;
  const int Z = settings.GenerationSize;
  const int quiet = settings.Quiet;
  if (WholeSize(TS) < S) {
    PrintProgramMessage("ERROR: Training set size (%i) < requested codebook size (%i).\n", WholeSize(TS), S);
    ExitProcessing(-1);
  }
  const InitialMethodRow* method = FindMethod(InitialMethods, settings.Initial);
  INVARIANT(method != nullptr);
  const PNNFastSettings pnn{settings.RemoveEmptyClusters, quiet};
  // The first part of each solution takes its random draws: the random
  // codebook, or the random partitioning with its codebook and noise.
  auto draw = [&](int i) {
    Solution* X = generation[i];
    AddString(X->CB.GenerationMethod, Texts.Name, TEXT_SIZE);
    AddString(X->CB.GenerationMethod, Texts.Version, TEXT_SIZE);
    X->CB.BookSize = S;
    X->P.PartitionCount = S;
    if (method->RandomCodebook == 0) {
      GenerateRandomPartitioning(TS, &X->P, S);
      GenerateOptimalCodebook(TS, &X->CB, &X->P);
      if (method->Noise) AddNoise(schedule, quiet, &X->CB);
    } else {
      X->P.PartitionCount = method->RandomCodebook * S;
      GenerateRandomCodebook(TS, &X->CB, method->RandomCodebook * S, settings.FrequencyWeighted);
    }
    TrimPartitioning(&X->P);
  };
  // The rest draws only the noise of the methods that start from a random
  // codebook.
  auto build = [&](int i) {
    Solution* X = generation[i];
    if (method->RandomCodebook > 0) {
      GenerateOptimalPartitioningGeneral(TS, &X->CB, &X->P, MSE);
      if (method->PNN) {
        PNNFast(TS, &X->CB, &X->P, S, pnn);
        X->Optimality = OPT_NONE;
      }
      if (method->GLA) IterateGLAForSolution(TS, X, settings.GLAIterations, MSE);
      if (method->Noise) AddNoise(schedule, quiet, &X->CB);
    }
    TrimPartitioning(&X->P);
    distortion[i] = AverageErrorForSolution(TS, &X->CB, &X->P, MSE);
  };
  // Solutions depend on each other only through the random generator and
  // their lines on standard output. Where the rest draws nothing and
  // prints nothing, the draws are taken solution by solution first and the
  // solutions are then finished side by side; the generator ends where
  // solution after solution would leave it.
  const bool restDraws =
      method->RandomCodebook > 0 && method->Noise && schedule != nullptr && schedule->RandomizeCentroids;
  // The progress of a step that shows it (ProgressDisplay): solutions
  // finished.
  AdvanceProgress(0, Z);
  if (restDraws || quiet >= 4 || ClusterRun()) {
    for (int i = 0; i < Z; i++) {
      draw(i);
      build(i);
      AdvanceProgress(i + 1, Z);
    }
    return;
  }
  for (int i = 0; i < Z; i++) draw(i);
  std::atomic<int> built{0};
  // A solution costs at least a partitioning pass or an error pass.
  ParallelFor(Z, INT64_C(1) << 40, [&](int begin, int end) {
    for (int i = begin; i < end; i++) {
      build(i);
      AdvanceProgress(++built, Z);
    }
  });
}

int DistinctVectorsNeeded(const BreedSettings& settings, const char** purpose) {
  const int S = settings.CodebookSize;
  int needed = 0;
  *purpose = "";
  const InitialMethodRow* method = FindMethod(InitialMethods, settings.Initial);
  if (method != nullptr && method->RandomCodebook > 0) {
    needed = method->RandomCodebook * S;
    *purpose = method->RandomCodebook == 1 ? "a random initial codebook"
                                           : "a random initial codebook of twice the codebook size";
  }
  if (settings.Mutations > 0 && S + 1 > needed) {
    needed = S + 1;
    *purpose = "mutations";
  }
  return needed;
}

void CheckDistinctVectors(const Codebook* TS, const BreedSettings& settings) {
  const char* purpose;
  const int needed = DistinctVectorsNeeded(settings, &purpose);
  if (needed == 0) return;
  const bool weighted = settings.FrequencyWeighted;
  // Counting stops once there are enough; short of that the count is the
  // full one that the message reports.
  const int available = DistinctVectors(TS, weighted, needed);
  if (available < needed) {
    PrintProgramMessage("ERROR: The training set has %i distinct%s vectors; %s with codebook size %i needs %i.\n",
                        available, weighted ? " non-zero-frequency" : "", purpose, settings.CodebookSize, needed);
    ExitProcessing(-1);
  }
}

}  // namespace vqbreed
