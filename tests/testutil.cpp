// testutil.cpp - helpers shared by the test suites.

#include "testutil.h"

#include "base/int128.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/interfc.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "vqdata/blocks.h"
#include "vqdata/netpbm.h"

// Creates scratch folders, moves whole files in and out of memory, runs programs as child
// processes, and builds and checks training sets and partitionings for the test suites. The
// process runners feed each other: an argument list is quoted into one shell line, which runs with
// its output redirected into files of a temporary folder that are then read back. Capturing
// separate writes goes round the shell with its own pipe and fork. The partitioning check
// recomputes everything from the training set and reports the first mismatch as text, while other
// helpers record failures directly in the running test.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) abort();
  path_ = buffer.data();
}

// The error_code overloads report failure through ignored instead of throwing, so cleanup cannot
// throw out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  // Restore write permission that a test may have taken away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream's destructor flushes and closes the file, so the bytes have been handed over by the
// time the function returns.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Inside single quotes the shell takes every character literally except the quote itself, which is
// written by closing the quotes, adding an escaped quote and reopening them: it's becomes
// 'it'\''s'. An empty text becomes '', which still counts as an argument.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

RunResult RunCommand(const std::string& command) {
  TempDir dir;
  std::string out = dir / "stdout", err = dir / "stderr";
  // The parentheses make the redirections cover the whole command, even one with several parts
  // joined by ; or &&.
  std::string line = "( " + command + " ) </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  int raw = system(line.c_str());
  RunResult result;
  result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  // Both files must be read before dir goes out of scope and removes them.
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  return result;
}

RunResult RunBinary(const std::string& program, const std::vector<std::string>& args) {
  std::string command = program;
  for (const std::string& a : args) {
    command += ' ';
    command += ShellQuote(a);
  }
  return RunCommand(command);
}

std::vector<std::string> RunBinaryWrites(const std::string& program, const std::vector<std::string>& args,
                                         int* status) {
  *status = -1;
  int fds[2];
  if (pipe2(fds, O_DIRECT | O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no packet-mode pipe";
    return {};
  }
  // argv must be complete before pointers is filled, since growing it could move the strings that
  // the pointers refer to. No shell is involved, so the arguments go unquoted.
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    // The copy that dup2 makes does not inherit close-on-exec, so after execv the program holds
    // the pipe only as its standard output. _exit leaves without running the parent's exit
    // handlers in the child; status 127 marks a failed setup or exec.
    if (in < 0 || dup2(in, 0) < 0 || dup2(fds[1], 1) < 0) _exit(127);
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  // The parent has to drop its own write end, or the read loop would never see end of file.
  close(fds[1]);
  std::vector<std::string> writes;
  // Larger than any packet (PIPE_BUF), so no read cuts one short.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = read(fds[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    writes.emplace_back(buffer.data(), static_cast<size_t>(got));
  }
  close(fds[0]);
  // Waiting comes after the pipe is drained; the other way round, a child blocked on a full pipe
  // would never exit.
  int raw = 0;
  if (child > 0 && waitpid(child, &raw, 0) == child && WIFEXITED(raw)) *status = WEXITSTATUS(raw);
  return writes;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // The iterator's order is unspecified, hence the sort below.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void MakeTrainingSet(Codebook* cb, int dimX, int dimY, const std::vector<std::vector<int32_t>>& vectors,
                     const std::vector<int32_t>& freqs) {
  int n = static_cast<int>(vectors.size());
  CreateNewTrainingSet(cb, n, dimX, dimY, 1, 0, 255, 0, "");
  int64_t total = 0;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < dimX * dimY; k++) cb->Book[i].Vector[k] = vectors[i][k];
    // With freqs {2, 3} TotalFreq becomes 5; with none given it equals the number of vectors.
    cb->Book[i].Freq = freqs.empty() ? 1 : freqs[i];
    total += cb->Book[i].Freq;
  }
  cb->TotalFreq = static_cast<int32_t>(total);
  CalculateVectorMeans(cb);
}

