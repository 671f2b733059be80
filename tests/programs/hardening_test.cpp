// hardening_test.cpp - bad input files handed to the built programs: each
// must end the run with its own clear message and status 255 and leave no
// output file behind. The table holds the inputs that fuzzing found
// mishandled, with the malformed files of every reader around them; two
// further tests read files that are easily misread, and must read them
// exactly as they stand.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/partition.h"
#include "testutil.h"

namespace {

const std::string kSeparator = "-------------------------------------\n";

// A version-2 file: the version line, the eight header integers, an
// optional method line, the separator and the raw records.
std::string Version2(const std::string& kind, const std::vector<std::string>& header, const std::string& method,
                     const std::string& records) {
  std::string bytes = kind + " 2.0\n";
  for (const std::string& field : header) bytes += field + "\n";
  if (!method.empty()) bytes += method + "\n";
  return bytes + kSeparator + records;
}

// One record of a version-2 file with one-byte elements.
std::string Record(const std::string& name, const std::vector<int>& elements, int freq) {
  std::string bytes = name + std::string(1, '\0');
  for (int e : elements) bytes.push_back(static_cast<char>(e));
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((freq >> shift) & 0xFF));
  return bytes;
}

// A training set of 2x1 vectors (k, 2k) for k = 0 .. count-1.
std::string GoodTrainingSet(int count) {
  std::string records;
  for (int k = 0; k < count; k++) records += Record("", {k, 2 * k}, 1);
  return Version2("VQ TRAINING SET",
                  {"2", "1", std::to_string(count), std::to_string(count), "1", "0", "255", "0"}, "", records);
}

// A partitioning of `vectors` training vectors into `partitions`, vector i
// in partition i % partitions.
std::string GoodPartitioning(int partitions, int vectors) {
  std::string bytes =
      "VQ PARTITIONING 2.0\n" + std::to_string(partitions) + "\n" + std::to_string(vectors) + "\n" + kSeparator;
  for (int i = 0; i < vectors; i++) bytes += std::to_string(i % partitions + 1) + "\n";
  return bytes;
}

// The codebook of the centroids of GoodPartitioning(2, 8) over
// GoodTrainingSet(8): partition 0 holds k = 0, 2, 4, 6, partition 1 the odd k.
std::string GoodCodebook() {
  return Version2("VQ CODEBOOK", {"2", "1", "2", "8", "1", "0", "255", "0"}, "",
                  Record("", {3, 6}, 4) + Record("", {4, 8}, 4));
}

enum Program { VQBREED_TS, VQMATE_PA, VQDATA_IMAGE, VQDATA_CSV };

struct BadFile {
  const char* What;
  Program Reader;
  std::string Bytes;
  std::string Message;  // the beginning of the message on standard error
};

