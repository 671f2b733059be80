// kernel_bench.cpp - the distance kernel's variants on the main job's data:
// the 4x4 blocks of the bundled 512x512 photograph (16384 vectors of 16
// elements). Run: build/bench/kernel_bench
//
// BM_Pass: one optimal partitioning pass (every training vector searched
// from its current code vector) against 256 code vectors drawn as distinct
// blocks with a fixed seed, per iteration, for each scan variant the
// processor runs, on one thread and on all, from the partition every vector
// starts in (0) and from the nearest partitioning (the state after GLA,
// where nothing moves).
//
// BM_MovingPass: the pass from partition 0, where every vector moves, on a
// partitioning without member lists (as vqbreed's solutions are held: the
// moves are made as the searches go), on 1, 2, 4, 8 and 15 threads.
//
// BM_Sweep: the same pass from the nearest partitioning with the variant
// in use (the fastest one), on one thread, at 64, 256, 1024 and 4096 code
// vectors and at dimensions 16, 48 and 64 (48 and 64: each block joined
// with the two or three blocks that follow it in the photograph, so that
// every size has 16384 training vectors). of_bound is the pass measured
// against the variant's multiply-add bound: training vectors x code vectors
// x dimension multiply-adds at the variant's rate per cycle (AVX-512 VNNI
// and BW: two 512-bit 16-bit multiply-adds per cycle, 64 element products;
// AVX2: two 256-bit, 32; SSE2 and the portable scan, which the baseline
// x86-64 build compiles to SSE2: two 128-bit, 16) at the core clock. The
// core clock (core_GHz) is measured once, on the benchmark's thread: a
// chain of dependent register additions, one cycle each, timed with the
// thread's CPU clock (so that time the machine gives to other processes
// does not count), so it is the clock the core runs at, turbo included;
// the time-stamp counter ticks at a fixed rate (tsc_GHz, against
// steady_clock) and is not the core clock on this kind of processor. The pass
// time behind of_bound is the thread's CPU time per pass too (the pass
// runs on this thread); pass_ms is that time.
//
// Counters: pair_time is the time per training-vector x code-vector pair.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "algo/distortion.h"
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

ScanKernel Fastest() {
  ScanKernel best = ScanKernel::Portable;
  for (ScanKernel k : kScanKernels)
    if (k != ScanKernel::Plain && ScanKernelSupported(k)) best = k;
  return best;
}

// 16-bit multiply-adds per cycle (element products) of the variant's
// instructions; 0 for the plain kernel, which has no such bound.
double MultiplyAddsPerCycle(ScanKernel k) {
  switch (k) {
    case ScanKernel::Plain:
      return 0;
    case ScanKernel::Portable:
    case ScanKernel::Sse2:
      return 16;
    case ScanKernel::Avx2:
      return 32;
    case ScanKernel::Avx512:
    case ScanKernel::Avx512Vnni:
      return 64;
  }
  return 0;
}

struct Clock {
  double Core = 0, Tsc = 0;  // Hz
};

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The core clock from a chain of dependent additions (one cycle each) and
// the time-stamp counter's rate against steady_clock; the best of a few
// rounds of about 10 ms.
const Clock& Clocks() {
  static const Clock clock = [] {
    Clock c;
#if defined(__x86_64__)
    for (int round = 0; round < 5; round++) {
      const long steps = 2000000;
      uint64_t x = 0;
      const double t0 = ThreadSeconds();
      const auto w0 = std::chrono::steady_clock::now();
      const uint64_t c0 = __rdtsc();
      for (long i = 0; i < steps; i++)
        asm volatile(
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
            : "+r"(x));
      const uint64_t c1 = __rdtsc();
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
      const double seconds = ThreadSeconds() - t0;
      if (16.0 * steps / seconds > c.Core) c.Core = 16.0 * steps / seconds;
      c.Tsc = static_cast<double>(c1 - c0) / wall;
    }
#endif
    return c;
  }();
  return clock;
}

