// distortion.cpp - nearest-vector searches, the two halves of a GLA step
// (optimal partitioning for a codebook, optimal codebook for a
// partitioning), local repartitioning after code vectors moved, and the
// error measures that drive every optimisation.
//
// Every distance goes through the kernel (VectorDistance and the scans of
// distance.h). The search of one training vector depends only on that
// vector, the codebook and the start index, so the searches of a pass run
// side by side on all threads, each writing only its own result, and the
// moves they lead to are applied afterwards as in training-vector order
// (ChangePartitions): the member lists and sums come out as in one thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/moves.h"
#include "model/shards.h"

// Freq x distance, exact: both fit far inside 128 bits.
static Int128 WeightedDistance(int32_t freq, Int128 distance) { return freq * distance; }

// The error quotients are formed in long double from the exact sums.
static double Quotient(Int128 sum, int64_t divisor) {
  return static_cast<double>(static_cast<long double>(sum) / static_cast<long double>(divisor));
}

[[noreturn]] static void UnknownErrorFunction() {
  ErrorMessage("ERROR: Unknown error function.\n");
  ExitProcessing(-1);
}

static bool MeanErrorType(int type) { return type == MSE || type == JACCARD || type == DICE; }

// The partition of training vector i as a valid start of a search in CB; a
// vector in no partition (or in one without a code vector) starts at 0.
static int SearchStart(const Partitioning* P, const Codebook* CB, int i) {
  int p = P->PartitionIndex[i];
  return (p >= 0 && p < CB->BookSize) ? p : 0;
}

static void RequirePartition(const Partitioning* P, const Codebook* CB, int i) {
  int p = P->PartitionIndex[i];
  if (p < 0 || p >= CB->BookSize) {
    ErrorMessage("ERROR: Training vector %d is in no partition of the codebook (partition %d of %d).\n", i, p,
                 CB->BookSize);
    ExitProcessing(-1);
  }
}

// Work of one nearest search on scan, for ParallelFor.
static int64_t SearchCost(const NearestScan& scan) { return scan.Cost() + 16; }

// Only the squared distance runs on several threads: the other types can
// end the program from inside the kernel, and their message must be the one
// of the first offending training vector.
static bool ParallelType(int type) { return type == MSE; }

static void ForTrainingVectors(int count, int64_t cost, int type, const std::function<void(int, int)>& body) {
  if (ParallelType(type))
    ParallelFor(count, cost, body);
  else
    body(0, count);
}

// The sum over training vectors of Freq x distance, exact in 128 bits, so
// that each chunk of a parallel loop adds its own part in any order.
namespace {
class WeightedSum {
 public:
  struct Part {
    Int128 Exact = 0;
    void Add(Int128 term) { Exact += term; }
  };
  void Add(const Part& part) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Whole_ += part.Exact;
  }
  // The sum over every shard of TS (shards.h).
  Int128 Total(const Codebook* TS) {
    SumOverShards(TS, &Whole_, 1);
    return Whole_;
  }

 private:
  std::mutex Mutex_;
  Int128 Whole_ = 0;
};
}  // namespace

// ---------------------------------------------------------------------------
// Nearest vectors.

int FindNearestVector(const BookNode* vector, const Codebook* CB, int64_t* distance, int start, int type) {
  if (start < 0 || start >= CB->BookSize) {
    ErrorMessage("ERROR: FindNearestVector: start %d outside the codebook of %d vectors.\n", start, CB->BookSize);
    ExitProcessing(-1);
  }
  int n = VectorSize(CB);
  const int32_t* t = vector->Vector;
  int best = start;
  int64_t bestDistance = VectorDistance(CB->Book[start].Vector, t, n, MAXDIST, type);
  // Nothing beats 0; candidates would only be abandoned after their first
  // element. The start itself cannot beat its own distance either.
  for (int j = 0; j < CB->BookSize && bestDistance > 0; j++) {
    if (j == start) continue;
    int64_t d = VectorDistance(CB->Book[j].Vector, t, n, bestDistance, type);
    if (d < bestDistance) {
      bestDistance = d;
      best = j;
    }
  }
  if (bestDistance == MAXDIST && type == MSE) {
    // Every distance saturated: decided again on the exact ones; the
    // distance stored stays saturated.
    NearestScan scan(CB, nullptr, CB->BookSize, type);
    Int128 exact;
    best = ExactFromStart(scan, CB, t, start, type, &exact);
  }
  *distance = bestDistance;
  return best;
}