std::vector<BadFile> BadFiles() {
  const std::vector<std::string> ts8 = {"2", "1", "8", "8", "1", "0", "255", "0"};
  std::string eightRecords;
  for (int k = 0; k < 8; k++) eightRecords += Record("", {k, 2 * k}, 1);
  std::string longMethod(80, 'm');
  return {
      {"empty training set", VQBREED_TS, "", "ERROR: empty header (NULL)\n"},
      {"zero byte first", VQBREED_TS, std::string("\0VQ", 3), "ERROR: empty header (0x00)\n"},
      {"unknown version", VQBREED_TS, "VQ TRAINING SET 7.0\n1\n", "ERROR: Unknown file version number (7).\n"},
      {"partitioning as training set", VQBREED_TS, GoodPartitioning(1, 1),
       "ERROR: A partitioning file is not a codebook or training set:\nVQ PARTITIONING 2.0\n"},
      {"text in a header field", VQBREED_TS, Version2("VQ TRAINING SET", {"2", "one"}, "", ""),
       "ERROR: Header field DimensionY is not an integer.\n"},
      {"header field beyond int32", VQBREED_TS, Version2("VQ TRAINING SET", {"99999999999"}, "", ""),
       "ERROR: Header field DimensionX is out of range (99999999999).\n"},
      {"zero dimension", VQBREED_TS,
       Version2("VQ TRAINING SET", {"0", "1", "8", "8", "1", "0", "255", "0"}, "", eightRecords),
       "ERROR: Invalid vector dimensions in header (0 x 1).\n"},
      {"nine bytes per element", VQBREED_TS,
       Version2("VQ TRAINING SET", {"2", "1", "8", "8", "9", "0", "255", "0"}, "", eightRecords),
       "ERROR: Invalid number of bytes per element in header (9); 1 to 4 allowed.\n"},
      {"vector size beyond int32", VQBREED_TS,
       Version2("VQ TRAINING SET", {"65536", "65536", "1", "1", "1", "0", "255", "0"}, "", ""),
       "ERROR: Vector size in header is too big (65536 x 65536).\n"},
      {"huge vector count", VQBREED_TS,
       Version2("VQ TRAINING SET", {"2", "1", "2147483647", "8", "1", "0", "255", "0"}, "", eightRecords),
       "ERROR: Header claims 2147483647 vectors but the file holds at most 8 (56 bytes of 7 per vector).\n"},
      {"truncated record", VQBREED_TS, Version2("VQ TRAINING SET", ts8, "", eightRecords).substr(0, 110),
       "ERROR: Header claims 8 vectors"},
      {"negative frequency", VQBREED_TS,
       Version2("VQ TRAINING SET", {"1", "1", "1", "1", "1", "0", "255", "0"}, "", Record("", {1}, -1)),
       "ERROR: Negative frequency (-1) of vector 0 in "},
      {"method line too long", VQBREED_TS, Version2("VQ TRAINING SET", ts8, longMethod, eightRecords),
       "ERROR: Too long generation method in header:\n"},
      {"partition index 0", VQMATE_PA, "VQ PARTITIONING 2.0\n2\n8\n" + kSeparator + "1\n0\n1\n2\n1\n2\n1\n2\n",
       "ERROR: Invalid partition index (0) found.\n"},
      {"partition index too big", VQMATE_PA,
       "VQ PARTITIONING 2.0\n2\n8\n" + kSeparator + "1\n2\n3\n2\n1\n2\n1\n2\n",
       "ERROR: Invalid partition index (3) found.\n"},
      {"partitioning cut short", VQMATE_PA, GoodPartitioning(2, 8).substr(0, 70), "ERROR reading partitioning.\n"},
      {"partitioning of another training set", VQMATE_PA, GoodPartitioning(2, 9),
       "ERROR: Partitioning is not for this training set (9 != 8).\n"},
      {"no partitions", VQMATE_PA, "VQ PARTITIONING 2.0\n0\n8\n" + kSeparator,
       "ERROR: Invalid number of partitions (0) in partitioning file: 1 to 8 allowed.\n"},
      {"huge partition count", VQMATE_PA, "VQ PARTITIONING 2.0\n0x7fffffff\n8\n" + kSeparator,
       "ERROR: Invalid number of partitions (2147483647) in partitioning file: 1 to 8 allowed.\n"},
      // Fuzzing found this one: the reader took 79 characters of the line
      // and read the rest of it as the separator and the vector lines.
      {"partitioning method line too long", VQMATE_PA,
       "VQ PARTITIONING 2.0\n2\n8\n" + longMethod + "\n" + kSeparator + "1\n2\n1\n2\n1\n2\n1\n2\n",
       "ERROR: Too long generation method in header:\n"},
      {"not a grey or colour image", VQDATA_IMAGE, "P4\n8 1\n\377", "ERROR: "},
      {"image without pixels", VQDATA_IMAGE, "P5\n0 4\n255\n", "ERROR: "},
      {"image of absurd size", VQDATA_IMAGE, "P5\n2147483647 2147483647\n255\n", "ERROR: "},
      {"raster cut short", VQDATA_IMAGE, "P5\n4 4\n255\n" + std::string(15, 'x'), "ERROR: "},
      {"sample above maxval", VQDATA_IMAGE, "P5\n4 4\n100\n" + std::string(16, 'e'), "ERROR: "},
      {"maxval 0", VQDATA_IMAGE, "P5\n4 4\n0\n" + std::string(16, '\0'), "ERROR: "},
      {"empty table", VQDATA_CSV, "\n\n", "ERROR: "},
      {"ragged rows", VQDATA_CSV, "1,2\n3\n", "ERROR: "},
      {"text in a table", VQDATA_CSV, "1,2\n3,x\n", "ERROR: "},
      {"value beyond int32", VQDATA_CSV, "1,2147483648\n", "ERROR: "},
      {"frequency 0", VQDATA_CSV, "a,freq\n1,0\n", "ERROR: "},
  };
}

// The image and table readers name the file and the line or field; the
// part of their message after the file name is fixed here.
std::string Detail(const BadFile& c) {
  if (c.Reader != VQDATA_IMAGE && c.Reader != VQDATA_CSV) return "";
  static const std::vector<std::pair<std::string, std::string>> details = {
      {"not a grey or colour image",
       ": not a Netpbm grey or colour image (the file must begin with P2, P3, P5 or P6)\n"},
      {"image without pixels", ": the image has no pixels (width or height 0)\n"},
      {"image of absurd size", ": an image of 2147483647 x 2147483647 pixels is too large"},
      {"raster cut short", ": truncated image: the raster needs 16 bytes but the file holds 15\n"},
      {"sample above maxval", ": sample value 101 at pixel (0, 0) is above maxval 100\n"},
      {"maxval 0", ": maxval 0 is not allowed (1 to 65535)\n"},
      {"empty table", " holds no vectors.\n"},
      {"ragged rows", ", line 2: 1 values, but line 1 has 2\n"},
      {"text in a table", ", line 2: column 2: 'x' is not an integer\n"},
      {"value beyond int32", ", line 1: column 2: 2147483648 is outside the 32-bit integer range\n"},
      {"frequency 0", ", line 2: frequency 0 is below 1\n"},
  };
  for (const auto& [what, detail] : details)
    if (what == c.What) return detail;
  return "?";
}

