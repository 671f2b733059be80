// driver.cpp - vqmate's crossing (CrossStoredSolutions, run.h) and the
// program's run after start-up: the two stored solutions are read and
// checked, crossed into one child, mutated and optionally refined by GLA,
// the child's distortion is reported, and the child is written as a
// codebook file and a partitioning file that belong together.

#include "driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"
#include "base/params.h"
#include "base/random.h"
#include "base/signals.h"
#include "cross.h"
#include "ga/crossover.h"
#include "ga/randomvector.h"
#include "ga/steplog.h"
#include "model/cbfile.h"
#include "model/partitionfile.h"
#include "model/sortcb.h"
#include "names.h"
#include "options.h"
#include "run.h"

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

// Renumbers the partitions after the codebook has been sorted: the entry now
// at position i was at position permutation[i], so its partition becomes
// partition i. Moving every training vector through ChangePartition keeps
// the member lists and sums consistent.
static void FollowSort(const Codebook* TS, Partitioning* P, const std::vector<int>& permutation) {
  const int n = static_cast<int>(permutation.size());
  if (P->PartitionCount != n) {
    PrintProgramMessage("ERROR: The new solution has %d partitions for %d code vectors.\n", P->PartitionCount, n);
    ExitProcessing(-1);
  }
  std::vector<int> newIndex(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) newIndex[permutation[i]] = i;
  const std::vector<int32_t> old = P->PartitionIndex;
  ShardedMoves shards(TS, P);
  for (int v = 0; v < P->TSSize; v++)
    if (old[v] >= 0 && old[v] != newIndex[old[v]]) ChangePartition(TS, P, newIndex[old[v]], v);
  shards.Combine();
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

// Both files are written completely (and synced) under temporary names
// beside their final names before either replaces its name; then, under
// the solution's lock, both are put in place together (PlaceTogether):
// signals wait until both moves are done, and should the partitioning
// still fail to take its name, the codebook name gets back what it held
// before, so the pair on disk stays the old one or becomes the new one.
//
// In a cluster run process 0 writes and places both files, the partitioning
// with every process's lines; every process ends with its verdict.
static void WriteSolution(const Codebook* TS, Solution* S, const std::string& cbName, const std::string& paName,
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

// The names of the new solution are derived by cutting at the first point of
// the last path component, so names that differ as given (a and a.x) can
// still name the same files.
// The derived names must differ from every file the run reads, or the child
// would replace an input; and so must the files they reach, however named
// (./a.cb, an absolute path, another link), with -O as without.
static void CheckOutputNames(const std::vector<std::string>& inputs, const std::string& cbNew,
                             const std::string& paNew) {
  for (const std::string& input : inputs) {
    if (EqualFileNames(input, cbNew) || EqualFileNames(input, paNew)) {
      PrintProgramMessage("ERROR: Input and output filenames should be different.\n");
      ExitProcessing(-1);
    }
  }
  if (!OutputIsNoInput(cbNew, inputs) || !OutputIsNoInput(paNew, inputs)) ExitProcessing(-1);
}

CrossOptions DefaultCrossOptions() {
  CrossOptions options;
  for (int row = 1; row <= GLAITERATIONS; row++) options[row] = DefaultValue(row);
  return options;
}

CrossOptions CurrentCrossOptions() {
  CrossOptions options;
  for (int row = 1; row <= GLAITERATIONS; row++) options[row] = Value_(row);
  return options;
}

// What the crossing relies on: vectors of the training set's size, one
// partition per code vector of partitionings made for this training set,
// and parents of one size. The program has checked all of it with the
// file names in its messages; other callers meet these.
static void CheckParents(const Codebook* TS, const Solution* S1, const Solution* S2) {
  for (const Solution* S : {S1, S2}) {
    if (VectorSize(&S->CB) != VectorSize(TS)) {
      ErrorMessage("ERROR: The code vectors have %d elements, those of the training set %d.\n", VectorSize(&S->CB),
                   VectorSize(TS));
      ExitProcessing(-1);
    }
    if (S->P.TSSize != BookSize(TS)) {
      ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", S->P.TSSize, BookSize(TS));
      ExitProcessing(-1);
    }
    if (S->P.PartitionCount != S->CB.BookSize || S->CB.BookSize < 1) {
      ErrorMessage("ERROR: A solution has %d partitions for %d code vectors.\n", S->P.PartitionCount,
                   S->CB.BookSize);
      ExitProcessing(-1);
    }
  }
  if (S1->CB.BookSize != S2->CB.BookSize) {
    ErrorMessage("ERROR: The solutions differ in size: %d and %d code vectors.\n", S1->CB.BookSize,
                 S2->CB.BookSize);
    ExitProcessing(-1);
  }
}

void CrossStoredSolutions(const Codebook* TS, Solution* S1, Solution* S2, const CrossRun& run,
                          CrossResult* result) {
  UseVqmateParameters();
  SetParameterValues(run.Options.Value);
  setrangen2(run.Seed1, run.Seed2);
  if (const auto* row = FindCrossingMethod(CrossingMethods, Value_(CROSSING)))
    RequireShardableCrossing(row->Method, row->Text);
  CheckParents(TS, S1, S2);
  const int quiet = Value_(QUIET);
  const bool console = run.Console;
  Solution& child = result->Child;
  FreeSolution(&child);

  const int n = S1->CB.BookSize;
  CreateNewSolution(TS, &child, 2 * n);
  const time_t start = time(nullptr);

  if (console) {
    printf("\nCodebook 1:\n");
    PrintCodebook(&S1->CB);
    printf("\nCodebook 2:\n");
    PrintCodebook(&S2->CB);
    printf("\n");
    printf("Copy solution\n");
    fflush(stdout);
  }

  CrossSolutions(TS, S1, S2, &child, Value_(CROSSING));
  Mutate(TS, &child, Value_(MUTATIONS), false);
  if (Value_(GLAITERATIONS) > 0) IterateGLAForSolution(TS, &child, Value_(GLAITERATIONS), 0);

  result->Distortion = AverageErrorForSolution(TS, &child.CB, &child.P, 0);
  if (console) {
    const double v = PrintableError(result->Distortion, &child.CB);
    if (quiet == 1 || quiet == 2)
      printf("%9.4f  ", v);
    else if (quiet >= 3)
      printf("Distortion: %-9.4f\n", v);
    PrintElapsedTime(quiet, start);
    const int duplicates = DuplicatesInCodebook(&child.CB);
    if (duplicates > 0 && quiet >= 2) printf("WARNING: Final CB contains %i duplicates.\n", duplicates);
    fflush(stdout);
  }

  std::vector<int> permutation;
  SortCodebookWithPermutation(&child.CB, DATA_DESCENDING, &permutation);
  FollowSort(TS, &child.P, permutation);
}

int RunCrossing(Codebook* TS, const std::string& trainingSetName, const std::string& solution1,
                const std::string& solution2, const std::string& newSolution) {
  const int overwrite = Value_(OVERWRITE);
  std::string cb1, cb2, cbNew, pa1, pa2, paNew;
  SolutionFileNames(solution1, cb1, pa1);
  SolutionFileNames(solution2, cb2, pa2);
  NewSolutionFileNames(newSolution, cbNew, paNew);
  CheckOutputNames({trainingSetName, cb1, pa1, cb2, pa2}, cbNew, paNew);

  Solution S1, S2;
  ReadCodebook(cb1.c_str(), &S1.CB);
  ReadCodebook(cb2.c_str(), &S2.CB);
  ReadPartitioning(pa1.c_str(), &S1.P, TS);
  ReadPartitioning(pa2.c_str(), &S2.P, TS);
  CheckStoredSolution(TS, &S1, cb1, pa1);
  CheckStoredSolution(TS, &S2, cb2, pa2);
  if (S1.CB.BookSize != S2.CB.BookSize) {
    PrintProgramMessage("ERROR: The solutions differ in size: %s has %d code vectors, %s has %d.\n", cb1.c_str(),
                        S1.CB.BookSize, cb2.c_str(), S2.CB.BookSize);
    ExitProcessing(-1);
  }
  S1.Optimality = OPT_NONE;
  S2.Optimality = OPT_NONE;
  // A run whose result could not be written ends before the work is done.
  AgreeOnFailure(ClusterRank() == 0 && (!OutputAllowed(cbNew, overwrite) || !OutputAllowed(paNew, overwrite)), "");

  CrossRun run;
  run.Options = CurrentCrossOptions();
  getseeds2(&run.Seed1, &run.Seed2);
  ShareSeeds(&run.Seed1, &run.Seed2);
  CrossResult result;
  CrossStoredSolutions(TS, &S1, &S2, run, &result);
  WriteSolution(TS, &result.Child, cbNew, paNew, overwrite);

  FreeSolution(&S1);
  FreeSolution(&S2);
  FreeSolution(&result.Child);
  return 0;
}

}  // namespace vqmate
