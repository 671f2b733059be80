// file.h - every file of the system is opened here, always in binary mode:
// existence tests, opening with the overwrite rule, fixed-width integers,
// bit streams and small operations on file names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A stream that is closed on every way out of its scope, the fatal throw of
// ExitProcessing included.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// 1 if the file can be opened for reading, else 0.
int ExistFile(const char* name);

// mode 1: opens for reading ("rb"); a folder is refused ("ERROR: %s is a
// folder, not a file.\n"). mode 0: applies the overwrite rule (an
// existing file is refused unless overwrite is 1) and creates the file with
// "wb+". Reports and returns nullptr on failure; the caller fcloses.
FILE* FileOpen(const char* name, int mode, int overwrite);

// The message of a file that cannot be opened for reading, errno error
// the reason: "ERROR: Cannot find the file: %s\n" when it does not exist,
// else the same words followed by why, before the line feed: "(it exists
// but cannot be read: " and the system's text, e.g. "Permission denied)".
void ReportUnreadableFile(const char* name, int error);

// As FileOpen; a failure ends the program (ExitProcessing(-1)).
FILE* OpenFile(const char* name, int mode, int overwrite);

// ---------------------------------------------------------------------------
// Text headers: the integer and line readers of the codebook and the
// partitioning files. The callers decide what is fatal.

// One integer in C notation as the scan format "%i" reads it: white space
// skipped, an optional sign, then decimal, octal (a leading 0) or
// hexadecimal (0x) digits, up to the first character that is not a digit
// of the base (left unread). How "0x" without a hexadecimal digit after it
// reads is the caller's choice: no number (the codebook files) or the
// number 0 with the "x" taken (the partitioning files).
enum class BareHexPrefix { NotANumber, Zero };
struct ScannedInteger {
  bool Found = false;  // a number stood there
  int64_t Value = 0;   // its value; a magnitude beyond the int64 range is held at INT64_MAX
  std::string Text;    // the characters taken after the white space
};
ScannedInteger ScanCInteger(FILE* f, BareHexPrefix bareHex);

// Skips white space, line feeds included (the "\n" of a "%i\n" format).
void SkipWhiteSpace(FILE* f);

// One line as fgets with a buffer of 80 characters reads it: at most 79
// characters, the line feed kept when it fits, the text cut at a zero
// byte. Returns false when nothing at all could be read. *complete tells
// whether the line (with its line feed, or up to the end of the file) was
// read whole: 79 characters followed by a line feed or the end of the file
// are complete, and that line feed belongs to the line.
bool ReadTextLine(FILE* f, std::string& text, bool* complete);

// Which length a header line is held to: all its bytes (a zero byte inside
// a line of 79 bytes or more still makes it too long) or only the text
// before a zero byte (fgets' reading: the line is then taken as the text
// before the zero, and the rest of the 79 bytes is not read again).
enum class HeaderLineLimit { WholeLine, TextBeforeZero };

// A header line of text: "ERROR: empty header (NULL)\n" when nothing can be
// read, "ERROR: empty header (0x00)\n" when the text is empty, and "ERROR:
// Too long %s in header:\n%s...\nMaximum is %d characters.\n" (what, the
// text, 79) for a longer line, each fatal; the final line feed removed.
std::string ReadHeaderLine(FILE* f, const char* what, HeaderLineLimit limit);

// The checks and the result of ReadHeaderLine for a line already read by
// ReadTextLine (any: its result; complete: its *complete).
std::string CheckHeaderLine(std::string text, bool any, bool complete, const char* what);

// A checksum (64-bit FNV-1a, as "0x" and 16 hexadecimal digits) of the
// bytes begin .. end of the open file fd, read with pread so that a
// stream's position stays: all of them, or with pieces > 0 that many
// pieces of 4096 bytes spread evenly over them from the first to the last
// (all of them when they are no more). Bytes that cannot be read (a pipe)
// count as none.
std::string FileChecksum(int fd, int64_t begin, int64_t end, int pieces);

// What follows the last record of a file: the bytes from f's position to
// its end, counted from a regular file's size without reading, and read
// and counted in any other stream (a pipe), of which no more than
// TrailingBytesLimit + 1 are read.
constexpr long long TrailingBytesLimit = 1 << 20;
long long BytesToEnd(FILE* f);
// "WARNING: %lld bytes after the last record of %s are ignored.\n" with the
// count and name ("More than" TrailingBytesLimit for a larger count)
// through PrintMessage, where the library's warnings go; nothing for 0.
void WarnOfTrailingBytes(long long count, const char* name);

// Big-endian, unsigned bytes, width 1..4. Returns the bytes read; a short
// read is reported and the partial value stored.
int ReadIntegerFromFile(FILE* f, int* value, int width);
int ReadLittleEndianIntegerFromFile(FILE* f, int* value, int width);

