// cbfile.cpp - training-set and codebook files: reading (versions 0, 1 and
// 2), writing (version 2), the console listing, recognition of a file's
// kind by its first line and the search under default extensions.
//
// Version 2 (training sets and codebooks alike; every text line ends in one
// line feed):
//   line 1     "VQ CODEBOOK 2.0" / "VQ TRAINING SET 2.0" (at most 79 characters)
//   lines 2-9  DimensionX, DimensionY, BookSize, TotalFreq, BytesPerElement,
//              HeaderInt6, MaxValue, HeaderInt8, each "%i" (C notation)
//   optional   GenerationMethod (at most 79 characters, not beginning with '-')
//   separator  37 hyphens
//   records    BookSize times: name bytes (0 to 79, none zero) and a zero
//              byte; DimensionX*DimensionY big-endian unsigned elements of
//              BytesPerElement bytes; a 4-byte big-endian frequency
// Versions 0 and 1 (read only): line 1; DimensionX, DimensionY, BookSize,
// HeaderInt8, three ignored integers, MaxValue; for codebooks a
// generation-method line; the separator; records of one-byte elements and
// a 2-byte little-endian frequency, without names.
//
// Everything a header claims is checked against sanity and against the
// size of the file before any entry is allocated.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/cbfile.h"

#include "base/cluster.h"
#include "base/file.h"
#include "base/interfc.h"

// Texts of the file format hold at most this many characters.
static constexpr int MaxTextLength = TEXT_SIZE - 1;

static const char* const KindText[] = {"", "VQ TRAINING SET", "VQ CODEBOOK", "VQ PARTITIONING"};
static const char* const KindExtension[] = {"", "ts", "cb", "pa"};

namespace {

// A stream into a growing memory buffer; after fflush, Buffer holds Size
// bytes, Size being the stream's position.
struct MemoryStream {
  char* Buffer = nullptr;
  size_t Size = 0;
  FILE* Stream = open_memstream(&Buffer, &Size);
  MemoryStream() = default;
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    if (Stream != nullptr) fclose(Stream);
    free(Buffer);
  }
};
}  // namespace

[[noreturn]] static void Fatal() { ExitProcessing(-1); }

// A header line of text (the version line or the generation method).
static void ReadHeaderText(FILE* f, std::string& text, const char* what) {
  text = ReadHeaderLine(f, what, HeaderLineLimit::WholeLine);
}

// One header integer as the scan format "%i\n" reads it, then any white
// space. A field that holds no integer, or one outside the int32 range, is
// fatal.
static int32_t ReadHeaderInteger(FILE* f, const char* field) {
  const ScannedInteger n = ScanCInteger(f, BareHexPrefix::NotANumber);
  if (!n.Found) {
    ErrorMessage("ERROR: Header field %s is not an integer.\n", field);
    Fatal();
  }
  if (n.Value > INT32_MAX || n.Value < INT32_MIN) {
    ErrorMessage("ERROR: Header field %s is out of range (%s).\n", field, n.Text.c_str());
    Fatal();
  }
  SkipWhiteSpace(f);
  return static_cast<int32_t>(n.Value);
}

// The separator: hyphens, and the first character after them.
static void SkipSeparator(FILE* f) {
  int c;
  do c = getc(f);
  while (c == '-');
}

// Bytes left from the current position, or -1 when the stream is not a
// regular file (its size is unknown then).
static long long RemainingBytes(FILE* f) {
  struct stat info;
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  long position = ftell(f);
  if (position < 0) return -1;
  return static_cast<long long>(info.st_size) - position;
}

