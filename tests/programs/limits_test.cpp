// limits_test.cpp - the built programs where resources or values run out:
// threads that cannot be created, pipes whose headers claim more than they
// bring, training sets without frequency, a roulette wheel whose other
// solutions can never be drawn, and parents whose values the child could
// not be written with. Each run must complete with the same results, or
// end with its own clear message and status 255 and no output file.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "algo/solution.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

const std::string kSeparator = "-------------------------------------\n";

// The address sanitizer reserves terabytes of shadow memory at start, so
// its binaries cannot run under a limit of address space at all; the
// limited runs are then left to the plain build (the pool's own test
// covers threads that fail there).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

std::string In(const TempDir& dir, const std::string& command) {
  return "cd " + ShellQuote(dir.path()) + " && " + command;
}

// Elapsed times may pass a second boundary in one run and not in another.
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+:[0-9][0-9]:[0-9][0-9]"), "T");
}

// A version-2 training set of 2x1 vectors with one-byte elements.
std::string TrainingSetBytes(const std::vector<std::vector<int>>& vectors, const std::vector<int>& freqs) {
  std::string records;
  long long total = 0;
  for (size_t i = 0; i < vectors.size(); i++) {
    records.push_back('\0');
    for (int e : vectors[i]) records.push_back(static_cast<char>(e));
    for (int shift = 24; shift >= 0; shift -= 8) records.push_back(static_cast<char>((freqs[i] >> shift) & 0xFF));
    total += freqs[i];
  }
  return "VQ TRAINING SET 2.0\n2\n1\n" + std::to_string(vectors.size()) + "\n" + std::to_string(total) +
         "\n1\n0\n255\n0\n" + kSeparator + records;
}

// Threads for the worker pool need address space for their stacks: with
// stacks of 4 GB and 2 GB of address space in all, not one worker can be
// created, while the run itself fits easily. It must give what a run with
// all its threads gives.
TEST(Limits, RunWithoutWorkerThreadsGivesTheSameResult) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "binaries built with the address sanitizer";
  TempDir dir;
  RunResult r =
      RunCommand(In(dir, std::string(VQDATA_BIN) + " from-image " + ShellQuote(VQ_SOURCE_DIR "/data/camera.pgm") +
                             " cam.ts && mkdir free limited"));
  ASSERT_EQ(0, r.status) << r.err;
  const std::string run = std::string("VQ_SEED=11 exec ") + VQBREED_BIN + " -S16 -G2 -N4 ../cam.ts out.cb";
  RunResult free = RunCommand(In(dir, "cd free && " + run));
  RunResult limited = RunCommand(In(dir, "cd limited && ulimit -s 4000000 && ulimit -v 2000000 && " + run));
  ASSERT_EQ(0, free.status) << free.err;
  EXPECT_EQ(0, limited.status) << limited.err;
  EXPECT_EQ("", limited.err);
  EXPECT_EQ(WithoutTimes(free.out), WithoutTimes(limited.out));
  EXPECT_EQ(ReadFileBytes(dir / "free/out.cb"), ReadFileBytes(dir / "limited/out.cb"));
}

// A header through a FIFO that claims one vector of 46340 x 46340 elements
// (8.6 GB) and then ends: the reader may take memory only for the bytes
// that arrive, so within 1 GB of address space the run ends at the missing
// elements, not at an allocation.
TEST(Limits, PipeCannotMakeTheReaderTakeMemoryItWasNotSent) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "binaries built with the address sanitizer";
  TempDir dir;
  WriteFileBytes(dir / "bytes", "VQ TRAINING SET 2.0\n46340\n46340\n1\n1\n1\n0\n255\n0\n" + kSeparator +
                                    std::string("\0\x07\x08", 3));
  RunResult r = RunCommand(In(dir, "mkfifo pipe.ts && (cat bytes > pipe.ts &) && ulimit -v 1000000 && exec " +
                                       std::string(VQBREED_BIN) + " -S2 -N1 pipe.ts out.cb"));
  EXPECT_EQ(255, r.status) << r.out << r.err;
  EXPECT_EQ("ERROR: unable to read from file.\n", r.err);
  EXPECT_FALSE(FileExists(dir / "out.cb"));
}

// Records longer than the first piece of the growing record buffer, and
// more records than the first allocation of entries, arrive whole through
// a pipe: the run reads them as it reads the same file.
TEST(Limits, PipeWithLongRecordsReadsAsTheFile) {
  TempDir dir;
  std::string records;
  const int length = 5000, count = 300;
  for (int i = 0; i < count; i++) {
    records.push_back('\0');
    for (int k = 0; k < length; k++) records.push_back(static_cast<char>((i * 7 + k * 13) % 251));
    records += std::string("\0\0\0\x01", 4);
  }
  WriteFileBytes(dir / "file.ts", "VQ TRAINING SET 2.0\n" + std::to_string(length) + "\n1\n" +
                                      std::to_string(count) + "\n" + std::to_string(count) + "\n1\n0\n255\n0\n" +
                                      kSeparator + records);
  const std::string run = std::string("VQ_SEED=5 ") + VQBREED_BIN + " -S4 -N1 -G1 -Q0 ";
  RunResult file = RunCommand(In(dir, run + "file.ts file.cb"));
  RunResult pipe =
      RunCommand(In(dir, "mkfifo pipe.ts && (cat file.ts > pipe.ts &) && " + run + "pipe.ts pipe.cb"));
  ASSERT_EQ(0, file.status) << file.err;
  EXPECT_EQ(0, pipe.status) << pipe.err;
  EXPECT_EQ(ReadFileBytes(dir / "file.cb"), ReadFileBytes(dir / "pipe.cb"));
}

