// cbfile_test.cpp - training-set and codebook files: the version-2 layout
// byte for byte, the old layouts, header checks, broken files, the writer's
// refusals, kind recognition and the text helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

// Replaces the occurrences of what from left to right. The search resumes behind the inserted
// text, so a replacement that contains what is not replaced again. The pattern must not be empty:
// it would match at each position and the loop would not end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Stands between the text header and the binary records; the first record byte follows its line
// feed directly.
const std::string Separator = std::string(37, '-') + "\n";

// Header lines, each followed by a line feed.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its line feed too, so Separator can be appended without another.
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Most significant byte first: BigEndian(3, 4) gives 00 00 00 03. Higher bytes that do not fit the
// width are dropped without notice, so BigEndian(300, 1) gives 2C. Width may be at most 4, since a
// 32-bit value must not be shifted by 32 or more.
std::string BigEndian(uint32_t value, int width) {
  std::string bytes;
  for (int k = width - 1; k >= 0; k--) bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  return bytes;
}

// One version-2 record.
std::string Record(const std::string& name, const std::vector<uint32_t>& elements, int width, uint32_t freq) {
  // Name, zero byte, elements of the given width, then a frequency that takes 4 bytes whatever the
  // width is. Record("a", {10, 20}, 1, 3) is 1 + 1 + 2 + 4 = 8 bytes; without a name the same
  // vector takes 7, the least a version-2 record of two one-byte elements can take.
  std::string bytes = name;
  bytes.push_back('\0');
  for (uint32_t e : elements) bytes += BigEndian(e, width);
  return bytes + BigEndian(freq, 4);
}

// The documented example: (10, 20) freq 3 named "a", (5, 6) freq 1.
const std::string ExampleHeader = Lines({"VQ CODEBOOK 2.0", "2", "1", "2", "4", "1", "0", "255", "0"}) + Separator;
// The length is given because the literal holds zero bytes; without it the string would end after
// the "a". The first record takes 8 bytes and the second, whose name is just the zero byte, takes
// 7.
const std::string ExampleRecords("\x61\x00\x0A\x14\x00\x00\x00\x03\x00\x05\x06\x00\x00\x00\x01", 15);
// The header numbers are DimensionX, DimensionY, BookSize, TotalFreq, BytesPerElement, HeaderInt6,
// MaxValue and HeaderInt8. This constant has to stay below the ones it joins, as they are
// initialised in the order of their definitions.
const std::string ExampleFile = ExampleHeader + ExampleRecords;

// Vector is a bare pointer, so the elements are copied out; EXPECT_EQ then compares and prints
// values instead of addresses.
std::vector<int32_t> Entry(const Codebook& cb, int i) {
  return std::vector<int32_t>(cb.Book[i].Vector, cb.Book[i].Vector + VectorSize(&cb));
}

// Compares header fields and entries one by one. VersionString is left out; a test that cares
// about it compares it itself.
void ExpectSameRecord(const Codebook& want, const Codebook& got) {
  EXPECT_EQ(want.DimensionX, got.DimensionX);
  EXPECT_EQ(want.DimensionY, got.DimensionY);
  EXPECT_EQ(want.BookSize, got.BookSize);
  EXPECT_EQ(want.TotalFreq, got.TotalFreq);
  EXPECT_EQ(want.BytesPerElement, got.BytesPerElement);
  EXPECT_EQ(want.HeaderInt6, got.HeaderInt6);
  EXPECT_EQ(want.MaxValue, got.MaxValue);
  EXPECT_EQ(want.HeaderInt8, got.HeaderInt8);
  EXPECT_EQ(want.GenerationMethod, got.GenerationMethod);
  // Repeats the check of BookSize as an assertion: on a mismatch the function returns here and the
  // loop does not index got.Book beyond its end. Only this helper is left; the calling test goes
  // on.
  ASSERT_EQ(want.BookSize, got.BookSize);
  for (int i = 0; i < want.BookSize; i++) {
    EXPECT_EQ(Entry(want, i), Entry(got, i)) << "entry " << i;
    EXPECT_EQ(want.Book[i].Freq, got.Book[i].Freq) << "entry " << i;
    // The mean is not stored in a record of the file, so the reader has to work it out from the
    // elements. A test that fills vectors by hand must therefore call CalculateVectorMeans before
    // it compares.
    EXPECT_EQ(want.Book[i].VectorMean, got.Book[i].VectorMean) << "entry " << i;
    EXPECT_EQ(want.Book[i].Name, got.Book[i].Name) << "entry " << i;
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts with a directory of its
// own and FilesInDir counts only what that test left there.
class CodebookFile : public testing::Test {
 protected:
  void SetUp() override { ResetInterfaceState(); }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Tests put different contents under one name again and again and rely on the earlier file being
  // replaced.
  std::string Put(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Path(name), bytes);
    return Path(name);
  }
  int FilesInDir() const { return static_cast<int>(FolderEntries(dir_.path()).size()); }
  TempDir dir_;
};

}  // namespace

