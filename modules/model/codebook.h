// codebook.h - vectors and the one record for sets of them, Codebook, which
// holds a training set as well as a codebook: its entries (BookNode), the
// accessors, the rounding rule, and the operations on vectors, nodes and
// whole records (creation, growth, copying, appending, duplicates, the
// centroid, the vector means). Implemented by cb.cpp. The files of these
// records are cbfile.h's; the distance between two vectors is distance.h's.
//
// Arithmetic: elements are int32; element sums and frequency-weighted sums
// are int64; where a quotient becomes an element, a mean or a count, it is
// rounded to the nearest integer, halves up (RoundQuotient), for negative
// values as for positive ones. Vector lengths are given by the caller
// wherever bare vectors or nodes are passed.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The name of an entry, read and assigned like a std::string. An entry
// without a name (the usual case in a training set) holds no text at all,
// only an empty pointer; an empty text is the same as no name.
class NodeName {
 public:
  NodeName() = default;
  NodeName(const NodeName& other) { *this = other.str(); }
  NodeName(NodeName&&) noexcept = default;
  NodeName& operator=(const NodeName& other) {
    if (this != &other) *this = other.str();
    return *this;
  }
  NodeName& operator=(NodeName&&) noexcept = default;
  NodeName& operator=(const std::string& text) {
    if (text.empty())
      text_.reset();
    else if (text_)
      *text_ = text;
    else
      text_ = std::make_unique<std::string>(text);
    return *this;
  }
  NodeName& operator=(std::string&& text) {
    if (text.empty())
      text_.reset();
    else
      text_ = std::make_unique<std::string>(std::move(text));
    return *this;
  }
  NodeName& operator=(const char* text) { return *this = std::string(text); }

  const std::string& str() const { return text_ ? *text_ : None(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !text_; }
  size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  size_t find(char c) const { return str().find(c); }
  void clear() { text_.reset(); }

 private:
  static const std::string& None() {
    static const std::string none;
    return none;
  }
  std::unique_ptr<std::string> text_;
};

inline bool operator==(const NodeName& a, const NodeName& b) { return a.str() == b.str(); }
inline bool operator==(const NodeName& a, const std::string& b) { return a.str() == b; }
inline bool operator==(const NodeName& a, const char* b) { return a.str() == b; }
std::ostream& operator<<(std::ostream& out, const NodeName& name);

// One entry of a codebook or training set. Vector points into the owning
// Codebook's contiguous storage (entry i at offset i * vector size), or into
// an OwnedNode's storage. An empty Name means the entry has none.
struct BookNode {
  int32_t* Vector = nullptr;
  int32_t VectorMean = 0;
  int32_t Freq = 0;
  NodeName Name;
};

// Where the vectors of a training set lie when the processes of a cluster
// run share it (cluster.h): process r holds the whole set's vectors
// Starts[r] .. Starts[r+1]-1 as its entries 0 .. BookSize-1, First being
// its own Starts[r]. Empty Starts: the record holds every vector (every
// codebook, and every training set of a single process).
struct ShardLayout {
  std::vector<int32_t> Starts;
  int32_t First = 0;
};

// A training set or a codebook. All AllocatedSize vectors live in Storage,
// one after the other, so that distance scans stream through memory. The
// record is movable (vector pointers stay valid) but not copyable: use
// CopyCodebook. The eight integers DimensionX .. HeaderInt8 are, in this
// order, the header integers of the file; HeaderInt6 and HeaderInt8 are
// carried along but never interpreted.
struct Codebook {
  std::string VersionString;
  int32_t DimensionX = 0;
  int32_t DimensionY = 0;
  int32_t BookSize = 0;
  int32_t TotalFreq = 0;
  int32_t BytesPerElement = 0;
  int32_t HeaderInt6 = 0;
  int32_t MaxValue = 0;
  int32_t HeaderInt8 = 0;
  std::string GenerationMethod;
  std::vector<BookNode> Book;  // AllocatedSize entries; 0 .. BookSize-1 in use
  int32_t AllocatedSize = 0;
  std::vector<int32_t> Storage;  // AllocatedSize * DimensionX * DimensionY elements
  ShardLayout Shard;             // not copied with the header