// Big-endian, width 1..4. A value that does not fit width bytes (width < 4)
// is reported and nothing is written (returns 0). A stream error is
// reported. Returns the bytes written.
int WriteIntegerToFile(FILE* f, int value, int width);

// Bits packed most significant first in both directions.
struct BitStream {
  FILE* File;
  int BitCount;
  int Buffer;
};
void InitializeBitStream(BitStream* bs, FILE* f);
int InputBit(BitStream* bs);
void OutputBit(BitStream* bs, int bit);
void FlushInput(BitStream* bs);
void FlushOutput(BitStream* bs);
int InputValue(BitStream* bs, int bits);
void OutputValue(BitStream* bs, int value, int bits);

// File names. Names are std::string buffers so that any length works.
// PickFileName: the source cut at the first point of its last path
// component (after the last '/' or '\\'): sol1.cb and sol1.x.y give sol1,
// run.7/sol1 stays run.7/sol1.
void PickFileName(const std::string& source, std::string& destination);
// Appends "." and the extension when the last path component has none.
void CheckFileName(std::string& name, const char* extension);
// 1 when name is read and written as it stands, a stream rather than a
// file: it exists as something other than a regular file or a folder (a
// device such as /dev/null, a FIFO), or leads through /proc (/dev/stdout).
// Such a name gets no default extension, and output goes into it directly.
int WrittenInPlace(const std::string& name);
// 1 if equal ignoring letter case (C locale), else 0.
int EqualFileNames(const std::string& a, const std::string& b);

// An output file written under a temporary name beside the file it will
// replace and moved over that file's name when complete, so that a failed
// or interrupted write never leaves a half-written file and never destroys
// an old one. What the old file was is kept: a symbolic link stays and the
// file at the end of its chain is replaced (the temporary sits in that
// file's folder); the new file gets the old one's permission bits, and its
// owner and group where the process may set them; a name that is not a
// regular file (a device such as /dev/null, a FIFO) is written into
// directly. The name exists for the overwrite rule when it exists at all,
// even as a file nobody may read or a dangling link. Without overwrite the
// final move never replaces a file that appeared during the write. A
// signal that ends the program removes the temporary (ProtectExits).
// Destroying an OutputFile that was not committed removes the temporary.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Applies the overwrite rule to name (message "ERROR: File already
  // exists: %s\n" unless overwrite is 1) and creates the temporary file.
  // Reports and returns false on failure.
  bool Open(const std::string& name, int overwrite);
  FILE* Stream() const { return Stream_; }
  // Flushes and closes the temporary, then moves it to the final name.
  // Reports "ERROR: unable to write to file: %s\n" (or, without overwrite,
  // "ERROR: File already exists: %s\n" when a file took the name during
  // the write) and removes the temporary on any failure; returns false then.
  bool Commit();
  // The first half of Commit: the data complete and on disk under the
  // temporary name, which a signal still removes.
  bool Finish();
  // The second half: the finished temporary takes the final name. Called
  // with signals deferred by the caller when it places several files.
  bool Place();
  // Removes the temporary without touching the final name.
  void Discard();

 private:
  friend bool PlaceTogether(OutputFile& first, OutputFile& second);
  FILE* Stream_ = nullptr;
  std::string Name_;      // as given
  std::string Target_;    // the file that the name leads to, through its links
  std::string TempName_;  // empty when none exists
  int Held_ = -1;         // HoldPath handle of the temporary
  int Overwrite_ = 0;
  bool Direct_ = false;  // written into the named file itself
  bool Finished_ = false;
};

// Puts two finished files (see Finish) in place as one step as far as the
// file system allows: signals wait until both have their names, and should
// the second fail to take its name, the first gets back what it held
// before. The first's previous file is kept meanwhile as a second link
// named after it with ".previous-" and a number, so that a kill between
// the two moves (which nothing can catch) leaves the old file there and
// the new second file under its temporary name. Reports as Commit does.
bool PlaceTogether(OutputFile& first, OutputFile& second);

// Applies the overwrite rule alone: 1 when name may be written, else
// reports "ERROR: File already exists: %s\n" and returns 0. A name that
// can never be written is refused here too, so that a run ends before its
// work, with the message that its write would give: "ERROR: unable to
// write to file: %s\n" for a folder or a name longer than its file system
// allows, "ERROR: Couldn't open the file: %s\n" when no file can be
// created in the name's folder (missing, read-only, without permission),
// which is found by creating and removing the temporary there.
int OutputAllowed(const std::string& name, int overwrite);

// 1 when the two names reach one and the same existing file, however
// either is named (through links, relative or absolute), else 0.
// Character devices such as /dev/null are shared by nature and never
// count.
int SameFile(const std::string& a, const std::string& b);

// Refuses an output that is one of the run's inputs, before any work:
// reports "ERROR: The output file %s is the input file %s.\n" and returns 0
// when output is the same file as one of inputs, else returns 1.
int OutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs);
