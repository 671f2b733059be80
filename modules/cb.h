// cb.h - the vector quantization data model: vectors, codebooks and training
// sets (one record, Codebook), their files, partitionings with running
// partition sums, nearest-vector search, optimal partitioning and codebook,
// and the error measures. Implemented by cb.cpp (vectors and codebooks),
// cbfile.cpp (codebook and training-set files), partition.cpp
// (partitionings and their files), distortion.cpp (searches and errors) and
// distance.cpp (the distance kernel).
//
// Arithmetic: elements are int32; element sums and frequency-weighted sums
// are int64; where a quotient becomes an element, a mean or a count, 0.5 is
// added to the quotient (formed in long double) and the result truncated
// toward zero. Searches keep the first candidate with the strictly smallest
// value, so the lowest index (or the start vector) wins among equals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "file.h"

// ---------------------------------------------------------------------------
// Distance and error types.

constexpr int MSE = 0;       // squared Euclidean distance / mean squared error per element
constexpr int SC = 1;        // binary vectors: code length / stochastic complexity
constexpr int JACCARD = 11;
constexpr int DICE = 12;

// The largest int64: a distance limit that never stops a computation early.
constexpr int64_t MAXDIST = INT64_MAX;

// Exact squared distances and weighted sums where 64 bits do not hold them:
// a difference of two int32 elements reaches 2^32, its square 2^64, a
// vector's distance n 2^64 and a frequency-weighted sum over a training set
// 2^31 n 2^64, all far inside 2^127.
using Int128 = __int128;
constexpr Int128 INT128_LIMIT = ~(static_cast<Int128>(1) << 127);

// File kinds, by the first line of a file.
constexpr int NOTFOUND = 0;
constexpr int TSFILE = 1;  // "VQ TRAINING SET", extension "ts"
constexpr int CBFILE = 2;  // "VQ CODEBOOK", extension "cb"
constexpr int PAFILE = 3;  // "VQ PARTITIONING", extension "pa"

// Texts are at most 79 characters (80 with the terminating zero on file).
constexpr int TEXT_SIZE = 80;

// ---------------------------------------------------------------------------
// Records.

// One entry of a codebook or training set. Vector points into the owning
// Codebook's contiguous storage (entry i at offset i * vector size), or into
// an OwnedNode's storage. An empty Name means the entry has none.
struct BookNode {
  int32_t* Vector = nullptr;
  int32_t VectorMean = 0;
  int32_t Freq = 0;
  std::string Name;
};

// A training set or a codebook. All AllocatedSize vectors live in Storage,
// one after the other, so that distance scans stream through memory. The
// record is movable (vector pointers stay valid) but not copyable: use
// CopyCodebook.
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
  std::vector<BookNode> Book;      // AllocatedSize entries; 0 .. BookSize-1 in use
  int32_t AllocatedSize = 0;
  std::vector<int32_t> Storage;    // AllocatedSize * DimensionX * DimensionY elements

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

// Frequency-weighted element sums of one partition. VectorSum points into
// the owning Partitioning's contiguous SumStorage.
struct PartitionSum {
  int64_t* VectorSum = nullptr;
  int32_t CCFreq = 0;
};

// For every training vector its partition, and for every partition its
// member list (head insertion; NextVector links, -1 ends), member count and
// running sums, so that every centroid is at hand. PrevVector and
// LastVector are private bookkeeping of partition.cpp that make unlinking
// and appending O(1) without changing any list order.
struct Partitioning {
  std::string VersionString;
  int32_t PartitionCount = 0;
  int32_t TSSize = 0;
  std::vector<int32_t> PartitionIndex;  // TSSize entries; -1: in no partition
  std::vector<int32_t> FirstVector;     // AllocatedSize entries; -1: empty
  std::vector<int32_t> NextVector;      // TSSize entries
  std::vector<PartitionSum> PartitionSums;  // AllocatedSize entries
  std::vector<int32_t> CCSize;          // AllocatedSize entries
  int32_t VectorSize = 0;
  std::string GenerationMethod;
  int32_t AllocatedSize = 0;
  std::vector<int64_t> SumStorage;      // AllocatedSize * VectorSize
  std::vector<int32_t> PrevVector;      // TSSize entries; -1 at the head
  std::vector<int32_t> LastVector;      // AllocatedSize entries; -1: empty

