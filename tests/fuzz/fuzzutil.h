// fuzzutil.h - what every fuzz target shares: the input written to a file
// of its own (the readers work on file names), standard output sent to
// /dev/null so that usage texts and listings do not flood the run, and the
// one place where a fatal error of the system's own kind counts as a
// correct outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/interfc.h"

namespace fuzz {

// Scratch files live under /dev/shm (memory, not disk), named after the
// process so that parallel fuzzing jobs do not meet, and are removed at
// exit.
inline std::vector<std::string>& ScratchFiles() {
  static std::vector<std::string> files;
  return files;
}

inline std::string ScratchPath(const char* name) {
  std::string path = "/dev/shm/vqfuzz-" + std::to_string(getpid()) + "-" + name;
  for (const std::string& known : ScratchFiles())
    if (known == path) return path;
  if (ScratchFiles().empty())
    atexit([] {
      for (const std::string& file : ScratchFiles()) unlink(file.c_str());
    });
  ScratchFiles().push_back(path);
  return path;
}

// Writes the bytes to path, replacing what was there; aborts when the
// scratch folder is unusable, since no input could be tested then.
inline void WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

// Where Violation reports: a copy of standard error taken at start-up,
// which stays open when the fuzzer closes standard error (-close_fd_mask)
// to keep the library's messages for every bad input out of its log.
inline int& ReportFd() {
  static int fd = STDERR_FILENO;
  return fd;
}

// Called from LLVMFuzzerInitialize. Standard output goes to /dev/null, so
// that usage texts and listings do not flood the run.
inline void Prepare() {
  int copy = dup(STDERR_FILENO);
  if (copy >= 0) ReportFd() = copy;
  fflush(stdout);
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
}

// Runs body; the system's fatal exit (ExitException with status -1) and a
// refused allocation are correct outcomes. Any other status is a fault of
// the target itself.
template <typename Body>
void Guarded(Body body) {
  try {
    body();
  } catch (const ExitException& e) {
    if (e.Status != -1) {
      dprintf(ReportFd(), "unexpected exit status %d\n", e.Status);
      abort();
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

// Aborts with a message: a property that must hold for every accepted
// input does not.
[[noreturn]] inline void Violation(const char* what) {
  dprintf(ReportFd(), "property violated: %s\n", what);
  abort();
}

// An argument vector from the input bytes: the program name, then the
// pieces between zero bytes (a final piece without a zero byte counts).
struct ArgumentVector {
  std::vector<std::string> Texts;
  std::vector<const char*> Pointers;

  ArgumentVector(const char* program, const uint8_t* data, size_t size) {
    Texts.emplace_back(program);
    std::string piece;
    for (size_t i = 0; i < size; i++) {
      if (data[i] == 0) {
        Texts.push_back(piece);
        piece.clear();
      } else {
        piece.push_back(static_cast<char>(data[i]));
      }
    }
    if (!piece.empty()) Texts.push_back(piece);
    for (const std::string& text : Texts) Pointers.push_back(text.c_str());
    Pointers.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(Texts.size()); }
  const char* const* Values() const { return Pointers.data(); }
};

}  // namespace fuzz
