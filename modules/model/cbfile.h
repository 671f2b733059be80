// cbfile.h - codebook and training-set files: the file kinds and their
// first lines, reading (versions 0, 1 and 2) and writing (version 2), the
// console listing of a record, the search for a file under default
// extensions, and the helpers for the record's texts. Implemented by
// cbfile.cpp, which lays the format out field by field.
//
// Version 2 layout: the version line, the eight header integers one per
// line, an optional generation-method line, 37 hyphens, then BookSize
// records of name bytes and a zero byte, big-endian elements of
// BytesPerElement bytes and a 4-byte big-endian frequency. Every file is
// opened through file.h in binary mode. Every violation a reader or writer
// finds is fatal: an "ERROR: ..." message and ExitProcessing(-1).
#pragma once

#include <cstdio>
#include <string>

#include "base/file.h"
#include "model/codebook.h"

// File kinds, by the first line of a file.
constexpr int NOTFOUND = 0;
constexpr int TSFILE = 1;  // "VQ TRAINING SET", extension "ts"
constexpr int CBFILE = 2;  // "VQ CODEBOOK", extension "cb"
constexpr int PAFILE = 3;  // "VQ PARTITIONING", extension "pa"

// The texts of a file (its version line, generation method and vector
// names) hold at most TEXT_SIZE - 1 = 79 characters.
constexpr int TEXT_SIZE = 80;

// Reads the whole file (codebook or training set alike, any version) and
// replaces CB's contents by it; AllocatedSize becomes BookSize, every
// VectorMean the rounded mean, VersionString the file's first line.
// TotalFreq becomes the sum of the frequencies read; where a version-2
// header says otherwise, "WARNING: TotalFreq header field = %d but
// calculated totalfreq = %d.\n" is printed first. The record is built aside,
// so a fatal file leaves CB as it was. Fatal besides the header's refusals
// (ReadCodebookFileHeader): a file that cannot be opened, a record cut
// short, a negative frequency, a total frequency beyond the int32 range.
void ReadCodebook(const char* name, Codebook* CB);
// (In a cluster run every process reads the whole file under its name, and
// the run ends unless all read the same: AgreeOnInput, cluster.h.)
// ReadCodebook for a file that is to be used as a training set: fatal
// besides when its total frequency is 0 (a codebook's entries may all have
// frequency 0, a training set's may not). A file refused that holds what
// vqdata makes training sets of gets the line of PointToConversion after
// the message.
void ReadTrainingSet(const char* name, Codebook* TS);
// When name is a regular file that holds a binary Netpbm image or a CSV
// table, prints through ErrorMessage the line that names the vqdata
// command making a training set of it ("%s holds a Netpbm image; vqdata
// from-image %s %s makes a training set of it.\n", the suggested output
// being the name with the extension "ts"); else nothing.
void PointToConversion(const char* name);
// A cluster run splits its training set, one shard of vectors per process:
// when process 0 finds in the header of name fewer vectors than there are
// processes, every process ends with ReadTrainingSet's message of that
// ("ERROR: The training set %s has %d vectors, fewer than the %d processes
// of the run.\n"); any other fault of the file is left to the reading.
// Called by every process before anything is printed; nothing in a run of
// one process.
void RequireVectorForEveryProcess(const char* name);

// A file of the system opened once for reading, with its first line read
// and its kind recognised from that line. A pipe or FIFO can be read only
// once, so the readers that take a SystemFile go on from this stream
// instead of opening the file again.
struct SystemFile {
  FileHandle Stream;
  std::string Name;           // the name it was opened by, for messages
  std::string FirstLine;      // as ReadTextLine reads it: at most 79 characters, the line feed kept when it fit
  bool LineRead = false;      // something at all could be read
  bool LineComplete = false;  // the line was read up to its line feed or the end of the file
  int Kind = NOTFOUND;        // as RecognizeVersionstr gives it
};

