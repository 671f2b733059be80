// randomvector.cpp - drawing source vectors that a codebook lacks, and
// mutation by such vectors. The draws are those of the plain redraw loop,
// each mapped to its entry by a binary search; a long run of rejections is
// stepped through on the generator alone, and a loop that could never end
// is detected by a scan that draws nothing.

#include "ga/randomvector.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "base/interfc.h"
#include "base/random.h"
#include "model/shards.h"

// After this many rejected draws in a row the draws that would be taken
// are worked out from the source (one pass that draws nothing), which also
// finds a source that cannot supply a vector at all. Legitimate runs rarely
// get here.
static constexpr int DrawsBeforeCheck = 100;

// Indices of the given entries ordered by their vectors, so that equal
// vectors are neighbours and membership is a binary search.
static std::vector<int> SortedByVector(const Codebook* CB, std::vector<int> entries) {
  int length = VectorSize(CB);
  std::sort(entries.begin(), entries.end(), [CB, length](int a, int b) {
    return CompareVectors(CB->Book[a].Vector, CB->Book[b].Vector, length) < 0;
  });
  return entries;
}

static int CountDistinct(const Codebook* CB, const std::vector<int>& sorted) {
  int length = VectorSize(CB), count = 0;
  for (size_t k = 0; k < sorted.size(); k++)
    if (k == 0 || CompareVectors(CB->Book[sorted[k - 1]].Vector, CB->Book[sorted[k]].Vector, length) != 0) count++;
  return count;
}

static bool Drawable(const Codebook* source, int t, bool frequencyWeighted) {
  return !frequencyWeighted || source->Book[t].Freq > 0;
}

namespace {
// The distinct vectors seen so far, as a hash set of entry indices (open
// addressing, at most half full), so that each entry costs one hash and
// usually one comparison.
class DistinctSet {
 public:
  explicit DistinctSet(const Codebook* CB) : CB_(CB), Length_(VectorSize(CB)) { Slots_.assign(64, -1); }
  // Adds entry t's vector; false when an equal vector is in the set.
  bool Insert(int t) {
    if (2 * (Count_ + 1) > Slots_.size()) Grow();
    const int32_t* v = CB_->Book[t].Vector;
    for (size_t s = Hash(v) & (Slots_.size() - 1);; s = (s + 1) & (Slots_.size() - 1)) {
      if (Slots_[s] < 0) {
        Slots_[s] = t;
        Count_++;
        return true;
      }
      if (CompareVectors(CB_->Book[Slots_[s]].Vector, v, Length_) == 0) return false;
    }
  }
  int Count() const { return static_cast<int>(Count_); }

 private:
  const Codebook* CB_;
  int Length_;
  size_t Count_ = 0;
  std::vector<int> Slots_;

  uint64_t Hash(const int32_t* v) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < Length_; k++) {
      h = (h ^ static_cast<uint32_t>(v[k])) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return h;
  }
  void Grow() {
    std::vector<int> old(Slots_.size() * 2, -1);
    old.swap(Slots_);
    for (int t : old) {
      if (t < 0) continue;
      size_t s = Hash(CB_->Book[t].Vector) & (Slots_.size() - 1);
      while (Slots_[s] >= 0) s = (s + 1) & (Slots_.size() - 1);
      Slots_[s] = t;
    }
  }
};
}  // namespace

// The vectors of the given entries of CB, one after the other.
static std::vector<int32_t> VectorsOf(const Codebook* CB, const std::vector<int>& entries) {
  const int length = VectorSize(CB);
  std::vector<int32_t> vectors;
  vectors.reserve(entries.size() * length);
  for (int t : entries) vectors.insert(vectors.end(), CB->Book[t].Vector, CB->Book[t].Vector + length);
  return vectors;
}

