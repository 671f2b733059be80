// testutil.h - small helpers shared by the test suites: temporary folders,
// files, running the built binaries, and codebooks built in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Codebook;
struct Partitioning;

// A fresh empty folder under the system's temporary folder; removed with
// everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Output of one run of a shell command line.
struct RunResult {
  int status;       // exit status 0..255, or -1 when the command did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs command with /bin/sh, standard input from /dev/null.
RunResult RunCommand(const std::string& command);

// Runs program (a command line as it stands, e.g. a binary's path) followed
// by the arguments, each quoted for the shell.
RunResult RunBinary(const std::string& program, const std::vector<std::string>& args);

// Runs program (a path) with the arguments, standard input from /dev/null
// and standard output into a pipe in packet mode, where every write of the
// program arrives as a read of its own: returns what each write carried,
// in order, so a test can see where the program flushed its output. The
// exit status goes to *status (-1 when the program did not exit normally).
std::vector<std::string> RunBinaryWrites(const std::string& program, const std::vector<std::string>& args,
                                         int* status);

// The names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// How many entries the folder holds.
inline int FilesIn(const TempDir& dir) { return static_cast<int>(FolderEntries(dir.path()).size()); }

inline bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Quotes a text for /bin/sh.
std::string ShellQuote(const std::string& text);

// Fills cb as a training set of the given vectors (all of dimX * dimY
// elements), with frequencies 1 unless freqs is given, BytesPerElement 1,
// MaxValue 255 (override afterwards as needed).
void MakeTrainingSet(Codebook* cb, int dimX, int dimY, const std::vector<std::vector<int32_t>>& vectors,
                     const std::vector<int32_t>& freqs = {});

// Runs body, which must end the program through ExitProcessing(-1), and
// returns what it printed on standard error. A body that returns normally,
// or ends with another status, fails the calling test.
std::string FatalMessage(const std::function<void()>& body);

// The 16384 blocks of 4x4 pixels of the bundled photograph data/camera.pgm,
// in raster order of blocks (read once).
const std::vector<std::vector<int32_t>>& CameraBlocks();

// Every invariant of a partitioning of TS, recomputed from the training set:
// sizes, storage, WeightedSquares, each member list (indices, back links, last member, no
// cycle), each partition's size, frequency and sums, spare partitions
// empty, every vector with a partition listed exactly once; without member
// lists the members are those the indices name and no list array is held.
// "" when all hold, else what is broken first.
std::string PartitioningProblem(const Codebook* TS, const Partitioning* P);

// Every field of two partitionings of one training set agrees: count,
// indices, member lists (both views, where both keep lists), sizes,
// frequencies and sums. what names the case in failure messages.
void ExpectSamePartitioning(const Partitioning& want, const Partitioning& got, const std::string& what = "");
