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
#include "distance.h"
#include "parallel.h"
#include "random.h"

namespace {

constexpr int Side = 512, Block = 4, CodebookSize = 256;

struct Data {
  Codebook TS, CB;
  Partitioning Nearest;  // the optimal partitioning for CB
  Data() {
    const std::string name = std::string(VQ_SOURCE_DIR) + "/data/camera.pgm";
    FILE* f = fopen(name.c_str(), "rb");
    int width = 0, height = 0, maximum = 0;
    if (f == nullptr || fscanf(f, "P5 %d %d %d", &width, &height, &maximum) != 3 || width != Side ||
        height != Side || maximum != 255 || fgetc(f) == EOF) {
      fprintf(stderr, "%s is not the 512x512 8-bit photograph\n", name.c_str());
      exit(1);
    }
    std::vector<unsigned char> pixels(static_cast<size_t>(Side) * Side);
    if (fread(pixels.data(), 1, pixels.size(), f) != pixels.size()) exit(1);
    fclose(f);
    const int across = Side / Block;
    CreateNewTrainingSet(&TS, across * across, Block, Block, 1, 0, 255, 0, "4x4 blocks");
    for (int b = 0; b < across * across; b++) {
      for (int y = 0; y < Block; y++)
        for (int x = 0; x < Block; x++)
          TS.Book[b].Vector[y * Block + x] = pixels[((b / across) * Block + y) * Side + (b % across) * Block + x];
      TS.Book[b].Freq = 1;
    }
    TS.TotalFreq = TS.BookSize;
    setrangen2(20240601, 4711);
    CreateNewCodebook(&CB, CodebookSize, &TS);
    for (int j = 0; j < CodebookSize; j++) {
      int t;
      bool duplicate;
      do {
        t = irand(0, TS.BookSize - 1);
        duplicate = false;
        for (int k = 0; k < j && !duplicate; k++)
          duplicate = CompareVectors(TS.Book[t].Vector, CB.Book[k].Vector, VectorSize(&TS)) == 0;
      } while (duplicate);
      CopyNode(&TS.Book[t], &CB.Book[j], VectorSize(&TS));
    }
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
  for (ScanKernel k : {ScanKernel::Portable, ScanKernel::Sse2, ScanKernel::Avx2}) SetScanKernel(k);
}

void Variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kernel", "threads", "start"});
  for (int start : {0, 1}) {
    for (int kernel = 0; kernel < 4; kernel++) b->Args({kernel, 1, start});
    b->Args({3, 8, start});
    b->Args({3, 0, start});
  }
}

BENCHMARK(BM_Pass)->Apply(Variants)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
