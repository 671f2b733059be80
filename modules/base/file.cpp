// file.cpp - opening files with the overwrite rule, safe output files,
// fixed-width integers, bit streams and file-name helpers. Every stream is
// binary, so text lines of the file formats end in a single line feed.

#include "base/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/interfc.h"
#include "base/signals.h"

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

void ReportUnreadableFile(const char* name, int error) {
  struct stat info;
  if (error == ENOENT || error == ENOTDIR) {
    if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode))
      ErrorMessage("ERROR: Cannot find the file: %s (a link to a file that does not exist)\n", name);
    else
      ErrorMessage("ERROR: Cannot find the file: %s\n", name);
  } else if (stat(name, &info) == 0 && S_ISSOCK(info.st_mode)) {
    ErrorMessage("ERROR: Cannot find the file: %s (it is a socket, not a file)\n", name);
  } else {
    ErrorMessage("ERROR: Cannot find the file: %s (it exists but cannot be read: %s)\n", name, strerror(error));
  }
}

FILE* FileOpen(const char* name, int mode, int overwrite) {
  if (mode == 1) {
    FILE* f = fopen(name, "rb");
    if (f == nullptr) {
      ReportUnreadableFile(name, errno);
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
    // Existence means that the name exists at all, even as a file nobody
    // may read or a dangling link. Only a regular file is deleted before
    // the create: a link stays and its file is rewritten, a device is
    // written into.
    struct stat info;
    if (lstat(name, &info) == 0) {
      if (overwrite != 1) {
        ErrorMessage("ERROR: File already exists: %s\n", name);
        return nullptr;
      }
      if (S_ISREG(info.st_mode)) remove(name);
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

// The readers of integers take bytes without the stream's lock
// (getc_unlocked): a stream is read by one thread at a time, and a lock per
// byte would cost more than the reading itself.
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
    int byte = getc_unlocked(f);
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
    int byte = getc_unlocked(f);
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

std::string FileChecksum(int fd, int64_t begin, int64_t end, int pieces) {
  uint64_t hash = 14695981039346656037ull;
  auto take = [&](int64_t from, int64_t to) {
    char buffer[65536];
    while (from < to) {
      const ssize_t n = pread(fd, buffer, static_cast<size_t>(std::min<int64_t>(sizeof buffer, to - from)), from);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; i++) {
        hash ^= static_cast<unsigned char>(buffer[i]);
        hash *= 1099511628211ull;
      }
      from += n;
    }
  };
  constexpr int64_t Piece = 4096;
  if (pieces <= 1 || end - begin <= pieces * Piece) {
    take(begin, end);
  } else {
    for (int k = 0; k < pieces; k++) {
      const int64_t at = begin + (end - begin - Piece) * k / (pieces - 1);
      take(at, at + Piece);
    }
  }
  char text[24];
  snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(hash));
  return text;
}

long long BytesToEnd(FILE* f) {
  struct stat info;
  const long position = ftell(f);
  if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && position >= 0)
    return std::max<long long>(0, static_cast<long long>(info.st_size) - position);
  long long count = 0;
  while (count <= TrailingBytesLimit && getc(f) != EOF) count++;
  return count;
}

void WarnOfTrailingBytes(long long count, const char* name) {
  if (count <= 0) return;
  if (count > TrailingBytesLimit)
    PrintMessage("WARNING: More than %lld bytes after the last record of %s are ignored.\n", TrailingBytesLimit,
                 name);
  else
    PrintMessage("WARNING: %lld byte%s after the last record of %s %s ignored.\n", count, count == 1 ? "" : "s",
                 name, count == 1 ? "is" : "are");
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

// The name up to and including its last slash ("" for none).
static std::string FolderPrefix(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Existence for the overwrite rule: the name exists at all, whatever it
// is and whether or not it may be read.
static bool NameExists(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

static bool OverwriteRuleAllows(const std::string& name, int overwrite) {
  if (overwrite != 1 && NameExists(name)) {
    ErrorMessage("ERROR: File already exists: %s\n", name.c_str());
    return false;
  }
  return true;
}

namespace {

// Where the data for a name goes.
struct Destination {
  bool Direct = false;  // into the named file itself
  std::string Target;   // else the path of the file to replace or create
};

}  // namespace

// Follows a name's chain of symbolic links to the path that is not a link
// (it may not exist: a dangling link gets its file created). A name that
// is not a regular file, or that passes through /proc (/dev/stdout and the
// like, whose links name open files rather than paths), is written into
// directly.
static Destination Resolve(const std::string& name) {
  Destination d;
  struct stat info;
  if (stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    d.Direct = true;
    return d;
  }
  std::string path = name;
  for (int hops = 0; hops < 40; hops++) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    std::vector<char> text(static_cast<size_t>(link.st_size > 0 ? link.st_size : 4095) + 1);
    ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<size_t>(length) >= text.size()) break;
    std::string next(text.data(), static_cast<size_t>(length));
    path = next[0] == '/' ? next : FolderPrefix(path) + next;
    if (path.compare(0, 6, "/proc/") == 0) {
      d.Direct = true;
      return d;
    }
  }
  d.Target = path;
  return d;
}

int WrittenInPlace(const std::string& name) { return Resolve(name).Direct ? 1 : 0; }

// The name beside target that a temporary or kept file gets: a very long
// last component is shortened, so that the suffix cannot push it over the
// file system's limit on name length. The process number keeps the names
// of concurrent runs apart; the count, those of one run.
static std::string NameBeside(const std::string& target, const char* suffix) {
  static std::atomic<unsigned> count{0};
  size_t start = FolderPrefix(target).size();
  return target.substr(0, start + std::min<size_t>(target.size() - start, 200)) + suffix +
         std::to_string(getpid()) + "-" + std::to_string(count.fetch_add(1));
}

// Creates a new temporary beside target, held so that a signal removes it
// (signals wait while it is created and held, so none can exist unheld).
// Returns the open descriptor, or -1.
static int CreateTemporary(const std::string& target, std::string* tempName, int* held) {
  SignalsDeferred wait;
  for (int tries = 0; tries < 100; tries++) {
    std::string name = NameBeside(target, ".tmp-");
    int handle = HoldPath(name.c_str());
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *tempName = name;
      *held = handle;
      return fd;
    }
    ReleasePath(handle);
    if (errno != EEXIST) break;
  }
  return -1;
}

static void RemoveTemporary(std::string* tempName, int* held) {
  if (tempName->empty()) return;
  SignalsDeferred wait;
  unlink(tempName->c_str());
  ReleasePath(*held);
  *held = -1;
  tempName->clear();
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
  Destination d = Resolve(name);
  if (d.Direct) {
    if (access(name.c_str(), W_OK) == 0) return 1;
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return 0;
  }
  const std::string folder = FolderOf(d.Target);
  if (!IsFolder(folder.c_str())) {
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return 0;
  }
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && d.Target.size() - FolderPrefix(d.Target).size() > static_cast<size_t>(longest)) {
    ErrorMessage("ERROR: unable to write to file: %s\n", name.c_str());
    return 0;
  }
  // The one sure test of a folder (read-only, a file system like /proc
  // that takes no files, no permission) is to create the temporary there.
  std::string temp;
  int held = -1;
  int fd = CreateTemporary(d.Target, &temp, &held);
  if (fd < 0) {
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return 0;
  }
  close(fd);
  RemoveTemporary(&temp, &held);
  return 1;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& name, int overwrite) {
  Discard();
  // The creation of the temporary and the final move find every other
  // reason why the name cannot be written.
  if (!OverwriteRuleAllows(name, overwrite)) return false;
  Destination d = Resolve(name);
  if (d.Direct) {
    FILE* f = fopen(name.c_str(), "wb");
    if (f == nullptr) {
      ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
      return false;
    }
    Stream_ = f;
    Name_ = name;
    Target_ = name;
    Overwrite_ = overwrite;
    Direct_ = true;
    return true;
  }
  // The temporary sits in the folder of the file it replaces, so that the
  // final move stays within one file system and replaces the old file in
  // one step.
  std::string temp;
  int held = -1;
  int fd = CreateTemporary(d.Target, &temp, &held);
  if (fd < 0) {
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return false;
  }
  // A rewrite keeps the old file's owner and group where the process may
  // set them (the group alone where only that is allowed), then its
  // permission bits; a new file has those of a plain create.
  struct stat old;
  if (lstat(d.Target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // not the process's to give away: the new file stays its own
    }
    fchmod(fd, old.st_mode & 07777);
  }
  FILE* f = fdopen(fd, "wb+");
  if (f == nullptr) {
    close(fd);
    RemoveTemporary(&temp, &held);
    ErrorMessage("ERROR: Couldn't open the file: %s\n", name.c_str());
    return false;
  }
  Stream_ = f;
  Name_ = name;
  Target_ = d.Target;
  TempName_ = temp;
  Held_ = held;
  Overwrite_ = overwrite;
  Direct_ = false;
  return true;
}

