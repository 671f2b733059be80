// partition.cpp - partitionings of a training set: member lists with running
// frequency-weighted sums per partition, moving and merging, centroids and
// refilling empty partitions. The partitioning file is partitionfile.cpp's.
//
// Member lists are singly linked through NextVector in the order the
// operations define (new members at the head, a merged list appended at
// the end). PrevVector and LastVector are a second, private view of the
// same lists, kept so that unlinking a member and appending a list take
// constant time instead of a walk; they never change any order.
// LastVector is always kept. PrevVector, one int32 per training vector, is
// made by the first operation that unlinks members, kept up to date by
// every operation after that, and dropped by TrimPartitioning (a record
// that is not changed again need not hold it). A record without member
// lists (DropMemberLists) skips all of them: only the indices, the sums and
// the counts are kept, and they come out as with the lists, since no index,
// sum or count depends on the order of a list.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "base/interfc.h"
#include "base/parallel.h"
#include "model/partition.h"
#include "model/shards.h"

static const char* const PartitioningVersion = "VQ PARTITIONING 2.0";

// ---------------------------------------------------------------------------
// Partition indices.

void PartitionIndexArray::Assign(int count, int value, int partitions) {
  Release();
  if (partitions > NarrowPartitions) {
    WideIndex_.assign(static_cast<size_t>(count), value);
    Wide_ = true;
  } else {
    NarrowIndex_.assign(static_cast<size_t>(count), static_cast<int16_t>(value));
  }
}

void PartitionIndexArray::Fit(int partitions) {
  if (Wide_ || partitions <= NarrowPartitions) return;
  std::vector<int32_t> wide(NarrowIndex_.begin(), NarrowIndex_.end());
  std::vector<int16_t>().swap(NarrowIndex_);
  WideIndex_ = std::move(wide);
  Wide_ = true;
}

void PartitionIndexArray::CopyFrom(const PartitionIndexArray& source) {
  if (Wide_ == source.Wide_) {
    if (Wide_)
      std::copy(source.WideIndex_.begin(), source.WideIndex_.end(), WideIndex_.begin());
    else
      std::copy(source.NarrowIndex_.begin(), source.NarrowIndex_.end(), NarrowIndex_.begin());
    return;
  }
  for (int i = 0; i < size(); i++) Set(i, source[i]);
}

void PartitionIndexArray::Release() {
  std::vector<int16_t>().swap(NarrowIndex_);
  std::vector<int32_t>().swap(WideIndex_);
  Wide_ = false;
}

std::vector<int32_t> PartitionIndexArray::ToVector() const {
  if (Wide_) return WideIndex_;
  return std::vector<int32_t>(NarrowIndex_.begin(), NarrowIndex_.end());
}

bool operator==(const PartitionIndexArray& a, const PartitionIndexArray& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return false;
  return true;
}