static bool EveryVectorServed(const Codebook* TS, const Partitioning* P, const Codebook* CB);
static Int128 SquaredErrorFromSums(const Partitioning* P, const Codebook* CB);

double GenerateOptimalPartitioningMeanError(const Codebook* TS, const Codebook* CB, Partitioning* P, int type) {
  const int count = TS->BookSize;
  if (count > 0 && CB->BookSize < 1) {
    ErrorMessage("ERROR: FindNearestVector: start %d outside the codebook of %d vectors.\n", 0, CB->BookSize);
    ExitProcessing(-1);
  }
  NearestScan scan(CB, nullptr, CB->BookSize, type);
  MovePass pass(TS, P, count, CB->BookSize);
  // The squared error comes from the sums once every vector is at its
  // nearest code vector; the other types add up their distances here.
  const bool fromSums = type == MSE;
  const EntryVectors vectorOf(TS);
  WeightedSum sum;
  ForTrainingVectors(count, SearchCost(scan), type, [&](int begin, int end) {
    MovePass::Chunk moves(&pass);
    WeightedSum::Part part;
    // A few vectors at a time, so that the scan can take several per sweep.
    constexpr int Batch = 16;
    const int32_t* vectors[Batch];
    int starts[Batch], winners[Batch];
    int64_t distances[Batch];
    for (int first = begin; first < end; first += Batch) {
      const int m = end - first < Batch ? end - first : Batch;
      for (int v = 0; v < m; v++) {
        // Start from the vector's own code vector: after a few GLA passes
        // it is usually the nearest, so the limit is tight from the first
        // candidate (and it wins every tie).
        vectors[v] = vectorOf[first + v];
        starts[v] = SearchStart(P, CB, first + v);
        // The vectors of a later batch are fetched while this one is scanned.
        if (first + v + 2 * Batch < end) __builtin_prefetch(vectorOf[first + v + 2 * Batch]);
      }
      if (fromSums) {
        scan.ExactWinners(vectors, starts, m, winners);
        for (int v = 0; v < m; v++)
          if (winners[v] != P->PartitionIndex[first + v]) moves.Move(first + v, first + v, winners[v]);
        continue;
      }
      scan.FromStarts(vectors, starts, m, winners, distances);
      for (int v = 0; v < m; v++) {
        const int i = first + v;
        // A saturated distance: the search again on the exact distances.
        Int128 d = distances[v];
        if (distances[v] == MAXDIST) winners[v] = ExactFromStart(scan, CB, vectors[v], starts[v], type, &d);
        if (winners[v] != P->PartitionIndex[i]) moves.Move(i, i, winners[v]);
        part.Add(WeightedDistance(TS->Book[i].Freq, d));
      }
    }
    sum.Add(part);
  });
  pass.Finish([](int i) { return i; });
  const int64_t divisor = static_cast<int64_t>(VectorSize(TS)) * TS->TotalFreq;
  if (fromSums) {
    // Every vector went to a code vector of CB (a move elsewhere would have
    // ended the program).
    INVARIANT(EveryVectorServed(TS, P, CB));
    return Quotient(SquaredErrorFromSums(P, CB), divisor);
  }
  return Quotient(sum.Total(TS), divisor);
}

double GenerateOptimalPartitioningGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int errorType) {
  if (MeanErrorType(errorType)) return GenerateOptimalPartitioningMeanError(TS, CB, P, errorType);
  if (errorType == SC) {
    GenerateOptimalPartitioningMeanError(TS, CB, P, SC);
    return AverageErrorForSolution(TS, CB, P, SC);
  }
  UnknownErrorFunction();
}

void GenerateOptimalCodebook(const Codebook* TS, Codebook* CB, const Partitioning* P) {
  (void)TS;  // the partition sums hold everything
  if (P->AllocatedSize < CB->BookSize) {
    ErrorMessage("ERROR: GenerateOptimalCodebook: %d partitions for %d code vectors.\n", P->AllocatedSize,
                 CB->BookSize);
    ExitProcessing(-1);
  }
  for (int i = 0; i < CB->BookSize; i++) {
    if (P->PartitionSums[i].CCFreq >= 1)
      PartitionCentroid(P, i, &CB->Book[i]);
    else
      CB->Book[i].Freq = 0;
  }
}

void LocalRepartitioningGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int p, int type) {
  if (p < 0 || p >= CB->BookSize || p >= P->AllocatedSize) {
    ErrorMessage("ERROR: LocalRepartitioningGeneral: invalid partition %d.\n", p);
    ExitProcessing(-1);
  }
  // The members are searched first and moved afterwards, in list order, as
  // a walk that reads each successor before moving a member would move
  // them: the searches do not depend on the moves.
  std::vector<int> members;
  PartitionMembers(P, p, &members);
  const int count = static_cast<int>(members.size());
  NearestScan scan(CB, nullptr, CB->BookSize, type);
  MovePass pass(TS, P, count, CB->BookSize);
  ForTrainingVectors(count, SearchCost(scan), type, [&](int begin, int end) {
    MovePass::Chunk moves(&pass);
    for (int m = begin; m < end; m++) {
      Int128 d;
      int j = ExactFromStart(scan, CB, TS->Book[members[m]].Vector, p, type, &d);
      if (j != p) moves.Move(m, members[m], j);
    }
  });
  pass.Finish([&](int m) { return members[m]; });
}

// Distance of training vector i to the code vector of its own partition; a
// vector in no partition is infinitely far from everything.
static Int128 OwnDistance(const Codebook* TS, const Codebook* CB, const Partitioning* P, int i, int type) {
  int own = P->PartitionIndex[i];
  if (own < 0 || own >= CB->BookSize) return INT128_LIMIT;
  return ExactDistance(CB->Book[own].Vector, TS->Book[i].Vector, VectorSize(CB), type);
}

void RepartitionDueToNewVectorGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int q, int type) {
  if (q < 0 || q >= CB->BookSize || q >= P->AllocatedSize) {
    ErrorMessage("ERROR: RepartitionDueToNewVectorGeneral: invalid code vector %d.\n", q);
    ExitProcessing(-1);
  }
  int n = VectorSize(CB);
  const int count = TS->BookSize;
  MovePass pass(TS, P, count, CB->BookSize);
  ForTrainingVectors(count, 2 * n + 16, type, [&](int begin, int end) {
    MovePass::Chunk moves(&pass);
    for (int i = begin; i < end; i++) {
      // A member of q could only tie with itself.
      if (P->PartitionIndex[i] == q) continue;
      Int128 d = OwnDistance(TS, CB, P, i, type);
      if (NearerThan(CB->Book[q].Vector, TS->Book[i].Vector, n, d, type)) moves.Move(i, i, q);
    }
  });
  pass.Finish([](int i) { return i; });
}

void RepartitionDueToNewVectorsGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, const int* list,
                                       int count, int type) {
  for (int c = 0; c < count; c++) {
    if (list[c] < 0 || list[c] >= CB->BookSize || list[c] >= P->AllocatedSize) {
      ErrorMessage("ERROR: RepartitionDueToNewVectorsGeneral: invalid code vector %d.\n", list[c]);
      ExitProcessing(-1);
    }
  }
  const int size = TS->BookSize;
  NearestScan scan(CB, list, count, type);
  MovePass pass(TS, P, size, CB->BookSize);
  ForTrainingVectors(size, SearchCost(scan), type, [&](int begin, int end) {
    MovePass::Chunk moves(&pass);
    for (int i = begin; i < end; i++) {
      Int128 d;
      int position = ExactScan(scan, CB, TS->Book[i].Vector, OwnDistance(TS, CB, P, i, type), -1, type, &d);
      if (position >= 0) moves.Move(i, i, scan.Entry(position));
    }
  });
  pass.Finish([](int i) { return i; });
}

// ---------------------------------------------------------------------------
// Errors.

// Whether every training vector (of every shard: the counts are those of
// all) lies in a partition with a code vector: the members of those
// partitions are all of them, each being a member of one partition at most.
static bool EveryVectorServed(const Codebook* TS, const Partitioning* P, const Codebook* CB) {
  int64_t members = 0;
  for (int p = 0; p < CB->BookSize && p < P->AllocatedSize; p++) members += P->CCSize[p];
  return members == WholeSize(TS);
}

