// solutionfiles.cpp - reading, checking and writing vqmate's stored
// solutions.

#include "solutionfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"
#include "base/signals.h"
#include "model/cbfile.h"
#include "model/partitionfile.h"

namespace vqmate {

// A stored solution is usable only when its code vectors have the training
// set's length and its partitioning has one partition per code vector;
// everything later indexes code vectors by partition number.
static void CheckStoredSolution(const Codebook* TS, const Solution* S, const std::string& cbName,
                                const std::string& paName) {
  if (VectorSize(&S->CB) != VectorSize(TS)) {
    PrintProgramMessage("ERROR: The vectors of %s have %d elements, those of the training set %d.\n",
                        cbName.c_str(), VectorSize(&S->CB), VectorSize(TS));
    ExitProcessing(-1);
  }
  if (S->P.PartitionCount != S->CB.BookSize) {
    PrintProgramMessage("ERROR: %s has %d partitions, but %s has %d code vectors.\n", paName.c_str(),
                        S->P.PartitionCount, cbName.c_str(), S->CB.BookSize);
    ExitProcessing(-1);
  }
  // The child is written with the training set's bytes per element, and
  // code vectors of a parent can pass into it unchanged.
  const int width = TS->BytesPerElement;
  if (width >= 1 && width < 4) {
    const int64_t limit = (int64_t{1} << (8 * width)) - 1;
    const int n = VectorSize(TS);
    for (int i = 0; i < S->CB.BookSize; i++)
      for (int k = 0; k < n; k++) {
        const int32_t value = S->CB.Book[i].Vector[k];
        if (value < 0 || value > limit) {
          PrintProgramMessage(
              "ERROR: Code vector %d of %s holds the value %d, outside the range of the training set "
              "(0 to %lld with %d bytes/elem).\n",
              i, cbName.c_str(), value, static_cast<long long>(limit), width);
          ExitProcessing(-1);
        }
      }
  }
}

void ReadParents(const Codebook* TS, const std::string& cb1, const std::string& pa1, const std::string& cb2,
                 const std::string& pa2, Solution* S1, Solution* S2, bool progress) {
  ReadCodebook(cb1.c_str(), &S1->CB);
  ReadCodebook(cb2.c_str(), &S2->CB);
  // A partitioning holds a line per training vector.
  for (auto [name, S] : {std::pair{&pa1, S1}, std::pair{&pa2, S2}}) {
    ProgressDisplay display(progress, "Reading the partitioning " + *name);
    ReadPartitioning(name->c_str(), &S->P, TS);
  }
  CheckStoredSolution(TS, S1, cb1, pa1);
  CheckStoredSolution(TS, S2, cb2, pa2);
  if (S1->CB.BookSize != S2->CB.BookSize) {
    PrintProgramMessage("ERROR: The solutions differ in size: %s has %d code vectors, %s has %d.\n", cb1.c_str(),
                        S1->CB.BookSize, cb2.c_str(), S2->CB.BookSize);
    ExitProcessing(-1);
  }
  S1->Optimality = OPT_NONE;
  S2->Optimality = OPT_NONE;
}

// The lock file of a solution: its codebook name with ".lock" added
// (newsolution.cb.lock beside newsolution.cb). It exists only while a run
// puts the solution's files in place.
static std::string LockFileName(const std::string& cbName) { return cbName + ".lock"; }

// An exclusive lock on a solution, held while its pair of files is put in
// place, so that two runs writing the same solution never leave the
// codebook of one beside the partitioning of the other. The holder removes
// the lock file before it lets go; a run that was waiting on the removed
// file finds that the name no longer leads to it and locks anew.
class SolutionLock {
 public:
  explicit SolutionLock(const std::string& name) : Name_(name) {
    for (;;) {
      Fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (Fd_ < 0) Fail();
      while (flock(Fd_, LOCK_EX) != 0)
        if (errno != EINTR) Fail();
      struct stat held, named;
      if (fstat(Fd_, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        break;
      close(Fd_);
    }
  }
  ~SolutionLock() { Release(); }
  void Release() {
    if (Fd_ < 0) return;
    // A file of that name that holds data, or that is no regular file, was
    // not made here and stays.
    struct stat held;
    if (fstat(Fd_, &held) == 0 && S_ISREG(held.st_mode) && held.st_size == 0) unlink(Name_.c_str());
    close(Fd_);
    Fd_ = -1;
  }
  SolutionLock(const SolutionLock&) = delete;
  SolutionLock& operator=(const SolutionLock&) = delete;

 private:
  [[noreturn]] void Fail() {
    ErrorMessage("ERROR: Couldn't open the file: %s\n", Name_.c_str());
    if (Fd_ >= 0) close(Fd_);
    ExitProcessing(-1);
  }
  std::string Name_;
  int Fd_ = -1;
};

void WriteStoredSolution(const Codebook* TS, Solution* S, const std::string& cbName, const std::string& paName,
                         int overwrite) {
  const bool writer = ClusterRank() == 0;
  bool failed = false;
  if (cbName == paName) {
    // One device or FIFO takes both files through one opening (a reader of
    // a FIFO ends at the first close): there is nothing to put in place.
    OutputFile out;
    if (writer) {
      try {
        WriteCodebook(cbName.c_str(), &S->CB, overwrite, &out);
      } catch (const ExitException&) {
        failed = true;
      }
    }
    AgreeOnFailure(failed, "");
    WritePartitioning(paName.c_str(), &S->P, TS, overwrite, &out);
    AgreeOnFailure(writer && !out.Commit(), "");
    return;
  }
  OutputFile cbOut, paOut;
  if (writer) {
    try {
      WriteCodebook(cbName.c_str(), &S->CB, overwrite, &cbOut);
      failed = !cbOut.Finish();
    } catch (const ExitException&) {
      failed = true;
    }
  }
  AgreeOnFailure(failed, "");
  WritePartitioning(paName.c_str(), &S->P, TS, overwrite, &paOut);
  AgreeOnFailure(writer && !paOut.Finish(), "");
  if (writer) {
    try {
      SolutionLock lock(LockFileName(cbName));
      // Signals wait from here until the lock file is gone again.
      SignalsDeferred wait;
      const bool placed = PlaceTogether(cbOut, paOut);
      lock.Release();
      failed = !placed;
    } catch (const ExitException&) {
      failed = true;
    }
  }
  AgreeOnFailure(failed, "");
}

}  // namespace vqmate