// Distinct vectors among each shard's distinct ones (at most enough each),
// counted over the vectors of all shards, at most enough.
static int DistinctOverShards(const Codebook* source, const std::vector<int>& mine, int enough) {
  std::vector<int32_t> all = GatherOverShards(source, VectorsOf(source, mine));
  const int length = VectorSize(source);
  Codebook pooled;
  CreateNewCodebook(&pooled, static_cast<int>(all.size() / length), source);
  DistinctSet seen(&pooled);
  for (int t = 0; t < pooled.BookSize && seen.Count() < enough; t++) {
    CopyVector(all.data() + static_cast<size_t>(t) * length, pooled.Book[t].Vector, length);
    seen.Insert(t);
  }
  return seen.Count();
}

int DistinctVectors(const Codebook* source, bool frequencyWeighted, int enough) {
  DistinctSet seen(source);
  std::vector<int> kept;
  for (int t = 0; t < source->BookSize && seen.Count() < enough; t++)
    if (Drawable(source, t, frequencyWeighted) && seen.Insert(t) && Sharded(source)) kept.push_back(t);
  if (Sharded(source)) return DistinctOverShards(source, kept, enough);
  return seen.Count();
}

// Distinct vectors among CB's entries 0 .. count-1.
static int DistinctVectorsAmong(const Codebook* CB, int count) {
  std::vector<int> entries;
  for (int t = 0; t < count; t++) entries.push_back(t);
  return CountDistinct(CB, SortedByVector(CB, entries));
}

static bool HoldsVector(const Codebook* CB, int count, const int32_t* vector) {
  int length = VectorSize(CB);
  for (int i = 0; i < count; i++)
    if (CompareVectors(vector, CB->Book[i].Vector, length) == 0) return true;
  return false;
}

[[noreturn]] static void NoVectorToDraw(const Codebook* source, int sourceCount, bool frequencyWeighted,
                                        const Codebook* CB, int heldCount, const char* sourceName) {
  std::vector<int> entries;
  for (int t = 0; t < sourceCount; t++)
    if (Drawable(source, t, frequencyWeighted)) entries.push_back(t);
  int available;
  if (Sharded(source)) {
    // Every drawable vector is one the codebook holds: few, whatever the
    // shards' sizes.
    std::vector<int> distinct, sorted = SortedByVector(source, entries);
    const int length = VectorSize(source);
    for (size_t k = 0; k < sorted.size(); k++)
      if (k == 0 ||
          CompareVectors(source->Book[sorted[k - 1]].Vector, source->Book[sorted[k]].Vector, length) != 0)
        distinct.push_back(sorted[k]);
    available = DistinctOverShards(source, distinct, INT_MAX);
  } else {
    available = CountDistinct(source, SortedByVector(source, entries));
  }
  ErrorMessage("ERROR: %s has %d distinct vectors%s, all of them already taken; %d distinct vectors are needed.\n",
               sourceName, available, frequencyWeighted ? " with a frequency above 0" : "",
               DistinctVectorsAmong(CB, heldCount) + 1);
  ExitProcessing(-1);
}

// The entries a draw can reach, in order, and the draws that select them:
// a draw c in 0 .. Total-1 (irand(0, Total-1)) selects the entry k with
// Start[k] <= c < Start[k] + Width[k]. Equal weights give every entry width
// 1 (c is the entry itself); frequency-weighted draws give an entry its
// Freq, so that c + 1 is the draw a = irand(1, sum) of the walk that adds
// the frequencies until the running sum reaches a. The sum is that of the
// positive frequencies as they are, whatever TotalFreq says (a parent
// codebook carries the training set's total), and the walk never passes
// the last entry.
namespace {
class Wheel {
 public:
  Wheel(const Codebook* source, int count, bool frequencyWeighted) : Weighted_(frequencyWeighted) {
    if (!Weighted_) {
      Total_ = count;
      return;
    }
    for (int t = 0; t < count; t++) {
      if (source->Book[t].Freq <= 0) continue;
      Entries_.push_back(t);
      Total_ += source->Book[t].Freq;
      Ends_.push_back(Total_);
    }
  }
  int64_t Total() const { return Total_; }
  int Count() const { return Weighted_ ? static_cast<int>(Entries_.size()) : static_cast<int>(Total_); }
  // The k-th reachable entry and its draws [From(k), To(k)).
  int Entry(int k) const { return Weighted_ ? Entries_[k] : k; }
  int64_t From(int k) const { return Weighted_ ? (k > 0 ? Ends_[k - 1] : 0) : k; }
  int64_t To(int k) const { return Weighted_ ? Ends_[k] : k + 1; }
  // The position k that draw c selects (a binary search over the ends).
  int Position(int64_t c) const {
    if (!Weighted_) return static_cast<int>(c);
    return static_cast<int>(std::upper_bound(Ends_.begin(), Ends_.end(), c) - Ends_.begin());
  }