  Partitioning() = default;
  Partitioning(Partitioning&&) = default;
  Partitioning& operator=(Partitioning&&) = default;
  Partitioning(const Partitioning&) = delete;
  Partitioning& operator=(const Partitioning&) = delete;
};

// Accessors named as the system's assertions read them.
inline int VectorSize(const Codebook* cb) { return cb->DimensionX * cb->DimensionY; }
inline int BookSize(const Codebook* cb) { return cb->BookSize; }
inline int TotalFreq(const Codebook* cb) { return cb->TotalFreq; }
inline int VectorFreq(const Codebook* cb, int i) { return cb->Book[i].Freq; }
inline int32_t* VectorOf(const Codebook* cb, int i) { return cb->Book[i].Vector; }
inline int CCFreq(const Partitioning* p, int i) { return p->PartitionSums[i].CCFreq; }
inline int PartitionCount(const Partitioning* p) { return p->PartitionCount; }

// Rounds a quotient as the system does: add 0.5, truncate toward zero.
inline int32_t RoundQuotient(long double q) { return static_cast<int32_t>(q + 0.5L); }

// ---------------------------------------------------------------------------
// Vectors and codebooks (cb.cpp).

std::vector<int32_t> CreateEmptyVector(int n);
void FreeVector(std::vector<int32_t>& v);
// Fatal "ERROR: CopyVector source=%p dest=%p\n" when either is missing.
void CopyVector(const int32_t* source, int32_t* destination, int n);
void PrintVector(const int32_t* v, int a, int b);
// Lexicographic: 1, -1 or 0.
int CompareVectors(const int32_t* a, const int32_t* b, int n);

// The distance kernel (distance.cpp). Type 0: squared Euclidean distance in
// int64 with a partial-distance stop: once the running sum reaches limit the
// sum so far is returned. Sums that would exceed the int64 range saturate at
// MAXDIST. Types 1, 11, 12 as the error types. Fatal for other types.
int64_t VectorDistance(const int32_t* code, const int32_t* train, int n, int64_t limit, int type);
// The wide forms (distance_wide.cpp). WideDistance: the squared Euclidean
// distance in 128 bits, never saturating, stopping once the partial sum
// reaches limit as VectorDistance does. ExactDistance: the distance without
// limit, exact for every type (MSE through WideDistance where VectorDistance
// saturates, the other types as VectorDistance gives them).
Int128 WideDistance(const int32_t* code, const int32_t* train, int n, Int128 limit);
Int128 ExactDistance(const int32_t* code, const int32_t* train, int n, int type);

void CreateNewCodebook(Codebook* CB, int n, const Codebook* TS);
void CreateNewTrainingSet(Codebook* CB, int n, int dimX, int dimY, int bytesPerElement,
                          int headerInt6, int maxValue, int headerInt8, const char* generationMethod);
void FreeCodebook(Codebook* CB);
void IncreaseCodebookSize(Codebook* CB, int n);
OwnedNode CreateEmptyNode(int n);
void FreeNode(OwnedNode* node);
// Copies vector (n elements), Freq, VectorMean and Name; nothing when source
// and destination are the same node.
void CopyNode(const BookNode* source, BookNode* destination, int n);
void ChangeVectorName(BookNode* node, const char* name);  // nullptr: no name
void CopyCodebookHeader(const Codebook* source, Codebook* destination);
// Fatal "ERROR: Destination codebook is too small (%d -> %d).\n".
void CopyCodebook(const Codebook* source, Codebook* destination);
void AddCodebook(Codebook* a, const Codebook* b);
int DuplicatesInCodebook(const Codebook* CB);
void CodebookCentroid(const Codebook* CB, int32_t* result);
void CalculateVectorMeans(Codebook* CB);

