// moves.cpp - the moves of a pass made as the searches go (MovePass).

#include "model/moves.h"

#include <algorithm>

MovePass::MovePass(const Codebook* TS, Partitioning* P, int count, int entries) : TS_(TS), P_(P), Shards_(TS, P) {
  // A target beyond the record is refused by ChangePartitions, with its
  // message for the first such move in order: those passes gather.
  if (P->MemberLists || entries > P->AllocatedSize) Results_.emplace(count, entries);
}

int64_t* MovePass::Chunk::RowOf(int p) {
  const int width = Pass_->P_->VectorSize + 2;
  if (Row_.empty()) Row_.assign(static_cast<size_t>(Pass_->P_->AllocatedSize), -1);
  if (Row_[p] < 0) {
    Row_[p] = static_cast<int32_t>(Touched_.size());
    Touched_.push_back(p);
    Changes_.resize(Changes_.size() + width, 0);
  }
  return Changes_.data() + static_cast<size_t>(Row_[p]) * width;
}

void MovePass::Chunk::MoveNow(int v, int target) {
  Partitioning* P = Pass_->P_;
  const int o = P->PartitionIndex[v];
  // Into its own partition: without lists nothing changes.
  if (o == target) return;
  const BookNode& node = Pass_->TS_->Book[v];
  const int vs = P->VectorSize;
  if (o != -1) {
    int64_t* row = RowOf(o);
    for (int k = 0; k < vs; k++) row[k] -= static_cast<int64_t>(node.Freq) * node.Vector[k];
    row[vs] -= node.Freq;
    row[vs + 1]--;
  }
  int64_t* row = RowOf(target);
  for (int k = 0; k < vs; k++) row[k] += static_cast<int64_t>(node.Freq) * node.Vector[k];
  row[vs] += node.Freq;
  row[vs + 1]++;
  P->PartitionIndex.Set(v, target);
}

MovePass::Chunk::~Chunk() {
  if (Touched_.empty()) return;
  Partitioning* P = Pass_->P_;
  const int vs = P->VectorSize;
  std::lock_guard<std::mutex> lock(Pass_->Mutex_);
  for (size_t r = 0; r < Touched_.size(); r++) {
    const int p = Touched_[r];
    const int64_t* row = Changes_.data() + r * (vs + 2);
    PartitionSum& sum = P->PartitionSums[p];
    for (int k = 0; k < vs; k++) sum.VectorSum[k] += row[k];
    sum.CCFreq += static_cast<int32_t>(row[vs]);
    P->CCSize[p] += static_cast<int32_t>(row[vs + 1]);
  }
}
