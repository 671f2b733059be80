// pnnfast_bench.cpp - the fast PNN merge as the default crossover uses it:
// two parents of 256 code vectors (random distinct 4x4 blocks of the
// bundled 512x512 photograph, two GLA iterations each, fixed seed) pooled
// into 512 code vectors and merged back to 256; and the whole crossover
// (pooling included). Run: build/bench/pnnfast_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crossover.h"
#include "camera.h"
#include "cb.h"
#include "pnnfast.h"
#include "random.h"
#include "randomvector.h"
#include "solution.h"

namespace {

constexpr int CodebookSize = 256;

struct Data {
  Codebook TS;
  Solution p1, p2, pooled;
  Data() {
    ReadCameraTrainingSet(&TS);

    setrangen2(20240601, 4711);
    for (Solution* S : {&p1, &p2}) {
      CreateNewSolution(&TS, S, 2 * CodebookSize);
      // Filled one entry at a time, so only filled entries are compared.
      for (int e = 0; e < CodebookSize; e++) {
        IncreaseSolutionSize(S, e + 1);
        GenerateRandomVector(&TS, &S->CB, e, false);
      }
      GenerateOptimalPartitioningGeneral(&TS, &S->CB, &S->P, MSE);
      S->Optimality = OPT_PARTITIONING;
      IterateGLAForSolution(&TS, S, 2, MSE);
    }
    // The pool: with a target of 2 x 256 nothing is merged.
    CreateNewSolution(&TS, &pooled, 2 * CodebookSize);
    CrossPNNnew(&TS, &p1, &p2, &pooled, 2 * CodebookSize, PNNFastSettings{true, 0}, nullptr);
  }
};

Data& Shared() {
  static Data data;
  return data;
}

void BM_PNNFast_512to256_dim16(benchmark::State& state) {
  Data& d = Shared();
  Solution work;
  CreateNewSolution(&d.TS, &work, 2 * CodebookSize);
  int start = d.pooled.CB.BookSize;
  // Manual time: only the merge is timed, not the copy of the pool.
  for (auto _ : state) {
    CopySolution(&d.pooled, &work);
    auto begin = std::chrono::steady_clock::now();
    PNNFast(&d.TS, &work.CB, &work.P, CodebookSize, PNNFastSettings{true, 0});
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.CB.Book[0].Vector[0]);
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  int empty = 0;
  for (int i = 0; i < start; i++) empty += d.pooled.CB.Book[i].Freq == 0;
  state.counters["pooled"] = start;
  state.counters["empty"] = empty;  // removed before the merging starts
  FreeSolution(&work);
}
BENCHMARK(BM_PNNFast_512to256_dim16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CrossPNNnew_256_dim16(benchmark::State& state) {
  Data& d = Shared();
  Solution child;
  CreateNewSolution(&d.TS, &child, 2 * CodebookSize);
  for (auto _ : state) {
    CrossPNNnew(&d.TS, &d.p1, &d.p2, &child, CodebookSize, PNNFastSettings{true, 0}, nullptr);
    benchmark::DoNotOptimize(child.CB.Book[0].Vector[0]);
  }
  FreeSolution(&child);
}
BENCHMARK(BM_CrossPNNnew_256_dim16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
