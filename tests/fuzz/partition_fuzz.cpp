// partition_fuzz.cpp - fuzz target of the partitioning reader, against a
// small fixed training set. An accepted file must give a partitioning whose
// member lists, counts and running sums agree with its partition indices
// recomputed from scratch, and writing it and reading it back must give
// the same partitioning.

#include <vector>

#include "fuzzutil.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"

// Feeds arbitrary bytes to the partitioning reader and aborts when an accepted result breaks a
// property. Each input goes through a scratch file, is read against one training set shared by all
// runs, checked against sums rebuilt from its indices, then written and read again for comparison.
// A rejected input ends the run early as a correct outcome.
static constexpr int TSVectors = 6;
static constexpr int Dimension = 2;

// Built once, on the first call, and constant afterwards, so the same input meets the same
// training set in every run.
static const Codebook& TrainingSet() {
  static const Codebook ts = [] {
    Codebook cb;
    CreateNewTrainingSet(&cb, TSVectors, Dimension, 1, 1, 0, 255, 0, "fixed");
    for (int i = 0; i < TSVectors; i++) {
      // Entry 2 becomes (20, 241) and entry 5 (50, 220): all vectors differ and stay within 0 to
      // 255.
      cb.Book[i].Vector[0] = 10 * i;
      cb.Book[i].Vector[1] = 255 - 7 * i;
      // Frequencies run 1, 2, 3, 1, 2, 3, so a sum that forgets the weight disagrees.
      cb.Book[i].Freq = 1 + i % 3;
    }
    ChangeVectorName(&cb.Book[2], "named vector");
    int total = 0;
    for (int i = 0; i < TSVectors; i++) total += cb.Book[i].Freq;
    // The entries were filled in directly, so the total, here 12, and the means are brought into
    // line with them afterwards.
    cb.TotalFreq = total;
    CalculateVectorMeans(&cb);
    return cb;
  }();
  return ts;
}

// Every piece of bookkeeping recomputed from PartitionIndex alone.
static void CheckConsistent(const Partitioning& P, const Codebook& TS) {
  int count = P.PartitionCount;
  // Comes first because the vectors and loops below are sized by these counts.
  if (count < 1 || count > TS.BookSize || P.TSSize != TS.BookSize) fuzz::Violation("sizes out of range");
  std::vector<int> size(count, 0), freq(count, 0), listed(count, 0);
  std::vector<int64_t> sum(static_cast<size_t>(count) * Dimension, 0);
  for (int i = 0; i < P.TSSize; i++) {
    int p = P.PartitionIndex[i];
    // Must precede the use of p as an index.
    if (p < 0 || p >= count) fuzz::Violation("training vector in no partition");
    size[p]++;
    freq[p] += TS.Book[i].Freq;
    // Sums are weighted by frequency: entry 2, with frequency 3, adds 60 and 723.
    for (int k = 0; k < Dimension; k++) sum[p * Dimension + k] += int64_t{TS.Book[i].Freq} * TS.Book[i].Vector[k];
  }
  for (int p = 0; p < count; p++) {
    if (P.CCSize[p] != size[p] || P.PartitionSums[p].CCFreq != freq[p]) fuzz::Violation("counts disagree");
    for (int k = 0; k < Dimension; k++)
      if (P.PartitionSums[p].VectorSum[k] != sum[p * Dimension + k]) fuzz::Violation("sums disagree");
    int steps = 0;
    for (int v = P.FirstVector[p]; v != -1; v = P.NextVector[v]) {
      // The range test comes before v is used as an index. The step limit ends a list that loops
      // back on itself; without a loop no vector repeats, so a length equal to size[p] means that
      // every member is listed once.
      if (v < 0 || v >= P.TSSize || P.PartitionIndex[v] != p || ++steps > P.TSSize)
        fuzz::Violation("member list broken");
    }
    if (steps != size[p]) fuzz::Violation("member list length disagrees");
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::ScratchPath("in.pa");
  static const std::string output = fuzz::ScratchPath("out.pa");
  const Codebook& TS = TrainingSet();
  fuzz::WriteBytes(input, data, size);
  Partitioning P;
  // Guarded swallows the reader's fatal exit, so only this flag, set after the call returns, tells
  // acceptance from rejection.
  bool accepted = false;
  fuzz::Guarded([&] {
    ReadPartitioning(input.c_str(), &P, &TS);
    accepted = true;
  });
  if (!accepted) return 0;
  CheckConsistent(P, TS);
  bool written = false;
  fuzz::Guarded([&] {
    WritePartitioning(output.c_str(), &P, &TS, 1);
    written = true;
  });
  // Here a fatal exit is no longer acceptable, since the partitioning came from the reader itself.
  if (!written) fuzz::Violation("the writer refused a partitioning that the reader accepted");
  Partitioning again;
  bool reread = false;
  fuzz::Guarded([&] {
    ReadPartitioning(output.c_str(), &again, &TS);
    reread = true;
  });
  if (!reread) fuzz::Violation("a written partitioning does not read back");
  if (again.PartitionCount != P.PartitionCount || again.PartitionIndex != P.PartitionIndex)
    fuzz::Violation("partitioning changed by writing and reading back");
  // The writer keeps a method text up to its first line break.
  std::string method = P.GenerationMethod.substr(0, P.GenerationMethod.find_first_of("\r\n"));
  // Without a line break find_first_of gives npos and substr keeps the whole text.
  if (again.GenerationMethod != method) fuzz::Violation("generation method changed by writing and reading back");
  return 0;
}
