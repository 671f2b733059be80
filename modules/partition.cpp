// partition.cpp - partitionings of a training set: member lists with running
// frequency-weighted sums per partition, moving and merging, centroids,
// refilling empty partitions, and the partitioning file.
//
// Member lists are singly linked through NextVector in the order the
// operations define (new members at the head, a merged list appended at
// the end). PrevVector and LastVector are a second, private view of the
// same lists, kept so that unlinking a member and appending a list take
// constant time instead of a walk; they never change any order.
//
// Partitioning file layout (text, every line ends in one line feed):
//   line 1   "VQ PARTITIONING 2.0"
//   line 2   number of partitions, decimal
//   line 3   number of training vectors, decimal
//   [line]   generation method, only when not empty and not beginning with '-'
//   line     37 hyphens
//   then one line per training vector, in training-set order: its partition
//   counted from 1, and when the vector has a name, one space and the name.
// Readers accept C notation (decimal, octal, hexadecimal) for every integer
// and ignore whatever follows the partition number on a vector line.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cb.h"
#include "file.h"
#include "interfc.h"

static const char* const PartitioningVersion = "VQ PARTITIONING 2.0";
static const char* const Separator = "-------------------------------------";

// ---------------------------------------------------------------------------
// Storage.

[[noreturn]] static void OutOfMemory(int partitions, int vectors) {
  ErrorMessage("ERROR: Not enough memory for a partitioning of %d training vectors into %d partitions.\n",
               vectors, partitions);
  ExitProcessing(-1);
}

// VectorSum pointers go stale whenever SumStorage is reallocated.
static void PointSums(Partitioning* P) {
  for (int p = 0; p < P->AllocatedSize; p++)
    P->PartitionSums[p].VectorSum = P->SumStorage.data() + static_cast<size_t>(p) * P->VectorSize;
}

static void EmptyPartition(Partitioning* P, int p) {
  P->FirstVector[p] = -1;
  P->LastVector[p] = -1;
  P->CCSize[p] = 0;
  P->PartitionSums[p].CCFreq = 0;
  std::fill_n(P->PartitionSums[p].VectorSum, P->VectorSize, int64_t{0});
}

static void AddVectorToSum(int64_t* sum, const int32_t* v, int32_t freq, int n) {
  for (int k = 0; k < n; k++) sum[k] += static_cast<int64_t>(freq) * v[k];
}

static void SubtractVectorFromSum(int64_t* sum, const int32_t* v, int32_t freq, int n) {
  for (int k = 0; k < n; k++) sum[k] -= static_cast<int64_t>(freq) * v[k];
}

void CreateNewPartitioning(Partitioning* P, const Codebook* TS, int n) {
  // A partition count or training set that cannot be partitioned is refused
  // before anything is allocated.
  if (TS->BookSize < 1) {
    ErrorMessage("ERROR: The training set has no vectors to partition.\n");
    ExitProcessing(-1);
  }
  if (n < 1) {
    ErrorMessage("ERROR: Number of partitions must be at least 1 (was %d).\n", n);
    ExitProcessing(-1);
  }
  int ts = TS->BookSize;
  int vs = VectorSize(TS);
  try {
    P->VersionString = PartitioningVersion;
    P->GenerationMethod.clear();
    P->PartitionCount = n;
    P->AllocatedSize = n;
    P->TSSize = ts;
    P->VectorSize = vs;
    P->PartitionIndex.assign(ts, 0);
    P->NextVector.resize(ts);
    P->PrevVector.resize(ts);
    P->FirstVector.assign(n, -1);
    P->LastVector.assign(n, -1);
    P->CCSize.assign(n, 0);
    P->PartitionSums.assign(n, PartitionSum{});
    P->SumStorage.assign(static_cast<size_t>(n) * vs, 0);
  } catch (const std::bad_alloc&) {
    FreePartitioning(P);
    OutOfMemory(n, ts);
  } catch (const std::length_error&) {
    FreePartitioning(P);
    OutOfMemory(n, ts);
  }
  PointSums(P);
  // Every training vector starts in partition 0, in training-set order.
  for (int i = 0; i < ts; i++) {
    P->NextVector[i] = (i + 1 < ts) ? i + 1 : -1;
    P->PrevVector[i] = i - 1;
  }
  P->FirstVector[0] = 0;
  P->LastVector[0] = ts - 1;
  P->CCSize[0] = ts;
  int64_t freq = 0;
  for (int i = 0; i < ts; i++) {
    AddVectorToSum(P->PartitionSums[0].VectorSum, TS->Book[i].Vector, TS->Book[i].Freq, vs);
    freq += TS->Book[i].Freq;
  }
  P->PartitionSums[0].CCFreq = static_cast<int32_t>(freq);
}

