// setup_bench.cpp - the set-up of a vqbreed run before its first
// generation: the 2Z solutions of Z = 16 with 256 code vectors (parents of
// 256, working solutions of 512) and the annealing schedule, with the
// default options, on one thread and on all the processors (argument
// threads, 0: all). Data: the bundled photograph's 16384 4x4 blocks,
// repeated (argument copies) so that the training set is as large as the
// sets whose set-up matters. The counter "vector_time" is the time per
// training vector and solution. Each set-up takes fresh pages from the
// system, as the one set-up of a run does: the arrays a set-up frees are
// returned at once instead of kept for the next.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/parallel.h"
#include "camera.h"
#include "model/codebook.h"
#include "vqbreed/generation.h"
#include "vqbreed/settings.h"

namespace {

constexpr int Solutions = 16;

// copies times the photograph's blocks, in order.
void RepeatedCameraSet(int copies, Codebook* TS) {
  Codebook one;
  ReadCameraTrainingSet(&one);
  const int n = one.BookSize, vs = VectorSize(&one);
  CreateNewTrainingSet(TS, n * copies, one.DimensionX, one.DimensionY, one.BytesPerElement, one.HeaderInt6,
                       one.MaxValue, one.HeaderInt8, nullptr);
  for (int c = 0; c < copies; c++)
    for (int i = 0; i < n; i++) CopyNode(&one.Book[i], &TS->Book[c * n + i], vs);
  TS->TotalFreq = one.TotalFreq * copies;
}

void BM_RunSetup(benchmark::State& state) {
#if defined(__GLIBC__)
  // A fixed threshold (the default one) keeps glibc from raising it after
  // the first large arrays are freed, which would keep them for reuse.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  Codebook TS;
  RepeatedCameraSet(static_cast<int>(state.range(0)), &TS);
  vqbreed::BreedOptions options = vqbreed::DefaultBreedOptions();
  options[vqbreed::CBSIZE] = 256;
  options[vqbreed::GENSIZE] = Solutions;
  const vqbreed::BreedSettings settings = vqbreed::MakeBreedSettings(options, false);
  SetThreadCount(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    vqbreed::GenerationState run;
    vqbreed::SASchedule schedule{};
    vqbreed::Initialize(&TS, settings, &run, &schedule);
    benchmark::DoNotOptimize(run.Solutions.back()->P.WeightedSquares);
    state.PauseTiming();
    vqbreed::FreeGeneration(&run);
    state.ResumeTiming();
  }
  SetThreadCount(0);
  state.counters["vector_time"] =
      benchmark::Counter(static_cast<double>(TS.BookSize) * Solutions,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunSetup)
    ->Name("RunSetup/Z16/S256")
    ->ArgNames({"copies", "threads"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({32, 1})
    ->Args({32, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