TEST(Hardening, EveryBadFileEndsTheRunWithItsMessageAndNoOutput) {
  for (const BadFile& c : BadFiles()) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    WriteFileBytes(dir / "good.ts", GoodTrainingSet(8));
    WriteFileBytes(dir / "a.cb", GoodCodebook());
    WriteFileBytes(dir / "a.pa", GoodPartitioning(2, 8));
    WriteFileBytes(dir / "b.cb", GoodCodebook());
    std::string command, output, bad;
    switch (c.Reader) {
      case VQBREED_TS:
        bad = dir / "bad.ts";
        output = dir / "out.cb";
        command = std::string(VQBREED_BIN) + " -S2 -N1 " + ShellQuote(bad) + " " + ShellQuote(output);
        break;
      case VQMATE_PA:
        bad = dir / "b.pa";
        output = dir / "child.cb";
        command = std::string(VQMATE_BIN) + " " + ShellQuote(dir / "good.ts") + " " + ShellQuote(dir / "a") + " " +
                  ShellQuote(dir / "b") + " " + ShellQuote(dir / "child");
        break;
      case VQDATA_IMAGE:
        bad = dir / "bad.pgm";
        output = dir / "out.ts";
        command = std::string(VQDATA_BIN) + " from-image " + ShellQuote(bad) + " " + ShellQuote(output);
        break;
      case VQDATA_CSV:
        bad = dir / "bad.csv";
        output = dir / "out.ts";
        command = std::string(VQDATA_BIN) + " from-csv " + ShellQuote(bad) + " " + ShellQuote(output);
        break;
    }
    WriteFileBytes(bad, c.Bytes);
    RunResult r = RunCommand(command);
    EXPECT_EQ(255, r.status) << r.out << r.err;
    std::string expected = c.Message;
    std::string detail = Detail(c);
    if (!detail.empty()) expected += bad + detail;
    EXPECT_EQ(0u, r.err.find(expected)) << "standard error:\n" << r.err;
    EXPECT_FALSE(FileExists(output));
    EXPECT_FALSE(FileExists(dir / "child.pa"));
    // Nothing else was created beside the inputs either.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.is_regular_file();
    EXPECT_EQ(5, entries);
  }
}

