// pnnfast_bench.cpp - the fast PNN merge as the default crossover uses it:
// two parents of S code vectors (random distinct 4x4 blocks of the bundled
// 512x512 photograph, two GLA iterations each, fixed seed) pooled into 2 x S
// code vectors and merged back to S, for S = 256 and 1024; and the whole
// crossover (pooling included). The label "result" is a checksum of the
// merged codebook and partitioning, the same for every build that merges
// the same pairs in the same order. Run: build/bench/pnnfast_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/random.h"
#include "camera.h"
#include "ga/crossover.h"
#include "ga/pnnfast.h"
#include "ga/randomvector.h"
#include "kernel/distance.h"
#include "model/codebook.h"

namespace {

struct Data {
  Codebook TS;
  Solution p1, p2, pooled;
  explicit Data(int size) {
    ReadCameraTrainingSet(&TS);

    setrangen2(20240601, 4711);
    for (Solution* S : {&p1, &p2}) {
      CreateNewSolution(&TS, S, 2 * size);
      // Filled one entry at a time, so only filled entries are compared.
      for (int e = 0; e < size; e++) {
        IncreaseSolutionSize(S, e + 1);
        GenerateRandomVector(&TS, &S->CB, e, false);
      }
      GenerateOptimalPartitioningGeneral(&TS, &S->CB, &S->P, MSE);
      S->Optimality = OPT_PARTITIONING;
      IterateGLAForSolution(&TS, S, 2, MSE);
    }
    // The pool: with a target of 2 x size nothing is merged.
    CreateNewSolution(&TS, &pooled, 2 * size);
    CrossPNNnew(&TS, &p1, &p2, &pooled, 2 * size, PNNFastSettings{true, 0}, nullptr);
  }
};

Data& Shared(int size) {
  static std::map<int, std::unique_ptr<Data>> data;
  std::unique_ptr<Data>& d = data[size];
  if (!d) d = std::make_unique<Data>(size);
  return *d;
}

// FNV-1a over the code vectors, their frequencies and every training
// vector's partition, in hexadecimal.
std::string Checksum(const Solution& S) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&](int64_t v) {
    for (int b = 0; b < 8; b++) h = (h ^ ((static_cast<uint64_t>(v) >> (8 * b)) & 0xff)) * 1099511628211ULL;
  };
  for (int i = 0; i < S.CB.BookSize; i++) {
    for (int k = 0; k < VectorSize(&S.CB); k++) mix(S.CB.Book[i].Vector[k]);
    mix(S.CB.Book[i].Freq);
  }
  for (int32_t p : S.P.PartitionIndex.ToVector()) mix(p);
  char text[24];
  std::snprintf(text, sizeof text, "result %016llx", static_cast<unsigned long long>(h));
  return text;
}

void BM_PNNFast_dim16(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Data& d = Shared(size);
  Solution work;
  CreateNewSolution(&d.TS, &work, 2 * size);
  int start = d.pooled.CB.BookSize;
  // Manual time: only the merge is timed, not the copy of the pool.
  for (auto _ : state) {
    CopySolution(&d.pooled, &work);
    auto begin = std::chrono::steady_clock::now();
    PNNFast(&d.TS, &work.CB, &work.P, size, PNNFastSettings{true, 0});
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.CB.Book[0].Vector[0]);
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  int empty = 0;
  for (int i = 0; i < start; i++) empty += d.pooled.CB.Book[i].Freq == 0;
  state.counters["pooled"] = start;
  state.counters["empty"] = empty;  // removed before the merging starts
  state.SetLabel(Checksum(work));
  FreeSolution(&work);
}
BENCHMARK(BM_PNNFast_dim16)->ArgName("to")->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CrossPNNnew_dim16(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Data& d = Shared(size);
  Solution child;
  CreateNewSolution(&d.TS, &child, 2 * size);
  for (auto _ : state) {
    CrossPNNnew(&d.TS, &d.p1, &d.p2, &child, size, PNNFastSettings{true, 0}, nullptr);
    benchmark::DoNotOptimize(child.CB.Book[0].Vector[0]);
  }
  state.SetLabel(Checksum(child));
  FreeSolution(&child);
}
BENCHMARK(BM_CrossPNNnew_dim16)->ArgName("size")->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