  Codebook() = default;
  Codebook(Codebook&&) = default;
  Codebook& operator=(Codebook&&) = default;
  Codebook(const Codebook&) = delete;
  Codebook& operator=(const Codebook&) = delete;
};

// A node with a vector of its own, outside any codebook.
struct OwnedNode {
  std::vector<int32_t> Storage;
  BookNode Node;
  OwnedNode() = default;
  OwnedNode(OwnedNode&&) = default;
  OwnedNode& operator=(OwnedNode&&) = default;
  OwnedNode(const OwnedNode&) = delete;
  OwnedNode& operator=(const OwnedNode&) = delete;
};

// Accessors named as the system's assertions read them. VectorSize is
// DimensionX x DimensionY; VectorFreq and VectorOf read entry i unchecked.
inline int VectorSize(const Codebook* cb) { return cb->DimensionX * cb->DimensionY; }
inline int BookSize(const Codebook* cb) { return cb->BookSize; }
// Shards of a training set: whether this process holds only part of it,
// the number of vectors in all parts, the index of entry 0 in the whole
// set, and the process holding vector index of the whole set.
inline bool Sharded(const Codebook* ts) { return !ts->Shard.Starts.empty(); }
inline int WholeSize(const Codebook* ts) { return Sharded(ts) ? ts->Shard.Starts.back() : ts->BookSize; }
inline int ShardFirst(const Codebook* ts) { return ts->Shard.First; }
int ShardOwner(const Codebook* ts, int index);
inline int TotalFreq(const Codebook* cb) { return cb->TotalFreq; }
inline int VectorFreq(const Codebook* cb, int i) { return cb->Book[i].Freq; }
inline int32_t* VectorOf(const Codebook* cb, int i) { return cb->Book[i].Vector; }

// Rounds a quotient (formed in long double) to the nearest integer, halves
// up: floor(q + 1/2), so that -2.5 gives -2 and -1000 stays -1000. Every
// mean, centroid and merge of the system rounds here; for q >= 0 this is
// the same as adding 0.5 and truncating toward zero.
inline int32_t RoundQuotient(long double q) { return static_cast<int32_t>(floorl(q + 0.5L)); }

// RoundQuotient(static_cast<long double>(sum) / n) for n > 0, the same value
// in integer arithmetic where it lies in the int32 range (a mean of int32
// values always does): the long double quotient of an int64 by a positive
// integer errs by less than |sum / n| x 2^-64 < 1 / (2n), while an exact
// quotient that is not a half-integer lies at least 1 / (2n) from every
// half-integer (and a half-integer is met exactly), so both round alike.
inline int32_t RoundedQuotient(int64_t sum, int64_t n) {
  int64_t q = sum / n, r = sum % n;
  if (r < 0) q--, r += n;     // floor division
  q += (r >= n - r) ? 1 : 0;  // 2r >= n: the half rounds up
  if (q < INT32_MIN || q > INT32_MAX || sum == INT64_MIN) return RoundQuotient(static_cast<long double>(sum) / n);
  return static_cast<int32_t>(q);
}

// The vectors of a record by entry, found from the first one (entry i lies
// i vector sizes after it: the storage invariant of Codebook), so that a
// pass over many entries reads their vectors without reading the entries.
// The last entry is checked; where it is elsewhere the entries are read.
class EntryVectors {
 public:
  explicit EntryVectors(const Codebook* cb);
  const int32_t* operator[](int i) const {
    return Base_ != nullptr ? Base_ + static_cast<size_t>(i) * N_ : Book_[i].Vector;
  }