TEST_F(CodebookFile, ExampleReadsBackAndWritesByteForByte) {
  std::string path = Put("example.cb", ExampleFile);
  Codebook cb;
  testing::internal::CaptureStdout();
  ReadCodebook(path.c_str(), &cb);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());  // TotalFreq agrees: no warning
  EXPECT_EQ("VQ CODEBOOK 2.0", cb.VersionString);
  EXPECT_EQ(2, cb.DimensionX);
  EXPECT_EQ(1, cb.DimensionY);
  EXPECT_EQ(2, cb.BookSize);
  EXPECT_EQ(4, cb.TotalFreq);
  EXPECT_EQ(1, cb.BytesPerElement);
  EXPECT_EQ(255, cb.MaxValue);
  EXPECT_EQ("", cb.GenerationMethod);
  EXPECT_EQ((std::vector<int32_t>{10, 20}), Entry(cb, 0));
  EXPECT_EQ((std::vector<int32_t>{5, 6}), Entry(cb, 1));
  EXPECT_EQ(3, cb.Book[0].Freq);
  EXPECT_EQ(1, cb.Book[1].Freq);
  EXPECT_EQ(15, cb.Book[0].VectorMean);
  EXPECT_EQ(6, cb.Book[1].VectorMean);  // 5.5 rounds up
  EXPECT_EQ("a", cb.Book[0].Name);
  EXPECT_EQ("", cb.Book[1].Name);
  // The elements of both vectors lie in one block, two vectors of two elements. The next check
  // pins the layout: vector 1 starts two elements after vector 0.
  ASSERT_EQ(2u * 2u, cb.Storage.size());
  EXPECT_EQ(cb.Storage.data() + 2, cb.Book[1].Vector);

  // The last argument is the permission to overwrite; 0 is enough here because again.cb does not
  // exist yet.
  WriteCodebook(Path("again.cb").c_str(), &cb, 0);
  EXPECT_EQ(ExampleFile, ReadFileBytes(Path("again.cb")));

  // The same record built in memory is written the same.
  Codebook ts, built;
  MakeTrainingSet(&ts, 2, 1, {{10, 20}, {5, 6}}, {3, 1});
  CreateNewCodebook(&built, 2, &ts);
  CopyVector(ts.Book[0].Vector, built.Book[0].Vector, 2);
  CopyVector(ts.Book[1].Vector, built.Book[1].Vector, 2);
  // The frequencies are set by hand to those of the example, 3 and 1.
  built.Book[0].Freq = 3;
  built.Book[1].Freq = 1;
  built.TotalFreq = 0;  // recomputed by the writer
  ChangeVectorName(&built.Book[0], "a");
  WriteCodebook(Path("built.cb").c_str(), &built, 0);
  EXPECT_EQ(ExampleFile, ReadFileBytes(Path("built.cb")));
  // The writer stores the recomputed sum in the record as well, 3 + 1 = 4 in place of the 0 set
  // above.
  EXPECT_EQ(4, built.TotalFreq);

  testing::internal::CaptureStdout();
  PrintCodebook(&cb);
  // The padding and the blank before each line feed are part of the expected text.
  EXPECT_EQ(
      "Codebook generated: \n"
      "Vectors=2, Totalfreq=4 \n"
      "0  : (f=3   , vm=15 )   10  20 \n"
      "1  : (f=1   , vm=6  )    5   6 \n",
      testing::internal::GetCapturedStdout());
}