// Training vectors of 16, 48 or 64 elements (a camera block and the blocks
// after it, cyclically), code vectors drawn from them, and the nearest
// partitioning.
struct SweepData {
  Codebook TS, CB;
  Partitioning Nearest;
  SweepData(int n, int size) {
    Codebook blocks;
    ReadCameraTrainingSet(&blocks);
    const int count = blocks.BookSize, join = n / 16;
    CreateNewTrainingSet(&TS, count, n, 1, 1, 0, 255, 0, "joined camera blocks");
    TS.TotalFreq = 0;
    for (int i = 0; i < count; i++) {
      for (int j = 0; j < join; j++)
        CopyVector(blocks.Book[(i + j) % count].Vector, TS.Book[i].Vector + 16 * j, 16);
      TS.Book[i].Freq = blocks.Book[i].Freq;
      TS.TotalFreq += TS.Book[i].Freq;
    }
    RandomCodebook(&TS, size, &CB);
    CreateNewPartitioning(&Nearest, &TS, size);
    GenerateOptimalPartitioningMeanError(&TS, &CB, &Nearest, MSE);
  }
};

const SweepData& Sweep(int n, int size) {
  static std::map<std::pair<int, int>, std::unique_ptr<SweepData>> data;
  auto& d = data[{n, size}];
  if (!d) d = std::make_unique<SweepData>(n, size);
  return *d;
}

// Arguments: code vectors, dimension.
void BM_Sweep(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const SweepData& d = Sweep(n, size);
  const ScanKernel kernel = Fastest();
  SetScanKernel(kernel);
  SetThreadCount(1);
  Partitioning P;
  CreateNewPartitioning(&P, &d.TS, size);
  CopyPartitioning(&d.Nearest, &P);
  double error = 0;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    error = GenerateOptimalPartitioningMeanError(&d.TS, &d.CB, &P, MSE);
    benchmark::DoNotOptimize(&P.PartitionIndex);
  }
  const double pass = (ThreadSeconds() - start) / static_cast<double>(state.iterations());
  SetThreadCount(0);
  const double products = static_cast<double>(d.TS.BookSize) * size * n;
  const Clock& clock = Clocks();
  state.SetLabel(ScanKernelName(kernel));
  state.counters["mse"] = error;
  state.counters["core_GHz"] = clock.Core / 1e9;
  state.counters["tsc_GHz"] = clock.Tsc / 1e9;
  // Bound time over measured time: the fraction of the bound reached.
  const double rate = MultiplyAddsPerCycle(kernel) * clock.Core;
  state.counters["pass_ms"] = pass * 1e3;
  state.counters["of_bound"] = rate > 0 ? products / rate / pass : 0;
}

void SweepSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"codes", "n"});
  for (int n : {16, 48, 64})
    for (int size : {64, 256, 1024, 4096}) b->Args({size, n});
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
      benchmark::DoNotOptimize(&P.PartitionIndex);
    }
  } else {
    for (auto _ : state) {
      state.PauseTiming();
      Partitioning P;
      CreateNewPartitioning(&P, &d.TS, CodebookSize);
      state.ResumeTiming();
      error = GenerateOptimalPartitioningMeanError(&d.TS, &d.CB, &P, MSE);
      benchmark::DoNotOptimize(&P.PartitionIndex);
    }
  }
  state.counters["threads"] = ThreadCount();
  state.counters["mse"] = error;
  state.counters["pair_time"] =
      benchmark::Counter(static_cast<double>(d.TS.BookSize) * CodebookSize,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Back to all threads and the fastest variant.
  SetThreadCount(0);
  SetScanKernel(Fastest());
}

// Argument: threads.
void BM_MovingPass(benchmark::State& state) {
  const Data& d = Shared();
  SetThreadCount(static_cast<int>(state.range(0)));
  double error = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Partitioning P;
    CreateNewPartitioning(&P, &d.TS, CodebookSize);
    DropMemberLists(&P);
    state.ResumeTiming();
    error = GenerateOptimalPartitioningMeanError(&d.TS, &d.CB, &P, MSE);
    benchmark::DoNotOptimize(&P.PartitionIndex);
  }
  state.counters["threads"] = ThreadCount();
  state.counters["mse"] = error;
  SetThreadCount(0);
}

void Variants(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kernel", "threads", "start"});
  for (int start : {0, 1}) {
    for (int kernel = 0; kernel < 6; kernel++) b->Args({kernel, 1, start});
    b->Args({static_cast<int>(Fastest()), 8, start});
    b->Args({static_cast<int>(Fastest()), 0, start});
  }
}

BENCHMARK(BM_Pass)->Apply(Variants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingPass)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Sweep)->Apply(SweepSizes)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();