// Refuses a header that cannot describe a readable file, before anything
// is allocated for it.
static void ValidateCodebookHeader(FILE* f, const Codebook* CB, int version) {
  if (CB->DimensionX < 1 || CB->DimensionY < 1) {
    ErrorMessage("ERROR: Invalid vector dimensions in header (%d x %d).\n", CB->DimensionX, CB->DimensionY);
    Fatal();
  }
  int64_t vectorSize = static_cast<int64_t>(CB->DimensionX) * CB->DimensionY;
  if (vectorSize > INT32_MAX) {
    ErrorMessage("ERROR: Vector size in header is too big (%d x %d).\n", CB->DimensionX, CB->DimensionY);
    Fatal();
  }
  if (CB->BytesPerElement < 1 || CB->BytesPerElement > 4) {
    ErrorMessage("ERROR: Invalid number of bytes per element in header (%d); 1 to 4 allowed.\n",
                 CB->BytesPerElement);
    Fatal();
  }
  if (CB->BookSize < 0) {
    ErrorMessage("ERROR: Negative number of vectors in header (%d).\n", CB->BookSize);
    Fatal();
  }
  if (CB->BookSize == 0) {
    ErrorMessage("ERROR: No vectors in file (number of vectors in header is 0).\n");
    Fatal();
  }
  if (CB->TotalFreq < 0) {
    ErrorMessage("ERROR: Negative total frequency in header (%d).\n", CB->TotalFreq);
    Fatal();
  }
  // vectorSize < 2^31 and BytesPerElement <= 4: no 64-bit product overflows.
  int64_t recordBytes = version >= 2 ? 1 + vectorSize * CB->BytesPerElement + 4 : vectorSize + 2;
  int64_t elements = vectorSize * CB->BookSize;
  if (elements > static_cast<int64_t>(PTRDIFF_MAX / sizeof(int32_t))) {
    ErrorMessage("ERROR: Header asks for too many vector elements (%d vectors of %" PRId64 ").\n", CB->BookSize,
                 vectorSize);
    Fatal();
  }
  long long remaining = RemainingBytes(f);
  if (remaining >= 0 && CB->BookSize > remaining / recordBytes) {
    ErrorMessage("ERROR: Header claims %d vectors but the file holds at most %lld (%lld bytes of %" PRId64
                 " per vector).\n",
                 CB->BookSize, remaining / recordBytes, remaining, recordBytes);
    Fatal();
  }
}

// The header after its first line, which CB's VersionString holds.
static int ReadHeaderAfterVersionLine(FILE* f, Codebook* CB) {
  if (RecognizeVersionstr(CB->VersionString.c_str()) == PAFILE) {
    ErrorMessage("ERROR: A partitioning file is not a codebook or training set:\n%s\n",
                 PrintableText(CB->VersionString).c_str());
    Fatal();
  }
  size_t at = CB->VersionString.find_first_of("0123456789");
  if (at == std::string::npos) {
    ErrorMessage("ERROR: No version number found in header.\n");
    Fatal();
  }
  int version = CB->VersionString[at] - '0';
  if (version == 0 || version == 1)
    ReadOldCodebookFileHeader(f, CB);
  else if (version == 2)
    ReadNewCodebookFileHeader(f, CB);
  else {
    ErrorMessage("ERROR: Unknown file version number (%d).\n", version);
    Fatal();
  }
  ValidateCodebookHeader(f, CB, version);
  return version;
}

int ReadCodebookFileHeader(FILE* f, Codebook* CB) {
  ReadHeaderText(f, CB->VersionString, "version line");
  return ReadHeaderAfterVersionLine(f, CB);
}

void ReadOldCodebookFileHeader(FILE* f, Codebook* CB) {
  CB->DimensionX = ReadHeaderInteger(f, "DimensionX");
  CB->DimensionY = ReadHeaderInteger(f, "DimensionY");
  CB->BookSize = ReadHeaderInteger(f, "BookSize");
  CB->HeaderInt8 = ReadHeaderInteger(f, "HeaderInt8");
  for (int i = 0; i < 3; i++) ReadHeaderInteger(f, "(ignored)");
  CB->MaxValue = ReadHeaderInteger(f, "MaxValue");
  bool separatorRead = false;
  if (CB->VersionString.compare(0, 11, "VQ CODEBOOK") == 0) {
    ReadHeaderText(f, CB->GenerationMethod, "generation method");
    // A codebook whose method line is missing has its separator there; read
    // as a method, the separator skip would swallow the first byte of the
    // first record.
    const std::string& method = CB->GenerationMethod;
    separatorRead = !method.empty() && method.find_first_not_of('-') == std::string::npos;
    if (separatorRead) CB->GenerationMethod.clear();
  } else {
    CB->GenerationMethod.clear();
  }
  if (!separatorRead) SkipSeparator(f);
  CB->TotalFreq = 0;
  CB->BytesPerElement = 1;
  CB->HeaderInt6 = 0;
}