// DetermineCBFileTypeConsideringOrder that keeps the file it found open in
// *file (its kind is returned); with NOTFOUND nothing stays open.
int OpenSystemFile(std::string& name, int order, SystemFile* file);
// ReadCodebook from a file opened by OpenSystemFile, going on after the
// first line it read (which gets the checks of a header line); name is for
// messages.
void ReadCodebookFrom(SystemFile* file, const char* name, Codebook* CB);
// Writes CB in the version-2 layout; TotalFreq is recomputed and stored in
// CB first. A version line whose first digit is not 2 is written as "VQ
// CODEBOOK 2.0" when it begins with "VQ CODEBOOK", else as "VQ TRAINING SET
// 2.0" (CB keeps its own). overwrite 1 lets an existing file be replaced.
// Everything that would make the file unreadable is refused before the file
// is created (header texts over 79 characters or with a line feed or zero
// byte, a method beginning with '-', dimensions
// below 1, BytesPerElement outside 1..4, an element that does not fit it
// (the value-too-big message), negative frequencies or a total beyond
// int32, names over 79 characters or with a zero byte). The file is written
// under a temporary name and renamed at the end (OutputFile), so a failure
// leaves no half-written file and any old one intact.
void WriteCodebook(const char* name, Codebook* CB, int overwrite);
// As WriteCodebook, but the file is left unfinished in out (opened here):
// the caller commits it (OutputFile::Commit) or drops it, and until then
// no file of that name is created or replaced.
void WriteCodebook(const char* name, Codebook* CB, int overwrite, OutputFile* out);
// Lists CB through PrintMessage: "Codebook generated: %s\n", "Vectors=%i,
// Totalfreq=%i \n", then per entry "%-3i: (f=%-4i, vm=%-3i)  " and its
// elements "%3i " and "\n".
void PrintCodebook(const Codebook* CB);

// The header readers. f stands at the start of the file (the first) or
// after the version line (the other two); each leaves f at the first vector
// record and fills CB's header fields, never its entries.
//
// Reads the version line into VersionString and the rest of the header by
// the line's first decimal digit; returns that version, 0, 1 or 2. Fatal:
// an empty or too long line (file.h's ReadHeaderLine), a partitioning
// file, no digit ("ERROR: No version number found in header.\n"), another
// digit ("ERROR: Unknown file version number (%d).\n"), and a header that
// cannot describe a readable file (dimensions below 1, BytesPerElement
// outside 1..4, BookSize below 1, a negative TotalFreq, more records than a
// regular file's remaining bytes can hold).
int ReadCodebookFileHeader(FILE* f, Codebook* CB);
// Versions 0 and 1: DimensionX, DimensionY, BookSize, HeaderInt8, three
// ignored integers, MaxValue; a generation-method line when VersionString
// begins with "VQ CODEBOOK" (a separator in its place is taken as an empty
// method), else an empty method; then the separator. TotalFreq becomes 0,
// BytesPerElement 1, HeaderInt6 0. Integers as "%i" reads them; one that is
// missing or outside int32 is fatal.
void ReadOldCodebookFileHeader(FILE* f, Codebook* CB);
// Version 2: the eight header integers in field order (as above), the
// generation-method line unless the next character is a hyphen (then the
// method is empty), and the separator with the character that ends it.
void ReadNewCodebookFileHeader(FILE* f, Codebook* CB);
// Reads one record into node, whose vector holds vectorSize elements:
// version 2 or more: the name up to its zero byte (none when the zero comes
// first), elements of width bytes big-endian, a 4-byte big-endian
// frequency; versions 0 and 1: no name, elements and a 2-byte frequency
// little-endian. VectorMean becomes the rounded mean. Fatal: "ERROR:
// premature end of file\n" inside a name, a name of 80 bytes without its
// zero ("ERROR: Too long vector name:..."), a short element or frequency.
void ReadVectorFromFile(FILE* f, BookNode* node, int vectorSize, int width, int version);
// The kind named by the beginning of text: "VQ CODEBOOK" CBFILE, "VQ
// TRAINING SET" TSFILE, "VQ PARTITIONING" PAFILE, else NOTFOUND.
int RecognizeVersionstr(const char* text);
// The kind of the file found for name, or NOTFOUND; a kind is the one the
// file's first line names (RecognizeVersionstr), not the extension's. name
// as it stands is tried first; then each decimal digit of order from left
// to right names an extension to try (1 "ts", 2 "cb", 3 "pa"; added as
// CheckFileName adds it, only when name has none): 23 tries a codebook,
// then a partitioning. The first file whose first line has a kind wins and
// its name is left in name. Folders and files that cannot be opened are
// passed over without a message. A digit other than 1
// to 3 (0 and negative orders included), once reached, is fatal: "ERROR:
// invalid priority order in DetermineCBFileTypeConsideringOrder: %d\n".
int DetermineCBFileTypeConsideringOrder(std::string& name, int order);
// text becomes the kind's first line: "VQ TRAINING SET 2.0" (TSFILE), "VQ
// CODEBOOK 2.0" (CBFILE) or "VQ PARTITIONING 2.0" (PAFILE); any other kind
// is fatal: "ERROR: Unknown file type (SetVersionString)\n".
void SetVerString(std::string& text, int kind);
// Makes text empty.
void ClearString(std::string& text);
// Appends addition to text and keeps at most size-1 characters of the
// result. Fatal "ERROR: string too long:\n%*s\n" when addition itself is
// longer than size characters.
void AddString(std::string& text, const char* addition, int size);