TEST_F(CodebookFile, TotalFreqMismatchIsAWarningAndCorrected) {
  // The header claims a total of 5 while the two records add up to 3 + 1 = 4. The file is still
  // accepted, and the sum of the records wins over the header.
  std::string header = Lines({"VQ TRAINING SET 2.0", "2", "1", "2", "5", "1", "0", "255", "0"}) + Separator;
  std::string path = Put("warn.ts", header + ExampleRecords);
  Codebook ts;
  testing::internal::CaptureStdout();
  ReadCodebook(path.c_str(), &ts);
  EXPECT_EQ("WARNING: TotalFreq header field = 5 but calculated totalfreq = 4.\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(4, ts.TotalFreq);
}

// Nothing follows the last record of a file; bytes that do are not read as
// data, but the reader says how many there are instead of passing over
// them in silence.
TEST_F(CodebookFile, BytesAfterTheLastRecordAreAWarningWithTheirCount) {
  // One old-layout record of 4 bytes: elements 10 and 20, then frequency 3 with its low byte
  // first. Old records have no name, and so no zero byte in front.
  const std::string oldFile = Lines({"VQ TRAINING SET 1.0", "2", "1", "1", "0", "0", "0", "0", "255"}) +
                              Separator + std::string("\x0A\x14\x03\x00", 4);
  // In the third case the extra bytes begin with two well-formed records, 15 bytes, followed by
  // 300 zeros, 315 in all. BookSize alone decides where the data ends. The wording also changes
  // between one byte and several.
  struct {
    std::string label, bytes, warning;
  } cases[] = {
      {"none", ExampleFile, ""},
      {"one byte", ExampleFile + "x", "WARNING: 1 byte after the last record of %s is ignored.\n"},
      {"a record's worth and more", ExampleFile + ExampleRecords + std::string(300, '\0'),
       "WARNING: 315 bytes after the last record of %s are ignored.\n"},
      {"old version", oldFile + "\n\n", "WARNING: 2 bytes after the last record of %s are ignored.\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    std::string path = Put("trailing.cb", k.bytes);
    Codebook cb;
    testing::internal::CaptureStdout();
    ReadCodebook(path.c_str(), &cb);
    std::string want = k.warning;
    // The path is known only now. The case without a warning has no "%s" to find, and replace
    // would throw on the position find returns then.
    if (!want.empty()) want.replace(want.find("%s"), 2, path);
    EXPECT_EQ(want, testing::internal::GetCapturedStdout());
    // The old file holds one vector, the others two, however many bytes follow.
    EXPECT_EQ(k.label == "old version" ? 1 : 2, cb.BookSize);
  }
}

TEST_F(CodebookFile, OldVersionsAreReadAndWrittenAsVersionTwo) {
  // Old layout: DimensionX, DimensionY, BookSize, HeaderInt8, three ignored
  // integers, MaxValue; one-byte elements; 2-byte little-endian frequency.
  struct Case {
    std::string label, bytes, method, rewrittenFirstLine;
    int headerInt8, maxValue;
  } cases[] = {
      {"version 1 codebook",
       Lines({"VQ CODEBOOK 1.0", "3", "1", "2", "7", "91", "92", "93", "200", "built by hand"}) + Separator +
           std::string("\x01\x02\x03\xC8\x01"
                       "\x00\x01\x00\x00\x00",
                       10),
       "built by hand", "VQ CODEBOOK 2.0", 7, 200},
      {"version 0 training set",
       Lines({"VQ TRAINING SET 0.5", "3", "1", "2", "0", "1", "1", "1", "255"}) + Separator +
           std::string("\x01\x02\x03\xC8\x01"
                       "\x00\x01\x00\x00\x00",
                       10),
       "", "VQ TRAINING SET 2.0", 0, 255},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    std::string path = Put("old", k.bytes);
    Codebook cb;
    testing::internal::CaptureStdout();
    ReadCodebook(path.c_str(), &cb);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());  // no TotalFreq field, no warning
    EXPECT_EQ(3, cb.DimensionX);
    EXPECT_EQ(1, cb.DimensionY);
    EXPECT_EQ(2, cb.BookSize);
    EXPECT_EQ(k.headerInt8, cb.HeaderInt8);
    EXPECT_EQ(k.maxValue, cb.MaxValue);
    EXPECT_EQ(1, cb.BytesPerElement);
    // The old layout has no such field. In the first case the ignored integers are 91, 92 and 93,
    // so a reader that took one of them for a field would show up here.
    EXPECT_EQ(0, cb.HeaderInt6);
    EXPECT_EQ(k.method, cb.GenerationMethod);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Entry(cb, 0));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 0}), Entry(cb, 1));
    // The bytes C8 01 with the low byte first make 0x01C8 = 456; read in the order of version 2
    // they would make 0xC801.
    EXPECT_EQ(0x01C8, cb.Book[0].Freq);
    EXPECT_EQ(0, cb.Book[1].Freq);
    // The old header carries no total, so it comes from the records: 456 + 0.
    EXPECT_EQ(0x01C8, cb.TotalFreq);
    EXPECT_EQ("", cb.Book[0].Name);
    EXPECT_EQ(2, cb.Book[0].VectorMean);

    std::string copy = Path("new");
    // Overwriting is allowed because both cases write to the same name.
    WriteCodebook(copy.c_str(), &cb, 1);
    std::string written = ReadFileBytes(copy);
    // The line feed is compared too, so the version line must end right after "2.0". The kind of
    // file is kept while the version changes.
    EXPECT_EQ(k.rewrittenFirstLine + "\n", written.substr(0, written.find('\n') + 1));
    Codebook back;
    ReadCodebook(copy.c_str(), &back);
    ExpectSameRecord(cb, back);
  }
}