 private:
  bool Weighted_;
  int64_t Total_ = 0;
  std::vector<int> Entries_;
  std::vector<int64_t> Ends_;
};
}  // namespace

// The draws of the source entries whose vectors CB's entries 0 .. heldCount-1
// lack, as ascending disjoint ranges (neighbouring entries joined).
static void FreeDraws(const Wheel& wheel, const Codebook* source, const Codebook* CB, int heldCount,
                      std::vector<int64_t>* from, std::vector<int64_t>* to) {
  std::vector<int> held;
  for (int i = 0; i < heldCount; i++) held.push_back(i);
  held = SortedByVector(CB, held);
  int length = VectorSize(CB);
  for (int k = 0; k < wheel.Count(); k++) {
    const int32_t* v = source->Book[wheel.Entry(k)].Vector;
    // -1 stands for the source vector in the comparisons of the search.
    bool taken = std::binary_search(held.begin(), held.end(), -1, [&](int a, int b) {
      const int32_t* va = a < 0 ? v : CB->Book[a].Vector;
      const int32_t* vb = b < 0 ? v : CB->Book[b].Vector;
      return CompareVectors(va, vb, length) < 0;
    });
    if (taken) continue;
    if (!to->empty() && to->back() == wheel.From(k))
      to->back() = wheel.To(k);
    else {
      from->push_back(wheel.From(k));
      to->push_back(wheel.To(k));
    }
  }
}

// The plain redraw loop over the draws 0 .. whole-1: draws until one is
// not taken(c) and returns it. Most draws land on vectors the codebook
// holds (a frequency that dwarfs the others, a source nearly used up) when
// DrawsBeforeCheck draws in a row were taken: the draws that would be
// taken are then worked out once (freeRanges, ascending disjoint ranges),
// and the generator runs on until a draw lands in one of them, stepping
// exactly as the rejected draws would. none() ends the run when no draw
// can be taken at all.
template <class Taken, class FreeRanges, class None>
static int DrawNotTaken(int64_t whole, const char* sourceName, Taken taken, FreeRanges freeRanges, None none) {
  if (whole <= 0) none();
  if (whole > INT_MAX) {
    ErrorMessage("ERROR: The frequencies of %s sum to %lld, beyond the range of a draw.\n", sourceName,
                 static_cast<long long>(whole));
    ExitProcessing(-1);
  }
  const int total = static_cast<int>(whole);
  for (int failures = 0; failures < DrawsBeforeCheck; failures++) {
    const int c = irand(0, total - 1);
    if (!taken(c)) return c;
  }
  std::vector<int64_t> from, to;
  freeRanges(&from, &to);
  if (from.empty()) none();
  return irandInRanges(total, from.data(), to.data(), static_cast<int>(from.size()));
}

int DrawVectorNotIn(const Codebook* source, int sourceCount, bool frequencyWeighted, const Codebook* CB,
                    int heldCount, const char* sourceName) {
  Wheel wheel(source, sourceCount, frequencyWeighted);
  auto entry = [&](int64_t c) { return wheel.Entry(wheel.Position(c)); };
  const int c = DrawNotTaken(
      wheel.Total(), sourceName,
      [&](int64_t draw) { return HoldsVector(CB, heldCount, source->Book[entry(draw)].Vector); },
      [&](std::vector<int64_t>* from, std::vector<int64_t>* to) {
        FreeDraws(wheel, source, CB, heldCount, from, to);
      },
      [&] { NoVectorToDraw(source, sourceCount, frequencyWeighted, CB, heldCount, sourceName); });
  return entry(c);
}