void ReadNewCodebookFileHeader(FILE* f, Codebook* CB) {
  CB->DimensionX = ReadHeaderInteger(f, "DimensionX");
  CB->DimensionY = ReadHeaderInteger(f, "DimensionY");
  CB->BookSize = ReadHeaderInteger(f, "BookSize");
  CB->TotalFreq = ReadHeaderInteger(f, "TotalFreq");
  CB->BytesPerElement = ReadHeaderInteger(f, "BytesPerElement");
  CB->HeaderInt6 = ReadHeaderInteger(f, "HeaderInt6");
  CB->MaxValue = ReadHeaderInteger(f, "MaxValue");
  CB->HeaderInt8 = ReadHeaderInteger(f, "HeaderInt8");
  int c = getc(f);
  if (c != EOF) ungetc(c, f);
  if (c == '-')
    CB->GenerationMethod.clear();
  else
    ReadHeaderText(f, CB->GenerationMethod, "generation method");
  SkipSeparator(f);
}

// One vector record into node. With arriving given, the elements go there
// instead of into node's vector, and it grows (doubling) with the elements
// that actually arrive, up to the vector size: a stream without a size to
// check a header against can then not make the reader take memory for
// elements it never sends.
static void ReadRecord(FILE* f, BookNode* node, std::vector<int32_t>* arriving, int vectorSize, int width,
                       int version) {
  if (version >= 2) {
    std::string name;
    for (;;) {
      int c = getc_unlocked(f);
      if (c == EOF) {
        ErrorMessage("ERROR: premature end of file\n");
        Fatal();
      }
      if (c == 0) break;
      name.push_back(static_cast<char>(c));
      if (static_cast<int>(name.size()) == TEXT_SIZE) {
        // The rest of the record no longer lines up with anything.
        ErrorMessage("ERROR: Too long vector name:\n%*s\nMaximum is %d characters.\n", TEXT_SIZE,
                     PrintableText(name).c_str(), TEXT_SIZE);
        Fatal();
      }
    }
    node->Name = std::move(name);
  } else {
    node->Name.clear();
  }
  int (*readInteger)(FILE*, int*, int) = version >= 2 ? ReadIntegerFromFile : ReadLittleEndianIntegerFromFile;
  int64_t sum = 0;
  for (int i = 0; i < vectorSize; i++) {
    int value = 0;
    // A short read has been reported by the reader; a partial value would
    // be data the file does not hold.
    if (readInteger(f, &value, width) != width) Fatal();
    if (arriving == nullptr) {
      node->Vector[i] = value;
    } else {
      if (i == static_cast<int>(arriving->size()))
        arriving->resize(
            static_cast<size_t>(std::min<int64_t>(vectorSize, std::max<int64_t>(4096, 2 * int64_t{i}))));
      (*arriving)[i] = value;
    }
    sum += value;
  }
  int freqWidth = version >= 2 ? 4 : 2;
  int freq = 0;
  if (readInteger(f, &freq, freqWidth) != freqWidth) Fatal();
  node->Freq = freq;
  node->VectorMean = vectorSize > 0 ? RoundQuotient(static_cast<long double>(sum) / vectorSize) : 0;
}

void ReadVectorFromFile(FILE* f, BookNode* node, int vectorSize, int width, int version) {
  ReadRecord(f, node, nullptr, vectorSize, width, version);
}

// A frequency read for entry index of the file name.
static void RequireFrequency(const BookNode* node, int index, const char* name) {
  if (node->Freq < 0) {
    ErrorMessage("ERROR: Negative frequency (%d) of vector %d in %s.\n", node->Freq, index, name);
    Fatal();
  }
}

// The message of a total frequency beyond the int32 range (a file name of
// any length).
static std::string TotalTooBig(const char* name) {
  return std::string("ERROR: Total frequency of the vectors in ") + name + " is too big (over " +
         std::to_string(INT32_MAX) + ").\n";
}

// The sum of the frequencies read becomes TotalFreq; a version-2 header
// that said otherwise is reported.
static void SetTotalFreq(Codebook* fresh, int64_t sum, int version) {
  if (version >= 2 && sum != fresh->TotalFreq) {
    PrintMessage("WARNING: TotalFreq header field = %d but ", fresh->TotalFreq);
    PrintMessage("calculated totalfreq = %d.\n", static_cast<int>(sum));
  }
  fresh->TotalFreq = static_cast<int32_t>(sum);
}

