// shards.cpp - the operations over the shards of a training set, on the
// processes' primitives of base/cluster.h.

#include "model/shards.h"

#include <string>
#include <utility>

#include "base/cluster.h"

// Starts holds one entry more than there are shards: five entries make 4 shards.
int ShardCount(const Codebook* TS) { return Sharded(TS) ? static_cast<int>(TS->Shard.Starts.size()) - 1 : 1; }

int OwnShard(const Codebook* TS) { return Sharded(TS) ? ClusterRank() : 0; }

// With {1, 2} on one process and {3, 4} on the other, both end with {4, 6}; count must be the same
// on both.
void SumOverShards(const Codebook* TS, int64_t* values, size_t count) {
  if (Sharded(TS)) ClusterSum(values, count);
}

void SumOverShards(const Codebook* TS, Int128* values, size_t count) {
  if (Sharded(TS)) ClusterSum(values, count);
}

// Shards giving {5} and {6, 7} yield {5, 6, 7} everywhere, so the result can be longer than mine.
std::vector<int64_t> GatherOverShards(const Codebook* TS, const std::vector<int64_t>& mine) {
  return Sharded(TS) ? ClusterGather(mine) : mine;
}

std::vector<int32_t> GatherOverShards(const Codebook* TS, const std::vector<int32_t>& mine) {
  return Sharded(TS) ? ClusterGather(mine) : mine;
}

// The shard number serves directly as the sending rank, since process r holds shard r.
void ShareFromShard(const Codebook* TS, int shard, void* data, size_t bytes) {
  if (Sharded(TS)) ClusterBroadcast(data, bytes, shard);
}

void ShareNodeFromShard(const Codebook* TS, int shard, BookNode* node, int vectorSize) {
  if (!Sharded(TS)) return;
  // Written in place, so node->Vector needs room for vectorSize elements on every process
  // beforehand.
  ClusterBroadcast(node->Vector, sizeof(int32_t) * vectorSize, shard);
  int32_t figures[2] = {node->Freq, node->VectorMean};
  ClusterBroadcast(figures, sizeof figures, shard);
  node->Freq = figures[0];
  node->VectorMean = figures[1];
  std::string name = node->Name;
  ClusterBroadcast(&name, shard);
  node->Name = std::move(name);
}
