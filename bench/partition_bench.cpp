// partition_bench.cpp - the dominant costs of a run: one optimal
// partitioning pass from a random codebook, and the selective GLA from a
// random codebook to convergence. Data: the 4x4 blocks of the bundled
// 512x512 photograph (16384 training vectors of 16 elements) and 256 code
// vectors drawn as distinct random training vectors with a fixed seed.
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

#include "cb.h"
#include "random.h"
#include "solution.h"

namespace {

constexpr int Side = 512;
constexpr int Block = 4;
constexpr int CodebookSize = 256;

// Binary PGM with a maximum value below 256: "P5", width, height, maximum,
// one white-space byte, then width x height bytes.
std::vector<unsigned char> ReadPhotograph(const std::string& name) {
  FILE* f = fopen(name.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "cannot open %s\n", name.c_str());
    exit(1);
  }
  int width = 0, height = 0, maximum = 0;
  if (fscanf(f, "P5 %d %d %d", &width, &height, &maximum) != 3 || width != Side || height != Side ||
      maximum <= 0 || maximum > 255 || fgetc(f) == EOF) {
    fprintf(stderr, "%s is not a %dx%d binary PGM\n", name.c_str(), Side, Side);
    exit(1);
  }
  std::vector<unsigned char> pixels(static_cast<size_t>(Side) * Side);
  if (fread(pixels.data(), 1, pixels.size(), f) != pixels.size()) {
    fprintf(stderr, "%s is truncated\n", name.c_str());
    exit(1);
  }
  fclose(f);
  return pixels;
}

struct Data {
  Codebook TS, CB;
  Data() {
    std::vector<unsigned char> pixels = ReadPhotograph(std::string(VQ_SOURCE_DIR) + "/data/camera.pgm");
    int perRow = Side / Block;
    CreateNewTrainingSet(&TS, perRow * perRow, Block, Block, 1, 0, 255, 0, "4x4 blocks");
    for (int by = 0; by < perRow; by++)
      for (int bx = 0; bx < perRow; bx++) {
        BookNode& node = TS.Book[by * perRow + bx];
        for (int y = 0; y < Block; y++)
          for (int x = 0; x < Block; x++) node.Vector[y * Block + x] = pixels[(by * Block + y) * Side + bx * Block + x];
        node.Freq = 1;
      }
    TS.TotalFreq = TS.BookSize;
    CalculateVectorMeans(&TS);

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
    benchmark::DoNotOptimize(P.PartitionIndex.data());
  }
  state.counters["pair_time"] =
      benchmark::Counter(Pairs(d), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["mse"] = error;
}
BENCHMARK(BM_OptimalPartitioningPass)->Name("OptimalPartitioningPass/16384x16/256")->UseRealTime()->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_GLAToConvergence)->Name("GLAToConvergence/16384x16/256")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