// What every process of a cluster run must have read alike of a training
// set or codebook, f standing right after its header (read into CB): the
// header's fields, the file's size, and checksums of the header and of the
// records (all of them, or, where each process reads only its own shard,
// pieces of them spread over the file).
static std::vector<InputFact> FileFacts(FILE* f, const Codebook& CB, int version, int pieces) {
  const int fd = fileno(f);
  struct stat info;
  const int64_t size = fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  const int64_t headerEnd = ftello(f);
  const int kind = RecognizeVersionstr(CB.VersionString.c_str());
  return {{"the file kind", kind == TSFILE   ? "training set"
                            : kind == CBFILE ? "codebook"
                                             : "unknown"},
          {"the version", std::to_string(version)},
          {"DimensionX", std::to_string(CB.DimensionX)},
          {"DimensionY", std::to_string(CB.DimensionY)},
          {"BytesPerElement", std::to_string(CB.BytesPerElement)},
          {"MaxValue", std::to_string(CB.MaxValue)},
          {"BookSize", std::to_string(CB.BookSize)},
          {"TotalFreq", std::to_string(CB.TotalFreq)},
          {"the file size", std::to_string(size) + " bytes"},
          {"the checksum of the header", FileChecksum(fd, 0, headerEnd, 0)},
          {pieces > 0 ? "the checksum of the records sampled" : "the checksum of the records",
           FileChecksum(fd, headerEnd, size, pieces)}};
}

// The records after the header, into fresh, which then becomes CB. The
// record is built aside and installed whole, so that a refused file leaves
// nothing half-read behind.
static void ReadRecords(FILE* f, const char* name, Codebook& fresh, int version, Codebook* CB) {
  int n = fresh.BookSize;
  fresh.BookSize = 0;
  int vectorSize = VectorSize(&fresh);
  // The count of a regular file's header has been checked against the
  // file's size. A pipe has no size to check against, so there each record
  // is read aside into a buffer that grows with its elements as they
  // arrive, and the entries grow (doubling) only after a record has come
  // whole: a header that claims more vectors, or longer ones, than the
  // stream brings costs no more memory than the records it does bring.
  const bool sized = RemainingBytes(f) >= 0;
  const int first = sized ? n : static_cast<int>(std::min<int64_t>(n, std::max(1, (1 << 20) / vectorSize)));
  if (sized) IncreaseCodebookSize(&fresh, n);
  std::vector<int32_t> arriving;
  BookNode record;
  int64_t sum = 0;
  for (int i = 0; i < n; i++) {
    AdvanceProgress(i, n);
    BookNode* node;
    if (sized) {
      node = &fresh.Book[i];
      ReadVectorFromFile(f, node, vectorSize, fresh.BytesPerElement, version);
    } else {
      ReadRecord(f, &record, &arriving, vectorSize, fresh.BytesPerElement, version);
      if (i == fresh.AllocatedSize)
        IncreaseCodebookSize(&fresh,
                             static_cast<int>(std::min<int64_t>(n, std::max<int64_t>(first, 2 * int64_t{i}))));
      node = &fresh.Book[i];
      CopyVector(arriving.data(), node->Vector, vectorSize);
      node->Freq = record.Freq;
      node->VectorMean = record.VectorMean;
      node->Name = std::move(record.Name);
    }
    RequireFrequency(node, i, name);
    sum += node->Freq;
    if (sum > INT32_MAX) {
      ErrorMessage("%s", TotalTooBig(name).c_str());
      Fatal();
    }
  }
  AdvanceProgress(n, n);
  SetTotalFreq(&fresh, sum, version);
  WarnOfTrailingBytes(BytesToEnd(f), name);
  *CB = std::move(fresh);
}

void ReadCodebook(const char* name, Codebook* CB) {
  if (ClusterRun()) {
    // Every process reads the whole file under the name.
    Codebook read;
    ReadAlike(name, [&] {
      FileHandle f(FileOpen(name, 1, 0));
      if (!f) Fatal();
      Codebook fresh;
      const int version = ReadCodebookFileHeader(f.get(), &fresh);
      std::vector<InputFact> facts = FileFacts(f.get(), fresh, version, 0);
      ReadRecords(f.get(), name, fresh, version, &read);
      return facts;
    });
    *CB = std::move(read);
    return;
  }
  FileHandle f(FileOpen(name, 1, 0));
  if (!f) Fatal();
  Codebook fresh;
  int version = ReadCodebookFileHeader(f.get(), &fresh);
  ReadRecords(f.get(), name, fresh, version, CB);
}

void ReadCodebookFrom(SystemFile* file, const char* name, Codebook* CB) {
  Codebook fresh;
  fresh.VersionString = CheckHeaderLine(file->FirstLine, file->LineRead, file->LineComplete, "version line");
  int version = ReadHeaderAfterVersionLine(file->Stream.get(), &fresh);
  ReadRecords(file->Stream.get(), name, fresh, version, CB);
}

