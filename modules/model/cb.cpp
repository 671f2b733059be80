// cb.cpp - vectors and the Codebook record: creation, growth, copying,
// appending, duplicate counting, the frequency-weighted centroid and the
// per-vector means.
//
// Storage invariant: a Codebook holds AllocatedSize * vector size elements
// in Storage and Book[i].Vector points to offset i * vector size. Every
// operation here keeps it; copies move contents, never pointers.

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <ostream>
#include <stdexcept>

#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/shards.h"

// Keeps header, entry nodes and element storage of a record consistent while it is made, resized,
// copied or joined. Creation and growth build nodes and storage aside through AllocateEntries and
// then move them in; a moved std::vector keeps its buffer, so the Vector pointers stay right.
// Entry contents travel through CopyNode and CopyVector, which need room at the destination
// beforehand. The vector size comes from the header's dimensions, so these must be set before
// anything is allocated. Pointers to entries or elements taken before a growth are stale after it.
// Failures are reported and end in ExitProcessing.
[[noreturn]] static void FatalBookAllocation() {
  ErrorMessage("ERROR: allocate CB->Book\n");
  ExitProcessing(-1);
}

[[noreturn]] static void FatalVectorAllocation() {
  ErrorMessage("ERROR: Not enough memory for new vector element.\n");
  ExitProcessing(-1);
}

// Fresh storage for n entries of vectorSize elements (zeroed) and n fresh
// nodes pointing into it. Both are built before either is installed, so an
// allocation failure leaves the record as it was.
static void AllocateEntries(int n, int vectorSize, std::vector<BookNode>& book, std::vector<int32_t>& storage) {
  if (n < 0) n = 0;
  if (vectorSize < 0) vectorSize = 0;
  try {
    book.assign(static_cast<size_t>(n), BookNode{});
  } catch (const std::bad_alloc&) {
    FatalBookAllocation();
  } catch (const std::length_error&) {
    FatalBookAllocation();
  }
  try {
    // Both factors are widened first: two int32 values multiply to less than 2^62, while an int
    // product could overflow.
    storage.assign(static_cast<size_t>(n) * static_cast<size_t>(vectorSize), 0);
  } catch (const std::bad_alloc&) {
    FatalVectorAllocation();
  } catch (const std::length_error&) {
    FatalVectorAllocation();
  }
  int32_t* base = storage.data();
  for (int i = 0; i < n; i++) book[i].Vector = base + static_cast<size_t>(i) * vectorSize;
}

// Base_ is set here only when the last vector lies exactly count - 1 vectors after the first, so
// that entries can be reached by offset instead of through each node. Only the two ends are
// compared; the storage invariant covers the entries between. The count test keeps an empty book
// from being indexed.
EntryVectors::EntryVectors(const Codebook* cb) : Book_(cb->Book.data()), N_(static_cast<size_t>(VectorSize(cb))) {
  const int count = cb->BookSize;
  if (count > 0 && Book_[count - 1].Vector == Book_[0].Vector + static_cast<size_t>(count - 1) * N_)
    Base_ = Book_[0].Vector;
}

std::vector<int32_t> CreateEmptyVector(int n) {
  try {
    return std::vector<int32_t>(static_cast<size_t>(std::max(n, 0)), 0);
  } catch (const std::bad_alloc&) {
    FatalVectorAllocation();
  } catch (const std::length_error&) {
    FatalVectorAllocation();
  }
}

// Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
void FreeVector(std::vector<int32_t>& v) { std::vector<int32_t>().swap(v); }

// A null pointer is fatal even when n is 0, since that test comes first. The two ranges may
// overlap.
void CopyVector(const int32_t* source, int32_t* destination, int n) {
  if (source == nullptr || destination == nullptr) {
    ErrorMessage("ERROR: CopyVector source=%p dest=%p\n", static_cast<const void*>(source),
                 static_cast<void*>(destination));
    ExitProcessing(-1);
  }
  if (source == destination || n <= 0) return;
  std::memmove(destination, source, static_cast<size_t>(n) * sizeof(int32_t));
}

