// vqbreed_bench.cpp - whole vqbreed runs on the bundled photograph's 16384
// 4x4 blocks with a codebook of 256 vectors, ten generations each, with and
// without per-solution GLA, on one thread, on eight and on all the
// processors (argument threads, 0: all). The counter "s/generation" is the
// run's time divided by its ten generations (the initial generation
// included).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "camera.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "vqbreed/vqbreed.h"

namespace {

// Writes the training set of all 4x4 blocks of the photograph into a fresh
// temporary folder once and returns the folder.
const std::string& Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/vqbreed_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("mkdtemp");
      std::exit(1);
    }
    Codebook TS;
    ReadCameraTrainingSet(&TS);
    std::string dir = pattern;
    WriteCodebook((dir + "/camera.ts").c_str(), &TS, 1);
    return dir;
  }();
  return folder;
}

void Run(benchmark::State& state, const std::vector<std::string>& options) {
  const std::string ts = Folder() + "/camera.ts", cb = Folder() + "/bench.cb";
  std::vector<std::string> args = {"vqbreed", "-Q0", "-O"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(ts);
  args.push_back(cb);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  SetThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The run's one result line would break the benchmark's table.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO), quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    int status = VqbreedMain(static_cast<int>(argv.size()), argv.data());
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(quiet);
    if (status != 0) state.SkipWithError("run failed");
  }
  state.counters["s/generation"] =
      benchmark::Counter(10.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["threads"] = ThreadCount();
  SetThreadCount(0);
  std::remove(cb.c_str());
}

void BM_Vqbreed_Camera_S256_G2_N10(benchmark::State& state) { Run(state, {"-S256", "-G2", "-N10"}); }
void BM_Vqbreed_Camera_S256_G0_N10(benchmark::State& state) { Run(state, {"-S256", "-N10"}); }

void Threads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(8)->Arg(0)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
}

BENCHMARK(BM_Vqbreed_Camera_S256_G2_N10)->Apply(Threads);
BENCHMARK(BM_Vqbreed_Camera_S256_G0_N10)->Apply(Threads);

}  // namespace

BENCHMARK_MAIN();