// ---------------------------------------------------------------------------
// Codebook and training-set files (cbfile.cpp).
//
// Version 2 layout: the version line, the eight header integers one per
// line, an optional generation-method line, 37 hyphens, then BookSize
// records of name bytes and a zero byte, big-endian elements of
// BytesPerElement bytes and a 4-byte big-endian frequency. Headers are
// validated before anything is allocated; every violation is fatal with an
// "ERROR: ..." message.

void ReadCodebook(const char* name, Codebook* CB);
// ReadCodebook for a file that is to be used as a training set: fatal
// besides when its total frequency is 0 (a codebook's entries may all have
// frequency 0, a training set's may not).
void ReadTrainingSet(const char* name, Codebook* TS);

// A file of the system opened once for reading, with its first line read
// and its kind recognised from that line. A pipe or FIFO can be read only
// once, so the readers that take a SystemFile go on from this stream
// instead of opening the file again.
struct SystemFile {
  FileHandle Stream;
  std::string FirstLine;      // as ReadTextLine reads it: at most 79 characters, the line feed kept when it fit
  bool LineRead = false;      // something at all could be read
  bool LineComplete = false;  // the line was read up to its line feed or the end of the file
  int Kind = NOTFOUND;        // as RecognizeVersionstr gives it
};

// DetermineCBFileTypeConsideringOrder that keeps the file it found open in
// *file (its kind is returned); with NOTFOUND nothing stays open.
int OpenSystemFile(std::string& name, int order, SystemFile* file);
// ReadCodebook from a file opened by OpenSystemFile; name is for messages.
void ReadCodebookFrom(SystemFile* file, const char* name, Codebook* CB);
// Checks every element against BytesPerElement before anything is created
// (fatal value-too-big message); writes version 2 through an OutputFile.
void WriteCodebook(const char* name, Codebook* CB, int overwrite);
// As WriteCodebook, but the caller commits out (vqmate puts a pair of files
// in place together).
void WriteCodebook(const char* name, Codebook* CB, int overwrite, OutputFile* out);
void PrintCodebook(const Codebook* CB);
int ReadCodebookFileHeader(FILE* f, Codebook* CB);
void ReadOldCodebookFileHeader(FILE* f, Codebook* CB);
void ReadNewCodebookFileHeader(FILE* f, Codebook* CB);
void ReadVectorFromFile(FILE* f, BookNode* node, int vectorSize, int width, int version);
int RecognizeVersionstr(const char* text);
// name may be completed in place with the extension that led to the file.
int DetermineCBFileTypeConsideringOrder(std::string& name, int order);
void SetVerString(std::string& text, int kind);
void ClearString(std::string& text);
void AddString(std::string& text, const char* addition, int size);

// ---------------------------------------------------------------------------
// Partitionings (partition.cpp).

void CreateNewPartitioning(Partitioning* P, const Codebook* TS, int n);
void FreePartitioning(Partitioning* P);
void IncreaseNumberOfPartitions(Partitioning* P, int n);
void CopyPartitioning(const Partitioning* source, Partitioning* destination);
// Moves training vector v into partition target (-1: into none).
void ChangePartition(const Codebook* TS, Partitioning* P, int target, int v);
void JoinPartitions(const Codebook* TS, Partitioning* P, int a, int b);

// A run of JoinPartitions on one partitioning whose member lists and
// indices are put in place once, by Finish: the same lists, indices, sums
// and counts as the joins one at a time, for one pass over the members
// (on all threads) instead of a walk over two lists per join. Between the
// first Join and Finish only the sums, CCFreq, CCSize and PartitionCount
// are current; nothing else may read or change the partitioning.
class PartitionJoins {
 public:
  PartitionJoins(const Codebook* TS, Partitioning* P);
  // JoinPartitions(TS, P, a, b), with its checks and message.
  void Join(int a, int b);
  // Puts the lists and indices in place; afterwards the partitioning is
  // whole again and further Joins are not allowed.
  void Finish();