void FreePartitioning(Partitioning* P) {
  // swap() with empty containers really releases the memory.
  std::vector<int32_t>().swap(P->PartitionIndex);
  std::vector<int32_t>().swap(P->FirstVector);
  std::vector<int32_t>().swap(P->NextVector);
  std::vector<PartitionSum>().swap(P->PartitionSums);
  std::vector<int32_t>().swap(P->CCSize);
  std::vector<int64_t>().swap(P->SumStorage);
  std::vector<int32_t>().swap(P->PrevVector);
  std::vector<int32_t>().swap(P->LastVector);
  P->PartitionCount = 0;
  P->AllocatedSize = 0;
  P->TSSize = 0;
}

void IncreaseNumberOfPartitions(Partitioning* P, int n) {
  if (n < 0) {
    ErrorMessage("ERROR: Invalid number of partitions (%d).\n", n);
    ExitProcessing(-1);
  }
  if (P->AllocatedSize >= n) {
    P->PartitionCount = n;
    return;
  }
  int old = P->PartitionCount;
  try {
    P->FirstVector.resize(n);
    P->LastVector.resize(n);
    P->CCSize.resize(n);
    P->PartitionSums.resize(n);
    P->SumStorage.resize(static_cast<size_t>(n) * P->VectorSize);
  } catch (const std::bad_alloc&) {
    OutOfMemory(n, P->TSSize);
  } catch (const std::length_error&) {
    OutOfMemory(n, P->TSSize);
  }
  P->AllocatedSize = n;
  P->PartitionCount = n;
  PointSums(P);
  for (int p = old; p < n; p++) EmptyPartition(P, p);
}

void CopyPartitioning(const Partitioning* source, Partitioning* destination) {
  if (destination->AllocatedSize < source->PartitionCount) {
    ErrorMessage("ERROR: Destination partitioning is too small (%d -> %d).\n", source->PartitionCount,
                 destination->AllocatedSize);
    ExitProcessing(-1);
  }
  if (source->TSSize != destination->TSSize || source->VectorSize != destination->VectorSize) {
    ErrorMessage("ERROR: Partitionings are not for same training set.\n");
    ExitProcessing(-1);
  }
  if (source == destination) return;
  int pc = source->PartitionCount;
  size_t vs = static_cast<size_t>(source->VectorSize);
  destination->VersionString = source->VersionString;
  destination->PartitionCount = pc;
  destination->GenerationMethod = source->GenerationMethod;
  std::copy(source->PartitionIndex.begin(), source->PartitionIndex.end(), destination->PartitionIndex.begin());
  std::copy(source->NextVector.begin(), source->NextVector.end(), destination->NextVector.begin());
  std::copy(source->PrevVector.begin(), source->PrevVector.end(), destination->PrevVector.begin());
  std::copy_n(source->FirstVector.begin(), pc, destination->FirstVector.begin());
  std::copy_n(source->LastVector.begin(), pc, destination->LastVector.begin());
  std::copy_n(source->CCSize.begin(), pc, destination->CCSize.begin());
  std::copy_n(source->SumStorage.begin(), pc * vs, destination->SumStorage.begin());
  for (int p = 0; p < pc; p++) destination->PartitionSums[p].CCFreq = source->PartitionSums[p].CCFreq;
  for (int p = pc; p < destination->AllocatedSize; p++) EmptyPartition(destination, p);
}

