// moves.h - a pass of moves over a partitioning: the outcome of one
// search per training vector (SearchResults), and ApplyMoves, which applies
// the vectors that move in the order of the pass, in batches, through
// ChangePartitions. The searches that fill the results are the
// algorithms' (distortion.h, solution.h, the crossovers); the moves are the
// partitioning's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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
void ApplyMoves(const Codebook* TS, Partitioning* P, const SearchResults& results, Vector vector) {
  ShardedMoves shards(TS, P);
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
  shards.Combine();
}