TEST_F(CodebookFile, HeaderIntegersInCNotation) {
  // A leading 0x means hexadecimal and a leading 0 octal, so "020" and "0x10" both give 16. Blanks
  // around a number and a plus sign are accepted, and the empty lines before "PNN" are passed over
  // instead of being taken as the generation method.
  std::string header = Lines({"VQ CODEBOOK 2.0", "0x2", "  01  ", "+2", "4", "0X1", "020", "0x10", "-3"}) +
                       "\n\n" + "PNN\n" + Separator;
  std::string path = Put("notation.cb", header + ExampleRecords);
  Codebook cb;
  ReadCodebook(path.c_str(), &cb);
  EXPECT_EQ(2, cb.DimensionX);
  EXPECT_EQ(1, cb.DimensionY);
  EXPECT_EQ(2, cb.BookSize);
  EXPECT_EQ(1, cb.BytesPerElement);
  EXPECT_EQ(16, cb.HeaderInt6);
  EXPECT_EQ(16, cb.MaxValue);
  EXPECT_EQ(-3, cb.HeaderInt8);
  EXPECT_EQ("PNN", cb.GenerationMethod);
  EXPECT_EQ((std::vector<int32_t>{5, 6}), Entry(cb, 1));
}

TEST_F(CodebookFile, GenerationMethodOfFullLengthSurvivesARoundTrip) {
  // A 79-character text fills the reader's line exactly; its line feed must
  // not be taken for the separator.
  Codebook cb;
  MakeTrainingSet(&cb, 2, 1, {{1, 2}, {3, 4}});
  cb.GenerationMethod = std::string(70, 'm');
  // 70 + 20 characters would make 90; AddString stops at 79, so only "vqbreedVe" is added.
  AddString(cb.GenerationMethod, "vqbreedVersion 0.08a", TEXT_SIZE);
  // Without exactly 79 characters the test would miss the boundary it is about, so it stops here
  // if the length differs.
  ASSERT_EQ(79u, cb.GenerationMethod.size());
  WriteCodebook(Path("long.ts").c_str(), &cb, 0);
  Codebook back;
  ReadCodebook(Path("long.ts").c_str(), &back);
  ExpectSameRecord(cb, back);
}

TEST_F(CodebookFile, RandomRecordsSurviveARoundTrip) {
  // The fixed seed gives the same records on each run, so a failing round can be repeated.
  std::mt19937 gen(99);
  for (int round = 0; round < 40; round++) {
    // Goes through the widths 1 to 4 in turn, ten rounds each.
    int width = 1 + round % 4;
    int dimX = 1 + static_cast<int>(gen() % 4), dimY = 1 + static_cast<int>(gen() % 3);
    int n = 1 + static_cast<int>(gen() % 12);
    Codebook cb;
    CreateNewTrainingSet(&cb, n, dimX, dimY, width, static_cast<int>(gen() % 100), 1000, -5, "random");
    // Number of values that fit the width, 256 for one byte. Width 4 takes all 32 bits of the
    // generator, negative values included; its 0 is only a placeholder, and the choice in the loop
    // keeps it from being used as a divisor.
    uint64_t range = width == 4 ? 0 : (uint64_t{1} << (8 * width));
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < dimX * dimY; j++)
        cb.Book[i].Vector[j] = width == 4 ? static_cast<int32_t>(gen()) : static_cast<int32_t>(gen() % range);
      // At most 12 vectors of at most 99999 each, so the total stays far below the 32-bit limit
      // that the writer enforces.
      cb.Book[i].Freq = static_cast<int32_t>(gen() % 100000);
      // Up to 79 characters, the longest name the reader takes. The bytes run from 1 to 255: a
      // zero would end the name early, both in c_str() and in the file.
      std::string name(gen() % 80, 'x');
      for (char& c : name) c = static_cast<char>(1 + gen() % 255);
      ChangeVectorName(&cb.Book[i], name.c_str());
    }
    // The elements were written straight into the vectors, so the means have to be brought up to
    // date before the comparison. TotalFreq needs no such step, as the writer recomputes it.
    CalculateVectorMeans(&cb);
    WriteCodebook(Path("r.ts").c_str(), &cb, 1);
    Codebook back;
    ReadCodebook(Path("r.ts").c_str(), &back);
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameRecord(cb, back);
    EXPECT_EQ(cb.VersionString, back.VersionString);
  }
}