static void ReadTrainingSetShard(const char* name, Codebook* TS);

// The refusal of a training set of fewer vectors than processes.
static std::string TooFewVectors(const char* name, int count) {
  return "ERROR: The training set " + std::string(name) + " has " + std::to_string(count) +
         " vectors, fewer than the " + std::to_string(ClusterSize()) + " processes of the run.\n";
}

void RequireVectorForEveryProcess(const char* name) {
  if (!ClusterRun()) return;
  int64_t count = -1;
  struct stat info;
  // A FIFO is not looked into: it would give its bytes to this look.
  if (ClusterRank() == 0 && stat(name, &info) == 0 && S_ISREG(info.st_mode)) {
    MessageCapture quiet;
    try {
      FileHandle f(FileOpen(name, 1, 0));
      Codebook header;
      if (f) {
        ReadCodebookFileHeader(f.get(), &header);
        count = header.BookSize;
      }
    } catch (const ExitException&) {
      count = -1;
    }
  }
  ClusterBroadcast(&count, sizeof count, 0);
  if (count >= 0 && count < ClusterSize()) {
    ErrorMessage("%s", TooFewVectors(name, static_cast<int>(count)).c_str());
    Fatal();
  }
}

// What a file holds when vqdata can make a training set of it: "a Netpbm
// image" (binary, P5 or P6) or "a CSV table" (a first line of printable
// text with a comma in it); nullptr for anything else. Only a regular file
// is looked at: a FIFO would wait for another writer.
static const char* ConvertibleContent(const char* name, const char** command) {
  struct stat info;
  if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FileHandle f(fopen(name, "rb"));
  if (!f) return nullptr;
  char head[4096];
  const size_t n = fread(head, 1, sizeof head, f.get());
  if (n >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6') &&
      (isspace(static_cast<unsigned char>(head[2])) || head[2] == '#')) {
    *command = "from-image";
    return "a Netpbm image";
  }
  bool comma = false;
  for (size_t i = 0; i < n && head[i] != '\n'; i++) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (c == ',') comma = true;
    if ((c < 0x20 || c > 0x7E) && c != '\t' && c != '\r') return nullptr;
  }
  if (!comma) return nullptr;
  *command = "from-csv";
  return "a CSV table";
}

void PointToConversion(const char* name) {
  const char* command = nullptr;
  const char* content = ConvertibleContent(name, &command);
  if (content == nullptr) return;
  // The output suggested is the name with the extension "ts" in place of
  // its own, or beside it when that is the name itself.
  const std::string given = name;
  const size_t slash = given.find_last_of('/');
  const size_t point = given.find_last_of('.');
  const std::string stem =
      point != std::string::npos && (slash == std::string::npos || point > slash) ? given.substr(0, point) : given;
  std::string out = stem + ".ts";
  if (EqualFileNames(out, given)) out = stem + "-vectors.ts";
  ErrorMessage("%s holds %s; vqdata %s %s %s makes a training set of it.\n", name, content, command, name,
               out.c_str());
}

void ReadTrainingSet(const char* name, Codebook* TS) {
  try {
    if (ClusterRun())
      ReadTrainingSetShard(name, TS);
    else
      ReadCodebook(name, TS);
  } catch (const ExitException&) {
    // After the message that says what is wrong with it as a training set.
    PointToConversion(name);
    throw;
  }
  // Every error is a mean over the total frequency and every weighted draw
  // a share of it: with a total of 0 nothing can be measured or drawn.
  if (TS->TotalFreq == 0) {
    ErrorMessage(
        "ERROR: The training set %s has total frequency 0: at least one vector needs a frequency above 0.\n",
        name);
    Fatal();
  }
}

