// randomvector.cpp - drawing source vectors that a codebook lacks, and
// mutation by such vectors. The draws are those of the plain redraw loop;
// a loop that could never end is detected by a scan that draws nothing.

#include "randomvector.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "interfc.h"
#include "random.h"

// After this many rejected draws in a row the source is checked for a
// vector that can qualify at all. Legitimate runs rarely get here, and the
// check then usually stops at the first source entry.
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
    if (k == 0 || CompareVectors(CB->Book[sorted[k - 1]].Vector, CB->Book[sorted[k]].Vector, length) != 0)
      count++;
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

int DistinctVectors(const Codebook* source, bool frequencyWeighted, int enough) {
  DistinctSet seen(source);
  for (int t = 0; t < source->BookSize && seen.Count() < enough; t++)
    if (Drawable(source, t, frequencyWeighted)) seen.Insert(t);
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

// Whether some drawable entry 0 .. sourceCount-1 of source holds a vector
// that none of CB's entries 0 .. heldCount-1 holds.
static bool SourceCanSupply(const Codebook* source, int sourceCount, bool frequencyWeighted, const Codebook* CB,
                            int heldCount) {
  std::vector<int> held;
  for (int i = 0; i < heldCount; i++) held.push_back(i);
  held = SortedByVector(CB, held);
  int length = VectorSize(CB);
  for (int t = 0; t < sourceCount; t++) {
    if (!Drawable(source, t, frequencyWeighted)) continue;
    const int32_t* v = source->Book[t].Vector;
    // -1 stands for the source vector in the comparisons of the search.
    bool found = std::binary_search(held.begin(), held.end(), -1, [&](int a, int b) {
      const int32_t* va = a < 0 ? v : CB->Book[a].Vector;
      const int32_t* vb = b < 0 ? v : CB->Book[b].Vector;
      return CompareVectors(va, vb, length) < 0;
    });
    if (!found) return true;
  }
  return false;
}

[[noreturn]] static void NoVectorToDraw(const Codebook* source, int sourceCount, bool frequencyWeighted,
                                        const Codebook* CB, int heldCount, const char* sourceName) {
  std::vector<int> entries;
  for (int t = 0; t < sourceCount; t++)
    if (Drawable(source, t, frequencyWeighted)) entries.push_back(t);
  int available = CountDistinct(source, SortedByVector(source, entries));
  ErrorMessage(
      "ERROR: %s has %d distinct vectors%s, all of them already taken; %d distinct vectors are needed.\n",
      sourceName, available, frequencyWeighted ? " with a frequency above 0" : "",
      DistinctVectorsAmong(CB, heldCount) + 1);
  ExitProcessing(-1);
}

// The frequency total of the entries 0 .. count-1 as it really is, whatever
// TotalFreq says (a parent codebook carries the training set's total).
static int64_t FrequencySum(const Codebook* source, int count) {
  int64_t sum = 0;
  for (int t = 0; t < count; t++)
    if (source->Book[t].Freq > 0) sum += source->Book[t].Freq;
  return sum;
}

// Walks the entries until the running sum reaches a; a <= the sum of the
// positive frequencies, so the walk ends at an entry with Freq > 0 and never
// passes the last one.
static int WeightedEntry(const Codebook* source, int count, int a) {
  int64_t running = 0;
  for (int t = 0; t < count; t++) {
    if (source->Book[t].Freq <= 0) continue;
    running += source->Book[t].Freq;
    if (running >= a) return t;
  }
  return count - 1;  // not reached
}

int DrawVectorNotIn(const Codebook* source, int sourceCount, bool frequencyWeighted, const Codebook* CB,
                    int heldCount, const char* sourceName) {
  int64_t sum = frequencyWeighted ? FrequencySum(source, sourceCount) : sourceCount;
  if (sum <= 0) NoVectorToDraw(source, sourceCount, frequencyWeighted, CB, heldCount, sourceName);
  if (sum > INT_MAX) {
    ErrorMessage("ERROR: The frequencies of %s sum to %lld, beyond the range of a draw.\n", sourceName,
                 static_cast<long long>(sum));
    ExitProcessing(-1);
  }
  for (int failures = 1;; failures++) {
    int t = frequencyWeighted ? WeightedEntry(source, sourceCount, irand(1, static_cast<int>(sum)))
                              : irand(0, sourceCount - 1);
    if (!HoldsVector(CB, heldCount, source->Book[t].Vector)) return t;
    if (failures == DrawsBeforeCheck && !SourceCanSupply(source, sourceCount, frequencyWeighted, CB, heldCount))
      NoVectorToDraw(source, sourceCount, frequencyWeighted, CB, heldCount, sourceName);
  }
}

void GenerateRandomVector(const Codebook* source, Codebook* CB, int index, bool frequencyWeighted) {
  int t = DrawVectorNotIn(source, source->BookSize, frequencyWeighted, CB, CB->BookSize, "The source of random vectors");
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
