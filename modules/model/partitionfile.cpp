// partitionfile.cpp - the partitioning file: its reader and its writer.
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

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/partition.h"
#include "model/partitionfile.h"

static const char* const Separator = "-------------------------------------";

// One integer as "%i" reads it; values beyond the int64 range saturate.
// Returns false when no integer stands there.
static bool ReadCInteger(FILE* f, int64_t* value) {
  const ScannedInteger n = ScanCInteger(f, BareHexPrefix::Zero);
  *value = n.Value;
  return n.Found;
}

static int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// A header line of at most 79 characters, read as fgets reads it; a line
// of exactly 79 characters keeps its line feed with it, as the codebook
// reader does, so that the next field is found where the writer put it; a
// longer line is refused, since the rest of it would be read as the
// following fields.
static std::string ReadHeaderLine(FILE* f, const char* what) {
  return ReadHeaderLine(f, what, HeaderLineLimit::TextBeforeZero);
}

// The header after its first line. Only the kind is fixed by the first
// line; the record carries its own.
static void ReadHeaderAfterVersionLine(FILE* f, Partitioning* P, const Codebook* TS) {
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
  // The whole training set's count, also where this process holds a shard.
  const int whole = WholeSize(TS);
  if (size != whole) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", ClampToInt(size), whole);
    ExitProcessing(-1);
  }
  if (whole < 1) {
    ErrorMessage("ERROR: The training set has no vectors to partition.\n");
    ExitProcessing(-1);
  }
  if (count < 1 || count > whole) {
    ErrorMessage("ERROR: Invalid number of partitions (%d) in partitioning file: 1 to %d allowed.\n",
                 ClampToInt(count), whole);
    ExitProcessing(-1);
  }
  CreateNewPartitioning(P, TS, static_cast<int>(count));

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

void ReadPartitioningFileHeader(FILE* f, Partitioning* P, const Codebook* TS) {
  ReadHeaderLine(f, "version line");
  ReadHeaderAfterVersionLine(f, P, TS);
}

// The lines of the training vectors, after the header. Every process of a
// cluster run reads and checks every line (all report the same first
// fault) and moves the vectors of its own shard. Bytes after the last line
// are reported (name is the file's, for the message).
static void ReadVectorLines(FILE* f, Partitioning* P, const Codebook* TS, const char* name) {
  const int first = ShardFirst(TS), whole = WholeSize(TS);
  ShardedMoves shards(TS, P);
  for (int i = 0; i < whole; i++) {
    AdvanceProgress(i, whole);
    int64_t value;
    if (!ReadCInteger(f, &value)) {
      ErrorMessage("ERROR reading partitioning.\n");
      ExitProcessing(-1);
    }
    int c;
    do c = getc_unlocked(f);
    while (c != EOF && c != '\n');
    if (value < 1 || value > P->PartitionCount) {
      ErrorMessage("ERROR: Invalid partition index (%d) found.\n", ClampToInt(value));
      ExitProcessing(-1);
    }
    if (i >= first && i - first < P->TSSize) ChangePartition(TS, P, static_cast<int>(value) - 1, i - first);
  }
  AdvanceProgress(whole, whole);
  WarnOfTrailingBytes(BytesToEnd(f), name);
  shards.Combine();
}

