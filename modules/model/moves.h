// moves.h - a pass of moves over a partitioning: the outcome of one
// search per training vector (SearchResults), ApplyMoves, which applies
// the vectors that move in the order of the pass, in batches, through
// ChangePartitions, and MovePass, which makes the moves as the searches go
// where the partitioning keeps no member lists. The searches are the
// algorithms' (distortion.h, solution.h, the crossovers); the moves are the
// partitioning's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "model/codebook.h"
#include "model/partition.h"

// The outcome of one search per training vector of a pass: the entry the
// vector moves to, or -1 (it stays). Held in 16 bits while the codebook has
// fewer than 65535 entries, which halves what the passes of several
// children that run at once hold; a flag per 64 vectors lets the moves be
// applied without visiting the vectors that stay. Set may be called for
// different vectors on different threads at once.
class SearchResults {
 public:
  SearchResults(int count, int bookSize) : Count_(count), Flags_(static_cast<size_t>(count + 63) / 64) {
    if (bookSize < 65535)
      Narrow_.assign(static_cast<size_t>(count), 0);
    else
      Wide_.assign(static_cast<size_t>(count), -1);
  }
  void Set(int i, int entry) {
    if (Wide_.empty())
      Narrow_[i] = static_cast<uint16_t>(entry + 1);
    else
      Wide_[i] = entry;
    if (entry >= 0) Flags_[i / 64].store(1, std::memory_order_relaxed);
  }
  int operator[](int i) const { return Wide_.empty() ? static_cast<int>(Narrow_[i]) - 1 : Wide_[i]; }
  // Calls move(i, entry) for every vector that moves, in ascending order.
  template <class Move>
  void ForEachMove(Move move) const {
    for (size_t b = 0; b < Flags_.size(); b++) {
      if (Flags_[b].load(std::memory_order_relaxed) == 0) continue;
      const int end = static_cast<int>(b * 64 + 64) < Count_ ? static_cast<int>(b * 64 + 64) : Count_;
      for (int i = static_cast<int>(b * 64); i < end; i++)
        if ((*this)[i] >= 0) move(i, (*this)[i]);
    }
  }

 private:
  int Count_;
  std::vector<uint16_t> Narrow_;
  std::vector<int32_t> Wide_;
  std::vector<std::atomic<uint8_t>> Flags_;
};

// Moves gathered for one ChangePartitions call at most: consecutive
// batches give the same lists and sums as one, and the buffer of a pass
// stays at 2 MB however many vectors move (several solutions run their
// passes side by side).
inline constexpr int MoveBatch = 1 << 18;

// Applies the moves of a pass as ChangePartition would one by one in
// ascending order of the results (ChangePartitions, a batch of at most
// MoveBatch moves at a time); vector(i) is the training vector of result i.
// In a cluster run each process moves its own shard's vectors and the sums
// are combined afterwards (ShardedMoves).
template <class Vector>
void ApplyMoveBatches(const Codebook* TS, Partitioning* P, const SearchResults& results, Vector vector) {
  PartitionMoves moves;
  results.ForEachMove([&](int i, int j) {
    if (moves.Vectors.empty()) {
      const size_t most = static_cast<size_t>(P->TSSize < MoveBatch ? P->TSSize : MoveBatch);
      moves.Vectors.reserve(most);
      moves.Targets.reserve(most);
    }
    moves.Add(vector(i), j);
    if (moves.Size() == MoveBatch) {
      ChangePartitions(TS, P, moves);
      moves.Vectors.clear();
      moves.Targets.clear();
    }
  });
  ChangePartitions(TS, P, moves);
}

template <class Vector>
void ApplyMoves(const Codebook* TS, Partitioning* P, const SearchResults& results, Vector vector) {
  ShardedMoves shards(TS, P);
  ApplyMoveBatches(TS, P, results, vector);
  shards.Combine();
}

// The moves of one pass of searches (one search per result, each deciding
// whether its training vector moves and where), made so that the indices,
// sums and counts come out as ApplyMoves makes them. Where the
// partitioning keeps no member lists the order of the moves decides
// nothing: each search moves its vector at once, and the thread that runs
// it keeps the changes to the sums of the partitions its chunks touched in
// a table of the pass, which the pass adds when it ends (exact integers,
// in any order) - no buffer per training vector, the vector's elements
// read while they are at hand, and one table per thread to add, however
// many chunks it ran. With member lists the moves are gathered in SearchResults and
// applied at the end by ApplyMoves. A search may read the partition index
// of its own training vector only, since others may already have moved.
// In a cluster run each process moves its shard's vectors, and the sums are
// combined at the end (ShardedMoves).
class MovePass {
 public:
  // count results; every target lies below entries.
  MovePass(const Codebook* TS, Partitioning* P, int count, int entries);
  MovePass(const MovePass&) = delete;
  MovePass& operator=(const MovePass&) = delete;
  // The tables' changes go into the sums where Finish did not run (a
  // search ended the loop with an exception): the record stays whole.
  ~MovePass();

  // The moves found by one chunk of the pass's loop (one at a time; used by
  // one thread).
  class Chunk {
   public:
    explicit Chunk(MovePass* pass) : Pass_(pass) {}
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    // Result i, training vector v, moves into partition target.
    void Move(int i, int v, int target) {
      if (Pass_->Results_)
        Pass_->Results_->Set(i, target);
      else
        MoveNow(v, target);
    }

    // The changes to the sums of the partitions a thread's chunks touched.
    // Tables are kept for later passes, so that a pass takes no memory from
    // the heap, which all threads share.
    struct Table {
      std::vector<int32_t> Row;      // per partition its row of Changes, -1: none
      std::vector<int32_t> Touched;  // the partitions with a row, in order of rows
      std::vector<int64_t> Changes;  // per row: VectorSize sums, Freq, member count
    };

   private:
    MovePass* Pass_;
    Table* Table_ = nullptr;  // this thread's table of the pass, from the first move on
    void MoveNow(int v, int target);
    int64_t* RowOf(int p);
  };

  // Makes the moves: adds the tables' changes to the sums, or applies the
  // gathered moves (vector(i): the training vector of result i); then
  // combines the shards' sums.
  template <class Vector>
  void Finish(Vector vector) {
    AddTables();
    if (Results_) ApplyMoveBatches(TS_, P_, *Results_, vector);
    Shards_.Combine();
  }

 private:
  const Codebook* TS_;
  Partitioning* P_;
  uint64_t Serial_;  // tells this pass from every other, for the threads' tables
  ShardedMoves Shards_;
  std::optional<SearchResults> Results_;  // with member lists only
  std::mutex Mutex_;                      // over Tables_
  std::vector<Chunk::Table*> Tables_;     // one per thread that moved a vector
  void AddTables();
};
