// iofault_test.cpp - runs of the built programs whose writing or reading
// fails: an output folder that does not exist (or is a regular file, which
// stops root too), the file-size limit reached in the middle of a write
// (ulimit -f with SIGXFSZ ignored), the process killed with SIGKILL in the
// middle of a long write, and inputs that are folders or missing. Each must
// end with a clear message and status 255, and the output name must hold
// the complete old file (or nothing when there was none); no half-written
// file may appear under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

// A training set of `count` distinct 4x4 vectors.
void WriteTrainingSet(const std::string& name, int count) {
  Codebook ts;
  CreateNewTrainingSet(&ts, count, 4, 4, 1, 0, 255, 0, "iofault");
  for (int i = 0; i < count; i++) {
    int32_t* v = ts.Book[i].Vector;
    v[0] = i % 256;
    v[1] = (i / 256) % 256;
    for (int k = 2; k < 16; k++) v[k] = (i * 31 + k * 17 + (i * k) % 7) % 256;
    ts.Book[i].Freq = 1;
  }
  ts.TotalFreq = count;
  CalculateVectorMeans(&ts);
  WriteCodebook(name.c_str(), &ts, 1);
}

// A solution of `size` code vectors for a training set written by
// WriteTrainingSet: the first `size` training vectors as the codebook,
// training vector i in partition i % size.
void WriteSolution(const std::string& trainingSet, const std::string& base, int size) {
  Codebook ts;
  ReadCodebook(trainingSet.c_str(), &ts);
  Codebook cb;
  CreateNewCodebook(&cb, size, &ts);
  for (int j = 0; j < size; j++) CopyNode(&ts.Book[j], &cb.Book[j], VectorSize(&ts));
  WriteCodebook((base + ".cb").c_str(), &cb, 1);
  Partitioning p;
  CreateNewPartitioning(&p, &ts, size);
  for (int i = 0; i < BookSize(&ts); i++) ChangePartition(&ts, &p, i % size, i);
  WritePartitioning((base + ".pa").c_str(), &p, &ts, 1);
}

// A grey image of width x height pixels.
void WriteImage(const std::string& name, int width, int height) {
  std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  bytes.reserve(bytes.size() + size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) bytes.push_back(static_cast<char>((x * 7 + y * 13 + (x * y) % 11) % 256));
  WriteFileBytes(name, bytes);
}

// The inputs of a run of each program in dir: the training set train.ts
// (40 vectors), the solutions a and b (4 code vectors) and small.pgm.
void WriteInputs(const TempDir& dir) {
  WriteTrainingSet(dir / "train.ts", 40);
  WriteSolution(dir / "train.ts", dir / "a", 4);
  WriteSolution(dir / "train.ts", dir / "b", 4);
  WriteImage(dir / "small.pgm", 16, 16);
}

std::string Q(const std::string& s) { return ShellQuote(s); }

const std::string kBreed = VQBREED_BIN;
const std::string kMate = VQMATE_BIN;
const std::string kData = VQDATA_BIN;

// A name whose folder cannot exist, for root as for anyone: inside a
// missing folder, inside a regular file, and inside a file of /proc.
TEST(IoFault, OutputFolderThatCannotHoldTheFile) {
  TempDir dir;
  WriteInputs(dir);
  // vqmate takes a solution's base name up to its first point, folders
  // included, so the regular file in the way has no point in its name.
  WriteFileBytes(dir / "plain", "a regular file");
  const std::vector<std::string> places = {dir / "missing/out", dir / "plain/out", "/proc/version/out"};
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    const std::vector<std::string> before = FolderEntries(dir.path());
    struct Run {
      std::string Command;
      std::string Output;
    };
    const std::vector<Run> runs = {
        {kBreed + " -S4 -N1 " + Q(dir / "train.ts") + " " + Q(place + ".cb"), place + ".cb"},
        {kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " + Q(place),
         place + ".cb"},
        {kData + " from-image " + Q(dir / "small.pgm") + " " + Q(place + ".ts"), place + ".ts"},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.Command);
      RunResult r = RunCommand(run.Command);
      EXPECT_EQ(255, r.status) << r.out << r.err;
      // The name is refused before any work is done.
      EXPECT_EQ("ERROR: Couldn't open the file: " + run.Output + "\n", r.err);
      EXPECT_EQ(std::string::npos, r.out.find("Distortion")) << r.out;
      EXPECT_EQ(before, FolderEntries(dir.path()));
    }
  }
}