// ---------------------------------------------------------------------------
// Moving vectors.

void ChangePartition(const Codebook* TS, Partitioning* P, int target, int v) {
  if (v < 0 || v >= P->TSSize || target < -1 || target >= P->AllocatedSize) {
    ErrorMessage("ERROR: ChangePartition: training vector %d or partition %d out of range.\n", v, target);
    ExitProcessing(-1);
  }
  int vs = P->VectorSize;
  const BookNode& node = TS->Book[v];
  int o = P->PartitionIndex[v];
  if (o != -1) {
    int prev = P->PrevVector[v];
    int next = P->NextVector[v];
    if (prev == -1)
      P->FirstVector[o] = next;
    else
      P->NextVector[prev] = next;
    if (next == -1)
      P->LastVector[o] = prev;
    else
      P->PrevVector[next] = prev;
    P->PartitionIndex[v] = -1;
    P->NextVector[v] = -1;
    P->PrevVector[v] = -1;
    SubtractVectorFromSum(P->PartitionSums[o].VectorSum, node.Vector, node.Freq, vs);
    P->PartitionSums[o].CCFreq -= node.Freq;
    P->CCSize[o]--;
  }
  if (target != -1) {
    int head = P->FirstVector[target];
    P->PartitionIndex[v] = target;
    P->NextVector[v] = head;
    P->PrevVector[v] = -1;
    if (head == -1)
      P->LastVector[target] = v;
    else
      P->PrevVector[head] = v;
    P->FirstVector[target] = v;
    AddVectorToSum(P->PartitionSums[target].VectorSum, node.Vector, node.Freq, vs);
    P->PartitionSums[target].CCFreq += node.Freq;
    P->CCSize[target]++;
  }
}

// Moves all sums of partition from into partition to. Moving the members
// one by one would give the same integers; this costs one pass per element.
static void MoveSums(Partitioning* P, int from, int to) {
  int64_t* a = P->PartitionSums[to].VectorSum;
  int64_t* b = P->PartitionSums[from].VectorSum;
  for (int k = 0; k < P->VectorSize; k++) {
    a[k] += b[k];
    b[k] = 0;
  }
  P->PartitionSums[to].CCFreq += P->PartitionSums[from].CCFreq;
  P->PartitionSums[from].CCFreq = 0;
  P->CCSize[to] += P->CCSize[from];
  P->CCSize[from] = 0;
}

void JoinPartitions(const Codebook* TS, Partitioning* P, int a, int b) {
  (void)TS;  // the running sums already hold every weighted vector
  if (a < 0 || b < 0 || a >= P->PartitionCount || b >= P->PartitionCount || a == b) {
    ErrorMessage("ERROR: JoinPartitions: cannot join partitions %d and %d of %d.\n", a, b, P->PartitionCount);
    ExitProcessing(-1);
  }
  // b's list goes behind a's.
  int firstB = P->FirstVector[b];
  if (firstB != -1) {
    for (int v = firstB; v != -1; v = P->NextVector[v]) P->PartitionIndex[v] = a;
    if (P->FirstVector[a] == -1) {
      P->FirstVector[a] = firstB;
    } else {
      P->NextVector[P->LastVector[a]] = firstB;
      P->PrevVector[firstB] = P->LastVector[a];
    }
    P->LastVector[a] = P->LastVector[b];
  }
  MoveSums(P, b, a);
  P->FirstVector[b] = -1;
  P->LastVector[b] = -1;

  // The last partition takes b's place. Its members are moved one at a
  // time, each to the head of b, so b receives them in reverse order.
  int last = P->PartitionCount - 1;
  if (b != last) {
    int v = P->FirstVector[last];
    while (v != -1) {
      int next = P->NextVector[v];
      int head = P->FirstVector[b];
      P->PartitionIndex[v] = b;
      P->NextVector[v] = head;
      P->PrevVector[v] = -1;
      if (head == -1)
        P->LastVector[b] = v;
      else
        P->PrevVector[head] = v;
      P->FirstVector[b] = v;
      v = next;
    }
    MoveSums(P, last, b);
    P->FirstVector[last] = -1;
    P->LastVector[last] = -1;
  }
  P->PartitionCount--;
}