bool operator==(const PartitionIndexArray& a, const std::vector<int32_t>& b) {
  if (static_cast<size_t>(a.size()) != b.size()) return false;
  for (int i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return false;
  return true;
}

std::ostream& operator<<(std::ostream& out, const PartitionIndexArray& p) {
  out << "{";
  for (int i = 0; i < p.size(); i++) out << (i ? ", " : " ") << p[i];
  return out << " }";
}

// ---------------------------------------------------------------------------
// Storage.

[[noreturn]] static void OutOfMemory(int partitions, int vectors) {
  ErrorMessage("ERROR: Not enough memory for a partitioning of %d training vectors into %d partitions.\n", vectors,
               partitions);
  ExitProcessing(-1);
}

// VectorSum pointers go stale whenever SumStorage is reallocated.
static void PointSums(Partitioning* P) {
  for (int p = 0; p < P->AllocatedSize; p++)
    P->PartitionSums[p].VectorSum = P->SumStorage.data() + static_cast<size_t>(p) * P->VectorSize;
}

static bool HasBackLinks(const Partitioning* P) { return !P->PrevVector.empty(); }

// Makes PrevVector from the member lists where it is not kept. Every
// member but a list's head follows exactly one member, so one pass over
// the links in index order (on all threads) finds every back link.
static void NeedBackLinks(Partitioning* P) {
  if (HasBackLinks(P)) return;
  try {
    P->PrevVector.assign(P->TSSize, -1);
  } catch (const std::bad_alloc&) {
    OutOfMemory(P->AllocatedSize, P->TSSize);
  } catch (const std::length_error&) {
    OutOfMemory(P->AllocatedSize, P->TSSize);
  }
  ParallelFor(P->TSSize, 4, [P](int begin, int end) {
    for (int v = begin; v < end; v++) {
      const int next = P->NextVector[v];
      if (next != -1 && P->PartitionIndex[v] != -1) P->PrevVector[next] = v;
    }
  });
}

void TrimPartitioning(Partitioning* P) { std::vector<int32_t>().swap(P->PrevVector); }

void DropMemberLists(Partitioning* P) {
  std::vector<int32_t>().swap(P->FirstVector);
  std::vector<int32_t>().swap(P->NextVector);
  std::vector<int32_t>().swap(P->PrevVector);
  std::vector<int32_t>().swap(P->LastVector);
  P->MemberLists = false;
}

void PartitionMembers(const Partitioning* P, int p, std::vector<int>* members) {
  members->clear();
  members->reserve(P->CCSize[p] > 0 ? P->CCSize[p] : 0);
  if (P->MemberLists) {
    for (int v = P->FirstVector[p]; v != -1; v = P->NextVector[v]) members->push_back(v);
    return;
  }
  for (int v = 0; v < P->TSSize; v++)
    if (P->PartitionIndex[v] == p) members->push_back(v);
}

// Every training vector whose partition p has target(p) != p moves there
// (indices only: the caller moves the sums); one pass over the indices, on
// all threads, each writing its own range.
template <class Target>
static void Relabel(Partitioning* P, Target target) {
  ParallelFor(P->TSSize, 2, [P, &target](int begin, int end) { P->PartitionIndex.Map(begin, end, target); });
}

static void EmptyPartition(Partitioning* P, int p) {
  if (P->MemberLists) {
    P->FirstVector[p] = -1;
    P->LastVector[p] = -1;
  }
  P->CCSize[p] = 0;
  P->PartitionSums[p].CCFreq = 0;
  std::fill_n(P->PartitionSums[p].VectorSum, P->VectorSize, int64_t{0});
}

static void AddVectorToSum(int64_t* sum, const int32_t* v, int32_t freq, int n) {
  for (int k = 0; k < n; k++) sum[k] += static_cast<int64_t>(freq) * v[k];
}

static void AddVectorToSum(int64_t* sum, const int32_t* v, int n) {
  for (int k = 0; k < n; k++) sum[k] += v[k];
}

// The squared length of v, exactly. Each square is below 2^62, their sum
// below 2^93. The bits of all magnitudes together bound each of them: where
// n times that bound squared fits 64 bits (values of a few bytes), the 64
// bits of the sum are exact and the wide sum is not needed.
static Int128 SquaredLength(const int32_t* v, int n) {
  uint64_t squares = 0;
  uint32_t bits = 0;
  for (int k = 0; k < n; k++) {
    const uint32_t a = v[k] < 0 ? 0u - static_cast<uint32_t>(v[k]) : static_cast<uint32_t>(v[k]);
    bits |= a;
    squares += static_cast<uint64_t>(a) * a;
  }
  const unsigned __int128 bound = static_cast<unsigned __int128>(static_cast<uint64_t>(bits) * bits) * n;
  if (bound <= UINT64_MAX) return static_cast<Int128>(squares);
  Int128 length = 0;
  for (int k = 0; k < n; k++) length += static_cast<int64_t>(v[k]) * v[k];
  return length;
}

static void SubtractVectorFromSum(int64_t* sum, const int32_t* v, int32_t freq, int n) {
  for (int k = 0; k < n; k++) sum[k] -= static_cast<int64_t>(freq) * v[k];
}

// A partition count or training set that cannot be partitioned is refused
// before anything is allocated or summed.
static void CheckPartitionable(const Codebook* TS, int n) {
  if (TS->BookSize < 1) {
    ErrorMessage("ERROR: The training set has no vectors to partition.\n");
    ExitProcessing(-1);
  }
  if (n < 1) {
    ErrorMessage("ERROR: Number of partitions must be at least 1 (was %d).\n", n);
    ExitProcessing(-1);
  }
}

TrainingSetTotals SumTrainingSet(const Codebook* TS) {
  const int ts = TS->BookSize;
  const int vs = VectorSize(TS);
  TrainingSetTotals totals;
  totals.VectorSum.assign(static_cast<size_t>(vs), 0);
  // The totals are integers, so chunks of the training set may add up
  // their parts on all threads and in any order.
  std::mutex mutex;
  int64_t freq = 0;
  ParallelFor(ts, 2 * vs + 4, [&](int begin, int end) {
    std::vector<int64_t> sum(static_cast<size_t>(vs), 0);
    int64_t f = 0;
    Int128 q = 0;
    for (int i = begin; i < end; i++) {
      const BookNode& node = TS->Book[i];
      if (node.Freq == 1)
        AddVectorToSum(sum.data(), node.Vector, vs);
      else
        AddVectorToSum(sum.data(), node.Vector, node.Freq, vs);
      f += node.Freq;
      q += node.Freq * SquaredLength(node.Vector, vs);
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (int k = 0; k < vs; k++) totals.VectorSum[k] += sum[k];
    freq += f;
    totals.WeightedSquares += q;
  });
  // Partition 0's figures as CombineShardSums makes them: the sums and
  // counts over every shard.
  std::vector<int64_t> figures(totals.VectorSum);
  figures.push_back(static_cast<int32_t>(freq));
  figures.push_back(ts);
  SumOverShards(TS, figures.data(), figures.size());
  std::copy_n(figures.begin(), vs, totals.VectorSum.begin());
  totals.Freq = static_cast<int32_t>(figures[vs]);
  totals.Size = static_cast<int32_t>(figures[vs + 1]);
  SumOverShards(TS, &totals.WeightedSquares, 1);
  return totals;
}

// The arrays of a fresh record, every training vector in partition 0 in
// training-set order; the totals are the caller's.
static void AllocatePartitioning(Partitioning* P, const Codebook* TS, int n, bool lists) {
  CheckPartitionable(TS, n);
  int ts = TS->BookSize;
  int vs = VectorSize(TS);
  try {
    P->VersionString = PartitioningVersion;
    P->GenerationMethod.clear();
    P->MemberLists = lists;
    P->PartitionCount = n;
    P->AllocatedSize = n;
    P->TSSize = ts;
    P->VectorSize = vs;
    P->PartitionIndex.Assign(ts, 0, n);
    std::vector<int32_t>().swap(P->PrevVector);
    if (lists) {
      P->NextVector.resize(ts);
      P->FirstVector.assign(n, -1);
      P->LastVector.assign(n, -1);
    } else {
      std::vector<int32_t>().swap(P->NextVector);
      std::vector<int32_t>().swap(P->FirstVector);
      std::vector<int32_t>().swap(P->LastVector);
    }
    P->CCSize.assign(n, 0);
    P->PartitionSums.assign(n, PartitionSum{});
    P->SumStorage.assign(static_cast<size_t>(n) * vs, 0);
  } catch (const std::bad_alloc&) {
    FreePartitioning(P);
    OutOfMemory(n, ts);
  } catch (const std::length_error&) {
    FreePartitioning(P);
    OutOfMemory(n, ts);
  }
  PointSums(P);
  // Every training vector starts in partition 0, in training-set order.
  if (lists) {
    P->FirstVector[0] = 0;
    P->LastVector[0] = ts - 1;
    std::iota(P->NextVector.begin(), P->NextVector.end(), 1);
    P->NextVector[ts - 1] = -1;
  }
}

static void SetTotals(Partitioning* P, const TrainingSetTotals& totals) {
  P->CCSize[0] = totals.Size;
  P->PartitionSums[0].CCFreq = totals.Freq;
  std::copy_n(totals.VectorSum.begin(), P->VectorSize, P->PartitionSums[0].VectorSum);
  P->WeightedSquares = totals.WeightedSquares;
}

// The arrays first: a record too big for memory is refused before the
// training set is read.
void CreateNewPartitioning(Partitioning* P, const Codebook* TS, int n) {
  AllocatePartitioning(P, TS, n, true);
  SetTotals(P, SumTrainingSet(TS));
}

void CreateNewPartitioning(Partitioning* P, const Codebook* TS, int n, const TrainingSetTotals& totals,
                           bool lists) {
  AllocatePartitioning(P, TS, n, lists);
  SetTotals(P, totals);
}

void FreePartitioning(Partitioning* P) {
  // swap() with empty containers really releases the memory.
  P->PartitionIndex.Release();
  std::vector<int32_t>().swap(P->FirstVector);
  std::vector<int32_t>().swap(P->NextVector);
  std::vector<PartitionSum>().swap(P->PartitionSums);
  std::vector<int32_t>().swap(P->CCSize);
  std::vector<int64_t>().swap(P->SumStorage);
  std::vector<int32_t>().swap(P->PrevVector);
  std::vector<int32_t>().swap(P->LastVector);
  P->PartitionCount = 0;
  P->AllocatedSize = 0;
  P->TSSize = 0;
  P->WeightedSquares = 0;
}

void IncreaseNumberOfPartitions(Partitioning* P, int n) {
  if (n < 0) {
    ErrorMessage("ERROR: Invalid number of partitions (%d).\n", n);
    ExitProcessing(-1);
  }
  if (P->AllocatedSize >= n) {
    P->PartitionCount = n;
    return;
  }
  int old = P->PartitionCount;
  try {
    P->PartitionIndex.Fit(n);
    if (P->MemberLists) {
      P->FirstVector.resize(n);
      P->LastVector.resize(n);
    }
    P->CCSize.resize(n);
    P->PartitionSums.resize(n);
    P->SumStorage.resize(static_cast<size_t>(n) * P->VectorSize);
  } catch (const std::bad_alloc&) {
    OutOfMemory(n, P->TSSize);
  } catch (const std::length_error&) {
    OutOfMemory(n, P->TSSize);
  }
  P->AllocatedSize = n;
  P->PartitionCount = n;
  PointSums(P);
  for (int p = old; p < n; p++) EmptyPartition(P, p);
}

void CopyPartitioning(const Partitioning* source, Partitioning* destination) {
  if (destination->AllocatedSize < source->PartitionCount) {
    ErrorMessage("ERROR: Destination partitioning is too small (%d -> %d).\n", source->PartitionCount,
                 destination->AllocatedSize);
    ExitProcessing(-1);
  }
  if (source->TSSize != destination->TSSize || source->VectorSize != destination->VectorSize) {
    ErrorMessage("ERROR: Partitionings are not for same training set.\n");
    ExitProcessing(-1);
  }
  if (source == destination) return;
  int pc = source->PartitionCount;
  size_t vs = static_cast<size_t>(source->VectorSize);
  destination->VersionString = source->VersionString;
  destination->PartitionCount = pc;
  destination->GenerationMethod = source->GenerationMethod;
  destination->WeightedSquares = source->WeightedSquares;
  destination->PartitionIndex.CopyFrom(source->PartitionIndex);
  if (!source->MemberLists) {
    DropMemberLists(destination);
  } else {
    // The back links go with the lists where the source keeps them.
    try {
      destination->NextVector.resize(source->NextVector.size());
      destination->FirstVector.resize(destination->AllocatedSize);
      destination->LastVector.resize(destination->AllocatedSize);
      if (HasBackLinks(source))
        destination->PrevVector = source->PrevVector;
      else
        TrimPartitioning(destination);
    } catch (const std::bad_alloc&) {
      OutOfMemory(destination->AllocatedSize, destination->TSSize);
    }
    destination->MemberLists = true;
    std::copy(source->NextVector.begin(), source->NextVector.end(), destination->NextVector.begin());
    std::copy_n(source->FirstVector.begin(), pc, destination->FirstVector.begin());
    std::copy_n(source->LastVector.begin(), pc, destination->LastVector.begin());
  }
  std::copy_n(source->CCSize.begin(), pc, destination->CCSize.begin());
  std::copy_n(source->SumStorage.begin(), pc * vs, destination->SumStorage.begin());
  for (int p = 0; p < pc; p++) destination->PartitionSums[p].CCFreq = source->PartitionSums[p].CCFreq;
  for (int p = pc; p < destination->AllocatedSize; p++) EmptyPartition(destination, p);
}

// ---------------------------------------------------------------------------
// Moving vectors.

// Puts training vector v at the head of partition p's member list; v's own
// links are overwritten (it must be out of its old list, or that list be
// dropped by the caller). Sums and counts are the caller's.
static void LinkAtHead(Partitioning* P, int p, int v) {
  const int head = P->FirstVector[p];
  P->PartitionIndex.Set(v, p);
  P->NextVector[v] = head;
  if (HasBackLinks(P)) {
    P->PrevVector[v] = -1;
    if (head != -1) P->PrevVector[head] = v;
  }
  if (head == -1) P->LastVector[p] = v;
  P->FirstVector[p] = v;
}

void ChangePartition(const Codebook* TS, Partitioning* P, int target, int v) {
  if (v < 0 || v >= P->TSSize || target < -1 || target >= P->AllocatedSize) {
    ErrorMessage("ERROR: ChangePartition: training vector %d or partition %d out of range.\n", v, target);
    ExitProcessing(-1);
  }
  int vs = P->VectorSize;
  const BookNode& node = TS->Book[v];
  int o = P->PartitionIndex[v];
  if (o != -1 && !P->MemberLists) {
    P->PartitionIndex.Set(v, -1);
    SubtractVectorFromSum(P->PartitionSums[o].VectorSum, node.Vector, node.Freq, vs);
    P->PartitionSums[o].CCFreq -= node.Freq;
    P->CCSize[o]--;
  } else if (o != -1) {
    NeedBackLinks(P);
    int prev = P->PrevVector[v];
    int next = P->NextVector[v];
    if (prev == -1)
      P->FirstVector[o] = next;
    else
      P->NextVector[prev] = next;
    if (next == -1)
      P->LastVector[o] = prev;
    else
      P->PrevVector[next] = prev;
    P->PartitionIndex.Set(v, -1);
    P->NextVector[v] = -1;
    P->PrevVector[v] = -1;
    SubtractVectorFromSum(P->PartitionSums[o].VectorSum, node.Vector, node.Freq, vs);
    P->PartitionSums[o].CCFreq -= node.Freq;
    P->CCSize[o]--;
  }
  if (target != -1) {
    if (P->MemberLists)
      LinkAtHead(P, target, v);
    else
      P->PartitionIndex.Set(v, target);
    AddVectorToSum(P->PartitionSums[target].VectorSum, node.Vector, node.Freq, vs);
    P->PartitionSums[target].CCFreq += node.Freq;
    P->CCSize[target]++;
  }
}

// Below this much work a batch of moves is applied one move at a time.
static constexpr int64_t BatchMoveWork = 1 << 18;

void ChangePartitions(const Codebook* TS, Partitioning* P, const PartitionMoves& moves) {
  const int count = moves.Size();
  const int vs = P->VectorSize;
  if (static_cast<int64_t>(count) * (2 * vs + 16) < BatchMoveWork) {
    for (int k = 0; k < count; k++) ChangePartition(TS, P, moves.Targets[k], moves.Vectors[k]);
    return;
  }
  // Checked first, in the order of the moves. A move out of range ends the
  // batch as it ends the moves one at a time: those before it are made,
  // then ChangePartition reports it.
  for (int k = 0; k < count; k++) {
    int v = moves.Vectors[k], t = moves.Targets[k];
    if (v < 0 || v >= P->TSSize || t < -1 || t >= P->AllocatedSize) {
      for (int m = 0; m <= k; m++) ChangePartition(TS, P, moves.Targets[m], moves.Vectors[m]);
      return;
    }
  }
  const bool lists = P->MemberLists;
  if (lists) NeedBackLinks(P);
  const int partitions = P->AllocatedSize;
  // Stretches of consecutive moves, few enough that their tables of first
  // and last arrivals and of sum changes per partition stay small.
  const int64_t perStretch = static_cast<int64_t>(partitions) * (vs + 4);
  int stretches = std::min(2 * ThreadCount(), count / 4096 + 1);
  stretches =
      static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(stretches, (INT64_C(1) << 18) / perStretch)));
  auto stretch = [&](int s) { return static_cast<int>(static_cast<int64_t>(count) * s / stretches); };

  // Which vectors move. Their partitions stay as they were until the
  // arrivals are linked.
  std::vector<uint64_t> moving;
  if (lists) {
    moving.assign(static_cast<size_t>(P->TSSize + 63) / 64, 0);
    ParallelFor(stretches, INT64_C(1) << 30, [&](int begin, int end) {
      for (int k = stretch(begin); k < stretch(end); k++) {
        int v = moves.Vectors[k];
        std::atomic_ref<uint64_t>(moving[v / 64]).fetch_or(uint64_t{1} << (v % 64), std::memory_order_relaxed);
      }
    });
  }
  auto isMoving = [&moving](int v) { return (moving[v / 64] >> (v % 64)) & 1; };

  // Every run of consecutive moving members is cut out of its list by the
  // stretch that holds its first member; the members that stay keep their
  // order, and no two runs touch the same link.
  if (lists)
    ParallelFor(stretches, INT64_C(1) << 30, [&](int begin, int end) {
      for (int k = stretch(begin); k < stretch(end); k++) {
        int v = moves.Vectors[k], o = P->PartitionIndex[v];
        if (o == -1) continue;
        int before = P->PrevVector[v];
        if (before != -1 && isMoving(before)) continue;
        int after = P->NextVector[v];
        while (after != -1 && isMoving(after)) after = P->NextVector[after];
        if (before == -1)
          P->FirstVector[o] = after;
        else
          P->NextVector[before] = after;
        if (after == -1)
          P->LastVector[o] = before;
        else
          P->PrevVector[after] = before;
      }
    });

  // Each stretch puts its arrivals in front of each other per partition,
  // the later move first, as moves to the head one at a time would; the
  // first and the last arrival of each stretch are kept for the joining,
  // and what its moves change in each partition's sums (the sums are
  // integers: any order of the terms gives them).
  std::vector<int32_t> firstIn, lastIn;
  if (lists) {
    firstIn.assign(static_cast<size_t>(stretches) * partitions, -1);
    lastIn.assign(static_cast<size_t>(stretches) * partitions, -1);
  }
  const int width = vs + 2;  // element sums, then Freq and member count
  std::vector<int64_t> change(static_cast<size_t>(stretches) * partitions * width, 0);
  ParallelFor(stretches, INT64_C(1) << 30, [&](int begin, int end) {
    for (int s = begin; s < end; s++) {
      int64_t* changes = &change[static_cast<size_t>(s) * partitions * width];
      for (int k = stretch(s); k < stretch(s + 1); k++) {
        int v = moves.Vectors[k], t = moves.Targets[k], o = P->PartitionIndex[v];
        const BookNode& node = TS->Book[v];
        if (o != -1) {
          int64_t* c = changes + static_cast<size_t>(o) * width;
          SubtractVectorFromSum(c, node.Vector, node.Freq, vs);
          c[vs] -= node.Freq;
          c[vs + 1]--;
        }
        if (t != -1) {
          int64_t* c = changes + static_cast<size_t>(t) * width;
          AddVectorToSum(c, node.Vector, node.Freq, vs);
          c[vs] += node.Freq;
          c[vs + 1]++;
        }
        P->PartitionIndex.Set(v, t);
        if (!lists) continue;
        int32_t* first = &firstIn[static_cast<size_t>(s) * partitions];
        int32_t* last = &lastIn[static_cast<size_t>(s) * partitions];
        P->PrevVector[v] = -1;
        if (t == -1) {
          P->NextVector[v] = -1;
          continue;
        }
        P->NextVector[v] = last[t];
        if (last[t] == -1)
          first[t] = v;
        else
          P->PrevVector[last[t]] = v;
        last[t] = v;
      }
    }
  });

  // Per partition: the stretches' arrivals, the last stretch first, in
  // front of the members that stayed, and the stretches' sum changes.
  ParallelFor(partitions, stretches * (2 * static_cast<int64_t>(vs) + 8), [&](int low, int high) {
    for (int t = low; t < high; t++) {
      PartitionSum& sum = P->PartitionSums[t];
      for (int s = 0; s < stretches; s++) {
        const int64_t* c = &change[(static_cast<size_t>(s) * partitions + t) * width];
        for (int e = 0; e < vs; e++) sum.VectorSum[e] += c[e];
        sum.CCFreq += static_cast<int32_t>(c[vs]);
        P->CCSize[t] += static_cast<int32_t>(c[vs + 1]);
      }
      if (!lists) continue;
      int head = P->FirstVector[t], tail = P->LastVector[t];
      for (int s = 0; s < stretches; s++) {
        const size_t at = static_cast<size_t>(s) * partitions + t;
        if (firstIn[at] == -1) continue;
        // Stretch s's arrivals run from lastIn (the head) to firstIn.
        P->NextVector[firstIn[at]] = head;
        if (head == -1)
          tail = firstIn[at];
        else
          P->PrevVector[head] = firstIn[at];
        head = lastIn[at];
      }
      P->FirstVector[t] = head;
      P->LastVector[t] = tail;
    }
  });
}

