// shards.h - the cluster rule in one place: the operations by which the
// processes of a cluster run (base/cluster.h) combine what each computed on
// its shard of one training set (Codebook::Shard; process r holds shard
// r). Every one is collective: each process calls it at the same step of
// the run, with the same arguments but for its own shard's part, and each
// leaves with the same result. Parts are taken in shard order and sums are
// exact integers, so the result is the one a single process holding the
// whole set computes. On a training set held whole each leaves its values
// as they are and sends nothing.
//
// The algorithms meet the cluster here and in ShardedMoves and
// CombineShardSums (partition.h), which are built on SumOverShards; the
// readers and writers of files meet it in their own steps (the shard a
// reader reads, the lines process 0 writes, AgreeOnFailure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/int128.h"
#include "model/codebook.h"

// The number of shards of TS (1 for a training set held whole) and the one
// this process holds (0 for a whole one).
int ShardCount(const Codebook* TS);
int OwnShard(const Codebook* TS);

// Element-wise sums over the shards of every process's values, in place.
void SumOverShards(const Codebook* TS, int64_t* values, size_t count);
void SumOverShards(const Codebook* TS, Int128* values, size_t count);

// Every shard's values one after the other in shard order, for every
// process (each shard may give another number of values).
std::vector<int64_t> GatherOverShards(const Codebook* TS, const std::vector<int64_t>& mine);
std::vector<int32_t> GatherOverShards(const Codebook* TS, const std::vector<int32_t>& mine);

// The bytes that the process holding shard gives, in data at every
// process (what only that shard's training vectors tell).
void ShareFromShard(const Codebook* TS, int shard, void* data, size_t bytes);

// The same for a whole entry: its vector of vectorSize elements, Freq,
// VectorMean and name.
void ShareNodeFromShard(const Codebook* TS, int shard, BookNode* node, int vectorSize);