// The sum over the training vectors of Freq x the squared distance to the
// code vector of their partition, from the sums alone: over partition p's
// members, sum Freq |x - c|^2 = sum Freq |x|^2 - 2 c . VectorSum + CCFreq
// |c|^2, and the first terms of all partitions add up to WeightedSquares.
// Exact: every term lies far inside 128 bits (|c| and the elements below
// 2^31, the frequencies adding up to at most 2^31).
static Int128 SquaredErrorFromSums(const Partitioning* P, const Codebook* CB) {
  const int n = P->VectorSize;
  Int128 sum = P->WeightedSquares;
  for (int p = 0; p < CB->BookSize && p < P->AllocatedSize; p++) {
    const int32_t* c = CB->Book[p].Vector;
    const int64_t* s = P->PartitionSums[p].VectorSum;
    const int64_t freq = P->PartitionSums[p].CCFreq;
    Int128 partition = 0;
    for (int k = 0; k < n; k++)
      partition += static_cast<Int128>(freq * c[k]) * c[k] - 2 * static_cast<Int128>(c[k]) * s[k];
    sum += partition;
  }
  return sum;
}

double AverageErrorForSolution(const Codebook* TS, const Codebook* CB, const Partitioning* P, int errorType) {
  if (errorType == SC) return AverageErrorForSolutionSC(TS, CB, P);
  if (!MeanErrorType(errorType)) UnknownErrorFunction();
  int n = VectorSize(TS);
  const int count = TS->BookSize;
  // The squared error needs no pass over the training set (the sums of a
  // cluster run are those of all shards already).
  if (errorType == MSE && EveryVectorServed(TS, P, CB))
    return Quotient(SquaredErrorFromSums(P, CB), static_cast<int64_t>(n) * TS->TotalFreq);
  // Checked first, so that the message names the first such vector.
  for (int i = 0; i < count; i++) RequirePartition(P, CB, i);
  auto term = [&](int i) {
    return WeightedDistance(
        TS->Book[i].Freq, ExactDistance(CB->Book[P->PartitionIndex[i]].Vector, TS->Book[i].Vector, n, errorType));
  };
  WeightedSum sum;
  ForTrainingVectors(count, n + 16, errorType, [&](int begin, int end) {
    WeightedSum::Part part;
    for (int i = begin; i < end; i++) part.Add(term(i));
    sum.Add(part);
  });
  return Quotient(sum.Total(TS), static_cast<int64_t>(n) * TS->TotalFreq);
}

// log2(x!) at a set of arguments, each the sum of log2(j) for j = 2 .. x
// added in that order: one sweep up to the largest argument yields them all.
namespace {
class LogFactorials {
 public:
  void Need(int64_t x) { Arguments_.push_back(x); }
  void Compute() {
    std::sort(Arguments_.begin(), Arguments_.end());
    Arguments_.erase(std::unique(Arguments_.begin(), Arguments_.end()), Arguments_.end());
    Values_.assign(Arguments_.size(), 0.0);
    double sum = 0.0;
    int64_t j = 1;
    for (size_t a = 0; a < Arguments_.size(); a++) {
      for (; j < Arguments_[a];) {
        j++;
        if (j >= 2) sum += Log2(j);
      }
      Values_[a] = Arguments_[a] < 2 ? 0.0 : sum;
    }
  }
  double operator()(int64_t x) const {
    auto it = std::lower_bound(Arguments_.begin(), Arguments_.end(), x);
    return Values_[it - Arguments_.begin()];
  }
  static double Log2(int64_t j) { return std::log(static_cast<double>(j)) / std::log(2.0); }

 private:
  std::vector<int64_t> Arguments_;
  std::vector<double> Values_;
};
}  // namespace

