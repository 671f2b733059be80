// partition.h - partitionings of a training set: the record (Partitioning,
// with a PartitionSum per partition), its operations (create, release,
// grow, copy, move one or many training vectors, merge two partitions,
// one partition per vector, centroid of a partition). Implemented by
// partition.cpp; the partitioning file is partitionfile.h's. Partition j belongs to code vector j of a codebook;
// the training set is never owned, every operation that needs its vectors
// or frequencies takes it as TS.
//
// Invariants every operation keeps: a training vector with PartitionIndex
// p >= 0 is on p's member list exactly once and on no other; VectorSum,
// CCFreq and CCSize are exactly the sums over the current members; spare
// partitions (PartitionCount .. AllocatedSize-1) are empty after creation,
// growth, JoinPartitions and CopyPartitioning. Failures are fatal ("ERROR:
// ..." and ExitProcessing(-1)).
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/int128.h"
#include "model/codebook.h"

// Frequency-weighted element sums of one partition. VectorSum points into
// the owning Partitioning's contiguous SumStorage.
struct PartitionSum {
  int64_t* VectorSum = nullptr;  // per element, the sum over the members of Freq x element
  int32_t CCFreq = 0;            // the sum of the members' Freq
};

// Every training vector's partition (-1: in none), read as p[i] and
// written by Set. Held in 16 bits while the record has room for at most
// NarrowPartitions partitions, in 32 bits beyond: a solution of a few
// thousand code vectors takes 2 bytes per training vector, not 4.
class PartitionIndexArray {
 public:
  static constexpr int NarrowPartitions = 32768;  // indices up to 32767

  int operator[](int i) const { return Wide_ ? WideIndex_[i] : NarrowIndex_[i]; }
  void Set(int i, int p) {
    if (Wide_)
      WideIndex_[i] = p;
    else
      NarrowIndex_[i] = static_cast<int16_t>(p);
  }
  int size() const { return static_cast<int>(Wide_ ? WideIndex_.size() : NarrowIndex_.size()); }
  // Entries begin .. end-1 other than -1 become to(entry).
  template <class To>
  void Map(int begin, int end, To to) {
    if (Wide_)
      MapEntries(WideIndex_.data(), begin, end, to);
    else
      MapEntries(NarrowIndex_.data(), begin, end, to);
  }
  bool Wide() const { return Wide_; }
  // count entries of value, wide enough for the given number of
  // partitions. Throws std::bad_alloc or std::length_error.
  void Assign(int count, int value, int partitions);
  // Goes over to 32 bits when the number of partitions needs it; the
  // entries stay. Throws as Assign.
  void Fit(int partitions);
  // The entries of source (of the same size) in this record's width, which
  // must hold them.
  void CopyFrom(const PartitionIndexArray& source);
  void Release();
  std::vector<int32_t> ToVector() const;
  operator std::vector<int32_t>() const { return ToVector(); }

 private:
  template <class T, class To>
  static void MapEntries(T* entries, int begin, int end, To to) {
    for (int i = begin; i < end; i++)
      if (entries[i] != -1) entries[i] = static_cast<T>(to(entries[i]));
  }
  bool Wide_ = false;
  std::vector<int16_t> NarrowIndex_;
  std::vector<int32_t> WideIndex_;
};

bool operator==(const PartitionIndexArray& a, const PartitionIndexArray& b);
bool operator==(const PartitionIndexArray& a, const std::vector<int32_t>& b);
std::ostream& operator<<(std::ostream& out, const PartitionIndexArray& p);

// For every training vector its partition, and for every partition its
// member list (NextVector links, -1 ends), member count and running sums,
// so that every centroid is at hand. PrevVector and LastVector are private
// bookkeeping of partition.cpp that make unlinking and appending O(1)
// without changing any list order. PrevVector is empty until an operation
// first unlinks a member, and again after TrimPartitioning. A partitioning
// whose member order nobody reads holds no lists at all (DropMemberLists):
// MemberLists is false and the four list arrays are empty.
struct Partitioning {
  std::string VersionString;
  int32_t PartitionCount = 0;
  int32_t TSSize = 0;
  PartitionIndexArray PartitionIndex;       // TSSize entries; -1: in no partition
  std::vector<int32_t> FirstVector;         // AllocatedSize entries; -1: empty
  std::vector<int32_t> NextVector;          // TSSize entries
  std::vector<PartitionSum> PartitionSums;  // AllocatedSize entries
  std::vector<int32_t> CCSize;              // AllocatedSize entries
  int32_t VectorSize = 0;
  std::string GenerationMethod;
  int32_t AllocatedSize = 0;
  std::vector<int64_t> SumStorage;  // AllocatedSize * VectorSize
  std::vector<int32_t> PrevVector;  // TSSize entries (-1 at the head), or none
  std::vector<int32_t> LastVector;  // AllocatedSize entries; -1: empty
  bool MemberLists = true;          // false: no lists, only indices, sums and counts
  // The sum over every training vector of Freq x its squared length, exact
  // (over all shards in a cluster run): with the partitions' sums it gives
  // the squared error of any codebook without a pass over the vectors.
  Int128 WeightedSquares = 0;