TEST_F(CodebookFile, MalformedFilesAreRefusedWithAClearMessage) {
  // Builds a version-2 header from its eight integers, given in file order as strings so that text
  // which is no number can be passed too.
  auto header = [](const std::vector<std::string>& ints) {
    std::vector<std::string> lines = {"VQ CODEBOOK 2.0"};
    lines.insert(lines.end(), ints.begin(), ints.end());
    return Lines(lines) + Separator;
  };
  const std::string name80(80, 'n');
  // "@" stands for the file's path.
  struct Case {
    // The count check divides the record bytes by the smallest record: 1 + 2 + 4 = 7 in version 2,
    // so 15 bytes hold at most 2, and 2 + 2 = 4 in the old layout. The cut records carry a
    // ten-character name to get past that check: the whole record has 17 bytes, 12 of them end
    // after the first element and 15 in the middle of the frequency.
    std::string label, bytes, message;
  } cases[] = {
      {"empty file", "", "ERROR: empty header (NULL)\n"},
      {"zero byte first", std::string("\0VQ CODEBOOK 2.0\n", 17), "ERROR: empty header (0x00)\n"},
      {"version 3", Replace(ExampleFile, "2.0", "3.0"), "ERROR: Unknown file version number (3).\n"},
      {"no version digit", Replace(ExampleFile, " 2.0", ""), "ERROR: No version number found in header.\n"},
      {"version line too long", "VQ CODEBOOK 2.0" + std::string(90, 'x') + "\n" + ExampleFile.substr(16),
       "ERROR: Too long version line in header:\nVQ CODEBOOK 2.0" + std::string(64, 'x') +
           "...\nMaximum is 79 characters.\n"},
      {"partitioning file", Lines({"VQ PARTITIONING 2.0", "2", "1", "0", "0", "0", "0", "0", "0"}),
       "ERROR: A partitioning file is not a codebook or training set:\nVQ PARTITIONING 2.0\n"},
      {"dimension 0", header({"0", "1", "2", "4", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Invalid vector dimensions in header (0 x 1).\n"},
      {"negative dimension", header({"2", "-1", "2", "4", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Invalid vector dimensions in header (2 x -1).\n"},
      {"vector size overflows", header({"65536", "65536", "2", "4", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Vector size in header is too big (65536 x 65536).\n"},
      {"bytes per element 0", header({"2", "1", "2", "4", "0", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Invalid number of bytes per element in header (0); 1 to 4 allowed.\n"},
      {"bytes per element 5", header({"2", "1", "2", "4", "5", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Invalid number of bytes per element in header (5); 1 to 4 allowed.\n"},
      {"negative count", header({"2", "1", "-3", "4", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Negative number of vectors in header (-3).\n"},
      {"no vectors", header({"2", "1", "0", "0", "1", "0", "255", "0"}),
       "ERROR: No vectors in file (number of vectors in header is 0).\n"},
      {"negative total frequency", header({"2", "1", "2", "-1", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Negative total frequency in header (-1).\n"},
      {"absurd count", header({"2", "1", "2147483647", "4", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Header claims 2147483647 vectors but the file holds at most 2 (15 bytes of 7 per vector).\n"},
      {"records missing", header({"2", "1", "3", "4", "1", "0", "255", "0"}) + ExampleRecords,
       "ERROR: Header claims 3 vectors but the file holds at most 2 (15 bytes of 7 per vector).\n"},
      {"count too big for memory", header({"46340", "46340", "2147483647", "4", "4", "0", "255", "0"}),
       "ERROR: Header asks for too many vector elements (2147483647 vectors of 2147395600).\n"},
      {"old file records missing",
       Lines({"VQ TRAINING SET 1.0", "2", "1", "3", "0", "0", "0", "0", "255"}) + Separator +
           std::string("\x01\x02\x01\x00\x03\x04\x01\x00", 8),
       "ERROR: Header claims 3 vectors but the file holds at most 2 (8 bytes of 4 per vector).\n"},
      {"integer missing", header({"abc", "1", "2", "4", "1", "0", "255", "0"}),
       "ERROR: Header field DimensionX is not an integer.\n"},
      {"integer out of range", header({"2", "1", "99999999999", "4", "1", "0", "255", "0"}),
       "ERROR: Header field BookSize is out of range (99999999999).\n"},
      {"header cut short", Lines({"VQ CODEBOOK 2.0", "2", "1", "2"}),
       "ERROR: Header field TotalFreq is not an integer.\n"},
      {"header without separator", Lines({"VQ CODEBOOK 2.0", "2", "1", "2", "4", "1", "0", "255", "0"}),
       "ERROR: empty header (NULL)\n"},
      {"generation method too long",
       Lines({"VQ CODEBOOK 2.0", "2", "1", "2", "4", "1", "0", "255", "0", std::string(85, 'g')}) + Separator +
           ExampleRecords,
       "ERROR: Too long generation method in header:\n" + std::string(79, 'g') +
           "...\nMaximum is 79 characters.\n"},
      {"name of 80 characters", header({"2", "1", "1", "1", "1", "0", "255", "0"}) + Record(name80, {1, 2}, 1, 1),
       "ERROR: Too long vector name:\n" + name80 + "\nMaximum is 80 characters.\n"},
      {"name cut by the end of the file", header({"2", "1", "1", "1", "1", "0", "255", "0"}) + "abcdefghij",
       "ERROR: premature end of file\n"},
      {"elements cut by the end of the file",
       header({"2", "1", "1", "1", "1", "0", "255", "0"}) + Record("abcdefghij", {1, 2}, 1, 1).substr(0, 12),
       "ERROR: unable to read from file.\n"},
      {"frequency cut by the end of the file",
       header({"2", "1", "1", "1", "1", "0", "255", "0"}) + Record("abcdefghij", {1, 2}, 1, 1).substr(0, 15),
       "ERROR: unable to read from file.\n"},
      {"negative frequency",
       header({"2", "1", "2", "4", "1", "0", "255", "0"}) + Record("", {1, 2}, 1, 1) +
           Record("", {1, 2}, 1, 0xFFFFFFFE),
       "ERROR: Negative frequency (-2) of vector 1 in @.\n"},
      {"frequencies overflow",
       header({"2", "1", "2", "4", "1", "0", "255", "0"}) + Record("", {1, 2}, 1, 0x7FFFFFFF) +
           Record("", {1, 2}, 1, 1),
       "ERROR: Total frequency of the vectors in @ is too big (over 2147483647).\n"},
  };
  // Sizes near the limits are chosen on purpose: 65536 x 65536 is 2^32 and overflows, while 46340
  // x 46340 = 2147395600 still fits an int, so that case gets as far as the check of all elements
  // together. The frequency 0xFFFFFFFE reads as -2, and 0x7FFFFFFF plus 1 is one more than the
  // total may be.
  for (const auto& k : cases) {
    std::string path = Put("broken", k.bytes);
    Codebook cb;
    EXPECT_EQ(Replace(k.message, "@", path), FatalMessage([&] { ReadCodebook(path.c_str(), &cb); })) << k.label;
    EXPECT_EQ(0, cb.BookSize) << k.label;  // nothing half-read is left in the record
  }
  Codebook cb;
  std::string missing = Path("missing.cb");
  // Only the beginning of the message is compared: a find result of 0 means that it starts with
  // "ERROR: ".
  EXPECT_EQ(0u, FatalMessage([&] { ReadCodebook(missing.c_str(), &cb); }).find("ERROR: "));
}

// The accepted side of the limit; the malformed files above include a name of 80 characters, which
// is refused.
TEST_F(CodebookFile, NamesOfUpTo79CharactersAreRead) {
  std::string header = Lines({"VQ CODEBOOK 2.0", "2", "1", "1", "1", "1", "0", "255", "0"}) + Separator;
  std::string name79(79, 'q');
  std::string path = Put("name.cb", header + Record(name79, {1, 2}, 1, 1));
  Codebook cb;
  ReadCodebook(path.c_str(), &cb);
  EXPECT_EQ(name79, cb.Book[0].Name);
  EXPECT_EQ((std::vector<int32_t>{1, 2}), Entry(cb, 0));
}

TEST_F(CodebookFile, WriterRefusesWhatWouldNotReadBackAndCreatesNothing) {
  // Each case spoils one property of a good record. The values 256, 65536 and 2^24 are the first
  // that no longer fit 1, 2 and 3 bytes. A hyphen at the start of the method is refused because
  // the line would look like the separator, and a line feed because the method has one header
  // line.
  struct Case {
    std::string label;
    int width;
    int32_t element, freq;
    std::string name, method, message;
  } cases[] = {
      {"300 in one byte", 1, 300, 1, "", "",
       "ERROR: Vector element value is too big (300). Increase bytes/elem ratio.\n"},
      {"256 in one byte", 1, 256, 1, "", "",
       "ERROR: Vector element value is too big (256). Increase bytes/elem ratio.\n"},
      {"65536 in two bytes", 2, 65536, 1, "", "",
       "ERROR: Vector element value is too big (65536). Increase bytes/elem ratio.\n"},
      {"2^24 in three bytes", 3, 1 << 24, 1, "", "",
       "ERROR: Vector element value is too big (16777216). Increase bytes/elem ratio.\n"},
      {"negative in two bytes", 2, -1, 1, "", "",
       "ERROR: Vector element value is too big (-1). Increase bytes/elem ratio.\n"},
      {"bytes per element 5", 5, 1, 1, "", "",
       "ERROR: Invalid number of bytes per element (5); 1 to 4 allowed.\n"},
      {"negative frequency", 1, 1, -4, "", "", "ERROR: Negative frequency (-4) of vector 1.\n"},
      {"frequencies overflow", 1, 1, 2147483647, "", "",
       "ERROR: Total frequency of the vectors is too big (over 2147483647).\n"},
      {"name of 80 characters", 1, 1, 1, std::string(80, 'n'), "",
       "ERROR: Too long vector name:\n" + std::string(80, 'n') + "\nMaximum is 80 characters.\n"},
      {"method beginning with a hyphen", 1, 1, 1, "", "-x",
       "ERROR: Generation method must not begin with a hyphen:\n-x\n"},
      {"method of two lines", 1, 1, 1, "", "a\nb",
       "ERROR: Invalid generation method (at most 79 characters on one line):\na\nb\n"},
  };
  for (const auto& k : cases) {
    Codebook cb;
    MakeTrainingSet(&cb, 2, 1, {{1, 2}, {3, 4}});
    cb.BytesPerElement = k.width;
    // The last element of the last vector is changed, so the writer must have checked the elements
    // to the end before it touches the file. For the same reason the messages about a frequency
    // name vector 1.
    cb.Book[1].Vector[1] = k.element;
    cb.Book[1].Freq = k.freq;
    ChangeVectorName(&cb.Book[1], k.name.c_str());
    cb.GenerationMethod = k.method;
    // The refusal is tried both on a name that does not exist and on an existing file that may be
    // overwritten; neither may change anything on disk.
    std::string fresh = Path("fresh.ts"), old = Put("old.ts", "old contents");
    EXPECT_EQ(k.message, FatalMessage([&] { WriteCodebook(fresh.c_str(), &cb, 0); })) << k.label;
    EXPECT_FALSE(FileExists(fresh)) << k.label;
    EXPECT_EQ(k.message, FatalMessage([&] { WriteCodebook(old.c_str(), &cb, 1); })) << k.label;
    EXPECT_EQ("old contents", ReadFileBytes(old)) << k.label;
    // The one file is old.ts; fresh.ts must not exist, and neither may a leftover of the writer.
    EXPECT_EQ(1, FilesInDir()) << k.label;  // no temporary left behind
  }
}

TEST_F(CodebookFile, WriterAcceptsEveryValueThatFits) {
  struct Case {
    int width;
    // The lowest and highest value of each width. Widths 1 to 3 hold no negative numbers, whereas
    // width 4 takes the whole signed range.
    int32_t low, high;
  } cases[] = {{1, 0, 255}, {2, 0, 65535}, {3, 0, 16777215}, {4, INT32_MIN, INT32_MAX}};
  for (const auto& k : cases) {
    Codebook cb;
    // All bits of -1 are set, so -1 & k.high is k.high itself and the second vector holds the
    // highest value twice.
    MakeTrainingSet(&cb, 2, 1, {{k.low, k.high}, {k.high, -1 & k.high}});
    cb.BytesPerElement = k.width;
    CalculateVectorMeans(&cb);
    WriteCodebook(Path("fits.ts").c_str(), &cb, 1);
    Codebook back;
    ReadCodebook(Path("fits.ts").c_str(), &back);
    SCOPED_TRACE("width " + std::to_string(k.width));
    ExpectSameRecord(cb, back);
  }
}

TEST_F(CodebookFile, OverwriteRuleKeepsAnExistingFile) {
  std::string path = Put("taken.cb", "precious");
  Codebook cb;
  MakeTrainingSet(&cb, 1, 1, {{1}});
  // Without permission to overwrite, the writer stops with an error that names the path, and the
  // old contents stay.
  EXPECT_EQ("ERROR: File already exists: " + path + "\n",
            FatalMessage([&] { WriteCodebook(path.c_str(), &cb, 0); }));
  EXPECT_EQ("precious", ReadFileBytes(path));
  WriteCodebook(path.c_str(), &cb, 1);
  // After the version line come DimensionX, DimensionY, BookSize and TotalFreq, each 1 for a
  // single vector of one element.
  EXPECT_EQ(0u, ReadFileBytes(path).find("VQ TRAINING SET 2.0\n1\n1\n1\n1\n"));
  EXPECT_EQ(1, FilesInDir());
}

TEST_F(CodebookFile, DetermineCBFileTypeConsideringOrder) {
  const std::string base = Path("sol");
  // The function under test changes the name it is given when it finds a file, so it works on a
  // copy. Returning kind and name together also shows that the name stays as given when nothing is
  // found.
  auto find = [&](int order, const std::string& given) {
    std::string name = given;
    int kind = DetermineCBFileTypeConsideringOrder(name, order);
    return std::make_pair(kind, name);
  };
  // The decimal digits of the order are kinds, tried from left to right: 23 looks for a codebook
  // first and then for a partitioning, 32 the other way round.
  EXPECT_EQ(std::make_pair(NOTFOUND, base), find(23, base));

  Put("sol.pa", "VQ PARTITIONING 2.0\n");
  EXPECT_EQ(std::make_pair(PAFILE, base + ".pa"), find(23, base));
  EXPECT_EQ(std::make_pair(PAFILE, base + ".pa"), find(23, base + ".pa"));  // found as given
  // Only codebook and training set are asked for, so the existing sol.pa does not count.
  EXPECT_EQ(std::make_pair(NOTFOUND, base), find(21, base));
  // There is no sol.cb yet, so the search goes on to the digit 4, which is no kind, and ends with
  // an error.
  EXPECT_EQ("ERROR: invalid priority order in DetermineCBFileTypeConsideringOrder: 24\n",
            FatalMessage([&] { find(24, base); }));

  Put("sol.cb", "VQ CODEBOOK 2.0\n");
  EXPECT_EQ(std::make_pair(CBFILE, base + ".cb"), find(23, base));
  EXPECT_EQ(std::make_pair(PAFILE, base + ".pa"), find(32, base));
  EXPECT_EQ(std::make_pair(CBFILE, base + ".cb"), find(24, base));  // the bad digit is never reached

  // The first line decides the kind, not the extension; an unrecognised
  // file of the given name is passed over.
  Put("sol.ts", "VQ CODEBOOK 2.0\n");
  // This file has exactly the name given. Its first line is not recognised, so the search goes on
  // to sol.ts, which is reported as a codebook because of its contents.
  Put("sol", "something else\n");
  EXPECT_EQ(std::make_pair(CBFILE, base + ".ts"), find(1, base));
  Put("sol.ts", "junk\n");
  EXPECT_EQ(std::make_pair(NOTFOUND, base), find(1, base));
}

TEST(CodebookTexts, RecognizeAndSetVersionStrings) {
  // The beginning of the text decides: a missing version or further letters do no harm, but the
  // kind must be complete and in capitals.
  struct Case {
    const char* text;
    int kind;
  } cases[] = {
      {"VQ CODEBOOK 2.0", CBFILE},
      {"VQ TRAINING SET 1.0", TSFILE},
      {"VQ PARTITIONING", PAFILE},
      {"VQ CODEBOOKS", CBFILE},
      {"VQ TRAINING", NOTFOUND},
      {"vq codebook 2.0", NOTFOUND},
      {"", NOTFOUND},
  };
  for (const auto& k : cases) EXPECT_EQ(k.kind, RecognizeVersionstr(k.text)) << k.text;

  std::string text = "old";
  // Indexed by kind, from TSFILE = 1 to PAFILE = 3; slot 0 only fills the gap.
  const char* want[] = {"", "VQ TRAINING SET 2.0", "VQ CODEBOOK 2.0", "VQ PARTITIONING 2.0"};
  for (int kind = TSFILE; kind <= PAFILE; kind++) {
    SetVerString(text, kind);
    EXPECT_EQ(want[kind], text);
    EXPECT_EQ(kind, RecognizeVersionstr(text.c_str()));
  }
  ClearString(text);
  EXPECT_EQ("", text);
  // 4 is the first value after PAFILE.
  EXPECT_EQ("ERROR: Unknown file type (SetVersionString)\n", FatalMessage([&] { SetVerString(text, 4); }));
}

TEST(CodebookTexts, AddStringKeepsTheLimit) {
  // The size includes one place for a terminator, so 80 leaves room for 79 characters: 70 present
  // ones take 9 more. With size 4 the text "abc" is already full and nothing is added.
  struct Case {
    std::string before, addition;
    int size;
    std::string after;
  } cases[] = {
      {std::string(70, 'a'), std::string(20, 'b'), 80, std::string(70, 'a') + std::string(9, 'b')},
      {"vqbreed", "Version 0.08a", 80, "vqbreedVersion 0.08a"},
      {"", std::string(80, 'c'), 80, std::string(79, 'c')},
      {"xy", "", 80, "xy"},
      {"abc", "de", 4, "abc"},
  };
  for (const auto& k : cases) {
    std::string text = k.before;
    AddString(text, k.addition.c_str(), k.size);
    EXPECT_EQ(k.after, text) << k.before.size() << " + " << k.addition.size();
  }
  std::string text = "keep";
  // An addition of 80 characters is merely cut, as in the table; one of 81, longer than the size
  // itself, is an error.
  std::string addition(81, 'z');
  EXPECT_EQ("ERROR: string too long:\n" + addition + "\n",
            FatalMessage([&] { AddString(text, addition.c_str(), 80); }));
}