// An old codebook whose generation-method line is missing: the separator
// stands where the method should be. Regression: the separator taken for
// the method, and the first element of the first record swallowed by the
// separator skip; every element must be read where it stands.
TEST(Hardening, OldCodebookWithoutMethodLineKeepsItsFirstElement) {
  TempDir dir;
  std::string old = "VQ CODEBOOK 1.0\n2\n1\n2\n0\n0\n0\n0\n255\n" + kSeparator;
  old += std::string("\x0b\x16\x03\x00", 4);  // (11, 22), frequency 3, little-endian
  old += std::string("\x21\x2c\x01\x00", 4);  // (33, 44), frequency 1
  WriteFileBytes(dir / "old.cb", old);
  RunResult r = RunCommand(std::string(VQDATA_BIN) + " to-csv " + ShellQuote(dir / "old.cb") + " " +
                           ShellQuote(dir / "old.csv"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("e0,e1,freq\n11,22,3\n33,44,1\n", ReadFileBytes(dir / "old.csv"));

  // A real method line is still read as the method.
  std::string withMethod =
      "VQ CODEBOOK 1.0\n2\n1\n2\n0\n0\n0\n0\n255\nGLA\n" + kSeparator + old.substr(old.size() - 8);
  WriteFileBytes(dir / "method.cb", withMethod);
  r = RunCommand(std::string(VQDATA_BIN) + " info " + ShellQuote(dir / "method.cb"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("generation method:  GLA\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("total frequency:    4\n")) << r.out;
}

// A partitioning whose method text has the full 79 characters, as the
// writer makes it. Regression: a reader that stops one byte short of the
// line end and then fails on the separator, so that such a file does not
// read back.
TEST(Hardening, PartitioningWithLongestMethodReadsBack) {
  TempDir dir;
  WriteFileBytes(dir / "good.ts", GoodTrainingSet(8));
  std::string method(79, 'M');
  WriteFileBytes(dir / "p.pa",
                 "VQ PARTITIONING 2.0\n2\n8\n" + method + "\n" + kSeparator + "1\n2\n1\n2\n1\n2\n1\n2\n");
  RunResult r = RunCommand(std::string(VQDATA_BIN) + " info " + ShellQuote(dir / "p.pa") + " --ts " +
                           ShellQuote(dir / "good.ts"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("generation method:  " + method + "\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("partition sizes:    4 to 4\n")) << r.out;
}

// An image or a table given where a training set belongs is refused with
// the message of what it is not, and a line after it names the vqdata
// command that makes a training set of it; other files get no such line.
TEST(Hardening, ImageOrTableAsTrainingSetPointsToTheCommandThatConvertsIt) {
  TempDir dir;
  WriteFileBytes(dir / "a.cb", GoodCodebook());
  WriteFileBytes(dir / "a.pa", GoodPartitioning(2, 8));
  WriteFileBytes(dir / "b.cb", GoodCodebook());
  WriteFileBytes(dir / "b.pa", GoodPartitioning(2, 8));
  const std::string grey = "P5\n2 1\n255\n" + std::string(2, '\7');
  struct Case {
    std::string Name, Bytes, Program, Error;
  };
  const std::string breed = std::string(VQBREED_BIN) + " -S2 -N1 ";
  const std::string out = " " + ShellQuote(dir / "out");
  auto hint = [&](const std::string& name, const char* content, const char* command, const std::string& ts) {
    return dir / name + " holds " + content + "; vqdata " + command + " " + (dir / name) + " " + (dir / ts) +
           " makes a training set of it.\n";
  };
  const std::vector<Case> cases = {
      {"grey.pgm", grey, breed + "%s" + out,
       "ERROR: Unknown file version number (5).\n" + hint("grey.pgm", "a Netpbm image", "from-image", "grey.ts")},
      {"colour.ppm", "P6 # made by hand\n1 1\n255\nabc", breed + "%s" + out,
       "ERROR: Unknown file version number (6).\n" +
           hint("colour.ppm", "a Netpbm image", "from-image", "colour.ts")},
      {"picture.ts", grey, breed + "%s" + out,
       "ERROR: Unknown file version number (5).\n" +
           hint("picture.ts", "a Netpbm image", "from-image", "picture-vectors.ts")},
      {"rows.csv", "1,2\n3,4\n",
       std::string(VQMATE_BIN) + " %s " + ShellQuote(dir / "a") + " " + ShellQuote(dir / "b") + out,
       "ERROR: Header field DimensionY is not an integer.\n" +
           hint("rows.csv", "a CSV table", "from-csv", "rows.ts")},
      {"named.csv", "x,y\r\n1,2\r\n", breed + "%s" + out,
       "ERROR: No version number found in header.\n" + hint("named.csv", "a CSV table", "from-csv", "named.ts")},
      {"grey.pgm", grey, std::string(VQDATA_BIN) + " assign %s " + ShellQuote(dir / "a.cb") + out,
       "ERROR: " + (dir / "grey.pgm") + " is not a training set, codebook or partitioning file.\n" +
           hint("grey.pgm", "a Netpbm image", "from-image", "grey.ts")},
      // Neither an image nor a table.
      {"glued.pgm", "P54 4 255\n", breed + "%s" + out, "ERROR: Unknown file version number (5).\n"},
      {"words.txt", "no commas here\n", breed + "%s" + out, "ERROR: No version number found in header.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + ": " + c.Program);
    WriteFileBytes(dir / c.Name, c.Bytes);
    std::string command = c.Program;
    command.replace(command.find("%s"), 2, ShellQuote(dir / c.Name));
    RunResult r = RunCommand(command);
    EXPECT_EQ(255, r.status) << r.out << r.err;
    EXPECT_EQ(c.Error, r.err);
    EXPECT_FALSE(FileExists(dir / "out"));
  }
}

// A training set that arrives through a pipe has no size to check its
// header against. A header claiming 2^31-1 vectors with one record behind
// it must end at the missing second record, not by asking for memory for
// all the vectors the header claims.
TEST(Hardening, PipeWithHugeHeaderEndsAtItsLastRecord) {
  TempDir dir;
  std::string bytes =
      Version2("VQ TRAINING SET", {"2", "1", "2147483647", "1", "1", "0", "255", "0"}, "", Record("", {1, 2}, 1));
  WriteFileBytes(dir / "bytes", bytes);
  RunResult r = RunCommand("cd " + ShellQuote(dir.path()) + " && mkfifo pipe.ts && (cat bytes > pipe.ts &) && " +
                           VQBREED_BIN + " -S2 -N1 pipe.ts out.cb");
  EXPECT_EQ(255, r.status) << r.out << r.err;
  EXPECT_EQ("ERROR: premature end of file\n", r.err);
  EXPECT_FALSE(FileExists(dir / "out.cb"));
}

}  // namespace
