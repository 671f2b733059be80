// progress_test.cpp - the progress of long start-ups on a terminal: with
// standard error on a pseudo-terminal, vqbreed and vqmate at quiet levels
// 2 and 3 show the reading of the training set (and vqmate of the
// solutions) and vqbreed the setting up of its solutions and the building
// of the initial generation, while
// standard output stays what it is without a terminal; other levels, and
// a standard error that is no terminal, get nothing.

#include <gtest/gtest.h>

#include <pty.h>

#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "algo/distortion.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

struct TerminalRun {
  int Status = -1;
  std::string Out;       // standard output, a file
  std::string Terminal;  // what standard error's terminal received
};

// Runs program with standard error on a pseudo-terminal, standard output
// into a file and standard input from /dev/null.
TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
  TerminalRun run;
  const std::string out = dir / "stdout.txt";
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || file < 0) _exit(120);
    dup2(in, STDIN_FILENO);
    dup2(file, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(slave);
  char buffer[4096];
  ssize_t got;
  // The read ends with EIO once the child has closed its end.
  while ((got = read(master, buffer, sizeof buffer)) > 0) run.Terminal.append(buffer, static_cast<size_t>(got));
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadFileBytes(out);
  return run;
}

// The same run with standard error into a file.
RunResult RunPlain(const std::string& program, const std::vector<std::string>& args) {
  return RunBinary("VQ_SEED=5 " + program, args);
}

std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+:[0-9][0-9]:[0-9][0-9]"), "T");
}

// The display's bytes (interfc's primitives) as the terminal shows them:
// a label drawn and the line blanked at the close.
std::string Label(const std::string& text) {
  return "\r" + std::string(70, ' ') + "\r" + text + std::string(12, ' ');
}
const std::string kClosed = Label("") + "\r";
const std::string kDone = std::string(12, '\b') + "100 % done  ";

class Progress : public testing::Test {
 protected:
  void SetUp() override {
    const auto& blocks = CameraBlocks();
    Codebook ts;
    MakeTrainingSet(&ts, 4, 4, std::vector<std::vector<int32_t>>(blocks.begin(), blocks.begin() + 2000));
    WriteCodebook(Ts().c_str(), &ts, 1);
    // Two solutions of 8 code vectors for vqmate.
    for (int k = 0; k < 2; k++) {
      Codebook cb;
      CreateNewCodebook(&cb, 8, &ts);
      for (int j = 0; j < 8; j++) CopyNode(&ts.Book[(j * 211 + k * 97) % 2000], &cb.Book[j], 16);
      cb.BookSize = 8;
      Partitioning p;
      CreateNewPartitioning(&p, &ts, 8);
      GenerateOptimalPartitioningGeneral(&ts, &cb, &p, MSE);
      const std::string base = dir_ / (k == 0 ? "a" : "b");
      WriteCodebook((base + ".cb").c_str(), &cb, 1);
      WritePartitioning((base + ".pa").c_str(), &p, &ts, 1);
    }
  }
  std::string Ts() const { return dir_ / "t.ts"; }
  TempDir dir_;
};

}  // namespace

TEST_F(Progress, LongStartUpsShowOnATerminalAtLevels2And3) {
  // The progress drawn, in order: each step's label, its counter up to
  // 100 %, the line blanked.
  const std::string reading = "Reading the training set " + Ts();
  const std::string setUp = "Setting up the solutions", building = "Building the initial generation";
  struct {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> steps;  // labels in order; none: nothing on the terminal
  } cases[] = {
      {VQBREED_BIN, {"-Q2", "-S8", "-N2", Ts(), dir_ / "o.cb"}, {reading, setUp, building}},
      {VQBREED_BIN, {"-Q3", "-S8", "-N1", "-I5", Ts(), dir_ / "o.cb"}, {reading, setUp, building}},
      {VQBREED_BIN, {"-Q0", "-S8", "-N1", Ts(), dir_ / "o.cb"}, {}},
      {VQBREED_BIN, {"-Q1", "-S8", "-N1", Ts(), dir_ / "o.cb"}, {}},
      {VQBREED_BIN, {"-Q4", "-S8", "-N1", Ts(), dir_ / "o.cb"}, {}},
      {VQMATE_BIN,
       {"-Q2", Ts(), dir_ / "a", dir_ / "b", dir_ / "c"},
       {reading, "Reading the partitioning " + dir_ / "a.pa", "Reading the partitioning " + dir_ / "b.pa"}},
      {VQMATE_BIN, {"-Q1", Ts(), dir_ / "a", dir_ / "b", dir_ / "c"}, {}},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = k.args;
    args.push_back("-O");
    setenv("VQ_SEED", "5", 1);
    TerminalRun run = RunOnTerminal(k.program, args, dir_);
    unsetenv("VQ_SEED");
    const std::string what = k.program + " " + args[0];
    ASSERT_EQ(0, run.Status) << what << "\n" << run.Terminal;
    // The terminal holds the steps one after the other and nothing else:
    // each its label, its counter up to 100 %, the line blanked.
    size_t at = 0;
    for (const std::string& label : k.steps) {
      ASSERT_EQ(Label(label), run.Terminal.substr(at, Label(label).size())) << what << "\n" << run.Terminal;
      const size_t closed = run.Terminal.find(kClosed, at + Label(label).size());
      ASSERT_NE(std::string::npos, closed) << what << " " << label;
      const std::string counters =
          run.Terminal.substr(at + Label(label).size(), closed - at - Label(label).size());
      EXPECT_EQ(kDone, counters.substr(counters.size() - kDone.size())) << what << " " << label;
      at = closed + kClosed.size();
    }
    EXPECT_EQ(run.Terminal.size(), at) << what << ": more than the steps\n" << run.Terminal;
    // Standard output is that of a run without a terminal, which leaves
    // standard error empty.
    RunResult plain = RunPlain(k.program, args);
    EXPECT_EQ(WithoutTimes(plain.out), WithoutTimes(run.Out)) << what;
    EXPECT_EQ("", plain.err) << what;
  }
}

TEST_F(Progress, AnErrorDuringTheStepStartsOnACleanLine) {
  // A negative frequency in the middle of the records (of 21 bytes: no
  // name, 16 elements, a 4-byte frequency).
  std::string bytes = ReadFileBytes(Ts());
  const size_t records = bytes.size() - 2000 * 21;
  bytes[records + 1000 * 21 + 17] = '\xff';
  WriteFileBytes(dir_ / "bad.ts", bytes);
  TerminalRun run = RunOnTerminal(VQBREED_BIN, {"-Q2", "-S8", dir_ / "bad.ts", dir_ / "o.cb"}, dir_);
  EXPECT_EQ(255, run.Status);
  const size_t error = run.Terminal.find("ERROR: Negative frequency");
  ASSERT_NE(std::string::npos, error) << run.Terminal;
  EXPECT_EQ(kClosed, run.Terminal.substr(error - kClosed.size(), kClosed.size())) << run.Terminal;
  EXPECT_NE(std::string::npos, run.Terminal.find(std::string(12, '\b') + " 50 % done")) << run.Terminal;
  EXPECT_EQ(std::string::npos, run.Terminal.find(kDone)) << run.Terminal;
}