// The records of this process's shard (cluster.h): process r of R holds
// vectors N*r/R .. N*(r+1)/R-1 of the file's N. Records without names have
// one size, so a shard's first record is found from the header; a file
// with names is walked record by record up to it, reading only the names.
// Each process checks its own records; what a whole reading would have
// reported first (the lowest failing process's message, a total frequency
// beyond the int32 range counted over the shards before) ends all
// processes alike.
static void ReadTrainingSetShard(const char* name, Codebook* TS) {
  const int R = ClusterSize(), rank = ClusterRank();
  // Every process reads the header under the name, and all go on only
  // when all read the same file, before anything is combined across them.
  FileHandle f;
  Codebook fresh;
  int version = 0;
  ReadAlike(name, [&] {
    f.reset(FileOpen(name, 1, 0));
    if (!f) Fatal();
    version = ReadCodebookFileHeader(f.get(), &fresh);
    if (fresh.BookSize < R) {
      ErrorMessage("%s", TooFewVectors(name, fresh.BookSize).c_str());
      Fatal();
    }
    if (RemainingBytes(f.get()) < 0) {
      ErrorMessage("ERROR: A run on several processes reads its training set from a regular file: %s\n", name);
      Fatal();
    }
    return FileFacts(f.get(), fresh, version, 16);
  });
  const int64_t N = fresh.BookSize;
  std::vector<int32_t> starts(R + 1);
  for (int r = 0; r <= R; r++) starts[r] = static_cast<int32_t>(N * r / R);
  const int first = starts[rank], count = starts[rank + 1] - first;
  const int vectorSize = VectorSize(&fresh);
  const int64_t elementBytes = static_cast<int64_t>(vectorSize) * (version >= 2 ? fresh.BytesPerElement : 1);
  const int64_t fixedRecord = version >= 2 ? 1 + elementBytes + 4 : elementBytes + 2;
  const long long remaining = RemainingBytes(f.get());

  bool failed = false;
  int failedAt = 0;  // the local index of the first record that failed
  int64_t sum = 0, trailing = 0;
  std::string message;
  {
    MessageCapture capture;
    try {
      if (version < 2 || remaining == N * fixedRecord) {
        if (fseeko(f.get(), ftello(f.get()) + first * fixedRecord, SEEK_SET) != 0) {
          ErrorMessage("ERROR: premature end of file\n");
          Fatal();
        }
      } else {
        for (int i = 0; i < first; i++) {
          int c, length = 0;
          while ((c = getc(f.get())) != 0) {
            if (c == EOF || ++length == TEXT_SIZE) {
              // The owner of this record reports it.
              failedAt = 0;
              Fatal();
            }
          }
          if (fseeko(f.get(), elementBytes + 4, SEEK_CUR) != 0) Fatal();
        }
      }
      fresh.BookSize = 0;
      IncreaseCodebookSize(&fresh, count);
      fresh.BookSize = count;
      for (int i = 0; i < count; i++) {
        AdvanceProgress(i, count);
        failedAt = i;
        BookNode* node = &fresh.Book[i];
        ReadVectorFromFile(f.get(), node, vectorSize, fresh.BytesPerElement, version);
        RequireFrequency(node, first + i, name);
        sum += node->Freq;
      }
      AdvanceProgress(count, count);
      failedAt = count;
      // The last shard ends where the last record does.
      if (rank == R - 1) trailing = BytesToEnd(f.get());
    } catch (const ExitException&) {
      failed = true;
    }
    message = capture.Errors();
  }
  // A process whose own records are sound may still be where the running
  // total of all frequencies passes the int32 range. Each process gives
  // its sum and the bytes it found after the last record.
  std::vector<int64_t> gathered = ClusterGather(std::vector<int64_t>{sum, trailing});
  std::vector<int64_t> sums(R);
  for (int r = 0; r < R; r++) sums[r] = gathered[2 * r];
  int64_t before = 0;
  for (int r = 0; r < rank; r++) before += sums[r];
  int64_t running = before;
  for (int i = 0; i < failedAt; i++) {
    running += fresh.Book[i].Freq;
    if (running > INT32_MAX) {
      failed = true;
      message = TotalTooBig(name);
      break;
    }
  }
  AgreeOnFailure(failed, message);
  int64_t total = 0;
  for (int64_t s : sums) total += s;
  SetTotalFreq(&fresh, total, version);
  WarnOfTrailingBytes(gathered[2 * (R - 1) + 1], name);
  fresh.Shard.Starts = std::move(starts);
  fresh.Shard.First = first;
  *TS = std::move(fresh);
}

// The first line a record is written with: a record read from an old file
// keeps its old line in memory, but what is written is version 2, and the
// reader decides the layout by this line.
static std::string VersionLineForWriting(const Codebook* CB) {
  const std::string& text = CB->VersionString;
  size_t at = text.find_first_of("0123456789");
  if (at != std::string::npos && text[at] == '2') return text;
  std::string line;
  SetVerString(line, text.compare(0, 11, "VQ CODEBOOK") == 0 ? CBFILE : TSFILE);
  return line;
}