// Moves all sums of partition from into partition to. Moving the members
// one by one would give the same integers; this costs one pass per element.
static void MoveSums(Partitioning* P, int from, int to) {
  int64_t* a = P->PartitionSums[to].VectorSum;
  int64_t* b = P->PartitionSums[from].VectorSum;
  for (int k = 0; k < P->VectorSize; k++) {
    a[k] += b[k];
    b[k] = 0;
  }
  P->PartitionSums[to].CCFreq += P->PartitionSums[from].CCFreq;
  P->PartitionSums[from].CCFreq = 0;
  P->CCSize[to] += P->CCSize[from];
  P->CCSize[from] = 0;
}

void JoinPartitions(const Codebook* TS, Partitioning* P, int a, int b) {
  (void)TS;  // the running sums already hold every weighted vector
  if (a < 0 || b < 0 || a >= P->PartitionCount || b >= P->PartitionCount || a == b) {
    ErrorMessage("ERROR: JoinPartitions: cannot join partitions %d and %d of %d.\n", a, b, P->PartitionCount);
    ExitProcessing(-1);
  }
  int last = P->PartitionCount - 1;
  if (!P->MemberLists) {
    // b's members join a; then the last partition's members, a's included
    // when a is the last, take b's place.
    Relabel(P, [a, b, last](int p) {
      const int q = p == b ? a : p;
      return b != last && q == last ? b : q;
    });
    MoveSums(P, b, a);
    if (b != last) MoveSums(P, last, b);
    P->PartitionCount--;
    return;
  }
  // b's list goes behind a's.
  int firstB = P->FirstVector[b];
  if (firstB != -1) {
    for (int v = firstB; v != -1; v = P->NextVector[v]) P->PartitionIndex.Set(v, a);
    if (P->FirstVector[a] == -1) {
      P->FirstVector[a] = firstB;
    } else {
      P->NextVector[P->LastVector[a]] = firstB;
      if (HasBackLinks(P)) P->PrevVector[firstB] = P->LastVector[a];
    }
    P->LastVector[a] = P->LastVector[b];
  }
  MoveSums(P, b, a);
  P->FirstVector[b] = -1;
  P->LastVector[b] = -1;

  // The last partition takes b's place. Its members are moved one at a
  // time, each to the head of b, so b receives them in reverse order.
  if (b != last) {
    int v = P->FirstVector[last];
    while (v != -1) {
      int next = P->NextVector[v];
      LinkAtHead(P, b, v);
      v = next;
    }
    MoveSums(P, last, b);
    P->FirstVector[last] = -1;
    P->LastVector[last] = -1;
  }
  P->PartitionCount--;
}