void PrintVector(const int32_t* v, int a, int b) {
  for (int i = 0; i < a * b; i++) PrintMessage("%3i ", v[i]);
  PrintMessage("\n");
}

// Lexicographic order: the first differing element decides, so (1, 5) against (1, 3) gives 1.
// DuplicatesInCodebook sorts by this order and relies on 0 meaning equal contents.
int CompareVectors(const int32_t* a, const int32_t* b, int n) {
  for (int i = 0; i < n; i++) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

// Takes the shape and TotalFreq from TS but none of its vectors, frequencies or generation method;
// the n entries start zeroed. TS is read completely before CB is assigned, so both may be the same
// record.
void CreateNewCodebook(Codebook* CB, int n, const Codebook* TS) {
  Codebook fresh;
  SetVerString(fresh.VersionString, CBFILE);
  fresh.DimensionX = TS->DimensionX;
  fresh.DimensionY = TS->DimensionY;
  fresh.BytesPerElement = TS->BytesPerElement;
  fresh.HeaderInt6 = TS->HeaderInt6;
  fresh.MaxValue = TS->MaxValue;
  fresh.HeaderInt8 = TS->HeaderInt8;
  fresh.TotalFreq = TS->TotalFreq;
  AllocateEntries(n, VectorSize(&fresh), fresh.Book, fresh.Storage);
  fresh.BookSize = fresh.AllocatedSize = std::max(n, 0);
  *CB = std::move(fresh);
}

void CreateNewTrainingSet(Codebook* CB, int n, int dimX, int dimY, int bytesPerElement, int headerInt6,
                          int maxValue, int headerInt8, const char* generationMethod) {
  Codebook fresh;
  SetVerString(fresh.VersionString, TSFILE);
  fresh.DimensionX = dimX;
  fresh.DimensionY = dimY;
  fresh.BytesPerElement = bytesPerElement;
  fresh.HeaderInt6 = headerInt6;
  fresh.MaxValue = maxValue;
  fresh.HeaderInt8 = headerInt8;
  fresh.TotalFreq = 0;
  if (generationMethod != nullptr) fresh.GenerationMethod = generationMethod;
  AllocateEntries(n, VectorSize(&fresh), fresh.Book, fresh.Storage);
  fresh.BookSize = fresh.AllocatedSize = std::max(n, 0);
  *CB = std::move(fresh);
}

// The header fields stay, dimensions included, so IncreaseCodebookSize can give the record entries
// again.
void FreeCodebook(Codebook* CB) {
  std::vector<BookNode>().swap(CB->Book);
  std::vector<int32_t>().swap(CB->Storage);
  CB->AllocatedSize = 0;
  CB->BookSize = 0;
}

// Also shrinks: with enough entries allocated only BookSize changes, and entries that come back
// into use this way still hold their old contents. Otherwise exactly n entries are allocated, the
// added ones zeroed, so a caller that appends repeatedly should ask for more than one at a time,
// as ReadRecords does by doubling. TotalFreq is not adjusted.
void IncreaseCodebookSize(Codebook* CB, int n) {
  if (CB->AllocatedSize >= n) {
    CB->BookSize = n;
    return;
  }
  int vectorSize = VectorSize(CB);
  std::vector<BookNode> book;
  std::vector<int32_t> storage;
  AllocateEntries(n, vectorSize, book, storage);
  int keep = std::min(CB->BookSize, n);
  // The old storage must still be alive here; the moves below release it.
  for (int i = 0; i < keep; i++) CopyNode(&CB->Book[i], &book[i], vectorSize);
  CB->Book = std::move(book);
  CB->Storage = std::move(storage);
  CB->AllocatedSize = n;
  CB->BookSize = n;
}

std::ostream& operator<<(std::ostream& out, const NodeName& name) { return out << name.str(); }

OwnedNode CreateEmptyNode(int n) {
  OwnedNode node;
  node.Storage = CreateEmptyVector(n);
  // Vector points into the node's own Storage, so it is valid only as long as that buffer is.
  node.Node.Vector = node.Storage.data();
  return node;
}

void FreeNode(OwnedNode* node) {
  FreeVector(node->Storage);
  node->Node.Vector = nullptr;
  node->Node.Name.clear();
}

void CopyNode(const BookNode* source, BookNode* destination, int n) {
  if (source == destination) return;
  CopyVector(source->Vector, destination->Vector, n);
  destination->Freq = source->Freq;
  destination->VectorMean = source->VectorMean;
  destination->Name = source->Name;
}

void ChangeVectorName(BookNode* node, const char* name) {
  if (name == nullptr)
    node->Name.clear();
  else
    node->Name = name;
}

// Sets BookSize without touching entries, so the destination must already have that many
// allocated. AllocatedSize and Shard are left alone.
void CopyCodebookHeader(const Codebook* source, Codebook* destination) {
  if (source == destination) return;
  destination->VersionString = source->VersionString;
  destination->DimensionX = source->DimensionX;
  destination->DimensionY = source->DimensionY;
  destination->BookSize = source->BookSize;
  destination->TotalFreq = source->TotalFreq;
  destination->BytesPerElement = source->BytesPerElement;
  destination->HeaderInt6 = source->HeaderInt6;
  destination->MaxValue = source->MaxValue;
  destination->HeaderInt8 = source->HeaderInt8;
  destination->GenerationMethod = source->GenerationMethod;
}

void CopyCodebook(const Codebook* source, Codebook* destination) {
  if (destination->AllocatedSize < source->BookSize) {
    ErrorMessage("ERROR: Destination codebook is too small (%d -> %d).\n", source->BookSize,
                 destination->AllocatedSize);
    ExitProcessing(-1);
  }
  if (source == destination) return;
  int vectorSize = VectorSize(source);
  // A destination made for vectors of another size gets storage of the new
  // size first, so that the copied vectors fit and stay contiguous.
  size_t needed = static_cast<size_t>(destination->AllocatedSize) * static_cast<size_t>(std::max(vectorSize, 0));
  // The total element count is compared: 10 entries of 4 elements hold 40, and vectors of 16 need
  // 160, so storage is replaced. Shapes 2 x 8 and 4 x 4 need the same storage and keep it.
  if (destination->Storage.size() != needed) {
    std::vector<int32_t> storage;
    try {
      storage.assign(needed, 0);
    } catch (const std::bad_alloc&) {
      FatalVectorAllocation();
    } catch (const std::length_error&) {
      FatalVectorAllocation();
    }
    destination->Storage = std::move(storage);
    // Every allocated entry is pointed anew, the spare ones past BookSize too, as a later growth
    // within AllocatedSize uses them without setting pointers.
    for (int i = 0; i < destination->AllocatedSize; i++)
      destination->Book[i].Vector = destination->Storage.data() + static_cast<size_t>(i) * vectorSize;
  }
  CopyCodebookHeader(source, destination);
  for (int i = 0; i < source->BookSize; i++) CopyNode(&source->Book[i], &destination->Book[i], vectorSize);
}

// The vectors of b must have the size of those of a, which is used for reading both. Both sums are
// checked before a is changed.
void AddCodebook(Codebook* a, const Codebook* b) {
  int added = b->BookSize;  // read before a grows: a and b may be one record
  int64_t total = static_cast<int64_t>(a->BookSize) + added;
  if (total > INT32_MAX) {
    ErrorMessage("ERROR: Codebook would be too large (%lld vectors).\n", static_cast<long long>(total));
    ExitProcessing(-1);
  }
  int64_t freq = static_cast<int64_t>(a->TotalFreq) + b->TotalFreq;
  if (freq > INT32_MAX || freq < INT32_MIN) {
    ErrorMessage("ERROR: Total frequency would be too large (%lld).\n", static_cast<long long>(freq));
    ExitProcessing(-1);
  }
  int m = a->BookSize;
  int t = static_cast<int>(total);
  if (a->AllocatedSize < t)
    IncreaseCodebookSize(a, t);
  else
    a->BookSize = t;
  int vectorSize = VectorSize(a);
  // Entries are reached through b again after the growth, so when a and b are one record the copy
  // reads the new storage, from positions below m.
  for (int i = 0; i < added; i++) CopyNode(&b->Book[i], &a->Book[m + i], vectorSize);
  a->TotalFreq = static_cast<int32_t>(freq);
  std::string& method = a->GenerationMethod;
  // The mark is added once: "X" becomes "X++" and stays so on later calls. A method of 77
  // characters still fits, as 79 is the most a header line may hold.
  bool marked = method.size() >= 2 && method.compare(method.size() - 2, 2, "++") == 0;
  if (method.size() <= 77 && !marked) method += "++";
}

int DuplicatesInCodebook(const Codebook* CB) {
  // Sorting indices by vector contents puts equal vectors side by side;
  // each entry equal to its predecessor has an equal later entry in the
  // original order's sense, so the count is BookSize minus distinct vectors.
  int n = CB->BookSize;
  int vectorSize = VectorSize(CB);
  std::vector<int> order(static_cast<size_t>(std::max(n, 0)));
  std::iota(order.begin(), order.end(), 0);
  // Only indices move, so the codebook stays as it is. For vectors A, B, A, A the sorted order has
  // two equal neighbours, giving 2 duplicates; names and frequencies play no part.
  std::sort(order.begin(), order.end(),
            [&](int x, int y) { return CompareVectors(CB->Book[x].Vector, CB->Book[y].Vector, vectorSize) < 0; });
  int duplicates = 0;
  for (int k = 1; k < n; k++)
    if (CompareVectors(CB->Book[order[k - 1]].Vector, CB->Book[order[k]].Vector, vectorSize) == 0) duplicates++;
  return duplicates;
}

// With a total frequency of 0 result is left untouched. Otherwise each element is the weighted
// mean: 10 with frequency 3 and 30 with frequency 1 give 60 / 4 = 15.
void CodebookCentroid(const Codebook* CB, int32_t* result) {
  if (CB->TotalFreq == 0) return;
  int vectorSize = VectorSize(CB);
  std::vector<int64_t> sums(static_cast<size_t>(std::max(vectorSize, 0)), 0);
  for (int i = 0; i < CB->BookSize; i++) {
    const int32_t* v = CB->Book[i].Vector;
    // Held in 64 bits so that the product below is not formed in int, which it could overflow.
    int64_t freq = CB->Book[i].Freq;
    for (int j = 0; j < vectorSize; j++) sums[j] += freq * v[j];
  }
  // Must precede the division: a training set read in shards has only its own entries here, but
  // its TotalFreq counts all shards.
  SumOverShards(CB, sums.data(), sums.size());
  for (int j = 0; j < vectorSize; j++)
    result[j] = RoundQuotient(static_cast<long double>(sums[j]) / CB->TotalFreq);
}

// VectorMean is not kept up to date by changes to elements, so this has to run again after them.
// Elements 1, 2 and 6 give 9 / 3 = 3.
void CalculateVectorMeans(Codebook* CB) {
  int vectorSize = VectorSize(CB);
  if (vectorSize <= 0) return;
  for (int i = 0; i < CB->BookSize; i++) {
    const int32_t* v = CB->Book[i].Vector;
    int64_t sum = 0;
    for (int j = 0; j < vectorSize; j++) sum += v[j];
    CB->Book[i].VectorMean = RoundQuotient(static_cast<long double>(sum) / vectorSize);
  }
}

int ShardOwner(const Codebook* ts, int index) {
  if (!Sharded(ts)) return 0;
  const std::vector<int32_t>& starts = ts->Shard.Starts;
  // Finds the last start not above index. With starts 0, 2, 5, 7, 10, index 5 finds 7 at position
  // 3 and gives owner 2; index 4 gives 1. The final element is the total count, not a shard's
  // start, and leaving it out keeps the result at most the last shard.
  return static_cast<int>(std::upper_bound(starts.begin(), starts.end() - 1, index) - starts.begin()) - 1;
}