// A text line of the header must fit the reader's limit and hold no line
// break or zero byte, or the file would not read back.
static void CheckHeaderText(const std::string& text, const char* what) {
  if (static_cast<int>(text.size()) > MaxTextLength ||
      text.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
    ErrorMessage("ERROR: Invalid %s (at most %d characters on one line):\n%s\n", what, MaxTextLength,
                 text.c_str());
    Fatal();
  }
}

// Everything that would make the written file unreadable or different from
// the record is refused here, before the file is created.
static void ValidateForWriting(const Codebook* CB, const std::string& versionLine) {
  CheckHeaderText(versionLine, "version line");
  CheckHeaderText(CB->GenerationMethod, "generation method");
  if (!CB->GenerationMethod.empty() && CB->GenerationMethod[0] == '-') {
    ErrorMessage("ERROR: Generation method must not begin with a hyphen:\n%s\n",
                 PrintableText(CB->GenerationMethod).c_str());
    Fatal();
  }
  if (CB->DimensionX < 1 || CB->DimensionY < 1) {
    ErrorMessage("ERROR: Invalid vector dimensions (%d x %d).\n", CB->DimensionX, CB->DimensionY);
    Fatal();
  }
  int width = CB->BytesPerElement;
  if (width < 1 || width > 4) {
    ErrorMessage("ERROR: Invalid number of bytes per element (%d); 1 to 4 allowed.\n", width);
    Fatal();
  }
  int vectorSize = VectorSize(CB);
  int64_t limit = width < 4 ? (int64_t{1} << (8 * width)) : 0;
  int64_t total = 0;
  for (int i = 0; i < CB->BookSize; i++) {
    const BookNode& node = CB->Book[i];
    if (width < 4) {
      for (int j = 0; j < vectorSize; j++) {
        int32_t v = node.Vector[j];
        if (v < 0 || v >= limit) {
          ErrorMessage("ERROR: Vector element value is too big (%d). Increase bytes/elem ratio.\n", v);
          Fatal();
        }
      }
    }
    if (node.Freq < 0) {
      ErrorMessage("ERROR: Negative frequency (%d) of vector %d.\n", node.Freq, i);
      Fatal();
    }
    total += node.Freq;
    if (total > INT32_MAX) {
      ErrorMessage("ERROR: Total frequency of the vectors is too big (over %d).\n", INT32_MAX);
      Fatal();
    }
    if (static_cast<int>(node.Name.size()) > MaxTextLength) {
      ErrorMessage("ERROR: Too long vector name:\n%*s\nMaximum is %d characters.\n", TEXT_SIZE,
                   PrintableText(node.Name).c_str(), TEXT_SIZE);
      Fatal();
    }
    if (node.Name.find('\0') != std::string::npos) {
      ErrorMessage("ERROR: Name of vector %d contains a zero byte.\n", i);
      Fatal();
    }
  }
}

void WriteCodebook(const char* name, Codebook* CB, int overwrite) {
  OutputFile out;
  WriteCodebook(name, CB, overwrite, &out);
  if (!out.Commit()) Fatal();
}

void WriteCodebook(const char* name, Codebook* CB, int overwrite, OutputFile* out) {
  std::string versionLine = VersionLineForWriting(CB);
  ValidateForWriting(CB, versionLine);
  int64_t total = 0;
  for (int i = 0; i < CB->BookSize; i++) total += CB->Book[i].Freq;
  CB->TotalFreq = static_cast<int32_t>(total);

  if (!out->Open(name, overwrite)) Fatal();
  FILE* f = out->Stream();
  fprintf(f, "%s\n", versionLine.c_str());
  const int32_t header[] = {CB->DimensionX,      CB->DimensionY, CB->BookSize, CB->TotalFreq,
                            CB->BytesPerElement, CB->HeaderInt6, CB->MaxValue, CB->HeaderInt8};
  for (int32_t value : header) fprintf(f, "%i\n", value);
  if (!CB->GenerationMethod.empty()) fprintf(f, "%s\n", CB->GenerationMethod.c_str());
  fprintf(f, "-------------------------------------\n");
  int vectorSize = VectorSize(CB);
  // The records are formed in memory and passed on to the file in large
  // pieces, so that a write that fails part way (a full disk, the file-size
  // limit) shows only as the stream's error, which Commit reports with the
  // file's name, and not as a nameless message from the middle of a record.
  MemoryStream staged;
  if (staged.Stream == nullptr) {
    ErrorMessage("ERROR: Not enough memory to write %s.\n", name);
    Fatal();
  }
  FILE* r = staged.Stream;
  constexpr long PieceSize = 1 << 20;
  for (int i = 0; i < CB->BookSize; i++) {
    const BookNode& node = CB->Book[i];
    fputs(node.Name.c_str(), r);
    putc(0, r);
    for (int j = 0; j < vectorSize; j++)
      if (WriteIntegerToFile(r, node.Vector[j], CB->BytesPerElement) != CB->BytesPerElement) Fatal();
    if (WriteIntegerToFile(r, node.Freq, 4) != 4) Fatal();
    if (i == CB->BookSize - 1 || ftell(r) >= PieceSize) {
      if (fflush(r) != 0) Fatal();
      fwrite(staged.Buffer, 1, staged.Size, f);
      fseek(r, 0, SEEK_SET);
    }
  }
  // Stream errors of fwrite and fprintf are sticky and found by Commit.
}