PartitionJoins::PartitionJoins(const Codebook* TS, Partitioning* P)
    : P_(P), Count_(P->PartitionCount), Lists_(static_cast<size_t>(P->PartitionCount)) {
  (void)TS;  // as in JoinPartitions, the running sums hold every weighted vector
  if (P->MemberLists) Heads_.assign(P->FirstVector.begin(), P->FirstVector.begin() + Count_);
  Nodes_.reserve(static_cast<size_t>(2 * Count_));
  for (int p = 0; p < Count_; p++) {
    if (P->CCSize[p] == 0) continue;
    Lists_[p].Node = static_cast<int>(Nodes_.size());
    Nodes_.push_back({p, {}, {}});
  }
}

void PartitionJoins::Join(int a, int b) {
  Partitioning* P = P_;
  if (a < 0 || b < 0 || a >= P->PartitionCount || b >= P->PartitionCount || a == b) {
    ErrorMessage("ERROR: JoinPartitions: cannot join partitions %d and %d of %d.\n", a, b, P->PartitionCount);
    ExitProcessing(-1);
  }
  // b's list behind a's.
  if (Lists_[a].Node == -1) {
    Lists_[a] = Lists_[b];
  } else if (Lists_[b].Node != -1) {
    Nodes_.push_back({-1, Lists_[a], Lists_[b]});
    Lists_[a] = {static_cast<int>(Nodes_.size()) - 1, false};
  }
  Lists_[b] = {};
  Joined_ = true;
  MoveSums(P, b, a);
  // The last partition's members, taken one head at a time into the empty
  // b, end there in reverse order.
  int last = P->PartitionCount - 1;
  if (b != last) {
    Lists_[b] = {Lists_[last].Node, !Lists_[last].Reversed};
    Lists_[last] = {};
    MoveSums(P, last, b);
  }
  P->PartitionCount--;
}