void PutAllInOwnPartition(const Codebook* TS, Partitioning* P) {
  if (P->TSSize != TS->BookSize) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", P->TSSize, TS->BookSize);
    ExitProcessing(-1);
  }
  int ts = P->TSSize;
  int vs = P->VectorSize;
  IncreaseNumberOfPartitions(P, TS->BookSize);
  for (int i = 0; i < ts; i++) {
    P->PartitionIndex[i] = i;
    P->FirstVector[i] = i;
    P->LastVector[i] = i;
    P->NextVector[i] = -1;
    P->PrevVector[i] = -1;
    int64_t* sum = P->PartitionSums[i].VectorSum;
    const BookNode& node = TS->Book[i];
    for (int k = 0; k < vs; k++) sum[k] = static_cast<int64_t>(node.Freq) * node.Vector[k];
    P->PartitionSums[i].CCFreq = node.Freq;
    P->CCSize[i] = 1;
  }
  // Partitions above the training-set size lost their members above.
  for (int p = ts; p < P->AllocatedSize; p++) EmptyPartition(P, p);
}

void PartitionCentroid(const Partitioning* P, int p, BookNode* node) {
  int freq = (p >= 0 && p < P->AllocatedSize) ? P->PartitionSums[p].CCFreq : 0;
  if (freq <= 0) {
    ErrorMessage("ERROR: PartitionCentroid Pindex=%i CCFreq=%i\n", p, freq);
    ExitProcessing(-1);
  }
  int vs = P->VectorSize;
  const int64_t* sum = P->PartitionSums[p].VectorSum;
  int64_t total = 0;
  for (int k = 0; k < vs; k++) {
    node->Vector[k] = RoundQuotient(static_cast<long double>(sum[k]) / freq);
    total += node->Vector[k];
  }
  node->Freq = freq;
  node->VectorMean = RoundQuotient(static_cast<long double>(total) / vs);
}

// Freq x distance without overflow: the product saturates at MAXDIST.
static int64_t WeightedError(int32_t freq, int64_t distance) {
  int64_t w;
  if (__builtin_mul_overflow(static_cast<int64_t>(freq), distance, &w)) return MAXDIST;
  return w;
}