// DrawVectorNotIn over a training set shared by the processes of a cluster
// run (cluster.h), with the same draws: every process draws, the draws are
// positions on the wheel of all shards one after the other, and the
// process whose shard a draw lands in hands the vector to the others, who
// all decide alike whether the codebook holds it. The chosen vector is
// left in vector.
static void DrawShardVectorNotIn(const Codebook* source, bool frequencyWeighted, const Codebook* CB, int heldCount,
                                 const char* sourceName, std::vector<int32_t>* vector) {
  const int length = VectorSize(source), rank = OwnShard(source), R = ShardCount(source);
  Wheel wheel(source, source->BookSize, frequencyWeighted);
  std::vector<int64_t> totals = GatherOverShards(source, std::vector<int64_t>{wheel.Total()});
  std::vector<int64_t> begins(R + 1, 0);
  for (int r = 0; r < R; r++) begins[r + 1] = begins[r] + totals[r];
  vector->resize(length);
  // The vector that draw c selects, at every process.
  auto fetch = [&](int64_t c) {
    const int owner = static_cast<int>(std::upper_bound(begins.begin(), begins.end(), c) - begins.begin()) - 1;
    if (rank == owner) {
      const int t = wheel.Entry(wheel.Position(c - begins[owner]));
      std::copy_n(source->Book[t].Vector, length, vector->data());
    }
    ShareFromShard(source, owner, vector->data(), sizeof(int32_t) * length);
  };
  // Each shard's free draws, on the wheel of all shards.
  auto freeRanges = [&](std::vector<int64_t>* from, std::vector<int64_t>* to) {
    FreeDraws(wheel, source, CB, heldCount, from, to);
    std::vector<int64_t> ranges;
    for (size_t k = 0; k < from->size(); k++)
      ranges.insert(ranges.end(), {(*from)[k] + begins[rank], (*to)[k] + begins[rank]});
    std::vector<int64_t> all = GatherOverShards(source, ranges);
    from->clear();
    to->clear();
    for (size_t k = 0; k + 1 < all.size(); k += 2) {
      if (!to->empty() && to->back() == all[k]) {
        to->back() = all[k + 1];
      } else {
        from->push_back(all[k]);
        to->push_back(all[k + 1]);
      }
    }
  };
  int64_t fetched = -1;
  const int c = DrawNotTaken(
      begins[R], sourceName,
      [&](int64_t draw) {
        fetch(fetched = draw);
        return HoldsVector(CB, heldCount, vector->data());
      },
      freeRanges, [&] { NoVectorToDraw(source, source->BookSize, frequencyWeighted, CB, heldCount, sourceName); });
  // A draw from the free ranges has not been fetched yet.
  if (c != fetched) fetch(c);
}

void GenerateRandomVector(const Codebook* source, Codebook* CB, int index, bool frequencyWeighted) {
  if (Sharded(source)) {
    std::vector<int32_t> vector;
    DrawShardVectorNotIn(source, frequencyWeighted, CB, CB->BookSize, "The source of random vectors", &vector);
    CopyVector(vector.data(), CB->Book[index].Vector, VectorSize(CB));
    CB->Book[index].Freq = 1;
    return;
  }
  int t = DrawVectorNotIn(source, source->BookSize, frequencyWeighted, CB, CB->BookSize,
                          "The source of random vectors");
  CopyVector(source->Book[t].Vector, CB->Book[index].Vector, VectorSize(CB));
  CB->Book[index].Freq = 1;
}

void Mutate(const Codebook* TS, Solution* S, int count, bool frequencyWeighted) {
  if (count <= 0) return;
  for (int m = 0; m < count; m++) {
    int index = irand(0, S->CB.BookSize - 1);
    GenerateRandomVector(TS, &S->CB, index, frequencyWeighted);
  }
  S->Optimality = OPT_NONE;
}