// What every process of a cluster run must have read alike of a
// partitioning file: its first three lines as they stand, its size and a
// checksum of all of it. Read with pread: the stream stays where it is.
static std::vector<InputFact> PartitioningFacts(FILE* f) {
  const int fd = fileno(f);
  struct stat info;
  const int64_t size = fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  char head[256];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  std::string lines[3];
  size_t at = 0;
  const std::string text(head, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  for (std::string& line : lines) {
    if (at >= text.size()) break;
    size_t end = std::min(text.find('\n', at), text.size());
    line = PrintableText(text.substr(at, std::min<size_t>(end - at, TEXT_SIZE - 1)));
    at = end + 1;
  }
  return {{"the first line", lines[0]},
          {"the number of partitions", lines[1]},
          {"the number of training vectors", lines[2]},
          {"the file size", std::to_string(size) + " bytes"},
          {"the checksum of the file", FileChecksum(fd, 0, size, 0)}};
}

void ReadPartitioning(const char* name, Partitioning* P, const Codebook* TS) {
  FileHandle f;
  if (ClusterRun()) {
    // Every process reads the whole file under the name; the reading
    // combines the partitions across them, so all must have the same.
    ReadAlike(name, [&] {
      f.reset(FileOpen(name, 1, 0));
      if (!f) ExitProcessing(-1);
      return PartitioningFacts(f.get());
    });
  } else {
    f.reset(FileOpen(name, 1, 0));
  }
  if (!f) ExitProcessing(-1);
  ReadPartitioningFileHeader(f.get(), P, TS);
  ReadVectorLines(f.get(), P, TS, name);
}

void ReadPartitioningFrom(SystemFile* file, Partitioning* P, const Codebook* TS) {
  // The first line was read whole, as a codebook's is.
  CheckHeaderLine(file->FirstLine, file->LineRead, file->LineComplete, "version line");
  ReadHeaderAfterVersionLine(file->Stream.get(), P, TS);
  ReadVectorLines(file->Stream.get(), P, TS, file->Name.c_str());
}

// A text of a header line: at most 79 characters and never a line break,
// so that the reader finds every line where it was written.
static std::string LineText(const std::string& text) {
  size_t end = std::min<size_t>(text.find_first_of("\r\n"), TEXT_SIZE - 1);
  return text.substr(0, end);
}

void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite) {
  OutputFile out;
  WritePartitioning(name, P, TS, overwrite, &out);
  if (!out.Commit()) ExitProcessing(-1);
}

// The vector lines of P's training vectors, as the file holds them.
static std::string VectorLines(const Partitioning* P, const Codebook* TS) {
  std::string lines;
  char number[16];
  for (int i = 0; i < P->TSSize; i++) {
    lines.append(number, static_cast<size_t>(snprintf(number, sizeof number, "%i", P->PartitionIndex[i] + 1)));
    const std::string& vectorName = TS->Book[i].Name;
    if (!vectorName.empty()) {
      // A line break inside a name would end the line early; the reader
      // ignores names, so only the part before it is written.
      size_t end = vectorName.find_first_of("\r\n");
      if (end != 0) {
        lines.push_back(' ');
        lines.append(vectorName, 0, end == std::string::npos ? vectorName.size() : end);
      }
    }
    lines.push_back('\n');
  }
  return lines;
}

void WritePartitioning(const char* name, const Partitioning* P, const Codebook* TS, int overwrite,
                       OutputFile* out) {
  // Checked before the file is created, so that no half-written file is left.
  if (P->TSSize != TS->BookSize) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", P->TSSize, TS->BookSize);
    ExitProcessing(-1);
  }
  // Each process checks its own shard; process 0 writes every shard's lines.
  std::string fault;
  for (int i = 0; i < P->TSSize && fault.empty(); i++) {
    if (P->PartitionIndex[i] < 0 || P->PartitionIndex[i] >= P->PartitionCount) {
      char text[120];
      snprintf(text, sizeof text,
               "ERROR: Training vector %d is in no partition; the partitioning cannot be written.\n",
               ShardFirst(TS) + i);
      fault = text;
    }
  }
  AgreeOnFailure(!fault.empty(), fault);
  // An out that is open already goes on after what it holds.
  AgreeOnFailure(ClusterRank() == 0 && out->Stream() == nullptr && !out->Open(name, overwrite), "");
  FILE* f = ClusterRank() == 0 ? out->Stream() : nullptr;
  if (f != nullptr) {
    fprintf(f, "%s\n", P->VersionString.c_str());
    fprintf(f, "%i\n", P->PartitionCount);
    fprintf(f, "%i\n", WholeSize(TS));
    std::string method = LineText(P->GenerationMethod);
    if (!method.empty() && method[0] != '-') fprintf(f, "%s\n", method.c_str());
    fprintf(f, "%s\n", Separator);
  }
  ClusterTextToRoot(VectorLines(P, TS),
                    [f](const std::string& lines) { fwrite(lines.data(), 1, lines.size(), f); });
}