// Every error is a mean over the training set's total frequency: a total
// of 0 printed "-nan" and hung the roulette wheel. Both programs refuse
// such a training set when they read it.
TEST(Limits, TrainingSetOfTotalFrequencyZeroIsRefused) {
  TempDir dir;
  WriteFileBytes(dir / "zero.ts", TrainingSetBytes({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, {0, 0, 0, 0}));
  const std::string message =
      "ERROR: The training set zero.ts has total frequency 0: at least one vector needs a frequency above 0.\n";
  for (const std::string& command : {std::string(VQBREED_BIN) + " -S2 -N2 zero.ts out.cb",
                                     std::string(VQBREED_BIN) + " -S2 -N2 -E3 zero.ts out.cb",
                                     std::string(VQMATE_BIN) + " zero.ts a b child"}) {
    SCOPED_TRACE(command);
    RunResult r = RunCommand(In(dir, "timeout 20 " + command));
    EXPECT_EQ(255, r.status) << r.out;
    EXPECT_EQ(message, r.err);
    EXPECT_EQ(std::vector<std::string>{"zero.ts"}, FolderEntries(dir.path()));
  }
}

// Four vectors of frequency 1000, one of them far from the others, with
// noise: in the first generation the best solution's weight 1 / (1 + d)
// outweighs all others together by more than frand can resolve, so the
// wheel can only ever give it again. Regression: a draw of a second parent
// that spins for ever; it must end with its message.
TEST(Limits, RouletteThatCanNeverDrawASecondParentEnds) {
  TempDir dir;
  std::string records;
  const int vectors[4][2] = {{0, 0}, {1, 1}, {2, 2}, {65535, 65535}};
  for (const auto& v : vectors) {
    records.push_back('\0');
    for (int e : v) records += std::string{static_cast<char>(e >> 8), static_cast<char>(e & 0xFF)};
    records += std::string("\0\0\x03\xe8", 4);  // 1000
  }
  WriteFileBytes(dir / "far.ts", "VQ TRAINING SET 2.0\n2\n1\n4\n4000\n2\n0\n65535\n0\n" + kSeparator + records);
  RunResult r =
      RunCommand(In(dir, "VQ_SEED=1 timeout 20 " + std::string(VQBREED_BIN) + " -S3 -N2 -E3 -R1 far.ts out.cb"));
  EXPECT_EQ(255, r.status) << r.out;
  EXPECT_EQ(
      "ERROR: Roulette wheel selection cannot draw a second parent: every draw gives solution 0, the weights "
      "1 / (1 + distortion) of the other 7 solutions being too small to be drawn.\n",
      r.err);
  EXPECT_FALSE(FileExists(dir / "out.cb"));
}

// The child is written with the training set's bytes per element, and a
// parent's code vectors can pass into it unchanged: a parent holding a
// value the training set's width cannot hold is refused when it is read,
// not when the child is written. A parent stored wider, or with code
// vectors of frequency 0, is fine as long as its values fit.
TEST(Limits, ParentOutsideTheTrainingSetsRangeIsRefusedWhenRead) {
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{1, 2}, {3, 4}, {5, 6}, {200, 210}, {220, 230}, {240, 250}});
  WriteCodebook((dir / "t.ts").c_str(), &TS, 1);
  for (const char* name : {"a", "b"}) {
    Solution S;
    CreateNewSolution(&TS, &S, 2);
    CopyNode(&TS.Book[name[0] == 'a' ? 0 : 1], &S.CB.Book[0], 2);
    CopyNode(&TS.Book[5], &S.CB.Book[1], 2);
    IterateGLAForSolution(&TS, &S, 2, MSE);
    S.CB.BytesPerElement = 2;
    S.CB.Book[0].Freq = 0;
    WriteCodebook((dir / name + ".cb").c_str(), &S.CB, 1);
    WritePartitioning((dir / name + ".pa").c_str(), &S.P, &TS, 1);
    FreeSolution(&S);
  }
  const std::string run = std::string(VQMATE_BIN) + " t.ts a b child";
  RunResult good = RunCommand(In(dir, run));
  ASSERT_EQ(0, good.status) << good.out << good.err;
  RunCommand(In(dir, "rm child.cb child.pa"));

  for (const char* parent : {"a", "b"}) {
    SCOPED_TRACE(parent);
    Codebook CB;
    ReadCodebook((dir / parent + ".cb").c_str(), &CB);
    CB.Book[1].Vector[1] = 300;
    WriteCodebook((dir / parent + "x.cb").c_str(), &CB, 1);
    RunCommand(In(dir, std::string("cp ") + parent + ".pa " + parent + "x.pa"));
    const std::string a = parent[0] == 'a' ? "ax" : "a", b = parent[0] == 'b' ? "bx" : "b";
    RunResult r = RunCommand(In(dir, std::string(VQMATE_BIN) + " t.ts " + a + " " + b + " child"));
    EXPECT_EQ(255, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("ERROR: Code vector 1 of " + std::string(parent) +
                                            "x.cb holds the value 300, outside the range of the training set (0 "
                                            "to 255 with 1 bytes/elem).\n"))
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Increase bytes/elem ratio")) << r.out;
    EXPECT_FALSE(FileExists(dir / "child.cb"));
    EXPECT_FALSE(FileExists(dir / "child.pa"));
  }
}

}  // namespace