void FillEmptyPartitions(const Codebook* TS, Codebook* CB, Partitioning* P) {
  int pc = P->PartitionCount;
  int k = 0;
  for (int p = 0; p < pc; p++)
    if (P->PartitionSums[p].CCFreq == 0) k++;
  if (k == 0) return;
  if (CB->AllocatedSize < pc) {
    ErrorMessage("ERROR: FillEmptyPartitions: the codebook has %d entries for %d partitions.\n",
                 CB->AllocatedSize, pc);
    ExitProcessing(-1);
  }
  int ts = P->TSSize;
  int vs = P->VectorSize;

  // Every weighted error is measured before anything moves, always with the
  // squared Euclidean distance.
  struct Candidate {
    int64_t Error;
    int Index;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(ts);
  for (int i = 0; i < ts; i++) {
    int o = P->PartitionIndex[i];
    if (o < 0 || o >= pc) {
      ErrorMessage("ERROR: FillEmptyPartitions: training vector %d is in no partition.\n", i);
      ExitProcessing(-1);
    }
    int64_t d = VectorDistance(CB->Book[o].Vector, TS->Book[i].Vector, vs, MAXDIST, MSE);
    candidates.push_back({WeightedError(TS->Book[i].Freq, d), i});
  }
  // The k largest errors, largest first; among equal errors the earlier
  // training vector first.
  int count = std::min(k, ts);
  auto worse = [](const Candidate& x, const Candidate& y) {
    return x.Error != y.Error ? x.Error > y.Error : x.Index < y.Index;
  };
  std::partial_sort(candidates.begin(), candidates.begin() + count, candidates.end(), worse);

  int next = 0;
  for (int p = 0; p < pc && next < count; p++) {
    if (P->PartitionSums[p].CCFreq != 0) continue;
    int v = candidates[next++].Index;
    int o = P->PartitionIndex[v];
    CopyNode(&TS->Book[v], &CB->Book[p], vs);
    ChangePartition(TS, P, p, v);
    if (P->PartitionSums[o].CCFreq > 0)
      PartitionCentroid(P, o, &CB->Book[o]);
    else
      CB->Book[o].Freq = 0;
  }
}

// ---------------------------------------------------------------------------
// The partitioning file.

// Reads one integer as "%i" does (leading white space skipped; decimal,
// octal and hexadecimal notation), without the undefined behaviour of
// scanf on values out of range: those saturate. Returns false, consuming
// nothing but white space, when no integer stands there.
static bool ReadCInteger(FILE* f, int64_t* value) {
  int c;
  do c = getc(f);
  while (c != EOF && isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    c = getc(f);
  }
  if (c == EOF || !isdigit(c)) {
    if (c != EOF) ungetc(c, f);
    return false;
  }
  int base = 10;
  uint64_t magnitude = 0;
  if (c == '0') {
    c = getc(f);
    if (c == 'x' || c == 'X') {
      c = getc(f);
      if (c == EOF || !isxdigit(c)) {
        // "0x" without hexadecimal digits: the number 0, the "x" consumed.
        if (c != EOF) ungetc(c, f);
        *value = 0;
        return true;
      }
      base = 16;
    } else {
      base = 8;
    }
  }
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  for (;; c = getc(f)) {
    int digit;
    if (c != EOF && isdigit(c))
      digit = c - '0';
    else if (c != EOF && base == 16 && isxdigit(c))
      digit = tolower(c) - 'a' + 10;
    else
      break;
    if (digit >= base) break;
    magnitude = (magnitude > limit / 16) ? limit : std::min(limit, magnitude * base + digit);
  }
  if (c != EOF) ungetc(c, f);
  int64_t v = static_cast<int64_t>(magnitude);
  *value = negative ? -v : v;
  return true;
}

// The "\n" of a "%i\n" format: any white space, line feeds included.
static void SkipWhiteSpace(FILE* f) {
  int c;
  do c = getc(f);
  while (c != EOF && isspace(c));
  if (c != EOF) ungetc(c, f);
}

static int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Reads one header line of at most 79 characters with the empty-header
// checks of the codebook files; a final line feed is removed. A line of
// exactly 79 characters keeps its line feed with it, as the codebook
// reader does, so that the next field is found where the writer put it; a
// longer line is refused, since the rest of it would be read as the
// following fields.
static std::string ReadHeaderLine(FILE* f, const char* what) {
  char buffer[TEXT_SIZE];
  if (fgets(buffer, sizeof buffer, f) == nullptr) {
    ErrorMessage("ERROR: empty header (NULL)\n");
    ExitProcessing(-1);
  }
  if (buffer[0] == '\0') {
    ErrorMessage("ERROR: empty header (0x00)\n");
    ExitProcessing(-1);
  }
  size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n') {
    buffer[length - 1] = '\0';
  } else if (length == TEXT_SIZE - 1) {
    int next = getc(f);
    if (next != '\n' && next != EOF) {
      ErrorMessage("ERROR: Too long %s in header:\n%s...\nMaximum is %d characters.\n", what, buffer,
                   TEXT_SIZE - 1);
      ExitProcessing(-1);
    }
  }
  return buffer;
}

