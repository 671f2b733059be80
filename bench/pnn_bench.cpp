// pnn_bench.cpp - the full PNN module's search strategies side by side:
// 4x4 blocks of the bundled photograph, pooled into a codebook that is its
// own training set (as the PNN-old crossover calls the module), reduced to
// 256 code vectors. The full-table strategy recomputes n^2/2 costs per
// merge, so it runs on the smaller pool only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "camera.h"
#include "model/codebook.h"
#include "pnn/pnn.h"

namespace {

// Every (16384 / count)-th 4x4 block of the photograph, as a training set.
void CameraPool(Codebook* CB, int count) {
  Codebook all;
  ReadCameraTrainingSet(&all);
  CreateNewTrainingSet(CB, count, 4, 4, 1, 0, 255, 0, "");
  const int step = all.BookSize / count;
  for (int i = 0; i < count; i++) {
    CopyVector(all.Book[i * step].Vector, CB->Book[i].Vector, 16);
    CB->Book[i].Freq = 1;
  }
  CB->TotalFreq = count;
}

void BM_PNN(benchmark::State& state) {
  const int strategy = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
  Codebook pool;
  CameraPool(&pool, size);
  for (auto _ : state) {
    state.PauseTiming();
    Codebook TS, CB;
    CreateNewCodebook(&TS, size, &pool);
    CopyCodebook(&pool, &TS);
    CreateNewCodebook(&CB, size, &pool);
    CopyCodebook(&pool, &CB);
    // Bucket method: leaves of up to 64 vectors, a quarter of the leaves'
    // best pairs merged per pass.
    PNNParameters settings;
    SetPNNParameters(&settings, 0, 0, 0, strategy, 0, 0, 25, 64, 8);
    state.ResumeTiming();
    PairwiseNearestNeighbour(settings, &TS, &CB, nullptr, 256);
    state.PauseTiming();
    // Quality beside speed: mean squared error per element of the pool
    // against its nearest code vector of the result.
    double error = 0;
    for (int i = 0; i < size; i++) {
      int64_t d;
      FindNearestVector(&pool.Book[i], &CB, &d, 0, 0);
      error += static_cast<double>(d);
    }
    state.counters["mse"] = error / (16.0 * size);
    FreeCodebook(&TS);
    FreeCodebook(&CB);
    state.ResumeTiming();
  }
  state.counters["merges"] = size - 256;
}

void Strategies(benchmark::internal::Benchmark* b) {
  for (int s = 0; s <= 4; s++) b->Args({s, 1024});
  for (int s : {0, 2, 3, 4}) b->Args({s, 4096});
}

BENCHMARK(BM_PNN)->ArgNames({"strategy", "size"})->Apply(Strategies)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