  Partitioning() = default;
  Partitioning(Partitioning&&) = default;
  Partitioning& operator=(Partitioning&&) = default;
  Partitioning(const Partitioning&) = delete;
  Partitioning& operator=(const Partitioning&) = delete;
};

// Accessors named as the system's assertions read them; CCFreq reads
// partition i unchecked.
inline int CCFreq(const Partitioning* p, int i) { return p->PartitionSums[i].CCFreq; }
inline int PartitionCount(const Partitioning* p) { return p->PartitionCount; }

// Replaces whatever P held by a partitioning of TS into n partitions:
// version line "VQ PARTITIONING 2.0", empty GenerationMethod, PartitionCount
// = AllocatedSize = n, every training vector in partition 0 in training-set
// order (members 0, 1, ..., its sums the totals of TS), all other
// partitions empty; WeightedSquares from TS. Fatal when TS has no vectors, when n is below 1, and
// when memory runs out.
void CreateNewPartitioning(Partitioning* P, const Codebook* TS, int n);
// What every fresh partitioning of one training set starts from: the sums,
// Freq total and member count of partition 0 and WeightedSquares, over all
// shards in a cluster run. SumTrainingSet makes one pass over TS (on all
// threads); in a cluster run it is collective (model/shards.h).
struct TrainingSetTotals {
  std::vector<int64_t> VectorSum;
  int32_t Freq = 0;
  int32_t Size = 0;
  Int128 WeightedSquares = 0;
};
TrainingSetTotals SumTrainingSet(const Codebook* TS);
// CreateNewPartitioning with TS's totals given instead of summed again, and
// with member lists only where lists is true (otherwise the record
// DropMemberLists leaves, made without lists in the first place). Reads no
// training vector and exchanges nothing between the processes of a
// cluster run, so that many records may be made side by side.
void CreateNewPartitioning(Partitioning* P, const Codebook* TS, int n, const TrainingSetTotals& totals,
                           bool lists);
// Releases every array; PartitionCount, AllocatedSize and TSSize become 0.
// The record itself stays the caller's.
void FreePartitioning(Partitioning* P);
// Sets PartitionCount to n. When AllocatedSize is at least n nothing else
// changes: partitions dropped by a lower count must have been emptied by
// the caller. Otherwise the arrays grow to n, the partitions in use keep
// their members and sums, the new ones are empty, AllocatedSize becomes n.
// Fatal for n below 0.
void IncreaseNumberOfPartitions(Partitioning* P, int n);
// Copies VersionString, PartitionCount, GenerationMethod, every training
// vector's partition and links, WeightedSquares, and the lists and sums of
// the partitions in use; the destination's other partitions become empty. The destination
// keeps member lists exactly when the source does. Fatal "ERROR:
// Destination partitioning is too small (%d -> %d).\n" (source
// PartitionCount, destination AllocatedSize) and "ERROR: Partitionings are
// not for same training set.\n" (TSSize or VectorSize differ).
void CopyPartitioning(const Partitioning* source, Partitioning* destination);
// Releases the member lists for good: from now on P holds every training
// vector's partition, the sums and the counts, exactly as with the lists,
// and no operation spends time or memory on member order (8 bytes per
// training vector less). For partitionings whose lists nobody reads. A
// copy of such a partitioning has no lists either; CreateNewPartitioning
// makes a record with lists again.
void DropMemberLists(Partitioning* P);
// The members of partition p (below AllocatedSize) into members: in list
// order where P keeps its lists, in ascending order where it does not.
void PartitionMembers(const Partitioning* P, int p, std::vector<int>* members);
// Releases the bookkeeping that makes taking members out of their lists
// cheap (one int32 per training vector) where P will not change for a
// while; nothing else changes. The next operation that takes a member out
// makes it again with one walk over the lists.
void TrimPartitioning(Partitioning* P);
// Moves training vector v into partition target (-1: into none): v leaves
// its old partition's list (if any), becomes the head of target's list
// (also when target is its old partition), and both partitions' sums,
// CCFreq and CCSize follow, with Freq and elements from TS entry v. Costs
// O(vector size). Fatal when v is not below TSSize or target is outside
// -1 .. AllocatedSize-1.
void ChangePartition(const Codebook* TS, Partitioning* P, int target, int v);
// Merges partition b into a and keeps the numbering dense: b's members are
// appended behind a's, in their order, with their sums; then, unless b is
// the last partition (PartitionCount-1), the last partition's members move
// into b one at a time to its head (so in reverse order), and
// PartitionCount drops by one. The merged cluster is numbered a, except
// when a was the last partition: it then ends numbered b. The caller moves
// code vectors to match (the last one into b). TS is not read. Fatal
// unless a and b are different partitions in use.
void JoinPartitions(const Codebook* TS, Partitioning* P, int a, int b);