void PartitionJoins::Finish() {
  if (Lists_.empty() || !Joined_) return;
  Partitioning* P = P_;
  const int count = P->PartitionCount;
  if (!P->MemberLists) {
    // Where each partition of the start ended: the leaves of each final
    // partition's tree.
    std::vector<int32_t> to(static_cast<size_t>(Count_), -1);
    std::vector<int> stack;
    for (int p = 0; p < count; p++) {
      if (Lists_[p].Node != -1) stack.push_back(Lists_[p].Node);
      while (!stack.empty()) {
        const Node& node = Nodes_[stack.back()];
        stack.pop_back();
        if (node.Leaf >= 0) {
          to[node.Leaf] = p;
          continue;
        }
        stack.push_back(node.First.Node);
        stack.push_back(node.Second.Node);
      }
    }
    Relabel(P, [&to](int p) { return to[p]; });
    Nodes_.clear();
    Lists_.clear();
    Count_ = count;
    return;
  }
  const int64_t perPartition = 8 * static_cast<int64_t>(P->TSSize) / (count > 0 ? count : 1) + 16;
  // Each partition's members come from start lists of its own, so every
  // partition reads and rewrites only its own members' links.
  const bool backLinks = HasBackLinks(P);
  ParallelFor(count, perPartition, [&](int begin, int end) {
    std::vector<int32_t> order;
    std::vector<Ref> stack;
    for (int p = begin; p < end; p++) {
      order.clear();
      if (Lists_[p].Node != -1) stack.push_back(Lists_[p]);
      while (!stack.empty()) {
        Ref r = stack.back();
        stack.pop_back();
        const Node& node = Nodes_[r.Node];
        if (node.Leaf >= 0) {
          const size_t from = order.size();
          for (int v = Heads_[node.Leaf]; v != -1; v = P->NextVector[v]) order.push_back(v);
          if (r.Reversed) std::reverse(order.begin() + static_cast<std::ptrdiff_t>(from), order.end());
          continue;
        }
        // The part to come first goes on the stack last.
        Ref first = node.First, second = node.Second;
        first.Reversed ^= r.Reversed;
        second.Reversed ^= r.Reversed;
        if (r.Reversed) std::swap(first, second);
        stack.push_back(second);
        stack.push_back(first);
      }
      const int size = static_cast<int>(order.size());
      for (int k = 0; k < size; k++) {
        int v = order[k];
        P->PartitionIndex.Set(v, p);
        P->NextVector[v] = k + 1 < size ? order[k + 1] : -1;
      }
      if (backLinks)
        for (int k = 0; k < size; k++) P->PrevVector[order[k]] = k > 0 ? order[k - 1] : -1;
      P->FirstVector[p] = size > 0 ? order[0] : -1;
      P->LastVector[p] = size > 0 ? order[size - 1] : -1;
    }
  });
  for (int p = count; p < Count_; p++) P->FirstVector[p] = P->LastVector[p] = -1;
  Nodes_.clear();
  Lists_.clear();
  Count_ = count;
}