std::string FatalMessage(const std::function<void()>& body) {
  testing::internal::CaptureStderr();
  bool thrown = false;
  int status = 0;
  try {
    body();
  } catch (const ExitException& e) {
    thrown = true;
    status = e.Status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(thrown) << "no fatal exit; stderr: " << err;
  // If body returns normally, status is still 0 and this check fails along with the one above.
  // Neither stops the function, so the captured text is returned regardless.
  EXPECT_EQ(-1, status);
  return err;
}

const std::vector<std::vector<int32_t>>& CameraBlocks() {
  // Every inner vector gets its full length up front because BlockToVector receives only a raw
  // pointer to write through.
  static const std::vector<std::vector<int32_t>> blocks = [] {
    NetpbmImage image;
    ReadNetpbmImage(VQ_SOURCE_DIR "/data/camera.pgm", &image);
    BlockGrid grid = GridOf(image, 4, 4, "camera.pgm");
    std::vector<std::vector<int32_t>> all(static_cast<size_t>(grid.Count()),
                                          std::vector<int32_t>(static_cast<size_t>(grid.VectorSize(image))));
    for (int64_t b = 0; b < grid.Count(); b++) BlockToVector(image, grid, b, all[static_cast<size_t>(b)].data());
    return all;
  }();
  return blocks;
}

// Cheap size checks come first, since later steps index by those sizes. Then each partition's
// members are walked and their totals recomputed, and a last pass over the vectors finds those
// that no walk reached.
std::string PartitioningProblem(const Codebook* TS, const Partitioning* P) {
  std::ostringstream why;
  const int ts = TS->BookSize, vs = VectorSize(TS);
  if (P->TSSize != ts || P->VectorSize != vs) return "sizes differ from the training set";
  if (P->PartitionCount > P->AllocatedSize) return "partition count above the allocation";
  if (P->SumStorage.size() != static_cast<size_t>(P->AllocatedSize) * vs) return "SumStorage size";
  Int128 squares = 0;
  for (int i = 0; i < ts; i++)
    for (int k = 0; k < vs; k++)
      squares += static_cast<Int128>(TS->Book[i].Freq) * TS->Book[i].Vector[k] * TS->Book[i].Vector[k];
  if (P->WeightedSquares != squares) return "WeightedSquares";
  if (!P->PrevVector.empty() && P->PrevVector.size() != static_cast<size_t>(ts)) return "PrevVector size";
  if (!P->MemberLists &&
      !(P->FirstVector.empty() && P->NextVector.empty() && P->PrevVector.empty() && P->LastVector.empty()))
    return "list arrays held without member lists";
  // Without lists, the members are those the indices name, in ascending
  // order.
  std::vector<std::vector<int>> indexed;
  if (!P->MemberLists) {
    indexed.resize(static_cast<size_t>(P->AllocatedSize));
    for (int i = 0; i < ts; i++) {
      const int p = P->PartitionIndex[i];
      // An index of -1 means the vector is in no partition; anything else must be in range before
      // it is used to index indexed.
      if (p < -1 || p >= P->AllocatedSize) {
        why << "vector " << i << " indexed " << p;
        return why.str();
      }
      if (p >= 0) indexed[p].push_back(i);
    }
  }
  std::vector<int> seen(static_cast<size_t>(ts), 0);
  for (int p = 0; p < P->AllocatedSize; p++) {
    if (P->PartitionSums[p].VectorSum != P->SumStorage.data() + static_cast<size_t>(p) * vs) {
      why << "VectorSum of " << p << " outside SumStorage";
      return why.str();
    }
    std::vector<int64_t> sum(static_cast<size_t>(vs), 0);
    int64_t freq = 0;
    int size = 0, prev = -1;
    // Passing -1 asks for the first member. Without lists, size serves as the cursor, as the loop
    // body increments it before the next call: members {2, 5} give 2 at size 0, 5 at size 1 and -1
    // at size 2.
    auto next = [&](int v) {
      if (P->MemberLists) return v == -1 ? P->FirstVector[p] : P->NextVector[v];
      const auto& members = indexed[p];
      return size < static_cast<int>(members.size()) ? members[size] : -1;
    };
    for (int v = next(-1); v != -1; v = next(v)) {
      if (v < 0 || v >= ts) {
        why << "bad member " << v << " in " << p;
        return why.str();
      }
      // A list without repeats has at most ts members, so exceeding that proves a cycle and also
      // ends the walk.
      if (++size > ts) {
        why << "cycle in list " << p;
        return why.str();
      }
      if (P->PartitionIndex[v] != p) {
        why << "vector " << v << " listed in " << p << " but indexed " << P->PartitionIndex[v];
        return why.str();
      }
      if (!P->PrevVector.empty() && P->PrevVector[v] != prev) {
        why << "back link of " << v;
        return why.str();
      }
      prev = v;
      seen[v]++;
      for (int k = 0; k < vs; k++) sum[k] += static_cast<int64_t>(TS->Book[v].Freq) * TS->Book[v].Vector[k];
      freq += TS->Book[v].Freq;
    }
    // For an empty list prev is still -1, so LastVector must be -1 too.
    if (P->MemberLists && P->LastVector[p] != prev) {
      why << "last member of " << p;
      return why.str();
    }
    if (P->CCSize[p] != size || P->PartitionSums[p].CCFreq != freq) {
      why << "partition " << p << ": size " << P->CCSize[p] << " freq " << P->PartitionSums[p].CCFreq
          << ", recomputed " << size << " and " << freq;
      return why.str();
    }
    for (int k = 0; k < vs; k++)
      if (P->PartitionSums[p].VectorSum[k] != sum[k]) {
        why << "partition " << p << ": sum of element " << k << " is " << P->PartitionSums[p].VectorSum[k]
            << ", recomputed " << sum[k];
        return why.str();
      }
    if (p >= P->PartitionCount && size != 0) {
      why << "spare partition " << p << " not empty";
      return why.str();
    }
  }
  // A vector indexed -1 must have been seen zero times, any other exactly once.
  for (int i = 0; i < ts; i++) {
    const int want = P->PartitionIndex[i] >= 0 ? 1 : 0;
    if (seen[i] != want) {
      why << "vector " << i << " listed " << seen[i] << " times";
      return why.str();
    }
    if (P->PartitionIndex[i] >= P->PartitionCount) {
      why << "vector " << i << " indexed beyond the partition count";
      return why.str();
    }
  }
  return "";
}

void ExpectSamePartitioning(const Partitioning& want, const Partitioning& got, const std::string& what) {
  EXPECT_EQ(want.PartitionCount, got.PartitionCount) << what;
  EXPECT_EQ(want.PartitionIndex, got.PartitionIndex) << what;
  if (want.MemberLists && got.MemberLists) {
    EXPECT_EQ(want.FirstVector, got.FirstVector) << what;
    EXPECT_EQ(want.NextVector, got.NextVector) << what;
    EXPECT_EQ(want.LastVector, got.LastVector) << what;
  }
  // Comparing SumStorage by value covers the sums; the VectorSum pointers differ between two
  // objects, as each points into its own storage.
  EXPECT_EQ(want.CCSize, got.CCSize) << what;
  EXPECT_EQ(want.SumStorage, got.SumStorage) << what;
  for (int p = 0; p < std::min(want.AllocatedSize, got.AllocatedSize); p++)
    EXPECT_EQ(want.PartitionSums[p].CCFreq, got.PartitionSums[p].CCFreq) << what << " partition " << p;
}