// A run of JoinPartitions on one partitioning whose member lists and
// indices are put in place once, by Finish: the same lists, indices, sums
// and counts as the joins one at a time, for one pass over the members
// (on all threads) instead of a walk over two lists per join. Between the
// first Join and Finish only the sums, CCFreq, CCSize and PartitionCount
// are current; nothing else may read or change the partitioning.
class PartitionJoins {
 public:
  PartitionJoins(const Codebook* TS, Partitioning* P);
  // JoinPartitions(TS, P, a, b), with its checks and message.
  void Join(int a, int b);
  // Puts the lists and indices in place; afterwards the partitioning is
  // whole again and further Joins are not allowed.
  void Finish();

 private:
  // A list as a tree of the lists the partitions held at the start:
  // a partition's own list (Leaf >= 0) or two lists one after the other.
  struct Ref {
    int Node = -1;  // -1: the empty list
    bool Reversed = false;
  };
  struct Node {
    int Leaf;
    Ref First, Second;
  };
  Partitioning* P_;
  int Count_;            // PartitionCount at the start
  bool Joined_ = false;  // whether any Join came
  std::vector<Node> Nodes_;
  std::vector<Ref> Lists_;
  std::vector<int32_t> Heads_;  // each partition's list at the start
};

// Moves of many training vectors at once, in the order they are to be
// made (usually ascending training vectors). A vector moves at most once.
struct PartitionMoves {
  std::vector<int32_t> Vectors, Targets;
  void Add(int vector, int target) {
    Vectors.push_back(vector);
    Targets.push_back(target);
  }
  int Size() const { return static_cast<int>(Vectors.size()); }
};

// ChangePartition(TS, P, target, v) for every move of the batch, in its
// order: the same member lists, sums and counts. A big batch is applied in
// passes over the moves in their order, which touch a vector's links
// where it is and the lists only where runs of moving members begin and
// end, on all threads: the moving members are cut out run by run, each
// stretch of moves links its arrivals per partition, the stretches are
// joined per partition, and each range of partitions takes its sums on
// its own. The first move out of range, in batch order, is fatal with
// ChangePartition's message, the moves before it made.
void ChangePartitions(const Codebook* TS, Partitioning* P, const PartitionMoves& moves);
// A step in which every process of a cluster run moves vectors of its own
// shard of TS (cluster.h) leaves each process with its own members' part of
// the changes to the partitions' sums, CCFreq and CCSize. Made before the
// step and combined after it, this makes them the sums over the members of
// all shards again: each process's changes since the start are added up
// (exact integers). Partitions that grew in between started empty. Every
// process must combine at the same step. For a training set held whole it
// keeps nothing and does nothing.
class ShardedMoves {
 public:
  ShardedMoves(const Codebook* TS, Partitioning* P);
  void Combine();

 private:
  const Codebook* TS_;
  Partitioning* P_;
  bool Sharded_;
  int Allocated_ = 0;
  std::vector<int64_t> Start_;  // per partition: VectorSize sums, CCFreq, CCSize
};
// Sums, CCFreq and CCSize that hold only this process's members (a
// partitioning just made from the shard) become those of all shards'.
void CombineShardSums(const Codebook* TS, Partitioning* P);

// One partition per training vector: PartitionCount becomes TS's BookSize
// (growing as IncreaseNumberOfPartitions), vector i alone in partition i,
// every partition above empty. Fatal "ERROR: Partitioning is not for this
// training set (%d != %d).\n" when TSSize is not TS's BookSize.
void PutAllInOwnPartition(const Codebook* TS, Partitioning* P);
// node (VectorSize elements) becomes partition p's centroid: each element
// VectorSum / CCFreq rounded, Freq = CCFreq, VectorMean the rounded mean of
// the new elements; its name is untouched. Fatal "ERROR: PartitionCentroid
// Pindex=%i CCFreq=%i\n" when p's CCFreq is not above 0 (or p is outside
// the record, reported with CCFreq 0).
void PartitionCentroid(const Partitioning* P, int p, BookNode* node);