double AverageErrorForSolutionSC(const Codebook* TS, const Codebook* CB, const Partitioning* P) {
  int64_t N = TS->TotalFreq;
  int M = CB->BookSize;
  int n = VectorSize(TS);
  if (P->AllocatedSize < M) {
    ErrorMessage("ERROR: AverageErrorForSolutionSC: %d partitions for %d code vectors.\n", P->AllocatedSize, M);
    ExitProcessing(-1);
  }
  // s[k][l]: the frequency of the members of partition k whose element l
  // is set.
  std::vector<int64_t> s(static_cast<size_t>(M) * n, 0);
  for (int i = 0; i < TS->BookSize; i++) {
    int k = P->PartitionIndex[i];
    if (k < 0 || k >= M) continue;
    int64_t* row = &s[static_cast<size_t>(k) * n];
    const int32_t* v = TS->Book[i].Vector;
    for (int l = 0; l < n; l++)
      if (v[l] > 0) row[l] += TS->Book[i].Freq;
  }
  SumOverShards(TS, s.data(), s.size());
  LogFactorials L;
  L.Need(N);
  L.Need(M - 1);
  for (int k = 0; k < M; k++) {
    int64_t nk = P->PartitionSums[k].CCFreq;
    L.Need(nk);
    L.Need(nk + 1);
    for (int l = 0; l < n; l++) {
      L.Need(s[static_cast<size_t>(k) * n + l]);
      L.Need(nk - s[static_cast<size_t>(k) * n + l]);
    }
  }
  L.Compute();

  double A = L(N);
  for (int k = 0; k < M; k++) A -= L(P->PartitionSums[k].CCFreq);
  for (int64_t j = N; j <= N + M - 1; j++) A += LogFactorials::Log2(j);
  A -= L(M - 1);
  double B = 0.0;
  for (int k = 0; k < M; k++) {
    int64_t nk = P->PartitionSums[k].CCFreq;
    for (int l = 0; l < n; l++) {
      int64_t skl = s[static_cast<size_t>(k) * n + l];
      B += L(nk + 1) - L(skl) - L(nk - skl);
    }
  }
  return (A + B) / static_cast<double>(N);
}

double AverageErrorForPartitioning(const Codebook* TS, const Partitioning* P, int errorType) {
  Codebook CB;
  CreateNewCodebook(&CB, P->PartitionCount, TS);
  GenerateOptimalCodebook(TS, &CB, P);
  double error = AverageErrorForSolution(TS, &CB, P, errorType);
  FreeCodebook(&CB);
  return error;
}

double AverageErrorCBFast(const Codebook* TS, const Codebook* CB, const Partitioning* P, int errorType) {
  if (MeanErrorType(errorType)) return AverageErrorCBFastMeanError(TS, CB, P, errorType);
  if (errorType == SC) return AverageErrorCBFastSC(TS, CB);
  UnknownErrorFunction();
}

double AverageErrorCBFastMeanError(const Codebook* TS, const Codebook* CB, const Partitioning* P, int type) {
  // Two records of one kind (two codebooks) are compared vector by vector,
  // without weights.
  bool same = RecognizeVersionstr(TS->VersionString.c_str()) == RecognizeVersionstr(CB->VersionString.c_str());
  const int size = TS->BookSize;
  if (size > 0 && CB->BookSize < 1) {
    ErrorMessage("ERROR: FindNearestVector: start %d outside the codebook of %d vectors.\n", 0, CB->BookSize);
    ExitProcessing(-1);
  }
  NearestScan scan(CB, nullptr, CB->BookSize, type);
  auto term = [&](int i) {
    int start = (P != nullptr) ? SearchStart(P, CB, i) : 0;
    Int128 d;
    ExactFromStart(scan, CB, TS->Book[i].Vector, start, type, &d);
    return same ? d : WeightedDistance(TS->Book[i].Freq, d);
  };
  WeightedSum sum;
  ForTrainingVectors(size, SearchCost(scan), type, [&](int begin, int end) {
    WeightedSum::Part part;
    for (int i = begin; i < end; i++) part.Add(term(i));
    sum.Add(part);
  });
  int64_t count = same ? WholeSize(TS) : TS->TotalFreq;
  return Quotient(sum.Total(TS), static_cast<int64_t>(VectorSize(TS)) * count);
}

double AverageErrorCBFastSC(const Codebook* TS, const Codebook* CB) {
  Partitioning P;
  CreateNewPartitioning(&P, TS, CB->BookSize);
  GenerateOptimalPartitioningMeanError(TS, CB, &P, SC);
  double error = AverageErrorForSolution(TS, CB, &P, SC);
  FreePartitioning(&P);
  return error;
}

double PrintableError(double error, const Codebook* TS) {
  // Binary data are reported per vector instead of per element.
  if (TS->MaxValue == 1) return error * VectorSize(TS);
  return error;
}

int DistType(int errorType) {
  switch (errorType) {
    case MSE:
    case SC:
    case JACCARD:
    case DICE:
      return errorType;
    default:
      ErrorMessage("ERROR: Unknown error function %d (DistType).\n", errorType);
      ExitProcessing(-1);
  }
}