// The size limit cuts each program's write short; the old output must stay
// whole and no temporary may be left.
TEST(IoFault, FileSizeLimitReachedWhileWriting) {
  TempDir dir;
  WriteTrainingSet(dir / "train.ts", 3000);
  WriteSolution(dir / "train.ts", dir / "a", 8);
  WriteSolution(dir / "train.ts", dir / "b", 8);
  WriteImage(dir / "image.pgm", 256, 256);
  const std::string oldCb = "old codebook, not to be lost\n";
  const std::string oldPa = "old partitioning, not to be lost\n";
  WriteFileBytes(dir / "out.cb", oldCb);
  WriteFileBytes(dir / "child.cb", oldCb);
  WriteFileBytes(dir / "child.pa", oldPa);
  WriteFileBytes(dir / "out.ts", oldCb);
  const std::vector<std::string> before = FolderEntries(dir.path());
  // The limit is 2 blocks of 512 or 1024 bytes, by the shell. vqbreed's
  // codebook (128 vectors) and vqdata's training set (4096 vectors) exceed
  // 2 KiB; vqmate's codebook of 8 vectors fits in 1 KiB and its
  // partitioning of 3000 lines does not.
  struct Run {
    std::string Command;
    std::string FailedName;  // the name that the message gives
  };
  const std::vector<Run> runs = {
      {kBreed + " -O -S128 -N1 -Z2 " + Q(dir / "train.ts") + " " + Q(dir / "out.cb"), dir / "out.cb"},
      {kMate + " -O " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " + Q(dir / "child"),
       ""},
      {kData + " from-image -f " + Q(dir / "image.pgm") + " " + Q(dir / "out.ts"), dir / "out.ts"},
  };
  // The programs ignore SIGXFSZ themselves: a shell that leaves it at its
  // default must give the same ending as one that ignores it.
  for (const std::string limit : {"trap '' XFSZ; ulimit -f 2; ", "ulimit -f 2; "}) {
    for (const Run& run : runs) {
      SCOPED_TRACE(limit + run.Command);
      RunResult r = RunCommand(limit + run.Command);
      EXPECT_EQ(255, r.status) << r.out << r.err;
      if (!run.FailedName.empty())
        EXPECT_EQ("ERROR: unable to write to file: " + run.FailedName + "\n", r.err);
      else
        EXPECT_EQ(0u, r.err.find("ERROR: unable to write to file: ")) << r.err;
      // The message names the solution's file, whatever the programs write to.
      if (run.FailedName.empty()) {
        EXPECT_EQ("ERROR: unable to write to file: " + (dir / "child.pa") + "\n", r.err);
      }
      EXPECT_EQ(oldCb, ReadFileBytes(dir / "out.cb"));
      EXPECT_EQ(oldCb, ReadFileBytes(dir / "child.cb"));
      EXPECT_EQ(oldPa, ReadFileBytes(dir / "child.pa"));
      EXPECT_EQ(oldCb, ReadFileBytes(dir / "out.ts"));
      EXPECT_EQ(before, FolderEntries(dir.path()));
    }
  }
  // Without the limit the same runs succeed, so it was the limit that
  // stopped them.
  for (const Run& run : runs) {
    SCOPED_TRACE(run.Command);
    EXPECT_EQ(0, RunCommand(run.Command).status);
  }
  Codebook child;
  ReadCodebook((dir / "child.cb").c_str(), &child);
  EXPECT_EQ(8, BookSize(&child));
}

// SIGKILL in the middle of a long write (a training set of about 22 MB):
// the output name holds the complete old file, and once a run completes,
// the complete new one; never a part of either.
TEST(IoFault, KilledInTheMiddleOfALongWrite) {
  TempDir dir;
  WriteImage(dir / "big.pgm", 4096, 4096);
  const std::string old = "old training set, not to be lost\n";
  WriteFileBytes(dir / "out.ts", old);
  // The kill follows as soon as the temporary beside the output exists,
  // that is, while the file is being written.
  const std::string command = kData + " from-image -f " + Q(dir / "big.pgm") + " " + Q(dir / "out.ts") +
                              " >/dev/null & pid=$!; "
                              "for i in $(seq 1 20000); do "
                              "  set -- " +
                              Q(dir.path()) +
                              "/out.ts.tmp-*; [ -e \"$1\" ] && break; "
                              "  kill -0 $pid 2>/dev/null || break; "
                              "done; "
                              "kill -9 $pid; wait $pid; echo $? ";
  RunResult r = RunCommand(command);
  EXPECT_EQ("137\n", r.out) << "the run was not killed while writing: " << r.err;
  EXPECT_EQ(old, ReadFileBytes(dir / "out.ts"));

  // The same run left alone gives the complete file under the name.
  RunResult done = RunCommand(kData + " from-image -f " + Q(dir / "big.pgm") + " " + Q(dir / "out.ts"));
  ASSERT_EQ(0, done.status) << done.err;
  Codebook ts;
  ReadCodebook((dir / "out.ts").c_str(), &ts);
  EXPECT_EQ(1024 * 1024, BookSize(&ts));
}

// Inputs that are folders or missing get a message that says so, not one
// about a short read.
TEST(IoFault, InputThatIsAFolderOrMissing) {
  TempDir dir;
  WriteTrainingSet(dir / "train.ts", 40);
  WriteSolution(dir / "train.ts", dir / "a", 4);
  WriteSolution(dir / "train.ts", dir / "b", 4);
  std::filesystem::create_directory(dir / "folder.ts");
  std::filesystem::create_directory(dir / "folder.pgm");
  std::filesystem::create_directory(dir / "folder.csv");
  std::filesystem::create_directory(dir / "f.pa");
  WriteFileBytes(dir / "f.cb", ReadFileBytes(dir / "a.cb"));
  struct Case {
    std::string Command;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {kBreed + " -S4 " + Q(dir / "folder.ts") + " " + Q(dir / "out.cb"),
       "ERROR: " + (dir / "folder.ts") + " is a folder, not a file.\n"},
      {kBreed + " -S4 " + Q(dir / "gone.ts") + " " + Q(dir / "out.cb"),
       "ERROR: Cannot find the file: " + (dir / "gone.ts") + "\n"},
      {kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "f") + " " + Q(dir / "out"),
       "ERROR: " + (dir / "f.pa") + " is a folder, not a file.\n"},
      {kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "gone") + " " + Q(dir / "out"),
       "ERROR: Cannot find the file: " + (dir / "gone.cb") + "\n"},
      {kData + " from-image " + Q(dir / "folder.pgm") + " " + Q(dir / "out.ts"),
       "ERROR: " + (dir / "folder.pgm") + " is a folder, not a file.\n"},
      {kData + " from-csv " + Q(dir / "folder.csv") + " " + Q(dir / "out.ts"),
       "ERROR: " + (dir / "folder.csv") + " is a folder, not a file.\n"},
  };
  const std::vector<std::string> before = FolderEntries(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    RunResult r = RunCommand(c.Command);
    EXPECT_EQ(255, r.status) << r.out << r.err;
    EXPECT_EQ(c.Message, r.err);
    EXPECT_EQ(before, FolderEntries(dir.path()));
  }
  // An output name that is a folder is refused before the run, with -O too.
  RunResult r = RunCommand(kBreed + " -O -S4 -N1 " + Q(dir / "train.ts") + " " + Q(dir / "folder.ts"));
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("ERROR: unable to write to file: " + (dir / "folder.ts") + "\n", r.err);
  EXPECT_EQ(std::string::npos, r.out.find("Distortion")) << r.out;
}

