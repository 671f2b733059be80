// partition_bench.cpp - the dominant costs of a run: one optimal
// partitioning pass from a random codebook, and the selective GLA from a
// random codebook to convergence; and the fresh partitioning (every vector
// in one partition, with its sums) that each solution of a run starts
// from. Data: the 4x4 blocks of the bundled 512x512 photograph (16384
// training vectors of 16 elements) and 256 code vectors drawn as distinct
// random training vectors with a fixed seed.
//
// Counters: pair_time is the time per training-vector x code-vector pair
// of one full search (N x M pairs per pass); for the GLA, passes is the
// number of selective passes to convergence and pass_pair_time the time
// per pair and pass (first full pass included).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/parallel.h"
#include "base/random.h"
#include "camera.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/partition.h"

namespace {

constexpr int CodebookSize = 256;

struct Data {
  Codebook TS, CB;
  Data() {
    ReadCameraTrainingSet(&TS);
    RandomCodebook(&TS, CodebookSize, &CB);
  }
};

const Data& Shared() {
  static Data data;
  return data;
}

void StartSolution(const Data& d, Solution* S) {
  CreateNewSolution(&d.TS, S, CodebookSize);
  CopyCodebook(&d.CB, &S->CB);
}

double Pairs(const Data& d) { return static_cast<double>(d.TS.BookSize) * d.CB.BookSize; }

void BM_OptimalPartitioningPass(benchmark::State& state) {
  const Data& d = Shared();
  double error = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Partitioning P;
    CreateNewPartitioning(&P, &d.TS, CodebookSize);
    state.ResumeTiming();
    error = GenerateOptimalPartitioningGeneral(&d.TS, &d.CB, &P, MSE);
    benchmark::DoNotOptimize(&P.PartitionIndex);
  }
  state.counters["pair_time"] =
      benchmark::Counter(Pairs(d), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["mse"] = error;
}
BENCHMARK(BM_OptimalPartitioningPass)
    ->Name("OptimalPartitioningPass/16384x16/256")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A fresh partitioning of the training set, on 1 or all threads (0). Both
// allocation and sums: a run makes two per solution at its start.
void BM_NewPartitioning(benchmark::State& state) {
  const Data& d = Shared();
  SetThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Partitioning P;
    CreateNewPartitioning(&P, &d.TS, CodebookSize);
    benchmark::DoNotOptimize(P.WeightedSquares);
  }
  SetThreadCount(0);
  state.counters["vector_time"] = benchmark::Counter(
      d.TS.BookSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NewPartitioning)
    ->Name("NewPartitioning/16384x16")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Selective passes from the first optimal partitioning to convergence, one
// at a time (a call with one iteration is one pass).
int CountPasses(const Data& d) {
  Solution S;
  StartSolution(d, &S);
  GenerateOptimalPartitioningGeneral(&d.TS, &S.CB, &S.P, MSE);
  S.Optimality = OPT_PARTITIONING;
  Codebook old;
  CreateNewCodebook(&old, CodebookSize, &d.TS);
  int passes = 0;
  bool moved = true;
  while (moved) {
    CopyCodebook(&S.CB, &old);
    IterateGLAForSolution(&d.TS, &S, 1, MSE);
    passes++;
    moved = false;
    for (int j = 0; j < CodebookSize && !moved; j++)
      moved = CompareVectors(S.CB.Book[j].Vector, old.Book[j].Vector, VectorSize(&d.TS)) != 0;
  }
  return passes;
}

void BM_GLAToConvergence(benchmark::State& state) {
  const Data& d = Shared();
  double error = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Solution S;
    StartSolution(d, &S);
    state.ResumeTiming();
    IterateGLAForSolution(&d.TS, &S, 100000000, MSE);
    state.PauseTiming();
    error = AverageErrorForSolution(&d.TS, &S.CB, &S.P, MSE);
    state.ResumeTiming();
  }
  int passes = CountPasses(d);
  state.counters["passes"] = passes;
  state.counters["pair_time"] =
      benchmark::Counter(Pairs(d), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["pass_pair_time"] = benchmark::Counter(
      Pairs(d) * (passes + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["mse"] = error;
}
BENCHMARK(BM_GLAToConvergence)
    ->Name("GLAToConvergence/16384x16/256")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