 private:
  // A list as a tree of the lists the partitions held at the start:
  // a partition's own list (Leaf >= 0) or two lists one after the other.
  struct Ref {
    int Node = -1;  // -1: the empty list
    bool Reversed = false;
  };
  struct Node {
    int Leaf;
    Ref First, Second;
  };
  Partitioning* P_;
  int Count_;  // PartitionCount at the start
  std::vector<Node> Nodes_;
  std::vector<Ref> Lists_;
  std::vector<int32_t> Heads_, Tails_;  // each partition's list at the start
};

// Moves of many training vectors at once, in the order they are to be
// made (usually ascending training vectors). A vector moves at most once.
struct PartitionMoves {
  std::vector<int32_t> Vectors, Targets;
  void Add(int vector, int target) {
    Vectors.push_back(vector);
    Targets.push_back(target);
  }
  int Size() const { return static_cast<int>(Vectors.size()); }
};

// ChangePartition(TS, P, target, v) for every move of the batch, in its
// order: the same member lists, sums and counts. A big batch is applied in
// passes over the moves in their order, which touch a vector's links
// where it is and the lists only where runs of moving members begin and
// end, on all threads: the moving members are cut out run by run, each
// stretch of moves links its arrivals per partition, the stretches are
// joined per partition, and each range of partitions takes its sums on
// its own.
void ChangePartitions(const Codebook* TS, Partitioning* P, const PartitionMoves& moves);
void PutAllInOwnPartition(const Codebook* TS, Partitioning* P);
void PartitionCentroid(const Partitioning* P, int p, BookNode* node);
void FillEmptyPartitions(const Codebook* TS, Codebook* CB, Partitioning* P);
void ReadPartitioningFileHeader(FILE* f, Partitioning* P, const Codebook* TS);
void ReadPartitioning(const char* name, Partitioning* P, const Codebook* TS);
// ReadPartitioning from a file opened by OpenSystemFile.
void ReadPartitioningFrom(SystemFile* file, Partitioning* P, const Codebook* TS);
void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite);
// As WritePartitioning, but the caller commits out.
void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite, OutputFile* out);

// ---------------------------------------------------------------------------
// Nearest vectors, optimal partitioning and distortion (distortion.cpp).

int FindNearestVector(const BookNode* vector, const Codebook* CB, int64_t* distance, int start, int type);
double GenerateOptimalPartitioningMeanError(const Codebook* TS, const Codebook* CB, Partitioning* P, int type);
double GenerateOptimalPartitioningGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int errorType);
void GenerateOptimalCodebook(const Codebook* TS, Codebook* CB, const Partitioning* P);
void LocalRepartitioningGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int p, int type);
void RepartitionDueToNewVectorGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P, int q, int type);
void RepartitionDueToNewVectorsGeneral(const Codebook* TS, const Codebook* CB, Partitioning* P,
                                       const int* list, int count, int type);
double AverageErrorForSolution(const Codebook* TS, const Codebook* CB, const Partitioning* P, int errorType);
double AverageErrorForSolutionSC(const Codebook* TS, const Codebook* CB, const Partitioning* P);
double AverageErrorForPartitioning(const Codebook* TS, const Partitioning* P, int errorType);
double AverageErrorCBFast(const Codebook* TS, const Codebook* CB, const Partitioning* P, int errorType);
double AverageErrorCBFastMeanError(const Codebook* TS, const Codebook* CB, const Partitioning* P, int type);
double AverageErrorCBFastSC(const Codebook* TS, const Codebook* CB);
double PrintableError(double error, const Codebook* TS);
int DistType(int errorType);