// ---------------------------------------------------------------------------
// Signals, the terminal, and names that are links, devices or unreadable.

// A binary started directly (not through a shell, which would ignore
// SIGINT for a background job), with the signals this file sends at their
// default actions, standard input from stdinFd (or /dev/null), standard
// output into the file output and standard error to /dev/null.
pid_t Start(const std::vector<std::string>& args, int stdinFd = -1, const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&files, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return pid;
}

bool Running(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The wait status of a started binary.
int Finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Waits (up to 20 s) until a temporary with data in it exists in folder
// for each of the given final names, that is, until those files are
// being written; false if the process ended first.
bool WaitForTemporaries(const std::string& folder, pid_t pid, const std::vector<std::string>& names) {
  for (int i = 0; i < 200000 && Running(pid); i++) {
    size_t found = 0;
    for (const std::string& name : names) {
      for (const std::string& entry : FolderEntries(folder)) {
        struct stat info;
        if (entry.rfind(name + ".tmp-", 0) == 0 && stat((folder + "/" + entry).c_str(), &info) == 0 &&
            info.st_size > 0) {
          found++;
          break;
        }
      }
    }
    if (found == names.size()) return true;
    usleep(100);
  }
  return false;
}

// A training set of `count` vectors of one element (values 0..255).
void WriteLongTrainingSet(const std::string& name, int count) {
  Codebook ts;
  CreateNewTrainingSet(&ts, count, 1, 1, 1, 0, 255, 0, "iofault");
  for (int i = 0; i < count; i++) {
    ts.Book[i].Vector[0] = (i * 37) % 256;
    ts.Book[i].Freq = 1;
  }
  ts.TotalFreq = count;
  CalculateVectorMeans(&ts);
  WriteCodebook(name.c_str(), &ts, 1);
}

// SIGINT, SIGTERM and SIGHUP in the middle of a write: the process ends
// with the signal, its temporaries are gone and the old files stay whole.
TEST(IoFault, SignalsInTheMiddleOfAWriteRemoveTheTemporaries) {
  TempDir dir;
  WriteImage(dir / "big.pgm", 4096, 4096);
  WriteLongTrainingSet(dir / "long.ts", 1500000);
  WriteSolution(dir / "long.ts", dir / "a", 2);
  WriteSolution(dir / "long.ts", dir / "b", 2);
  const std::string oldTs = "old training set, not to be lost\n";
  const std::string oldCb = "old codebook, not to be lost\n";
  const std::string oldPa = "old partitioning, not to be lost\n";
  WriteFileBytes(dir / "out.ts", oldTs);
  WriteFileBytes(dir / "child.cb", oldCb);
  WriteFileBytes(dir / "child.pa", oldPa);
  const std::vector<std::string> before = FolderEntries(dir.path());
  struct Case {
    int Signal;
    std::vector<std::string> Args;
    std::vector<std::string> Written;  // names whose temporaries exist when the signal is sent
  };
  const std::vector<std::string> data = {kData, "from-image", "-f", dir / "big.pgm", dir / "out.ts"};
  const std::vector<std::string> mate = {kMate, "-O", "-C0", dir / "long.ts", dir / "a", dir / "b", dir / "child"};
  const std::vector<Case> cases = {
      {SIGINT, data, {"out.ts"}},
      {SIGTERM, data, {"out.ts"}},
      {SIGHUP, data, {"out.ts"}},
      {SIGTERM, mate, {"child.cb", "child.pa"}},
      {SIGINT, mate, {"child.cb", "child.pa"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + " signal " + std::to_string(c.Signal));
    pid_t pid = Start(c.Args);
    ASSERT_GT(pid, 0);
    const bool writing = WaitForTemporaries(dir.path(), pid, c.Written);
    kill(pid, c.Signal);
    const int status = Finish(pid);
    ASSERT_TRUE(writing) << "the run ended before it wrote";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << status;
    EXPECT_EQ(before, FolderEntries(dir.path()));
    EXPECT_EQ(oldTs, ReadFileBytes(dir / "out.ts"));
    EXPECT_EQ(oldCb, ReadFileBytes(dir / "child.cb"));
    EXPECT_EQ(oldPa, ReadFileBytes(dir / "child.pa"));
  }
}

// A pseudo terminal: the test types into its master side and reads there
// what the terminal echoes; the slave side is a program's standard input.
// Settings are the slave's at first (with echo). Slave is -1 where the
// system has no pseudo terminals.
struct PseudoTerminal {
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  int Slave = -1;
  termios Settings{};
  PseudoTerminal() {
    if (Master >= 0 && grantpt(Master) == 0 && unlockpt(Master) == 0)
      Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
    if (Slave >= 0 && tcgetattr(Slave, &Settings) != 0) {
      close(Slave);
      Slave = -1;
    }
  }
  ~PseudoTerminal() {
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
};

// A signal while vqbreed reads the keyboard without echo (the Esc-key test
// after each generation) gives the terminal its settings back. The run is
// stopped at random moments until one falls inside the test.
TEST(IoFault, SignalDuringTheEscKeyTestRestoresTheTerminal) {
  PseudoTerminal tty;
  if (tty.Slave < 0) GTEST_SKIP() << "no pseudo terminal";
  const int slave = tty.Slave;
  const termios settings = tty.Settings;
  ASSERT_NE(0u, settings.c_lflag & ECHO);
  TempDir dir;
  WriteTrainingSet(dir / "tiny.ts", 6);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    bool caught = false;
    for (int run = 0; run < 20 && !caught; run++) {
      // A run killed below may have left the terminal without echo.
      tcsetattr(slave, TCSANOW, &settings);
      pid_t pid = Start({kBreed, "-Q0", "-S2", "-Z2", "-N30000", dir / "tiny.ts", dir / "tiny.cb"}, slave);
      ASSERT_GT(pid, 0);
      // Bounded by time, not by a count of stops: a slow start (the
      // sanitizer builds take a while before main) must not use them up
      // before the first generation.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int i = 0; !caught && std::chrono::steady_clock::now() < until;) {
        if (kill(pid, SIGSTOP) != 0) break;
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
        termios now;
        caught = tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) == 0;
        if (caught) kill(pid, sig);
        kill(pid, SIGCONT);
        // Run time between stops, of varying length, so that the stops
        // fall all over a generation and not where the last one left it.
        if (!caught) usleep(static_cast<useconds_t>((i++ * 7919) % 61));
      }
      if (!caught) kill(pid, SIGKILL);
      const int status = Finish(pid);
      if (caught) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      }
      std::remove((dir / "tiny.cb").c_str());
    }
    ASSERT_TRUE(caught) << "no stop fell inside the Esc-key test";
    termios after;
    ASSERT_EQ(0, tcgetattr(slave, &after));
    EXPECT_NE(0u, after.c_lflag & ECHO);
    EXPECT_NE(0u, after.c_lflag & ICANON);
    tcsetattr(slave, TCSANOW, &settings);
  }
}