void ReadPartitioningFileHeader(FILE* f, Partitioning* P, const Codebook* TS) {
  // Only the kind is fixed by the first line; the record carries its own.
  ReadHeaderLine(f, "version line");
  int64_t count, size;
  if (!ReadCInteger(f, &count)) {
    ErrorMessage("ERROR: Number of partitions missing in partitioning file header.\n");
    ExitProcessing(-1);
  }
  SkipWhiteSpace(f);
  if (!ReadCInteger(f, &size)) {
    ErrorMessage("ERROR: Number of training vectors missing in partitioning file header.\n");
    ExitProcessing(-1);
  }
  SkipWhiteSpace(f);
  // Everything is checked before the record is created. A partitioning
  // never needs more partitions than there are training vectors (the
  // programs refuse codebooks that large), which keeps the memory that a
  // header can ask for proportional to the training set.
  if (size != TS->BookSize) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", ClampToInt(size),
                 TS->BookSize);
    ExitProcessing(-1);
  }
  if (TS->BookSize < 1) {
    ErrorMessage("ERROR: The training set has no vectors to partition.\n");
    ExitProcessing(-1);
  }
  if (count < 1 || count > TS->BookSize) {
    ErrorMessage("ERROR: Invalid number of partitions (%d) in partitioning file: 1 to %d allowed.\n",
                 ClampToInt(count), TS->BookSize);
    ExitProcessing(-1);
  }
  CreateNewPartitioning(P, TS, static_cast<int>(count));
  P->TSSize = static_cast<int32_t>(size);

  int c = getc(f);
  if (c != EOF) ungetc(c, f);
  if (c == '-')
    P->GenerationMethod.clear();
  else
    P->GenerationMethod = ReadHeaderLine(f, "generation method");
  // The separator: hyphens, then the one character that ends it.
  do c = getc(f);
  while (c == '-');
}

void ReadPartitioning(const char* name, Partitioning* P, const Codebook* TS) {
  FileHandle f(FileOpen(name, 1, 0));
  if (!f) ExitProcessing(-1);
  ReadPartitioningFileHeader(f.get(), P, TS);
  for (int i = 0; i < P->TSSize; i++) {
    int64_t value;
    if (!ReadCInteger(f.get(), &value)) {
      ErrorMessage("ERROR reading partitioning.\n");
      ExitProcessing(-1);
    }
    int c;
    do c = getc(f.get());
    while (c != EOF && c != '\n');
    if (value < 1 || value > P->PartitionCount) {
      ErrorMessage("ERROR: Invalid partition index (%d) found.\n", ClampToInt(value));
      ExitProcessing(-1);
    }
    ChangePartition(TS, P, static_cast<int>(value) - 1, i);
  }
}

// A text of a header line: at most 79 characters and never a line break,
// so that the reader finds every line where it was written.
static std::string LineText(const std::string& text) {
  size_t end = std::min<size_t>(text.find_first_of("\r\n"), TEXT_SIZE - 1);
  return text.substr(0, end);
}

void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite) {
  // Checked before the file is created, so that no half-written file is left.
  if (P->TSSize != TS->BookSize) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", P->TSSize, TS->BookSize);
    ExitProcessing(-1);
  }
  for (int i = 0; i < P->TSSize; i++) {
    if (P->PartitionIndex[i] < 0 || P->PartitionIndex[i] >= P->PartitionCount) {
      ErrorMessage("ERROR: Training vector %d is in no partition; the partitioning cannot be written.\n", i);
      ExitProcessing(-1);
    }
  }
  OutputFile out;
  if (!out.Open(name, overwrite)) ExitProcessing(-1);
  FILE* f = out.Stream();
  fprintf(f, "%s\n", P->VersionString.c_str());
  fprintf(f, "%i\n", P->PartitionCount);
  fprintf(f, "%i\n", P->TSSize);
  std::string method = LineText(P->GenerationMethod);
  if (!method.empty() && method[0] != '-') fprintf(f, "%s\n", method.c_str());
  fprintf(f, "%s\n", Separator);
  for (int i = 0; i < P->TSSize; i++) {
    fprintf(f, "%i", P->PartitionIndex[i] + 1);
    const std::string& vectorName = TS->Book[i].Name;
    if (!vectorName.empty()) {
      // A line break inside a name would end the line early; the reader
      // ignores names, so only the part before it is written.
      size_t end = vectorName.find_first_of("\r\n");
      if (end == std::string::npos)
        fprintf(f, " %s", vectorName.c_str());
      else if (end > 0)
        fprintf(f, " %s", vectorName.substr(0, end).c_str());
    }
    fputc('\n', f);
  }
  if (!out.Commit()) ExitProcessing(-1);
}