// ---------------------------------------------------------------------------
// Empty partitions.

void FillEmptyPartitions(const Codebook* TS, Codebook* CB, Partitioning* P) {
  int pc = P->PartitionCount;
  int k = 0;
  for (int p = 0; p < pc; p++)
    if (P->PartitionSums[p].CCFreq == 0) k++;
  if (k == 0) return;
  if (CB->AllocatedSize < pc) {
    ErrorMessage("ERROR: FillEmptyPartitions: the codebook has %d entries for %d partitions.\n", CB->AllocatedSize,
                 pc);
    ExitProcessing(-1);
  }
  int ts = P->TSSize;
  int vs = P->VectorSize;
  const int first = ShardFirst(TS);
  const bool sharded = Sharded(TS);

  // Every weighted error is measured before anything moves, always with the
  // squared Euclidean distance.
  struct Candidate {
    Int128 Error;  // exact, whatever the element values
    int Index;     // in the whole training set
  };
  // The k largest errors, largest first; among equal errors the earlier
  // training vector first. Only the k worst served so far are kept while
  // measuring (a heap whose top is the best served of them): k entries,
  // not one per training vector.
  auto worse = [](const Candidate& x, const Candidate& y) {
    return x.Error != y.Error ? x.Error > y.Error : x.Index < y.Index;
  };
  int count = std::min(k, ts);
  std::vector<Candidate> candidates;
  candidates.reserve(count);
  for (int i = 0; i < ts; i++) {
    int o = P->PartitionIndex[i];
    if (o < 0 || o >= pc) {
      ErrorMessage("ERROR: FillEmptyPartitions: training vector %d is in no partition.\n", first + i);
      ExitProcessing(-1);
    }
    Int128 d = ExactDistance(CB->Book[o].Vector, TS->Book[i].Vector, vs, MSE);
    const Candidate c{TS->Book[i].Freq * d, first + i};
    if (static_cast<int>(candidates.size()) < count) {
      candidates.push_back(c);
      std::push_heap(candidates.begin(), candidates.end(), worse);
    } else if (worse(c, candidates.front())) {
      std::pop_heap(candidates.begin(), candidates.end(), worse);
      candidates.back() = c;
      std::push_heap(candidates.begin(), candidates.end(), worse);
    }
  }
  std::sort_heap(candidates.begin(), candidates.end(), worse);
  if (sharded) {
    // The k largest of all shards are among each shard's k largest.
    std::vector<int64_t> mine;
    for (int c = 0; c < count; c++) {
      const auto error = static_cast<unsigned __int128>(candidates[c].Error);
      mine.insert(mine.end(),
                  {static_cast<int64_t>(error >> 64), static_cast<int64_t>(error), candidates[c].Index});
    }
    std::vector<int64_t> all = GatherOverShards(TS, mine);
    candidates.clear();
    for (size_t c = 0; c + 2 < all.size(); c += 3) {
      const auto high = static_cast<unsigned __int128>(static_cast<uint64_t>(all[c])) << 64;
      candidates.push_back(
          {static_cast<Int128>(high | static_cast<uint64_t>(all[c + 1])), static_cast<int>(all[c + 2])});
    }
    count = std::min<int>(k, static_cast<int>(candidates.size()));
    std::partial_sort(candidates.begin(), candidates.begin() + count, candidates.end(), worse);
  }

  // The process holding the vector moves it and tells the others (in a
  // cluster run) what it was and where it came from.
  int next = 0;
  for (int p = 0; p < pc && next < count; p++) {
    if (P->PartitionSums[p].CCFreq != 0) continue;
    const int v = candidates[next++].Index - first;
    const int owner = ShardOwner(TS, v + first);
    int32_t o = -1;
    ShardedMoves shards(TS, P);
    if (owner == OwnShard(TS)) {
      o = P->PartitionIndex[v];
      CopyNode(&TS->Book[v], &CB->Book[p], vs);
      ChangePartition(TS, P, p, v);
    }
    ShareFromShard(TS, owner, &o, sizeof o);
    ShareNodeFromShard(TS, owner, &CB->Book[p], vs);
    shards.Combine();
    if (P->PartitionSums[o].CCFreq > 0)
      PartitionCentroid(P, o, &CB->Book[o]);
    else
      CB->Book[o].Freq = 0;
  }
}