// Esc ends the run after the generation in which it was typed, and it is
// not echoed: the terminal is held without echo for the whole run, not only
// during the key test after each generation (the key typed in between was
// shown as "^["). Afterwards the terminal has its settings back.
TEST(IoFault, EscEndsTheRunWithoutEcho) {
  PseudoTerminal tty;
  if (tty.Slave < 0) GTEST_SKIP() << "no pseudo terminal";
  const int master = tty.Master, slave = tty.Slave;
  ASSERT_NE(0u, tty.Settings.c_lflag & ECHO);
  TempDir dir;
  WriteTrainingSet(dir / "train.ts", 2000);
  pid_t pid =
      Start({kBreed, "-Q2", "-S8", "-Z4", "-N30000", dir / "train.ts", dir / "out.cb"}, slave, dir / "log");
  ASSERT_GT(pid, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFileBytes(dir / "log").find("\n  1:") == std::string::npos && Running(pid) &&
         std::chrono::steady_clock::now() < until)
    usleep(1000);
  ASSERT_EQ(1, write(master, "\x1b", 1));
  while (Running(pid) && std::chrono::steady_clock::now() < until) usleep(1000);
  if (Running(pid)) kill(pid, SIGKILL);
  const int status = Finish(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string log = ReadFileBytes(dir / "log");
  EXPECT_NE(std::string::npos, log.find("\n  1:")) << log;
  EXPECT_EQ(std::string::npos, log.find("30000:")) << "the run did not end at the Esc key";
  EXPECT_TRUE(FileExists(dir / "out.cb"));
  // Whatever the terminal echoed is waiting to be read from its master.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char echoed[64];
  const ssize_t n = read(master, echoed, sizeof echoed);
  EXPECT_GE(0, n) << "echoed: " << std::string(echoed, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  termios after;
  ASSERT_EQ(0, tcgetattr(slave, &after));
  EXPECT_EQ(tty.Settings.c_lflag, after.c_lflag);
}

bool Root() { return geteuid() == 0; }
const std::string kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Gives a test folder to the unprivileged user, so that runs as that user
// can read and write it.
void GiveToNobody(const std::string& path) {
  ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod(path.c_str(), 0755));
}

// Folders where no file can be created, and names longer than the file
// system allows, are found before the run (vqbreed prints no distortion,
// vqmate no listing, vqdata does not even look for its missing input),
// with the message the write would give.
TEST(IoFault, NameThatCanNeverBeWrittenIsFoundBeforeTheRun) {
  if (!Root()) GTEST_SKIP() << "the read-only folder needs a user other than root, reached with setpriv as root";
  TempDir dir;
  GiveToNobody(dir.path());
  WriteTrainingSet(dir / "train.ts", 40);
  WriteSolution(dir / "train.ts", dir / "a", 4);
  WriteSolution(dir / "train.ts", dir / "b", 4);
  ASSERT_EQ(0, mkdir((dir / "readonly").c_str(), 0555));
  ASSERT_EQ(0, chown((dir / "readonly").c_str(), 65534, 65534));
  ASSERT_EQ(0, mkdir((dir / "closed").c_str(), 0700));  // root's: nobody may not enter
  const std::string longName = dir / std::string(300, 'L');
  struct Place {
    std::string Stem;
    std::string User;  // "" for root
    const char* Message;
  };
  const std::vector<Place> places = {
      {"/proc/out", "", "ERROR: Couldn't open the file: "},
      {longName, "", "ERROR: unable to write to file: "},
      {dir / "readonly/out", kNobody, "ERROR: Couldn't open the file: "},
      {dir / "closed/out", kNobody, "ERROR: Couldn't open the file: "},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.User + place.Stem);
    const std::vector<std::string> before = FolderEntries(dir.path());
    struct Run {
      std::string Command;
      std::string Output;
    };
    const std::vector<Run> runs = {
        {kBreed + " -Q3 -S4 -N1 " + Q(dir / "train.ts") + " " + Q(place.Stem + ".cb"), place.Stem + ".cb"},
        {kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " + Q(place.Stem),
         place.Stem + ".cb"},
        {kData + " from-image " + Q(dir / "missing.pgm") + " " + Q(place.Stem + ".ts"), place.Stem + ".ts"},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.Command);
      RunResult r = RunCommand(place.User + run.Command);
      EXPECT_EQ(255, r.status) << r.out << r.err;
      EXPECT_EQ(place.Message + run.Output + "\n", r.err);
      EXPECT_EQ(std::string::npos, r.out.find("Distortion")) << r.out;
      EXPECT_EQ(std::string::npos, r.out.find("Codebook 1:")) << r.out;
      EXPECT_EQ(before, FolderEntries(dir.path()));
      EXPECT_TRUE(FolderEntries(dir / "readonly").empty());
    }
  }
}

