// threads_test.cpp - VQ_THREADS for the three programs: the same bytes for
// every thread count, also beyond the processors the process may use, and
// a bad value refused with one line before anything runs.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

std::string Q(const std::string& path) { return ShellQuote(path); }

// What a run leaves: status, its lines (elapsed times blanked) and the
// bytes of its output files.
std::string Outcome(const std::string& command, const std::vector<std::string>& outputs) {
  RunResult r = RunCommand(command);
  std::string all = "status " + std::to_string(r.status) + "\n" +
                    std::regex_replace(r.out, std::regex("[0-9]+:[0-9][0-9]:[0-9][0-9]"), "T") + "\n" + r.err;
  for (const std::string& name : outputs) all += "\n" + name + ":\n" + ReadFileBytes(name);
  return all;
}

class Threads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, RunCommand(std::string(VQDATA_BIN) + " from-image " +
                            Q(std::string(VQ_SOURCE_DIR) + "/data/camera.pgm") + " " + Q(dir_ / "t.ts"))
                     .status);
    for (const std::string p : {"p1", "p2"}) {
      ASSERT_EQ(0, RunCommand("VQ_SEED=" + std::to_string(p[1]) + " " + VQBREED_BIN + " -Q0 -S32 -N1 " +
                              Q(dir_ / "t.ts") + " " + Q(dir_ / p) + ".cb")
                       .status);
      ASSERT_EQ(0, RunCommand(std::string(VQDATA_BIN) + " assign " + Q(dir_ / "t.ts") + " " + Q(dir_ / p) +
                              ".cb " + Q(dir_ / p) + ".pa")
                       .status);
    }
  }

  TempDir dir_;
};

TEST_F(Threads, EveryCountGivesTheSameBytes) {
  const std::string ts = Q(dir_ / "t.ts"), out = dir_ / "o";
  struct {
    std::string command;
    std::vector<std::string> outputs;
  } runs[] = {
      {std::string(VQBREED_BIN) + " -O -S64 -N3 " + ts + " " + Q(out + ".cb"), {out + ".cb"}},
      {std::string(VQBREED_BIN) + " -O -Q3 -S32 -N2 -G2 -I5 -C5 " + ts + " " + Q(out + ".cb"), {out + ".cb"}},
      {std::string(VQBREED_BIN) + " -O -Q4 -S32 -N2 -E3 -M3,1 -R1 -C1 " + ts + " " + Q(out + ".cb"),
       {out + ".cb"}},
      {std::string(VQMATE_BIN) + " -O -G2 " + ts + " " + Q(dir_ / "p1") + " " + Q(dir_ / "p2") + " " + Q(out),
       {out + ".cb", out + ".pa"}},
      {std::string(VQDATA_BIN) + " assign -f " + ts + " " + Q(dir_ / "p1.cb") + " " + Q(out + ".pa"),
       {out + ".pa"}},
  };
  for (const auto& run : runs) {
    const std::string want = Outcome("VQ_SEED=9 " + run.command, run.outputs);
    EXPECT_NE(std::string::npos, want.find("status 0\n")) << want;
    // 7 threads exceed the processors of a 2-core machine, and of the one
    // processor that taskset leaves.
    for (const char* setting : {"VQ_THREADS=1", "VQ_THREADS=2", "VQ_THREADS=7", "VQ_THREADS=7 taskset -c 0"})
      EXPECT_EQ(want, Outcome("VQ_SEED=9 " + std::string(setting) + " " + run.command, run.outputs))
          << setting << " " << run.command;
  }
}

TEST_F(Threads, BadValueEndsEveryProgramBeforeAnythingRuns) {
  const std::string ts = Q(dir_ / "t.ts"), out = dir_ / "o";
  const std::string commands[] = {
      std::string(VQBREED_BIN) + " -S8 -N1 " + ts + " " + Q(out + ".cb"),
      std::string(VQMATE_BIN) + " " + ts + " " + Q(dir_ / "p1") + " " + Q(dir_ / "p2") + " " + Q(out),
      std::string(VQDATA_BIN) + " assign " + ts + " " + Q(dir_ / "p1.cb") + " " + Q(out + ".pa"),
      std::string(VQBREED_BIN),  // even the usage text waits for a good value
  };
  for (const char* value : {"", "0", "-1", "two", "3 ", "1025", "4294967297"})
    for (const std::string& command : commands) {
      RunResult r = RunCommand("VQ_THREADS=" + Q(value) + " " + command);
      EXPECT_EQ(255, r.status) << value << " " << command;
      EXPECT_EQ("", r.out) << value << " " << command;
      EXPECT_EQ("ERROR: VQ_THREADS=" + std::string(value) + " is not a number of threads from 1 to 1024.\n", r.err)
          << command;
      EXPECT_EQ((std::vector<std::string>{"p1.cb", "p1.pa", "p2.cb", "p2.pa", "t.ts"}),
                FolderEntries(dir_.path()));
    }
}

}  // namespace