// The folder entry of the move is made durable too; a folder that cannot
// be opened or synced does not make the written data wrong, so this is
// best effort.
static void SyncFolderOf(const std::string& name) {
  int fd = open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool OutputFile::Finish() {
  if (Stream_ == nullptr) return false;
  FILE* f = Stream_;
  Stream_ = nullptr;
  bool ok = ferror(f) == 0;
  ok = fflush(f) == 0 && ok;
  // A pipe or a terminal cannot be synced, and need not be.
  if (!Direct_) ok = fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    ErrorMessage("ERROR: unable to write to file: %s\n", Name_.c_str());
    RemoveTemporary(&TempName_, &Held_);
    return false;
  }
  Finished_ = true;
  return true;
}

// Moves temp to target; without replace, never over a file that exists
// (then *existed is set). File systems without a no-replace rename get a
// hard link, which never replaces either; those without hard links, a
// test just before the move.
static bool MoveIntoPlace(const std::string& temp, const std::string& target, bool replace, bool* existed) {
  *existed = false;
  if (replace) return rename(temp.c_str(), target.c_str()) == 0;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    *existed = true;
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (link(temp.c_str(), target.c_str()) == 0) {
    unlink(temp.c_str());
    return true;
  }
  if (errno == EEXIST) {
    *existed = true;
    return false;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  if (NameExists(target)) {
    *existed = true;
    return false;
  }
  return rename(temp.c_str(), target.c_str()) == 0;
}

bool OutputFile::Place() {
  if (!Finished_) return false;
  Finished_ = false;
  if (Direct_) return true;
  bool existed = false;
  bool ok;
  {
    SignalsDeferred wait;
    ok = MoveIntoPlace(TempName_, Target_, Overwrite_ == 1, &existed);
    if (!ok) unlink(TempName_.c_str());
    ReleasePath(Held_);
    Held_ = -1;
    TempName_.clear();
  }
  if (!ok) {
    if (existed)
      ErrorMessage("ERROR: File already exists: %s\n", Name_.c_str());
    else
      ErrorMessage("ERROR: unable to write to file: %s\n", Name_.c_str());
    return false;
  }
  SyncFolderOf(Target_);
  return true;
}

bool OutputFile::Commit() { return Finish() && Place(); }

void OutputFile::Discard() {
  if (Stream_ != nullptr) {
    fclose(Stream_);
    Stream_ = nullptr;
  }
  Finished_ = false;
  RemoveTemporary(&TempName_, &Held_);
}

bool PlaceTogether(OutputFile& first, OutputFile& second) {
  if (!first.Finished_ || !second.Finished_) return false;
  SignalsDeferred wait;
  // What the first name holds now, kept as a second link until both files
  // are in place.
  std::string previous;
  bool hadFirst = false;
  if (!first.Direct_) {
    struct stat old;
    hadFirst = lstat(first.Target_.c_str(), &old) == 0;
    if (hadFirst && S_ISREG(old.st_mode)) {
      previous = NameBeside(first.Target_, ".previous-");
      if (link(first.Target_.c_str(), previous.c_str()) != 0) previous.clear();
    }
  }
  if (!first.Place()) {
    if (!previous.empty()) unlink(previous.c_str());
    second.Discard();
    return false;
  }
  if (!second.Place()) {
    if (!previous.empty())
      rename(previous.c_str(), first.Target_.c_str());
    else if (!hadFirst && !first.Direct_)
      unlink(first.Target_.c_str());
    return false;
  }
  if (!previous.empty()) unlink(previous.c_str());
  return true;
}

int SameFile(const std::string& a, const std::string& b) {
  struct stat one, other;
  if (stat(a.c_str(), &one) != 0 || stat(b.c_str(), &other) != 0) return 0;
  if (S_ISCHR(one.st_mode)) return 0;
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino ? 1 : 0;
}

int OutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (SameFile(output, input)) {
      ErrorMessage("ERROR: The output file %s is the input file %s.\n", output.c_str(), input.c_str());
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Text headers (and the partitioning's lines), read without the stream's
// lock as the binary integers are.

ScannedInteger ScanCInteger(FILE* f, BareHexPrefix bareHex) {
  ScannedInteger r;
  int c;
  do c = getc_unlocked(f);
  while (c != EOF && isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    r.Text.push_back(static_cast<char>(c));
    c = getc_unlocked(f);
  }
  int base = 10;
  if (c == '0') {
    r.Text.push_back('0');
    r.Found = true;
    c = getc_unlocked(f);
    if (c == 'x' || c == 'X') {
      r.Text.push_back(static_cast<char>(c));
      c = getc_unlocked(f);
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
  for (;; c = getc_unlocked(f)) {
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
    // Only a text that fills the 79 bytes without its line feed can belong
    // to a longer line.
    if (any && text.size() == 79 && text.back() != '\n') complete = LineEndsHere(f, text);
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
