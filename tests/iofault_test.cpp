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
#include <filesystem>
#include <string>
#include <vector>

#include "cb.h"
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

std::string Q(const std::string& s) { return ShellQuote(s); }

const std::string kBreed = VQBREED_BIN;
const std::string kMate = VQMATE_BIN;
const std::string kData = VQDATA_BIN;

// A name whose folder cannot exist, for root as for anyone: inside a
// missing folder, inside a regular file, and inside a file of /proc.
TEST(IoFault, OutputFolderThatCannotHoldTheFile) {
  TempDir dir;
  WriteTrainingSet(dir / "train.ts", 40);
  WriteSolution(dir / "train.ts", dir / "a", 4);
  WriteSolution(dir / "train.ts", dir / "b", 4);
  WriteImage(dir / "small.pgm", 16, 16);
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
        {kMate + " " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " + Q(place), place + ".cb"},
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
  const std::string limit = "trap '' XFSZ; ulimit -f 2; ";
  struct Run {
    std::string Command;
    std::string FailedName;  // the name that the message gives
  };
  const std::vector<Run> runs = {
      {kBreed + " -O -S128 -N1 -Z2 " + Q(dir / "train.ts") + " " + Q(dir / "out.cb"), dir / "out.cb"},
      {kMate + " -O " + Q(dir / "train.ts") + " " + Q(dir / "a") + " " + Q(dir / "b") + " " + Q(dir / "child"), ""},
      {kData + " from-image -f " + Q(dir / "image.pgm") + " " + Q(dir / "out.ts"), dir / "out.ts"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.Command);
    RunResult r = RunCommand(limit + run.Command);
    EXPECT_EQ(255, r.status) << r.out << r.err;
    if (!run.FailedName.empty())
      EXPECT_EQ("ERROR: unable to write to file: " + run.FailedName + "\n", r.err);
    else
      EXPECT_EQ(0u, r.err.find("ERROR: unable to write to file: ")) << r.err;
    EXPECT_EQ(oldCb, ReadFileBytes(dir / "out.cb"));
    EXPECT_EQ(oldCb, ReadFileBytes(dir / "child.cb"));
    EXPECT_EQ(oldPa, ReadFileBytes(dir / "child.pa"));
    EXPECT_EQ(oldCb, ReadFileBytes(dir / "out.ts"));
    EXPECT_EQ(before, FolderEntries(dir.path()));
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
                              "  set -- " + Q(dir.path()) + "/out.ts.tmp-*; [ -e \"$1\" ] && break; "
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

}  // namespace