void PutAllInOwnPartition(const Codebook* TS, Partitioning* P) {
  if (P->TSSize != TS->BookSize) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", P->TSSize, TS->BookSize);
    ExitProcessing(-1);
  }
  int ts = P->TSSize;
  int vs = P->VectorSize;
  IncreaseNumberOfPartitions(P, TS->BookSize);
  for (int i = 0; i < ts; i++) {
    P->PartitionIndex.Set(i, i);
    if (P->MemberLists) {
      P->FirstVector[i] = i;
      P->LastVector[i] = i;
      P->NextVector[i] = -1;
      if (HasBackLinks(P)) P->PrevVector[i] = -1;
    }
    int64_t* sum = P->PartitionSums[i].VectorSum;
    const BookNode& node = TS->Book[i];
    for (int k = 0; k < vs; k++) sum[k] = static_cast<int64_t>(node.Freq) * node.Vector[k];
    P->PartitionSums[i].CCFreq = node.Freq;
    P->CCSize[i] = 1;
  }
  // Partitions above the training-set size lost their members above.
  for (int p = ts; p < P->AllocatedSize; p++) EmptyPartition(P, p);
}

void PartitionCentroid(const Partitioning* P, int p, BookNode* node) {
  int freq = (p >= 0 && p < P->AllocatedSize) ? P->PartitionSums[p].CCFreq : 0;
  if (freq <= 0) {
    ErrorMessage("ERROR: PartitionCentroid Pindex=%i CCFreq=%i\n", p, freq);
    ExitProcessing(-1);
  }
  int vs = P->VectorSize;
  const int64_t* sum = P->PartitionSums[p].VectorSum;
  int64_t total = 0;
  for (int k = 0; k < vs; k++) {
    node->Vector[k] = RoundedQuotient(sum[k], freq);
    total += node->Vector[k];
  }
  node->Freq = freq;
  node->VectorMean = RoundedQuotient(total, vs);
}

