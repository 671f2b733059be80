// kernel_bench.cpp - the distance kernel's variants on the main job's data:
// the 4x4 blocks of the bundled 512x512 photograph (16384 vectors of 16
// elements) against 256 code vectors drawn as distinct blocks with a fixed
// seed. One optimal partitioning pass (every training vector searched from
// its current code vector) per iteration, for each scan variant the
// processor runs, on one thread and on all, from the partition every vector
// starts in (0) and from the nearest partitioning (the state after GLA,
// where few vectors move). Run: build/bench/kernel_bench
//
// Counters: pair_time is the time per training-vector x code-vector pair.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cb.h"
#include "camera.h"
#include "distance.h"
#include "parallel.h"
#include "random.h"

namespace {

constexpr int CodebookSize = 256;

struct Data {
  Codebook TS, CB;
  Partitioning Nearest;  // the optimal partitioning for CB
  Data() {
    ReadCameraTrainingSet(&TS);
    RandomCodebook(&TS, CodebookSize, &CB);
    CreateNewPartitioning(&Nearest, &TS, CodebookSize);
    GenerateOptimalPartitioningMeanError(&TS, &CB, &Nearest, MSE);
  }
};

const Data& Shared() {
  static Data data;
  return data;
}

// Arguments: variant, threads (0: all), start (0: all in partition 0,
// 1: the nearest partitioning).
void BM_Pass(benchmark::State& state) {
  const Data& d = Shared();
  const auto kernel = static_cast<ScanKernel>(state.range(0));
  if (!SetScanKernel(kernel)) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  SetThreadCount(static_cast<int>(state.range(1)));
  double error = 0;
  if (state.range(2) == 1) {
    // Nothing moves, so the passes follow each other as in a GLA run.
    Partitioning P;
    CreateNewPartitioning(&P, &d.TS, CodebookSize);
    CopyPartitioning(&d.Nearest, &P);
    for (auto _ : state) {
      error = GenerateOptimalPartitioningMeanError(&d.TS, &d.CB, &P, MSE);
      benchmark::DoNotOptimize(P.PartitionIndex.data());
    }
  } else {
    for (auto _ : state) {
      state.PauseTiming();
      Partitioning P;
      CreateNewPartitioning(&P, &d.TS, CodebookSize);
      state.ResumeTiming();
      error = GenerateOptimalPartitioningMeanError(&d.TS, &d.CB, &P, MSE);
      benchmark::DoNotOptimize(P.PartitionIndex.data());
    }
  }
  state.counters["threads"] = ThreadCount();
  state.counters["mse"] = error;
  state.counters["pair_time"] =
      benchmark::Counter(static_cast<double>(d.TS.BookSize) * CodebookSize,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Back to all threads and the fastest variant (the last one supported).
  SetThreadCount(0);
  for (ScanKernel k : {ScanKernel::Portable, ScanKernel::Sse2, ScanKernel::Avx2, ScanKernel::Avx512, ScanKernel::Avx512Vnni}) SetScanKernel(k);
}

void Variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kernel", "threads", "start"});
  for (int start : {0, 1}) {
    for (int kernel = 0; kernel < 6; kernel++) b->Args({kernel, 1, start});
    b->Args({3, 8, start});
    b->Args({3, 0, start});
  }
}

BENCHMARK(BM_Pass)->Apply(Variants)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