void PrintCodebook(const Codebook* CB) {
  PrintMessage("Codebook generated: %s\n", PrintableText(CB->GenerationMethod).c_str());
  PrintMessage("Vectors=%i, Totalfreq=%i \n", CB->BookSize, CB->TotalFreq);
  int vectorSize = VectorSize(CB);
  for (int i = 0; i < CB->BookSize; i++) {
    const BookNode& node = CB->Book[i];
    PrintMessage("%-3i: (f=%-4i, vm=%-3i)  ", i, node.Freq, node.VectorMean);
    for (int j = 0; j < vectorSize; j++) PrintMessage("%3i ", node.Vector[j]);
    PrintMessage("\n");
  }
}

int RecognizeVersionstr(const char* text) {
  if (strncmp(text, "VQ CODEBOOK", 11) == 0) return CBFILE;
  if (strncmp(text, "VQ TRAINING SET", 15) == 0) return TSFILE;
  if (strncmp(text, "VQ PARTITIONING", 15) == 0) return PAFILE;
  return NOTFOUND;
}

// The kind named by the first line of an existing file, or NOTFOUND. The
// file is opened and read once, and stays open in *file when its kind is
// recognised; a file that cannot be opened is passed over without a
// message, as a missing one is.
static int KindOfFile(const std::string& name, SystemFile* file) {
  *file = SystemFile();
  // A folder is no file of any kind; the search goes on without a message.
  struct stat info;
  if (stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return NOTFOUND;
  file->Stream.reset(fopen(name.c_str(), "rb"));
  if (!file->Stream) return NOTFOUND;
  file->Name = name;
  file->LineRead = ReadTextLine(file->Stream.get(), file->FirstLine, &file->LineComplete);
  file->Kind = file->LineRead ? RecognizeVersionstr(file->FirstLine.c_str()) : NOTFOUND;
  if (file->Kind == NOTFOUND) *file = SystemFile();
  return file->Kind;
}

int DetermineCBFileTypeConsideringOrder(std::string& name, int order) {
  SystemFile file;
  return OpenSystemFile(name, order, &file);
}

int OpenSystemFile(std::string& name, int order, SystemFile* file) {
  int kind = KindOfFile(name, file);
  if (kind != NOTFOUND) return kind;
  std::string digits = std::to_string(order);
  for (char digit : digits) {
    int code = digit - '0';
    if (code < TSFILE || code > PAFILE) {
      ErrorMessage("ERROR: invalid priority order in DetermineCBFileTypeConsideringOrder: %d\n", order);
      Fatal();
    }
    std::string candidate = name;
    CheckFileName(candidate, KindExtension[code]);
    kind = KindOfFile(candidate, file);
    if (kind != NOTFOUND) {
      name = candidate;
      return kind;
    }
  }
  return NOTFOUND;
}

void SetVerString(std::string& text, int kind) {
  if (kind < TSFILE || kind > PAFILE) {
    ErrorMessage("ERROR: Unknown file type (SetVersionString)\n");
    Fatal();
  }
  text = std::string(KindText[kind]) + " 2.0";
}

void ClearString(std::string& text) { text.clear(); }

void AddString(std::string& text, const char* addition, int size) {
  if (static_cast<long long>(strlen(addition)) > size) {
    ErrorMessage("ERROR: string too long:\n%*s\n", size, addition);
    Fatal();
  }
  text += addition;
  size_t keep = size > 0 ? static_cast<size_t>(size - 1) : 0;
  if (text.size() > keep) text.resize(keep);
}