// Unreadable files and dangling links exist: no tool replaces them without
// -O or -f, run as root or as a user who may write the folder but not read
// the file.
TEST(IoFault, NamesThatExistUnreadableOrDanglingAreNotReplaced) {
  if (!Root()) GTEST_SKIP() << "runs as another user through setpriv, which needs root";
  TempDir dir;
  GiveToNobody(dir.path());
  WriteInputs(dir);
  for (const char* name : {"w.cb", "w.pa", "w.ts"}) {
    WriteFileBytes(dir / name, "write only\n");
    chmod((dir / name).c_str(), 0200);
  }
  for (const char* name : {"n.cb", "n.pa", "n.ts"}) {
    WriteFileBytes(dir / name, "no permission at all\n");
    chmod((dir / name).c_str(), 0);
  }
  for (const char* name : {"d.cb", "d.pa", "d.ts"})
    ASSERT_EQ(0, symlink((std::string("gone-") + name).c_str(), (dir / name).c_str()));
  const std::vector<std::string> before = FolderEntries(dir.path());
  for (const std::string& user : {std::string(), kNobody}) {
    for (const std::string stem : {"w", "n", "d"}) {
      const std::vector<std::string> commands = {
          kBreed + " -S4 -N1 " + Q(dir / "train.ts") + " " + Q(dir / (stem + ".cb")),
          kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " + Q(dir / stem),
          kData + " from-image " + Q(dir / "small.pgm") + " " + Q(dir / (stem + ".ts")),
      };
      for (const std::string& command : commands) {
        SCOPED_TRACE(user + command);
        RunResult r = RunCommand(user + command);
        EXPECT_EQ(255, r.status) << r.out << r.err;
        EXPECT_EQ(0u, r.err.find("ERROR: File already exists: " + dir.path() + "/" + stem + ".")) << r.err;
        EXPECT_EQ(before, FolderEntries(dir.path()));
      }
    }
  }
  EXPECT_EQ("write only\n", ReadFileBytes(dir / "w.cb"));
  EXPECT_EQ("no permission at all\n", ReadFileBytes(dir / "n.ts"));
  struct stat info;
  EXPECT_EQ(0, lstat((dir / "d.pa").c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// With -O or -f a rewrite keeps what the old file was: its permission bits
// and owner, a link and the folder of its target, a device or a FIFO.
TEST(IoFault, RewriteKeepsWhatTheOldFileWas) {
  if (!Root()) GTEST_SKIP() << "owners, devices and the run as another user need root";
  TempDir dir;
  GiveToNobody(dir.path());
  WriteInputs(dir);

  // Another user's private file, rewritten by root.
  WriteFileBytes(dir / "private.cb", "old\n");
  ASSERT_EQ(0, chown((dir / "private.cb").c_str(), 65534, 65534));
  ASSERT_EQ(0, chmod((dir / "private.cb").c_str(), 0600));
  ASSERT_EQ(0, RunCommand(kBreed + " -O -S4 -N1 " + Q(dir / "train.ts") + " " + Q(dir / "private.cb")).status);
  struct stat info;
  ASSERT_EQ(0, stat((dir / "private.cb").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777);
  EXPECT_EQ(65534u, info.st_uid);
  EXPECT_EQ(65534u, info.st_gid);
  Codebook written;
  ReadCodebook((dir / "private.cb").c_str(), &written);
  EXPECT_EQ(4, BookSize(&written));

  // A user's own file whose bits differ from what the umask would give.
  for (const char* name : {"own.ts", "own.cb", "own.pa"}) {
    WriteFileBytes(dir / name, "old\n");
    ASSERT_EQ(0, chown((dir / name).c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod((dir / name).c_str(), 0640));
  }
  const std::string parents = Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " ";
  const std::string image = Q(dir / "small.pgm") + " ";
  ASSERT_EQ(0, RunCommand(kNobody + kData + " from-image -f " + image + Q(dir / "own.ts")).status);
  ASSERT_EQ(0, RunCommand(kNobody + kMate + " -O " + parents + Q(dir / "own")).status);
  for (const char* name : {"own.ts", "own.cb", "own.pa"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(0, stat((dir / name).c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_NE("old\n", ReadFileBytes(dir / name));
  }

  // Links, one of them to a file in another folder, stay links; the
  // targets get the new data, and no temporary is left in either folder.
  TempDir other;
  WriteFileBytes(other / "target.ts", "old\n");
  ASSERT_EQ(0, symlink((other / "target.ts").c_str(), (dir / "far.ts").c_str()));
  ASSERT_EQ(0, symlink("far.ts", (dir / "chain.ts").c_str()));
  WriteFileBytes(dir / "near.cb", "old\n");
  WriteFileBytes(dir / "near.pa", "old\n");
  ASSERT_EQ(0, symlink("near.cb", (dir / "link.cb").c_str()));
  ASSERT_EQ(0, symlink("near.pa", (dir / "link.pa").c_str()));
  const std::vector<std::string> before = FolderEntries(dir.path());
  ASSERT_EQ(0, RunCommand(kData + " from-image -f " + Q(dir / "small.pgm") + " " + Q(dir / "chain.ts")).status);
  ASSERT_EQ(0, RunCommand(kMate + " -O " + parents + Q(dir / "link")).status);
  for (const char* name : {"far.ts", "chain.ts", "link.cb", "link.pa"}) {
    ASSERT_EQ(0, lstat((dir / name).c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
  EXPECT_EQ(before, FolderEntries(dir.path()));
  EXPECT_EQ(std::vector<std::string>{"target.ts"}, FolderEntries(other.path()));
  Codebook ts, cb;
  ReadCodebook((other / "target.ts").c_str(), &ts);
  EXPECT_EQ(16, BookSize(&ts));
  ReadCodebook((dir / "near.cb").c_str(), &cb);
  EXPECT_EQ(4, BookSize(&cb));
  Codebook train;
  ReadCodebook((dir / "train.ts").c_str(), &train);
  Partitioning p;
  ReadPartitioning((dir / "near.pa").c_str(), &p, &train);
  EXPECT_EQ(4, PartitionCount(&p));

  // A FIFO is written into, for whoever reads it, and stays a FIFO; so does
  // a character device (a second /dev/null).
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0644));
  RunResult r = RunCommand("cat " + Q(dir / "fifo") + " > " + Q(dir / "captured") + " & " + kData + " to-csv -f " +
                           Q(dir / "train.ts") + " " + Q(dir / "fifo") + "; status=$?; wait; exit $status");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, ReadFileBytes(dir / "captured").find("e0,e1,")) << ReadFileBytes(dir / "captured");
  ASSERT_EQ(0, lstat((dir / "fifo").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(0, mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
  r = RunCommand(kData + " to-csv -f " + Q(dir / "train.ts") + " " + Q(dir / "null"));
  EXPECT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0, lstat((dir / "null").c_str(), &info));
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // Without -f a device exists like any other name.
  r = RunCommand(kData + " to-csv " + Q(dir / "train.ts") + " " + Q(dir / "null"));
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("ERROR: File already exists: " + (dir / "null") + "\n", r.err);
}

// A device or FIFO named as an output, through a link or itself, is
// written into as named: no extension is added (which wrote a new regular
// file beside it, /dev/null.cb, and reported success), a failed write is
// reported, and vqmate's pair goes into it whole, the codebook first. The
// same holds for a FIFO named as the training set.
TEST(IoFault, DeviceOrFifoNamedAsAnOutputIsWrittenIntoAsNamed) {
  TempDir dir;
  WriteInputs(dir);
  ASSERT_EQ(0, symlink("/dev/full", (dir / "full").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", (dir / "null").c_str()));
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0644));
  ASSERT_EQ(0, mkfifo((dir / "input").c_str(), 0644));
  const std::string train = Q(dir / "train.ts") + " ";
  const std::string parents = train + Q(dir / "a") + " " + Q(dir / "b") + " ";
  const std::string seeded = "VQ_SEED=3 ";
  // The files that the same runs write under regular names.
  ASSERT_EQ(0, RunCommand(seeded + kBreed + " -S4 -N1 " + train + Q(dir / "bred.cb")).status);
  ASSERT_EQ(0, RunCommand(seeded + kMate + " " + parents + Q(dir / "mated")).status);
  const std::string codebook = ReadFileBytes(dir / "bred.cb");
  const std::string pair = ReadFileBytes(dir / "mated.cb") + ReadFileBytes(dir / "mated.pa");
  for (const char* name : {"bred.cb", "mated.cb", "mated.pa"}) std::remove((dir / name).c_str());
  const std::vector<std::string> before = FolderEntries(dir.path());
  // What a reader of a FIFO gets from a command, as the reader's output.
  auto intoFifo = [&](const std::string& command) {
    return "timeout 20 cat " + Q(dir / "fifo") + " > " + Q(dir / "captured") + " & " + command +
           "; status=$?; wait; exit $status";
  };
  struct Case {
    std::string Command;
    int Status;
    std::string Error;
    std::string Captured;  // what the FIFO's reader got, when the command writes it
  };
  const std::string unable = "ERROR: unable to write to file: ";
  const std::vector<Case> cases = {
      {kBreed + " -O -S4 -N1 " + train + Q(dir / "full"), 255, unable + (dir / "full") + "\n", ""},
      {kMate + " -O " + parents + Q(dir / "full"), 255, unable + (dir / "full") + "\n", ""},
      {kData + " from-image -f " + Q(dir / "small.pgm") + " " + Q(dir / "full"), 255,
       unable + (dir / "full") + "\n", ""},
      {kBreed + " -O -S4 -N1 " + train + Q(dir / "null"), 0, "", ""},
      {kMate + " -O " + parents + Q(dir / "null"), 0, "", ""},
      // The overwrite rule holds for a device as for any name that exists.
      {kBreed + " -S4 -N1 " + train + Q(dir / "null"), 255, "ERROR: File already exists: " + (dir / "null") + "\n",
       ""},
      {intoFifo(seeded + kBreed + " -O -S4 -N1 " + train + Q(dir / "fifo")), 0, "", codebook},
      {intoFifo(seeded + kMate + " -O " + parents + Q(dir / "fifo")), 0, "", pair},
      {"timeout 20 sh -c " + Q("cat " + train + " > " + Q(dir / "input")) + " & " +
           intoFifo(seeded + kBreed + " -O -S4 -N1 " + Q(dir / "input") + " " + Q(dir / "fifo")),
       0, "", codebook},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    std::remove((dir / "captured").c_str());
    RunResult r = RunCommand(c.Command);
    EXPECT_EQ(c.Status, r.status) << r.out << r.err;
    EXPECT_EQ(c.Error, r.err);
    if (!c.Captured.empty()) {
      EXPECT_TRUE(c.Captured == ReadFileBytes(dir / "captured")) << "not what a file gets";
    }
    std::vector<std::string> after = FolderEntries(dir.path());
    after.erase(std::remove(after.begin(), after.end(), "captured"), after.end());
    EXPECT_EQ(before, after);
  }
}

// An input that exists but cannot be read says why, after the words of a
// missing file ("Cannot find the file" alone sent the user looking for a
// file that is there), in every program and through every reader.
TEST(IoFault, InputThatExistsButCannotBeReadSaysWhy) {
  TempDir dir;
  GiveToNobody(dir.path());
  WriteInputs(dir);
  WriteFileBytes(dir / "small.csv", "1,2\n3,4\n");
  // Closed to the user who runs the programs: root reads every file, so
  // root runs them as another user.
  const std::string user = Root() ? kNobody : "";
  for (const char* name : {"closed.ts", "closed.cb", "closed.pgm", "closed.csv"}) {
    ASSERT_EQ(0, symlink(name, (dir / (std::string("to-") + name)).c_str()));
    WriteFileBytes(dir / name, ReadFileBytes(dir / (std::string(name) == "closed.pgm"   ? "small.pgm"
                                                    : std::string(name) == "closed.csv" ? "small.csv"
                                                                                        : "train.ts")));
    ASSERT_EQ(0, chmod((dir / name).c_str(), 0));
  }
  ASSERT_EQ(0, symlink("gone.ts", (dir / "dangling.ts").c_str()));
  const std::string denied = " (it exists but cannot be read: Permission denied)\n";
  struct Case {
    std::string Command;
    std::string Error;
  };
  const std::string out = " " + Q(dir / "out");
  const std::vector<Case> cases = {
      {kBreed + " -S4 -N1 " + Q(dir / "closed.ts") + out,
       "ERROR: Cannot find the file: " + (dir / "closed.ts") + denied},
      {kBreed + " -S4 -N1 " + Q(dir / "to-closed.ts") + out,
       "ERROR: Cannot find the file: " + (dir / "to-closed.ts") + denied},
      {kBreed + " -S4 -N1 " + Q(dir / "dangling.ts") + out,
       "ERROR: Cannot find the file: " + (dir / "dangling.ts") + " (a link to a file that does not exist)\n"},
      {kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "closed") + " " + Q(dir / "a") + out,
       "ERROR: Cannot find the file: " + (dir / "closed.cb") + denied},
      {kData + " from-image " + Q(dir / "closed.pgm") + out,
       "ERROR: Cannot find the file: " + (dir / "closed.pgm") + denied},
      {kData + " from-csv " + Q(dir / "closed.csv") + out,
       "ERROR: Cannot find the file: " + (dir / "closed.csv") + denied},
      {kData + " info " + Q(dir / "closed"), "ERROR: Cannot find the file: " + (dir / "closed.ts") + denied},
      {kData + " assign " + Q(dir / "train.ts") + " " + Q(dir / "closed.cb") + out,
       "ERROR: Cannot find the file: " + (dir / "closed.cb") + denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    RunResult r = RunCommand(user + c.Command);
    EXPECT_EQ(255, r.status) << r.out << r.err;
    EXPECT_EQ(c.Error, r.err);
    EXPECT_FALSE(FileExists(dir / "out"));
  }
}

// An input is never an output of the same run, however either is named:
// refused before any work, with -O or -f as without, and nothing changes.
TEST(IoFault, AnInputIsNeverAnOutput) {
  TempDir dir;
  WriteTrainingSet(dir / "t.ts", 40);
  WriteSolution(dir / "t.ts", dir / "s1", 4);
  WriteSolution(dir / "t.ts", dir / "s2", 4);
  WriteImage(dir / "p.pgm", 16, 16);
  WriteFileBytes(dir / "c.csv", "1,2\n3,4\n");
  ASSERT_EQ(0, link((dir / "t.ts").c_str(), (dir / "hard.ts").c_str()));
  ASSERT_EQ(0, symlink("s2.pa", (dir / "soft.pa").c_str()));
  ASSERT_EQ(0, symlink("t.ts", (dir / "tslink.cb").c_str()));
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  ASSERT_EQ(0, symlink(".", (dir / "same").c_str()));  // a folder name without a point
  std::vector<std::pair<std::string, std::string>> before;
  for (const std::string& name : FolderEntries(dir.path())) before.emplace_back(name, ReadFileBytes(dir / name));
  const std::string here = "cd " + Q(dir.path()) + " && ";
  struct Case {
    std::string Command;
    std::string Output;  // the name the message gives
  };
  const std::vector<Case> cases = {
      {here + kBreed + " -O -S4 t.ts ./t.ts", "./t.ts"},
      {here + kBreed + " -S4 t.ts ./t.ts", "./t.ts"},
      {here + kBreed + " -O -S4 t.ts " + Q(dir / "t.ts"), dir / "t.ts"},
      {here + kBreed + " -O -S4 t.ts hard.ts", "hard.ts"},
      {here + kBreed + " -O -S4 t.ts sub/../t.ts", "sub/../t.ts"},
      {here + kMate + " -O t.ts s1 s2 " + Q(dir / "s1"), dir / "s1.cb"},
      {here + kMate + " -O t.ts s1 s2 same/s2", "same/s2.cb"},
      {here + kMate + " -O t.ts s1 s2 soft", "soft.pa"},
      {here + kMate + " -O t.ts s1 s2 tslink", "tslink.cb"},
      {here + kData + " from-image p.pgm ./p.pgm -f", "./p.pgm"},
      {here + kData + " from-csv c.csv " + Q(dir / "c.csv") + " -f", dir / "c.csv"},
      {here + kData + " to-csv t.ts hard.ts -f", "hard.ts"},
      {here + kData + " to-csv s1.pa ./t.ts --ts t -f", "./t.ts"},
      {here + kData + " quantize p.pgm s1 ./s1.cb --block 4x4 -f", "./s1.cb"},
      {here + kData + " quantize p.pgm s1.cb sub/../p.pgm -f", "sub/../p.pgm"},
      {here + kData + " assign t.ts s1.cb ./t.ts -f", "./t.ts"},
      {here + kData + " assign t s1 hard.ts -f", "hard.ts"},
      {here + kData + " assign t.ts s1 tslink.cb -f", "tslink.cb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    RunResult r = RunCommand(c.Command);
    EXPECT_EQ(255, r.status) << r.out << r.err;
    EXPECT_EQ(0u, r.err.find("ERROR: The output file " + c.Output + " is the input file ")) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("Codebook 1:")) << r.out;
    std::vector<std::pair<std::string, std::string>> after;
    for (const std::string& name : FolderEntries(dir.path())) after.emplace_back(name, ReadFileBytes(dir / name));
    EXPECT_TRUE(before == after) << "a file changed";
  }
}

// vqmate holds the solution's lock file, its codebook name with ".lock",
// while it puts the pair in place: a run that finds it held waits with both
// files written aside and the old pair untouched, then completes; the lock
// file goes with it.
TEST(IoFault, VqmateWaitsForTheLockOfTheSolution) {
  TempDir dir;
  WriteTrainingSet(dir / "train.ts", 300);
  WriteSolution(dir / "train.ts", dir / "a", 4);
  WriteSolution(dir / "train.ts", dir / "b", 4);
  const std::string oldCb = "old codebook\n", oldPa = "old partitioning\n";
  WriteFileBytes(dir / "child.cb", oldCb);
  WriteFileBytes(dir / "child.pa", oldPa);
  const std::vector<std::string> before = FolderEntries(dir.path());
  int lock = open((dir / "child.cb.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The lock file was made here and is empty, like vqmate's own: vqmate
  // removes it when done.
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  pid_t pid = Start({kMate, "-O", dir / "train.ts", dir / "a", dir / "b", dir / "child"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForTemporaries(dir.path(), pid, {"child.cb", "child.pa"}));
  usleep(200000);
  EXPECT_TRUE(Running(pid)) << "the run did not wait for the lock";
  EXPECT_EQ(oldCb, ReadFileBytes(dir / "child.cb"));
  EXPECT_EQ(oldPa, ReadFileBytes(dir / "child.pa"));
  close(lock);
  const int status = Finish(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Codebook ts, cb;
  ReadCodebook((dir / "train.ts").c_str(), &ts);
  ReadCodebook((dir / "child.cb").c_str(), &cb);
  Partitioning p;
  ReadPartitioning((dir / "child.pa").c_str(), &p, &ts);
  EXPECT_EQ(BookSize(&cb), PartitionCount(&p));
  EXPECT_EQ(before, FolderEntries(dir.path()));
}

// A lock name that is no regular file (a FIFO that the user made there) is
// not vqmate's to remove: the run uses it as its lock and leaves it.
TEST(IoFault, VqmateLeavesALockNameThatIsNoRegularFile) {
  TempDir dir;
  WriteTrainingSet(dir / "train.ts", 40);
  WriteSolution(dir / "train.ts", dir / "a", 4);
  WriteSolution(dir / "train.ts", dir / "b", 4);
  ASSERT_EQ(0, mkfifo((dir / "child.cb.lock").c_str(), 0644));
  RunResult r = RunCommand(kMate + " -O " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " +
                           Q(dir / "child"));
  EXPECT_EQ(0, r.status) << r.out << r.err;
  struct stat info;
  ASSERT_EQ(0, lstat((dir / "child.cb.lock").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
