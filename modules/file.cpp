// file.cpp - opening files with the overwrite rule, safe output files,
// fixed-width integers, bit streams and file-name helpers. Every stream is
// binary, so text lines of the file formats end in a single line feed.

#include "file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interfc.h"

int ExistFile(const char* name) {
  FILE* f = fopen(name, "rb");
  if (f == nullptr) return 0;
  fclose(f);
  return 1;
}

static bool IsFolder(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

FILE* FileOpen(const char* name, int mode, int overwrite) {
  if (mode == 1) {
    FILE* f = fopen(name, "rb");
    if (f == nullptr) {
      ErrorMessage("ERROR: Cannot find the file: %s\n", name);
      return nullptr;
    }
    // A folder opens like a file but every read of it fails; it is named
    // for what it is instead of being reported as a file cut short.
    struct stat info;
    if (fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
      fclose(f);
      ErrorMessage("ERROR: %s is a folder, not a file.\n", name);
      return nullptr;
    }
    return f;
  }
  if (mode == 0) {
    if (ExistFile(name)) {
      if (overwrite != 1) {
        ErrorMessage("ERROR: File already exists: %s\n", name);
        return nullptr;
      }
      remove(name);
    }
    FILE* f = fopen(name, "wb+");
    if (f == nullptr) ErrorMessage("ERROR: Couldn't open the file: %s\n", name);
    return f;
  }
  ErrorMessage("ERROR: Invalid file mode:%d", mode);
  return nullptr;
}

FILE* OpenFile(const char* name, int mode, int overwrite) {
  FILE* f = FileOpen(name, mode, overwrite);
  if (f == nullptr) ExitProcessing(-1);
  return f;
}

// ---------------------------------------------------------------------------
// Fixed-width integers. The formats use widths 1 to 4 only; any other width
// would silently shift bytes out of a 32-bit value, so it is refused: the
// message names the width, nothing is read or written, a reader stores 0,
// and 0 bytes are reported.

static bool WidthSupported(int width) {
  if (width >= 1 && width <= 4) return true;
  ErrorMessage("ERROR: Unsupported integer width: %d bytes (1 to 4 allowed).\n", width);
  return false;
}

int ReadIntegerFromFile(FILE* f, int* value, int width) {
  if (!WidthSupported(width)) {
    *value = 0;
    return 0;
  }
  uint32_t v = 0;
  int count = 0;
  for (; count < width; count++) {
    // The shift comes first, so a short read leaves a zero byte in the
    // position of the missing one.
    v <<= 8;
    int byte = getc(f);
    if (byte == EOF) {
      ErrorMessage("ERROR: unable to read from file.\n");
      break;
    }
    v |= static_cast<uint32_t>(byte);
  }
  *value = static_cast<int>(v);
  return count;
}

int ReadLittleEndianIntegerFromFile(FILE* f, int* value, int width) {
  if (!WidthSupported(width)) {
    *value = 0;
    return 0;
  }
  uint32_t v = 0;
  int count = 0;
  for (; count < width; count++) {
    int byte = getc(f);
    if (byte == EOF) {
      ErrorMessage("ERROR: unable to read from file.\n");
      break;
    }
    v |= static_cast<uint32_t>(byte) << (8 * count);
  }
  *value = static_cast<int>(v);
  return count;
}

int WriteIntegerToFile(FILE* f, int value, int width) {
  if (!WidthSupported(width)) return 0;
  // Negative values are not refused: their low bytes (two's complement) are
  // written, as the readers of old files expect.
  if (width < 4 && (value >> (8 * width)) > 0) {
    ErrorMessage("ERROR: Vector element value is too big (%d). Increase bytes/elem ratio.\n", value);
    return 0;
  }
  uint32_t v = static_cast<uint32_t>(value);
  int count = 0;
  for (; count < width; count++) {
    int byte = static_cast<int>((v >> (8 * (width - 1 - count))) & 0xFFu);
    if (putc(byte, f) == EOF) {
      ErrorMessage("ERROR: unable to write to file.");
      break;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// Bit streams.

void InitializeBitStream(BitStream* bs, FILE* f) {
  bs->File = f;
  bs->BitCount = 0;
  bs->Buffer = 0;
}

int InputBit(BitStream* bs) {
  if (bs->BitCount == 0) {
    int byte = getc(bs->File);
    if (byte == EOF) {
      ErrorMessage("Unexpected EOF in input file.\n");
      return -1;
    }
    bs->Buffer = byte;
    bs->BitCount = 8;
  }
  int bit = (bs->Buffer & 0x80) ? 1 : 0;
  // Only the current byte matters; masking keeps the buffer small.
  bs->Buffer = (bs->Buffer << 1) & 0xFF;
  bs->BitCount--;
  return bit;
}

void OutputBit(BitStream* bs, int bit) {
  INVARIANT(bit == 0 || bit == 1);
  bs->Buffer = (bs->Buffer << 1) | (bit & 1);
  bs->BitCount++;
  if (bs->BitCount == 8) {
    putc(bs->Buffer & 0xFF, bs->File);
    bs->Buffer = 0;
    bs->BitCount = 0;
  }
}

void FlushInput(BitStream* bs) { bs->BitCount = 0; }

void FlushOutput(BitStream* bs) {
  if (bs->BitCount == 0) return;
  putc((bs->Buffer << (8 - bs->BitCount)) & 0xFF, bs->File);
  bs->Buffer = 0;
  bs->BitCount = 0;
}

int InputValue(BitStream* bs, int bits) {
  uint32_t value = 0;
  for (int i = 0; i < bits; i++) {
    int bit = InputBit(bs);
    if (bit < 0) bit = 1;  // reported by InputBit; the missing bit counts as 1
    if (i < 32) value |= static_cast<uint32_t>(bit) << i;
  }
  return static_cast<int>(value);
}

void OutputValue(BitStream* bs, int value, int bits) {
  for (int i = 0; i < bits; i++) {
    OutputBit(bs, value & 1);
    value >>= 1;
  }
}

// ---------------------------------------------------------------------------
// File names.

void PickFileName(const std::string& source, std::string& destination) {
  // Only the last path component is cut: a point in a folder name (run.7/a,
  // results.d/child) belongs to the folder, as in CheckFileName.
  const size_t slash = source.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  destination = source.substr(0, source.find('.', start));
}

void CheckFileName(std::string& name, const char* extension) {
  size_t at = name.find_last_of("./\\");
  if (at != std::string::npos && name[at] == '.') return;
  name += '.';
  name += extension;
}

static char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int EqualFileNames(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); i++) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Output files.

// The folder that a file name puts its file in.
static std::string FolderOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

static bool OverwriteRuleAllows(const std::string& name, int overwrite) {
  if (overwrite != 1 && ExistFile(name.c_str())) {
    ErrorMessage("ERROR: File already exists: %s\n", name.c_str());
    return false;
  }
  return true;
}

int OutputAllowed(const std::string& name, int overwrite) {
  if (!OverwriteRuleAllows(name, overwrite)) return 0;
  // A name that can never be written is refused now, before the work whose
  // result it is meant to hold, with the message that the write would give
  // when that result is ready.
  if (IsFolder(name.c_str())) {
    ErrorMessage("ERROR: unable to write to file: %s\n", name.c_str());
    return 0;
  }
  if (!IsFolder(FolderOf(name).c_str())) {
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return 0;
  }
  return 1;
}

// mkstemp creates the temporary readable by its owner only; the finished
// file gets the permissions that a plain create would have given it.
static void GiveCreatePermissions(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& name, int overwrite) {
  Discard();
  // The creation of the temporary and the final rename find every other
  // reason why the name cannot be written.
  if (!OverwriteRuleAllows(name, overwrite)) return false;
  // The temporary sits in the same folder so that the final rename stays
  // within one file system and replaces the old file in one step.
  // A very long last component is shortened in the temporary's name, so that
  // the suffix cannot push it over the file system's limit on name length.
  size_t slash = name.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string pattern = name.substr(0, start + std::min<size_t>(name.size() - start, 200)) + ".tmp-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) {
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return false;
  }
  GiveCreatePermissions(fd);
  FILE* f = fdopen(fd, "wb+");
  if (f == nullptr) {
    close(fd);
    unlink(buffer.data());
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return false;
  }
  Stream_ = f;
  Name_ = name;
  TempName_ = buffer.data();
  return true;
}

// The folder entry of the rename is made durable too; a folder that cannot
// be opened or synced does not make the written data wrong, so this is
// best effort.
static void SyncFolderOf(const std::string& name) {
  int fd = open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool OutputFile::Commit() {
  if (Stream_ == nullptr) return false;
  FILE* f = Stream_;
  Stream_ = nullptr;
  bool ok = ferror(f) == 0;
  ok = fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(TempName_.c_str(), Name_.c_str()) == 0;
  if (!ok) {
    ErrorMessage("ERROR: unable to write to file: %s\n", Name_.c_str());
    unlink(TempName_.c_str());
    TempName_.clear();
    return false;
  }
  TempName_.clear();
  SyncFolderOf(Name_);
  return true;
}

void OutputFile::Discard() {
  if (Stream_ != nullptr) {
    fclose(Stream_);
    Stream_ = nullptr;
  }
  if (!TempName_.empty()) {
    unlink(TempName_.c_str());
    TempName_.clear();
  }
}

// ---------------------------------------------------------------------------
// Text headers.

ScannedInteger ScanCInteger(FILE* f, BareHexPrefix bareHex) {
  ScannedInteger r;
  int c;
  do c = getc(f);
  while (c != EOF && isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    r.Text.push_back(static_cast<char>(c));
    c = getc(f);
  }
  int base = 10;
  if (c == '0') {
    r.Text.push_back('0');
    r.Found = true;
    c = getc(f);
    if (c == 'x' || c == 'X') {
      r.Text.push_back(static_cast<char>(c));
      c = getc(f);
      if (c == EOF || !isxdigit(c)) {
        if (c != EOF) ungetc(c, f);
        r.Found = bareHex == BareHexPrefix::Zero;
        return r;
      }
      base = 16;
    } else {
      base = 8;
    }
  }
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  uint64_t magnitude = 0;
  for (;; c = getc(f)) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    if (digit >= base) break;
    r.Text.push_back(static_cast<char>(c));
    r.Found = true;
    magnitude = (magnitude > (limit - digit) / base) ? limit : magnitude * base + digit;
  }
  if (c != EOF) ungetc(c, f);
  const int64_t v = static_cast<int64_t>(magnitude);
  r.Value = negative ? -v : v;
  return r;
}

void SkipWhiteSpace(FILE* f) {
  int c;
  do c = getc(f);
  while (c != EOF && isspace(c));
  if (c != EOF) ungetc(c, f);
}

// At most 79 bytes, or up to and with the first line feed, as they stand.
// Returns false when nothing at all could be read.
static bool ReadLineBytes(FILE* f, std::string& text) {
  text.clear();
  while (text.size() < 79) {
    int c = getc(f);
    if (c == EOF) return !text.empty();
    text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return true;
}

// After 79 bytes without a line feed: whether the line ends there (a line
// feed, taken as part of it, or the end of the file).
static bool LineEndsHere(FILE* f, std::string& text) {
  int next = getc(f);
  if (next == '\n') {
    text.push_back('\n');
    return true;
  }
  if (next == EOF) return true;
  ungetc(next, f);
  return false;
}

static void CutAtZero(std::string& text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
}

bool ReadTextLine(FILE* f, std::string& text, bool* complete) {
  if (!ReadLineBytes(f, text)) {
    *complete = true;
    return false;
  }
  *complete = text.back() == '\n' || text.size() < 79 || LineEndsHere(f, text);
  CutAtZero(text);
  return true;
}

std::string ReadHeaderLine(FILE* f, const char* what, HeaderLineLimit limit) {
  std::string text;
  bool complete = true;
  bool any;
  if (limit == HeaderLineLimit::WholeLine) {
    any = ReadTextLine(f, text, &complete);
  } else {
    any = ReadLineBytes(f, text);
    CutAtZero(text);
    // Only a text that fills the 79 characters can belong to a longer line.
    if (any && text.size() == 79) complete = LineEndsHere(f, text);
  }
  return CheckHeaderLine(std::move(text), any, complete, what);
}

std::string CheckHeaderLine(std::string text, bool any, bool complete, const char* what) {
  if (!any) {
    ErrorMessage("ERROR: empty header (NULL)\n");
    ExitProcessing(-1);
  }
  if (text.empty()) {
    ErrorMessage("ERROR: empty header (0x00)\n");
    ExitProcessing(-1);
  }
  if (!complete) {
    ErrorMessage("ERROR: Too long %s in header:\n%s...\nMaximum is %d characters.\n", what,
                 PrintableText(text).c_str(), 79);
    ExitProcessing(-1);
  }
  if (text.back() == '\n') text.pop_back();
  return text;
}
