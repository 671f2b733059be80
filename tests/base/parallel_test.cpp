// parallel_test.cpp - the same results for any number of threads: the
// worker pool's loops (every index once, nested loops, the first failure
// reported), the partitioning passes against a one-vector-at-a-time
// reference that moves as it searches, and whole runs of both programs in
// this process with fixed seeds, whose output files and lines must be the
// same byte for byte with 1, 2 and 8 threads and with the plain kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "base/random.h"
#include "base/runcontext.h"
#include "ga/crossover.h"
#include "ga/pnnfast.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"
#include "vqbreed/vqbreed.h"
#include "vqmate/vqmate.h"

namespace {

const int kThreadCounts[] = {1, 2, 8};

// Puts the pool and the kernel back as the process found them.
class Restore : public testing::Test {
 protected:
  void TearDown() override {
    LimitWorkerThreadsForTests(-1);
    SetThreadCount(0);
    SetScanKernel(kernel_);
    ClearFixedSeedForTests();
  }

 private:
  ScanKernel kernel_ = ActiveScanKernel();
};

using ParallelFor_ = Restore;

TEST_F(ParallelFor_, RunsEveryIndexOnceAtAnyNesting) {
  for (int threads : kThreadCounts) {
    SetThreadCount(threads);
    EXPECT_EQ(threads, ThreadCount());
    for (int count : {1, 7, 1000, 100000}) {
      std::vector<std::atomic<int>> hits(count);
      // Each outer index runs an inner loop of its own.
      ParallelFor(count, 1 << 12, [&](int begin, int end) {
        for (int i = begin; i < end; i++) {
          ParallelFor(64, 1 << 14, [&](int b, int e) {
            for (int k = b; k < e; k++)
              if (k == 0) hits[i]++;
          });
        }
      });
      for (int i = 0; i < count; i++) ASSERT_EQ(1, hits[i].load()) << "threads " << threads << " index " << i;
    }
  }
}

TEST_F(ParallelFor_, ReportsTheFailureOfTheFirstChunk) {
  for (int threads : kThreadCounts) {
    SetThreadCount(threads);
    std::atomic<int> ran{0};
    try {
      ParallelFor(10000, 1 << 12, [&](int begin, int end) {
        ran += end - begin;
        for (int i = begin; i < end; i++)
          if (i == 5000 || i == 9000) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ("5000", std::string(e.what())) << "threads " << threads;
    }
    // Every chunk ran to its end or its failure before the loop returned.
    EXPECT_GT(ran.load(), 0);
  }
}

// Of chunks that print their message and fail at once, only the reported
// one prints; a chunk that prints without failing still prints.
TEST_F(ParallelFor_, PrintsTheMessageOfTheReportedFailureOnly) {
  for (int threads : kThreadCounts) {
    SetThreadCount(threads);
    MessageCapture capture;
    try {
      ParallelFor(10000, 1 << 12, [&](int begin, int end) {
        if (begin == 0) ErrorMessage("WARNING: first chunk\n");
        for (int i = begin; i < end; i++)
          if (i == 5000 || i == 9000) {
            ErrorMessage("ERROR: at %d\n", i);
            ExitProcessing(-1);
          }
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const ExitException&) {
    }
    EXPECT_EQ("WARNING: first chunk\nERROR: at 5000\n", capture.Errors()) << "threads " << threads;
  }
}

// Threads that cannot be created leave the pool with those it got, down to
// none; every loop still runs every index once, nested loops included.
TEST_F(ParallelFor_, RunsWithTheWorkersItCouldStart) {
  for (int allowed : {0, 2}) {
    SetThreadCount(8);
    LimitWorkerThreadsForTests(allowed);
    const int count = 20000;
    std::vector<std::atomic<int>> hits(count);
    ParallelFor(count, 1 << 12, [&](int begin, int end) {
      for (int i = begin; i < end; i++)
        ParallelFor(64, 1 << 14, [&](int b, int e) {
          for (int k = b; k < e; k++)
            if (k == 0) hits[i]++;
        });
    });
    for (int i = 0; i < count; i++) ASSERT_EQ(1, hits[i].load()) << "workers " << allowed << " index " << i;
    EXPECT_EQ(allowed, WorkerThreads());
    EXPECT_EQ(8, ThreadCount());
  }
  // Configured anew, the pool tries again.
  LimitWorkerThreadsForTests(-1);
  ParallelFor(1000, 1 << 12, [](int, int) {});
  EXPECT_EQ(7, WorkerThreads());
}

// A parallel loop never draws: a draw in one ends the run with the
// invariant's message, on any number of threads.
TEST_F(ParallelFor_, ADrawInALoopIsABrokenInvariant) {
  for (int threads : kThreadCounts) {
    SetThreadCount(threads);
    MessageCapture capture;
    EXPECT_THROW(ParallelFor(10000, 1 << 12, [](int, int) { CombTaus(); }), ExitException) << threads;
    EXPECT_NE(std::string::npos, capture.Errors().find("Assertion `state != nullptr' failed.")) << threads;
  }
  EXPECT_NO_THROW(CombTaus());
}

// Runs on several threads share the pool: runs that start loops at once,
// nested ones among them, whose chunks print and fail, all end with every
// index of their loops run once and only their own texts in their
// captures; a run's thread count bounds the threads that run its chunks.
TEST_F(ParallelFor_, ConcurrentRunsKeepTheirLoopsTheirThreadsAndTheirMessages) {
  SetThreadCount(8);
  constexpr int kRuns = 3, kLoops = 60, kCount = 4000;
  std::string messages[kRuns], errors[kRuns];
  int mostThreads[kRuns] = {}, missed[kRuns] = {};
  std::vector<std::thread> threads;
  for (int r = 0; r < kRuns; r++)
    threads.emplace_back([&, r] {
      RunScope run;
      run.Context().Threads = r + 1;
      MessageCapture capture;
      for (int loop = 0; loop < kLoops; loop++) {
        std::vector<std::atomic<int>> hits(kCount);
        std::mutex lock;
        std::set<std::thread::id> ran;
        const bool fails = loop % 3 == 0;
        try {
          ParallelFor(kCount, 1 << 12, [&](int begin, int end) {
            {
              std::lock_guard<std::mutex> hold(lock);
              ran.insert(std::this_thread::get_id());
            }
            if (begin == 0) PrintMessage("run %d loop %d\n", r, loop);
            for (int i = begin; i < end; i++) {
              if (i % 64 == 0)
                ParallelFor(16, 1 << 16, [&](int b, int e) {
                  if (b == 0 && e > 0) hits[i]++;
                });
              else
                hits[i]++;
              if (fails && (i == 1000 || i == 3000)) {
                ErrorMessage("ERROR: run %d loop %d at %d\n", r, loop, i);
                ExitProcessing(-1);
              }
            }
          });
          if (fails) missed[r]++;
        } catch (const ExitException&) {
        }
        if (!fails)
          for (int i = 0; i < kCount; i++)
            if (hits[i].load() != 1) missed[r]++;
        if (static_cast<int>(ran.size()) > mostThreads[r]) mostThreads[r] = static_cast<int>(ran.size());
      }
      messages[r] = capture.Messages();
      errors[r] = capture.Errors();
    });
  for (auto& t : threads) t.join();
  for (int r = 0; r < kRuns; r++) {
    std::string wantMessages, wantErrors;
    for (int loop = 0; loop < kLoops; loop++) {
      wantMessages += "run " + std::to_string(r) + " loop " + std::to_string(loop) + "\n";
      if (loop % 3 == 0)
        wantErrors += "ERROR: run " + std::to_string(r) + " loop " + std::to_string(loop) + " at 1000\n";
    }
    EXPECT_EQ(wantMessages, messages[r]) << "run " << r;
    EXPECT_EQ(wantErrors, errors[r]) << "run " << r;
    EXPECT_EQ(0, missed[r]) << "run " << r;
    EXPECT_LE(mostThreads[r], r + 1) << "run " << r;
  }
}

// ---------------------------------------------------------------------------
// Partitioning passes.

// Clustered 16-element data: many vectors near each code vector, so that
// passes move some but not all of them, with frequencies 1 to 3.
void MakeData(Codebook* TS, Codebook* CB, int count, int size, int maxValue) {
  std::vector<std::vector<int32_t>> vectors(count), centres(size);
  std::vector<int32_t> freqs(count);
  for (auto& c : centres)
    for (int k = 0; k < 16; k++) c.push_back(irand(0, maxValue));
  for (int i = 0; i < count; i++) {
    const auto& c = centres[irand(0, size - 1)];
    for (int k = 0; k < 16; k++) vectors[i].push_back(std::clamp(c[k] + irand(-6, 6), 0, maxValue));
    freqs[i] = irand(1, 3);
  }
  MakeTrainingSet(TS, 4, 4, vectors, freqs);
  TS->MaxValue = maxValue;
  CreateNewCodebook(CB, size, TS);
  for (int j = 0; j < size; j++) {
    CopyNode(&TS->Book[irand(0, count - 1)], &CB->Book[j], 16);
    CB->Book[j].Freq = 1;
  }
}

int64_t Exact(const int32_t* a, const int32_t* b, int n) {
  int64_t s = 0;
  for (int k = 0; k < n; k++) s += static_cast<int64_t>(a[k] - b[k]) * (a[k] - b[k]);
  return s;
}

// The pass as one loop that searches and moves vector by vector.
double ReferencePass(const Codebook* TS, const Codebook* CB, Partitioning* P) {
  int64_t sum = 0;
  for (int i = 0; i < TS->BookSize; i++) {
    int start = P->PartitionIndex[i], best = start;
    int64_t bd = Exact(CB->Book[start].Vector, TS->Book[i].Vector, 16);
    for (int j = 0; j < CB->BookSize; j++) {
      int64_t d = Exact(CB->Book[j].Vector, TS->Book[i].Vector, 16);
      if (d < bd) bd = d, best = j;
    }
    if (best != start) ChangePartition(TS, P, best, i);
    sum += bd * TS->Book[i].Freq;
  }
  return static_cast<double>(static_cast<long double>(sum) / (16.0L * TS->TotalFreq));
}

void ExpectSameCodebook(const Codebook& a, const Codebook& b, const std::string& what) {
  ASSERT_EQ(a.BookSize, b.BookSize) << what;
  for (int j = 0; j < a.BookSize; j++) {
    EXPECT_EQ(0, CompareVectors(a.Book[j].Vector, b.Book[j].Vector, VectorSize(&a))) << what << " entry " << j;
    EXPECT_EQ(a.Book[j].Freq, b.Book[j].Freq) << what << " entry " << j;
  }
}

using Passes = Restore;

TEST_F(Passes, OptimalPartitioningMatchesTheMoveAsYouGoLoop) {
  for (int maxValue : {255, 60000}) {  // narrow arithmetic and plain kernel
    setrangen2(31337, 271828);
    Codebook TS, CB;
    // Enough vectors that the moves of the first pass are applied on all
    // threads as well.
    MakeData(&TS, &CB, 24000, 64, maxValue);
    // A negative frequency makes the sum of the weighted distances depend
    // on the order of its terms.
    TS.Book[17].Freq = -2;
    TS.TotalFreq -= 4;
    Partitioning want;
    CreateNewPartitioning(&want, &TS, 64);
    double wantError = ReferencePass(&TS, &CB, &want);
    for (int threads : kThreadCounts) {
      SetThreadCount(threads);
      Partitioning got;
      CreateNewPartitioning(&got, &TS, 64);
      const std::string what = "max " + std::to_string(maxValue) + " threads " + std::to_string(threads);
      EXPECT_EQ(wantError, GenerateOptimalPartitioningMeanError(&TS, &CB, &got, MSE)) << what;
      ExpectSamePartitioning(want, got, what);
      EXPECT_EQ(AverageErrorForSolution(&TS, &CB, &want, MSE), AverageErrorForSolution(&TS, &CB, &got, MSE));
      EXPECT_EQ(AverageErrorCBFastMeanError(&TS, &CB, nullptr, MSE), wantError) << what;
    }
  }
}

// GLA (full pass, selective passes), local repartitioning, repartitioning
// towards changed vectors, the fast merge and the pooling crossover leave
// exactly the state of one thread.
TEST_F(Passes, RefinementsLeaveTheStateOfOneThread) {
  setrangen2(8675309, 1234);
  Codebook TS, CB;
  MakeData(&TS, &CB, 6000, 48, 255);
  struct Result {
    Solution S;
    Solution Merged;
    Solution Pooled;
  };
  std::vector<Result> results(3);
  for (int r = 0; r < 3; r++) {
    SetThreadCount(kThreadCounts[r]);
    Solution& S = results[r].S;
    CreateNewSolution(&TS, &S, 48);
    CopyCodebook(&CB, &S.CB);
    IterateGLAForSolution(&TS, &S, 6, MSE);
    // One code vector jumps onto a training vector; its members leave and
    // vectors it now serves best come.
    ChangeCodeVectorInSolution(&TS, &S, 7, TS.Book[100].Vector, MSE, 1);
    int list[] = {3, 11, 40};
    for (int j : list) CopyVector(TS.Book[j * 50].Vector, S.CB.Book[j].Vector, 16);
    RepartitionDueToNewVectorsGeneral(&TS, &S.CB, &S.P, list, 3, MSE);
    // The merge of a doubled codebook down to 24 vectors.
    Solution& M = results[r].Merged;
    CreateNewSolution(&TS, &M, 96);
    for (int j = 0; j < 48; j++) {
      CopyNode(&S.CB.Book[j], &M.CB.Book[j], 16);
      CopyNode(&CB.Book[j], &M.CB.Book[48 + j], 16);
    }
    GenerateOptimalPartitioningMeanError(&TS, &M.CB, &M.P, MSE);
    GenerateOptimalCodebook(&TS, &M.CB, &M.P);
    PNNFast(&TS, &M.CB, &M.P, 24, PNNFastSettings{true, 0});
    // "PNN new" of the refined solution and one refined from other code
    // vectors: the pooling chooses on all threads.
    Solution other;
    CreateNewSolution(&TS, &other, 48);
    for (int j = 0; j < 48; j++) CopyNode(&TS.Book[j * 101], &other.CB.Book[j], 16);
    IterateGLAForSolution(&TS, &other, 2, MSE);
    CreateNewSolution(&TS, &results[r].Pooled, 96);
    CrossPNNnew(&TS, &S, &other, &results[r].Pooled, 48, PNNFastSettings{true, 0}, nullptr);
    FreeSolution(&other);
  }
  for (int r = 1; r < 3; r++) {
    const std::string what = "threads " + std::to_string(kThreadCounts[r]);
    ExpectSameCodebook(results[0].S.CB, results[r].S.CB, what);
    ExpectSamePartitioning(results[0].S.P, results[r].S.P, what);
    ExpectSameCodebook(results[0].Merged.CB, results[r].Merged.CB, what + " merged");
    ExpectSamePartitioning(results[0].Merged.P, results[r].Merged.P, what + " merged");
    ExpectSameCodebook(results[0].Pooled.CB, results[r].Pooled.CB, what + " pooled");
    ExpectSamePartitioning(results[0].Pooled.P, results[r].Pooled.P, what + " pooled");
  }
  for (auto& r : results) {
    FreeSolution(&r.S);
    FreeSolution(&r.Merged);
    FreeSolution(&r.Pooled);
  }
}

// ---------------------------------------------------------------------------
// Whole runs.

struct RunOutput {
  int Status;
  std::string Out, Files;
};

// Elapsed times may pass a second boundary in one run and not in another.
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+:[0-9][0-9]:[0-9][0-9]"), "T");
}

RunOutput Run(int (*main)(int, const char* const*), const std::vector<std::string>& args,
              const std::vector<std::string>& outputs) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  SetFixedSeedForTests(20240607, 424242);
  testing::internal::CaptureStdout();
  int status = main(static_cast<int>(argv.size()), argv.data());
  RunOutput r{status, WithoutTimes(testing::internal::GetCapturedStdout()), ""};
  for (const auto& name : outputs) {
    r.Files += ReadFileBytes(name);
    std::remove(name.c_str());
  }
  return r;
}

// The fastest variant this processor runs.
ScanKernel BestKernel() {
  for (ScanKernel k :
       {ScanKernel::Avx512Vnni, ScanKernel::Avx512, ScanKernel::Avx2, ScanKernel::Sse2, ScanKernel::Portable})
    if (ScanKernelSupported(k)) return k;
  return ScanKernel::Plain;
}

// The same run with 1, 2 and 8 threads, and with the plain kernel on one
// thread, gives the same lines and the same files.
void ExpectSameRuns(int (*main)(int, const char* const*), const std::vector<std::string>& args,
                    const std::vector<std::string>& outputs) {
  std::string what;
  for (const auto& a : args) what += a + " ";
  SetThreadCount(1);
  SetScanKernel(ScanKernel::Plain);
  RunOutput reference = Run(main, args, outputs);
  SetScanKernel(BestKernel());
  ASSERT_EQ(0, reference.Status) << what << reference.Out;
  ASSERT_FALSE(reference.Files.empty()) << what;
  for (int threads : kThreadCounts) {
    SetThreadCount(threads);
    RunOutput r = Run(main, args, outputs);
    EXPECT_EQ(reference.Status, r.Status) << what << "threads " << threads;
    EXPECT_EQ(reference.Out, r.Out) << what << "threads " << threads;
    EXPECT_TRUE(reference.Files == r.Files) << what << "threads " << threads;
  }
  // Eight threads wanted, two workers started.
  SetThreadCount(8);
  LimitWorkerThreadsForTests(2);
  RunOutput r = Run(main, args, outputs);
  LimitWorkerThreadsForTests(-1);
  EXPECT_EQ(reference.Status, r.Status) << what << "two workers";
  EXPECT_EQ(reference.Out, r.Out) << what << "two workers";
  EXPECT_TRUE(reference.Files == r.Files) << what << "two workers";
}

class WholeRuns : public Restore {
 protected:
  void SetUp() override {
    setrangen2(5551212, 8080);
    Codebook CB;
    MakeData(&TS_, &CB, 3000, 40, 255);
    trainingSet_ = dir_ / "train.ts";
    WriteCodebook(trainingSet_.c_str(), &TS_, 1);
  }
  TempDir dir_;
  Codebook TS_;
  std::string trainingSet_;
};

TEST_F(WholeRuns, VqbreedGivesTheSameCodebookForAnyNumberOfThreads) {
  const std::string out = dir_ / "out.cb";
  // Default crossing (all children at once), drawing crossings and
  // mutations (drawn child by child first), noise (drawn child by child
  // after GLA), roulette (child after child), selective GLA, adoption, a
  // run that converges, and the long progress lines.
  const std::vector<std::vector<std::string>> options = {
      {"-S20", "-N3", "-G2", "-Q0"},
      {"-S20", "-N3", "-G1", "-C1", "-Q0"},
      {"-S20", "-N2", "-G1", "-C3", "-M2", "-Q0"},
      {"-S20", "-N3", "-G1", "-R1", "-Q0"},
      {"-S20", "-N3", "-G1", "-E3", "-Q0"},
      {"-S20", "-N3", "-G3,2", "-Q0"},
      {"-S16", "-N2", "-G1", "-C8", "-Q0"},
      {"-S12", "-N0", "-G1", "-Z4", "-Q3"},
      {"-S12", "-N2", "-G1", "-Z4", "-Q5"},
  };
  // And every crossing method with the children's own draws and lines.
  std::vector<std::vector<std::string>> all = options;
  for (int method = 0; method <= 8; method++)
    all.push_back({"-S16", "-N2", "-G1", "-C" + std::to_string(method), "-Q0"});
  // Every initial method, the solutions built side by side after their
  // draws, and with noise (drawn with the random partitioning of method 2;
  // methods 4 and 5 then draw to the end, solution after solution).
  for (int method = 0; method <= 5; method++) {
    all.push_back({"-S16", "-N1", "-G1", "-I" + std::to_string(method), "-Q0"});
    if (method == 2 || method >= 4)
      all.push_back({"-S16", "-N1", "-G1", "-R1", "-I" + std::to_string(method), "-Q0"});
  }
  for (const auto& o : all) {
    std::vector<std::string> args = {"vqbreed"};
    args.insert(args.end(), o.begin(), o.end());
    args.push_back(trainingSet_);
    args.push_back(out);
    ExpectSameRuns(VqbreedMain, args, {out});
  }
}

TEST_F(WholeRuns, VqmateGivesTheSameChildForAnyNumberOfThreads) {
  // Two parents refined from different random codebooks.
  for (int k = 0; k < 2; k++) {
    Solution S;
    CreateNewSolution(&TS_, &S, 24);
    for (int j = 0; j < 24; j++) CopyNode(&TS_.Book[(j * 97 + k * 13) % TS_.BookSize], &S.CB.Book[j], 16);
    IterateGLAForSolution(&TS_, &S, 3, MSE);
    const std::string base = dir_ / (k == 0 ? "a" : "b");
    WriteCodebook((base + ".cb").c_str(), &S.CB, 1);
    WritePartitioning((base + ".pa").c_str(), &S.P, &TS_, 1);
    FreeSolution(&S);
  }
  const std::string child = dir_ / "child";
  for (int m = 0; m <= 8; m++) {
    const std::string method = "-C" + std::to_string(m);
    ExpectSameRuns(VqmateMain, {"vqmate", method, "-G2", "-Q0", trainingSet_, dir_ / "a.cb", dir_ / "b.cb", child},
                   {child + ".cb", child + ".pa"});
  }
}

}  // namespace

// VQ_THREADS and n_threads: a positive decimal count up to MAX_THREADS
// fixes the pool; anything else is reported and leaves it as it was.
TEST_F(ParallelFor_, UseThreadsTakesPositiveDecimalCountsOnly) {
  struct {
    const char* value;
    int threads;  // 0: refused
  } cases[] = {{"1", 1},  {"7", 7},    {"0008", 8}, {"1024", 1024}, {"", 0},
               {"0", 0},  {"-2", 0},   {"+2", 0},   {" 2", 0},      {"2 ", 0},
               {"2x", 0}, {"0x10", 0}, {"1025", 0}, {"4.0", 0},     {"99999999999999999999999", 0}};
  for (const auto& k : cases) {
    SetThreadCount(3);
    testing::internal::CaptureStderr();
    bool used = UseThreads("VQ_THREADS", k.value);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(k.threads != 0, used) << "'" << k.value << "'";
    EXPECT_EQ(k.threads != 0 ? k.threads : 3, ThreadCount()) << "'" << k.value << "'";
    EXPECT_EQ(k.threads != 0
                  ? ""
                  : "ERROR: VQ_THREADS=" + std::string(k.value) + " is not a number of threads from 1 to 1024.\n",
              message);
  }
  // The programs' start reads the environment; unset, the pool stays.
  SetThreadCount(3);
  setenv("VQ_THREADS", "5", 1);
  EXPECT_TRUE(UseThreadsOfEnvironment());
  EXPECT_EQ(5, ThreadCount());
  setenv("VQ_THREADS", "five", 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(UseThreadsOfEnvironment());
  EXPECT_EQ("ERROR: VQ_THREADS=five is not a number of threads from 1 to 1024.\n",
            testing::internal::GetCapturedStderr());
  unsetenv("VQ_THREADS");
  EXPECT_TRUE(UseThreadsOfEnvironment());
  EXPECT_EQ(5, ThreadCount());
}
