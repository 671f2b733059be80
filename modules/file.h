// file.h - every file of the system is opened here, always in binary mode:
// existence tests, opening with the overwrite rule, fixed-width integers,
// bit streams and small operations on file names.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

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

// As FileOpen; a failure ends the program (ExitProcessing(-1)).
FILE* OpenFile(const char* name, int mode, int overwrite);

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
// PickFileName: the source cut at its first point.
void PickFileName(const std::string& source, std::string& destination);
// Appends "." and the extension when the last path component has none.
void CheckFileName(std::string& name, const char* extension);
// 1 if equal ignoring letter case (C locale), else 0.
int EqualFileNames(const std::string& a, const std::string& b);

// An output file written under a temporary name in the same folder and
// renamed over its final name by Commit, so that a failed or interrupted
// write never leaves a half-written file and never destroys an old one.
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
  // Flushes and closes the temporary, then renames it to the final name.
  // Reports "ERROR: unable to write to file: %s\n" and removes the
  // temporary on any failure; returns false then.
  bool Commit();
  // Removes the temporary without touching the final name.
  void Discard();

 private:
  FILE* Stream_ = nullptr;
  std::string Name_;
  std::string TempName_;
};

// Applies the overwrite rule alone: 1 when name may be written, else
// reports "ERROR: File already exists: %s\n" and returns 0. A name that
// can never be written is refused here too, so that a run ends before its
// work: "ERROR: unable to write to file: %s\n" for a folder, "ERROR:
// Couldn't open the file: %s\n" when the name's folder does not exist.
int OutputAllowed(const std::string& name, int overwrite);