// ---------------------------------------------------------------------------
// Shards of a cluster run.

// Each partition's VectorSize sums, CCFreq and CCSize, one after the other.
static void ReadPartitionFigures(const Partitioning* P, int count, std::vector<int64_t>* figures) {
  const size_t width = static_cast<size_t>(P->VectorSize) + 2;
  figures->assign(width * count, 0);
  for (int p = 0; p < count; p++) {
    int64_t* row = figures->data() + width * p;
    std::copy_n(P->PartitionSums[p].VectorSum, P->VectorSize, row);
    row[P->VectorSize] = P->PartitionSums[p].CCFreq;
    row[P->VectorSize + 1] = P->CCSize[p];
  }
}

static void WritePartitionFigures(Partitioning* P, int count, const std::vector<int64_t>& figures) {
  const size_t width = static_cast<size_t>(P->VectorSize) + 2;
  for (int p = 0; p < count; p++) {
    const int64_t* row = figures.data() + width * p;
    std::copy_n(row, P->VectorSize, P->PartitionSums[p].VectorSum);
    P->PartitionSums[p].CCFreq = static_cast<int32_t>(row[P->VectorSize]);
    P->CCSize[p] = static_cast<int32_t>(row[P->VectorSize + 1]);
  }
}

ShardedMoves::ShardedMoves(const Codebook* TS, Partitioning* P) : TS_(TS), P_(P), Sharded_(Sharded(TS)) {
  if (!Sharded_) return;
  Allocated_ = P->AllocatedSize;
  ReadPartitionFigures(P, Allocated_, &Start_);
}

void ShardedMoves::Combine() {
  if (!Sharded_) return;
  // Every process grew the record alike; partitions beyond the start were
  // empty then.
  Start_.resize((static_cast<size_t>(P_->VectorSize) + 2) * P_->AllocatedSize, 0);
  std::vector<int64_t> now;
  ReadPartitionFigures(P_, P_->AllocatedSize, &now);
  for (size_t k = 0; k < now.size(); k++) now[k] -= Start_[k];
  SumOverShards(TS_, now.data(), now.size());
  for (size_t k = 0; k < now.size(); k++) now[k] += Start_[k];
  WritePartitionFigures(P_, P_->AllocatedSize, now);
  Sharded_ = false;
}

void CombineShardSums(const Codebook* TS, Partitioning* P) {
  if (!Sharded(TS)) return;
  std::vector<int64_t> figures;
  ReadPartitionFigures(P, P->AllocatedSize, &figures);
  SumOverShards(TS, figures.data(), figures.size());
  WritePartitionFigures(P, P->AllocatedSize, figures);
}
