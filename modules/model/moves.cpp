// moves.cpp - the moves of a pass made as the searches go (MovePass).

#include "model/moves.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Tables that no pass holds.
std::mutex FreeTablesMutex;
std::vector<std::unique_ptr<MovePass::Chunk::Table>> FreeTables;
std::atomic<uint64_t> PassSerials{0};
// The table this thread took last, and the pass it belongs to: the next
// chunk of the same pass on this thread goes on with it.
thread_local uint64_t TablePass = 0;
thread_local MovePass::Chunk::Table* ThreadTable = nullptr;
}  // namespace

MovePass::MovePass(const Codebook* TS, Partitioning* P, int count, int entries)
    : TS_(TS), P_(P), Serial_(++PassSerials), Shards_(TS, P) {
  // A target beyond the record is refused by ChangePartitions, with its
  // message for the first such move in order: those passes gather.
  if (P->MemberLists || entries > P->AllocatedSize) Results_.emplace(count, entries);
}

MovePass::~MovePass() { AddTables(); }

void MovePass::AddTables() {
  const int vs = P_->VectorSize;
  for (Chunk::Table* t : Tables_) {
    for (size_t r = 0; r < t->Touched.size(); r++) {
      const int p = t->Touched[r];
      const int64_t* row = t->Changes.data() + r * (vs + 2);
      PartitionSum& sum = P_->PartitionSums[p];
      for (int k = 0; k < vs; k++) sum.VectorSum[k] += row[k];
      sum.CCFreq += static_cast<int32_t>(row[vs]);
      P_->CCSize[p] += static_cast<int32_t>(row[vs + 1]);
      t->Row[p] = -1;
    }
    t->Touched.clear();
    t->Changes.clear();
  }
  std::lock_guard<std::mutex> lock(FreeTablesMutex);
  for (Chunk::Table* t : Tables_) FreeTables.emplace_back(t);
  Tables_.clear();
}

int64_t* MovePass::Chunk::RowOf(int p) {
  const int width = Pass_->P_->VectorSize + 2;
  if (Table_ == nullptr) {
    if (TablePass != Pass_->Serial_) {
      std::unique_ptr<Table> fresh;
      {
        std::lock_guard<std::mutex> lock(FreeTablesMutex);
        if (!FreeTables.empty()) {
          fresh = std::move(FreeTables.back());
          FreeTables.pop_back();
        }
      }
      if (!fresh) fresh = std::make_unique<Table>();
      // Rows are -1 between passes: a pass resets those it used.
      const size_t partitions = static_cast<size_t>(Pass_->P_->AllocatedSize);
      if (fresh->Row.size() < partitions) fresh->Row.resize(partitions, -1);
      std::lock_guard<std::mutex> lock(Pass_->Mutex_);
      Pass_->Tables_.push_back(fresh.get());
      ThreadTable = fresh.release();
      TablePass = Pass_->Serial_;
    }
    Table_ = ThreadTable;
  }
  Table& t = *Table_;
  if (t.Row[p] < 0) {
    t.Row[p] = static_cast<int32_t>(t.Touched.size());
    t.Touched.push_back(p);
    t.Changes.resize(t.Changes.size() + width, 0);
  }
  return t.Changes.data() + static_cast<size_t>(t.Row[p]) * width;
}

// Freq x vector from the row of the partition left to the row of the one
// joined (each element's product formed once, 64-bit).
__attribute__((target_clones("avx2", "default"))) static void ShiftSums(int64_t* __restrict from,
                                                                        int64_t* __restrict to,
                                                                        const int32_t* __restrict x, int64_t freq,
                                                                        int n) {
  for (int k = 0; k < n; k++) {
    const int64_t w = freq * x[k];
    from[k] -= w;
    to[k] += w;
  }
}

void MovePass::Chunk::MoveNow(int v, int target) {
  Partitioning* P = Pass_->P_;
  const int o = P->PartitionIndex[v];
  // Into its own partition: without lists nothing changes.
  if (o == target) return;
  const BookNode& node = Pass_->TS_->Book[v];
  const int vs = P->VectorSize;
  int64_t* to;
  if (o == -1) {
    to = RowOf(target);
    for (int k = 0; k < vs; k++) to[k] += static_cast<int64_t>(node.Freq) * node.Vector[k];
  } else {
    // Both rows exist before either is used (a new row may move the table).
    RowOf(o);
    to = RowOf(target);
    int64_t* from = RowOf(o);
    ShiftSums(from, to, node.Vector, node.Freq, vs);
    from[vs] -= node.Freq;
    from[vs + 1]--;
  }
  to[vs] += node.Freq;
  to[vs + 1]++;
  P->PartitionIndex.Set(v, target);
}