 private:
  const int32_t* Base_ = nullptr;
  const BookNode* Book_;
  size_t N_;
};

// ---------------------------------------------------------------------------
// Vectors and nodes.

// A vector of n elements, all 0 (none for n < 0). Fatal "ERROR: Not enough
// memory for new vector element.\n" when it cannot be allocated.
std::vector<int32_t> CreateEmptyVector(int n);
// Releases v's memory; v is left empty.
void FreeVector(std::vector<int32_t>& v);
// Copies n elements from source to destination (the two may overlap;
// nothing for n <= 0). Fatal "ERROR: CopyVector source=%p dest=%p\n" when
// either is missing.
void CopyVector(const int32_t* source, int32_t* destination, int n);
// Prints the a x b elements of v, each "%3i ", then "\n" (PrintMessage).
void PrintVector(const int32_t* v, int a, int b);
// Lexicographic order of the first n elements: at the first position where
// they differ 1 if a's element is the greater, -1 if the smaller; 0 when
// all are equal.
int CompareVectors(const int32_t* a, const int32_t* b, int n);

// A node with a zeroed vector of n elements of its own, VectorMean and Freq
// 0, no name; allocation failure as CreateEmptyVector.
OwnedNode CreateEmptyNode(int n);
// Releases the node's vector and name; Node.Vector becomes null.
void FreeNode(OwnedNode* node);
// Copies vector (n elements, as CopyVector: both must exist), Freq,
// VectorMean and Name into destination; nothing when source and destination
// are the same node.
void CopyNode(const BookNode* source, BookNode* destination, int n);
// Replaces the node's name by a copy of name; nullptr: no name.
void ChangeVectorName(BookNode* node, const char* name);

// ---------------------------------------------------------------------------
// Whole records.

// Replaces whatever CB held by a codebook for TS of n entries (none for
// n < 0): version line "VQ CODEBOOK 2.0", DimensionX, DimensionY,
// BytesPerElement, HeaderInt6, MaxValue, HeaderInt8 and TotalFreq taken from
// TS, GenerationMethod empty, BookSize = AllocatedSize = n, every entry a
// zeroed vector with Freq 0, VectorMean 0 and no name. Fatal "ERROR:
// allocate CB->Book\n" or the vector message when memory runs out; CB is
// then unchanged.
void CreateNewCodebook(Codebook* CB, int n, const Codebook* TS);
// As CreateNewCodebook for an empty training set of n entries: version line
// "VQ TRAINING SET 2.0", the header integers as given, TotalFreq 0 and
// GenerationMethod a copy of generationMethod (nullptr: empty).
void CreateNewTrainingSet(Codebook* CB, int n, int dimX, int dimY, int bytesPerElement, int headerInt6,
                          int maxValue, int headerInt8, const char* generationMethod);
// Releases every entry and the storage; BookSize and AllocatedSize become 0,
// the header fields stay. The record itself stays the caller's.
void FreeCodebook(Codebook* CB);
// Sets BookSize to n. When AllocatedSize is at least n nothing else
// changes: entries from the old BookSize to n-1 keep what they held.
// Otherwise the record gets n fresh zeroed entries, the first min(BookSize,
// n) are copied into them as by CopyNode, and AllocatedSize becomes n
// (allocation failures as CreateNewCodebook).
void IncreaseCodebookSize(Codebook* CB, int n);
// Copies VersionString, the eight header integers (BookSize and TotalFreq
// among them) and GenerationMethod; the entries, AllocatedSize and storage
// stay as they are, so the caller keeps BookSize within AllocatedSize.
void CopyCodebookHeader(const Codebook* source, Codebook* destination);
// Copies the header (CopyCodebookHeader) and the entries 0 .. BookSize-1
// (CopyNode); destination entries beyond them keep their Freq, mean and
// name, and their vectors unless the destination was made for another
// vector size: it then first gets zeroed storage of the new size. Fatal
// "ERROR: Destination codebook is too small (%d -> %d).\n" (source
// BookSize, destination AllocatedSize) when the destination's AllocatedSize
// is below the source's BookSize.
void CopyCodebook(const Codebook* source, Codebook* destination);
// Appends b's entries in use after a's (a and b may be one record), growing
// a as IncreaseCodebookSize does; a's TotalFreq grows by b's, and "++" is
// appended to a's GenerationMethod unless it is longer than 77 characters
// or already ends in "++". Fatal when a's BookSize or TotalFreq would leave
// the int32 range.
void AddCodebook(Codebook* a, const Codebook* b);
// The number of entries in use whose vector equals that of a later entry:
// BookSize minus the number of distinct vectors (frequencies and names
// ignored).
int DuplicatesInCodebook(const Codebook* CB);
// result (VectorSize elements) becomes the frequency-weighted mean of the
// entries in use: the int64 sum of Freq x element divided by the record's
// TotalFreq field as it stands, rounded. Nothing is written when TotalFreq
// is 0.
void CodebookCentroid(const Codebook* CB, int32_t* result);
// VectorMean of every entry in use becomes the rounded mean of its
// elements.
void CalculateVectorMeans(Codebook* CB);
