// file_test.cpp - the file helpers: integer readers and writers, bit
// streams, file names, opening with the overwrite rule and safe output
// files.

#include "base/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "base/interfc.h"
#include "base/random.h"
#include "testutil.h"

namespace {

// A stream positioned at the start of the given bytes.
FILE* StreamWith(const std::string& bytes) {
  // tmpfile opens a new stream for both writing and reading, and the system deletes the file when
  // it is closed. The length comes from size(), so zero bytes inside the string are written too. C
  // requires a repositioning call between writing and reading such a stream, so the rewind does
  // more than move the position.
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

// Everything written to the stream so far.
std::string ContentOf(FILE* f) {
  // Pending output has to reach the file before the position moves back to the start. Afterwards
  // the stream stands at its end, so a test that wants to go on reading must rewind again.
  fflush(f);
  rewind(f);
  std::string bytes;
  // c is an int because getc returns the byte 0xFF as 255 and the end as a negative EOF. Stored in
  // a char, the two could be mistaken for each other.
  for (int c; (c = getc(f)) != EOF;) bytes += static_cast<char>(c);
  return bytes;
}

const char kReadError[] = "ERROR: unable to read from file.\n";
const char kEof[] = "Unexpected EOF in input file.\n";

}  // namespace

// ---------------------------------------------------------------------------
// Integers.

TEST(IntegerReaders, BigAndLittleEndianIncludingShortReads) {
  // Each row is read in both byte orders. For FF FF FF FE the big-endian value is 0xFFFFFFFE,
  // which is -2, and the little-endian one is 0xFEFFFFFF, which is -16777217. Two bytes are not
  // sign-extended: FF FE gives 65534, not -2.
  struct {
    // Strings holding zero bytes need the explicit length, since a plain literal would end at the
    // first zero.
    std::string bytes;
    int width;
    // count is the number of bytes really read. With 01 02 and width 4, the big-endian reader
    // reaches 0x0102, shifts once more for the third byte, finds the end and stops, which leaves
    // 0x010200 and count 2.
    int big, little, count;
  } cases[] = {
      {std::string("\x01\x02", 2), 2, 258, 513, 2},
      {std::string("\xFF\xFF\xFF\xFE", 4), 4, -2, -16777217, 4},
      {std::string("\xFF\xFE", 2), 2, 65534, 65279, 2},
      {std::string("\x80\x00\x00\x00", 4), 4, INT_MIN, 128, 4},
      {std::string("\x01\x02\x03", 3), 3, 66051, 197121, 3},
      {std::string("\xFF", 1), 1, 255, 255, 1},
      // Short reads: the big-endian value has already been shifted for the
      // missing byte.
      {std::string("\x05", 1), 2, 1280, 5, 1},
      {std::string("\x01\x02", 2), 4, 0x010200, 0x0201, 2},
      {std::string(), 1, 0, 0, 0},
  };
  for (const auto& k : cases) {
    for (int little = 0; little < 2; little++) {
      FILE* f = StreamWith(k.bytes);
      // The odd start value shows that the readers set the result themselves: the row without
      // bytes expects 0, not 12345.
      int value = 12345;
      testing::internal::CaptureStderr();
      int count =
          little ? ReadLittleEndianIntegerFromFile(f, &value, k.width) : ReadIntegerFromFile(f, &value, k.width);
      std::string err = testing::internal::GetCapturedStderr();
      fclose(f);
      SCOPED_TRACE(testing::Message() << "bytes " << k.bytes.size() << " width " << k.width << " little "
                                      << little);
      EXPECT_EQ(little ? k.little : k.big, value);
      EXPECT_EQ(k.count, count);
      // The message is expected once however many bytes are missing, so the row that lacks two of
      // its four bytes still gives a single line.
      EXPECT_EQ(k.count < k.width ? kReadError : "", err);
    }
  }
}

TEST(IntegerWriter, WritesLowBytesAndRefusesValuesTooBig) {
  // A value is refused when it is above the largest unsigned number of its width: 255 for one
  // byte, 65535 for two, 16777215 for three. An int always fits in four bytes. Negative values
  // keep their low bytes: -300 is 0xFFFFFED4, so one byte holds D4.
  struct {
    int value, width;
    std::string bytes;
  } cases[] = {
      {255, 1, "\xFF"},
      {-1, 1, "\xFF"},  // negative values are not refused
      {-300, 1, "\xD4"},
      {256, 1, ""},
      {65535, 2, "\xFF\xFF"},
      {65536, 2, ""},
      {16777215, 3, "\xFF\xFF\xFF"},
      {16777216, 3, ""},
      {258, 4, std::string("\x00\x00\x01\x02", 4)},
      {-2, 4, "\xFF\xFF\xFF\xFE"},
      {INT_MAX, 4, "\x7F\xFF\xFF\xFF"},
  };
  for (const auto& k : cases) {
    FILE* f = tmpfile();
    testing::internal::CaptureStderr();
    int count = WriteIntegerToFile(f, k.value, k.width);
    std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(testing::Message() << "value " << k.value << " width " << k.width);
    EXPECT_EQ(k.bytes, ContentOf(f));
    EXPECT_EQ(static_cast<int>(k.bytes.size()), count);
    // An empty expected string doubles as the mark of a refused value. Such a row must give count
    // 0, an untouched stream and the message.
    if (k.bytes.empty()) {
      EXPECT_EQ(
          "ERROR: Vector element value is too big (" + std::to_string(k.value) + "). Increase bytes/elem ratio.\n",
          err);
    } else {
      EXPECT_EQ("", err);
    }
    fclose(f);
  }
}

TEST(IntegerWriter, ReportsAStreamThatCannotBeWritten) {
  TempDir dir;
  WriteFileBytes(dir / "ro", "x");
  // The stream is opened for reading only, so the first byte already fails and the count is 0. The
  // expected message has no line feed at its end.
  FILE* f = fopen((dir / "ro").c_str(), "rb");
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, WriteIntegerToFile(f, 7, 2));
  EXPECT_EQ("ERROR: unable to write to file.", testing::internal::GetCapturedStderr());
  fclose(f);
}

TEST(IntegerHelpers, RoundTripEveryWidth) {
  // The fixed seed makes the random widths and values the same in each run, so a failure can be
  // repeated.
  setrangen2(4711, 815);
  FILE* f = tmpfile();
  std::vector<std::pair<int, int>> written;
  for (int i = 0; i < 400; i++) {
    int width = irand(1, 4);
    // Widths below 4 get only non-negative values, because the reader does not extend the sign: -1
    // written in one byte would come back as 255. Width 4 is drawn separately, since 1 << 32 does
    // not fit an int and since four bytes do carry the sign.
    int value = width == 4 ? CombTaus() - irand(0, 1) * INT_MAX : irand(0, (1 << (8 * width)) - 1);
    ASSERT_EQ(width, WriteIntegerToFile(f, value, width));
    written.push_back({value, width});
  }
  // The values lie back to back, so they must be read in the order and with the widths they were
  // written with. One wrong width would shift all later values.
  rewind(f);
  for (const auto& [value, width] : written) {
    int read = 0;
    ASSERT_EQ(width, ReadIntegerFromFile(f, &read, width));
    EXPECT_EQ(value, read) << "width " << width;
  }
  fclose(f);
}

// Widths the formats never use would shift bytes out of the 32-bit value;
// they are refused without touching the stream.
TEST(IntegerHelpers, RefuseWidthsOutsideOneToFour) {
  // Two widths lie below the range and two above it. The stream holds nine bytes, more than the
  // largest width asked for, so a result of 0 cannot come from a short read.
  for (int width : {0, -1, 5, 8}) {
    FILE* f = StreamWith("\x01\x02\x03\x04\x05\x06\x07\x08\x09");
    int value = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, ReadIntegerFromFile(f, &value, width));
    // A refused read still sets the value, so a caller that ignores the count gets 0 and not its
    // old contents. The value goes back to 99 before the second reader to show the same there.
    EXPECT_EQ(0, value);
    value = 99;
    EXPECT_EQ(0, ReadLittleEndianIntegerFromFile(f, &value, width));
    EXPECT_EQ(0, value);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("ERROR: Unsupported integer width: " + std::to_string(width)));
    // Both readers have been called by now, and the next byte is still the first one.
    EXPECT_EQ(0x01, getc(f)) << "nothing consumed, width " << width;
    fclose(f);

    FILE* out = tmpfile();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, WriteIntegerToFile(out, 1, width));
    EXPECT_NE("", testing::internal::GetCapturedStderr());
    EXPECT_EQ("", ContentOf(out));
    fclose(out);
  }
}

// ---------------------------------------------------------------------------
// Bit streams.

TEST(BitStream, OutputPacksMostSignificantBitFirst) {
  // OutputValue sends the lowest bit of a value first, and the stream fills each byte from its top
  // bit. So 6 in 3 bits leaves as 0, 1, 1 and gives 01100000, which is 0x60, and 1 in 8 bits gives
  // 0x80.
  struct {
    const char* what;
    std::vector<std::pair<int, int>> values;  // (value, bits); bits 0: a single OutputBit of value
    std::string bytes;
  } cases[] = {
      {"bits 1 0 1", {{1, 0}, {0, 0}, {1, 0}}, "\xA0"},     {"6 in 3 bits", {{6, 3}}, "\x60"},
      {"1 in 8 bits, no padding needed", {{1, 8}}, "\x80"}, {"nothing collected", {}, ""},
      {"9 bits span two bytes", {{0x1FF, 9}}, "\xFF\x80"},
  };
  for (const auto& k : cases) {
    FILE* f = tmpfile();
    BitStream bs;
    InitializeBitStream(&bs, f);
    for (const auto& [value, bits] : k.values) {
      if (bits == 0)
        OutputBit(&bs, value);
      else
        OutputValue(&bs, value, bits);
    }
    // The flush fills a started byte with zero bits: 1 0 1 becomes 10100000, which is 0xA0. It
    // must not add a byte when nothing is pending, as the rows with exactly 8 bits and with no
    // bits show.
    FlushOutput(&bs);
    EXPECT_EQ(k.bytes, ContentOf(f)) << k.what;
    // A count of 0 means that no bits are left over, so bits written later would start a new byte.
    EXPECT_EQ(0, bs.BitCount) << k.what;
    fclose(f);
  }
}

TEST(BitStream, InputBitsAndEndOfFile) {
  FILE* f = StreamWith("\x80");
  BitStream bs;
  InitializeBitStream(&bs, f);
  std::vector<int> bits;
  testing::internal::CaptureStderr();
  // The single byte 0x80 gives its top bit 1 and then seven zeros. The last two calls find no byte
  // and return -1, which differs from both bit values.
  for (int i = 0; i < 10; i++) bits.push_back(InputBit(&bs));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, -1, -1}), bits);
  EXPECT_EQ(std::string(kEof) + kEof, err);  // each call at the end tries again
  fclose(f);
}

TEST(BitStream, InputValueLeastSignificantBitFirst) {
  // The first bit read becomes the lowest bit of the value. For 01 80 and 9 bits, the first byte
  // gives seven zeros and then a 1 for bit 7, and the second byte gives a 1 for bit 8: 0x80 +
  // 0x100 = 0x180. Counts of zero or less give 0 without a message.
  struct {
    std::string bytes;
    // There is one message for each missing bit, not one for each call. With a single zero byte
    // and 10 bits, bits 8 and 9 are missing: two messages, and the value 0x300.
    int bits, want, eofMessages;
  } cases[] = {
      {"\xC0", 3, 3, 0},
      {"\x80", 1, 1, 0},
      {"\x01\x80", 9, 0x180, 0},
      {"\xFF", 0, 0, 0},
      {"\xFF", -4, 0, 0},
      {"", 3, 7, 3},  // missing bits count as ones
      {std::string("\x00", 1), 10, 0x300, 2},
  };
  for (const auto& k : cases) {
    FILE* f = StreamWith(k.bytes);
    BitStream bs;
    InitializeBitStream(&bs, f);
    testing::internal::CaptureStderr();
    int value = InputValue(&bs, k.bits);
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int i = 0; i < k.eofMessages; i++) expected += kEof;
    EXPECT_EQ(k.want, value) << "bits " << k.bits;
    EXPECT_EQ(expected, err) << "bits " << k.bits;
    fclose(f);
  }
}

TEST(BitStream, FlushInputDropsTheRestOfTheByte) {
  FILE* f = StreamWith(std::string("\xFF\x00", 2));
  BitStream bs;
  InitializeBitStream(&bs, f);
  EXPECT_EQ(1, InputBit(&bs));
  // Without this call the next bit would be the second 1 of 0xFF. Dropping the other seven bits
  // moves reading on to the byte 0x00.
  FlushInput(&bs);
  EXPECT_EQ(0, InputBit(&bs));
  fclose(f);
}

TEST(BitStream, ValuesRoundTripWithTheirLowBits) {
  setrangen2(99, 1234);
  FILE* f = tmpfile();
  BitStream out;
  InitializeBitStream(&out, f);
  std::vector<std::pair<int, int>> written;
  for (int i = 0; i < 300; i++) {
    // Widths of 1 to 32 bits follow each other without padding, so most values start in the middle
    // of a byte and many cross into the next one.
    int bits = irand(1, 32);
    int value = CombTaus() - irand(0, 1) * INT_MAX;  // negative ones too
    OutputValue(&out, value, bits);
    written.push_back({value, bits});
  }
  // The last bits may fill just part of a byte, and they reach the file only through this flush.
  // It has to come before the rewind, or the final value would lack bits when read back.
  FlushOutput(&out);
  rewind(f);
  BitStream in;
  InitializeBitStream(&in, f);
  for (const auto& [value, bits] : written) {
    // Only the low bits of a value are stored, so both sides are compared as unsigned numbers
    // under a mask; for 3 bits it is 7. The full width needs its own case because shifting a
    // 32-bit number by 32 is undefined in C++.
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    EXPECT_EQ(static_cast<uint32_t>(value) & mask, static_cast<uint32_t>(InputValue(&in, bits))) << bits;
  }
  fclose(f);
}

// ---------------------------------------------------------------------------
// File names.

TEST(FileNames, CheckFileNameAddsTheExtensionOnlyWhenTheLastComponentHasNone) {
  std::string longName(600, 'n');
  // The last component starts after the last slash or backslash, so the point in a.b/tmp does not
  // count and .cb is added. A point at the very end counts as an extension, and an empty last
  // component gets just the extension: dir/ becomes dir/.cb.
  struct {
    std::string name, want;
  } cases[] = {
      {"tmp", "tmp.cb"},
      {"tmp.x", "tmp.x"},
      {"a.b/tmp", "a.b/tmp.cb"},
      {"c:\\data", "c:\\data.cb"},
      {"", ".cb"},
      {"dir/", "dir/.cb"},
      {"a.b\\c", "a.b\\c.cb"},
      {"x/y.z", "x/y.z"},
      {"trailing.", "trailing."},
      {longName, longName + ".cb"},
      {longName + ".ts", longName + ".ts"},
  };
  for (const auto& k : cases) {
    // CheckFileName changes its argument in place, so it works on a copy and the row keeps the
    // original for the failure message.
    std::string name = k.name;
    CheckFileName(name, "cb");
    EXPECT_EQ(k.want, name) << k.name;
  }
}

TEST(FileNames, PickFileNameCutsTheLastComponentAtItsFirstPoint) {
  std::string longName(700, 'p');
  // The cut is made at the first point of the last component, not at the last one: a.b/c.d/e.f.g
  // becomes a.b/c.d/e. A component that begins with a point is cut to nothing, and the folder part
  // before it stays.
  struct {
    std::string source, want;
  } cases[] = {
      {"bridge.ts", "bridge"},
      {"a.b.c", "a"},
      {"noext", "noext"},
      {".hidden", ""},
      {"", ""},
      {longName + ".cb.x", longName},
      // A point in a folder name belongs to the folder.
      {"dir.old/set.ts", "dir.old/set"},
      {"run.7/sol1", "run.7/sol1"},
      {"a.b/c.d/e.f.g", "a.b/c.d/e"},
      {"dir.x/", "dir.x/"},
      {"dir.x/.hidden", "dir.x/"},
      {"c:\\data.d\\set.ts", "c:\\data.d\\set"},
  };
  for (const auto& k : cases) {
    // The old text shows that the destination is replaced, also where the result is empty, and not
    // appended to.
    std::string destination = "old contents";
    PickFileName(k.source, destination);
    EXPECT_EQ(k.want, destination) << k.source;
  }
}

TEST(FileNames, EqualFileNamesIgnoresLetterCaseOnly) {
  std::string lower(1000, 'a'), upper(1000, 'A');
  // Only the letters A to Z are folded. The characters [ and { differ by 32, just as a capital and
  // a small letter do, yet they stay different, and so do the bytes E9 and C9. Names are compared
  // as text without resolving paths, so ./x is not x.
  struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"Bridge.TS", "bridge.ts", 1},
      {"bridge", "bridge.ts", 0},
      {"bridge.ts", "bridge", 0},
      {"", "", 1},
      {"a", "", 0},
      {"[", "{", 0},
      {"\xE9", "\xC9", 0},
      {"a/B", "A/b", 1},
      {"./x", "x", 0},
      {lower, upper, 1},
      {lower + "x", upper + "y", 0},
  };
  for (const auto& k : cases) EXPECT_EQ(k.want, EqualFileNames(k.a, k.b)) << k.a << " vs " << k.b;
}

// ---------------------------------------------------------------------------
// Opening files.

TEST(FileOpen, ReadModeAndMissingFiles) {
  TempDir dir;
  WriteFileBytes(dir / "in", "abc");
  // The second argument is the mode, 1 for reading and 0 for writing, and the third is the
  // overwrite flag. Reading works with the flag at 0 although the file exists, so the overwrite
  // rule does not apply here.
  FILE* f = FileOpen((dir / "in").c_str(), 1, 0);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ("abc", ContentOf(f));
  fclose(f);
  EXPECT_EQ(1, ExistFile((dir / "in").c_str()));
  EXPECT_EQ(0, ExistFile((dir / "none").c_str()));

  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, FileOpen((dir / "none").c_str(), 1, 1));
  EXPECT_EQ("ERROR: Cannot find the file: " + (dir / "none") + "\n", testing::internal::GetCapturedStderr());

  testing::internal::CaptureStderr();
  // A mode other than 0 and 1 gives a null stream and a message, even though the file itself could
  // be opened.
  EXPECT_EQ(nullptr, FileOpen((dir / "in").c_str(), 2, 1));
  EXPECT_EQ("ERROR: Invalid file mode:2", testing::internal::GetCapturedStderr());
}

// What follows a file's last record is counted from a regular file's size
// and read from any other stream, where no more than the limit and one
// byte are taken.
TEST(BytesToEnd, CountsWhatFollowsAndWarnsOfIt) {
  TempDir dir;
  WriteFileBytes(dir / "f", "head and 5 more");
  FileHandle f(fopen((dir / "f").c_str(), "rb"));
  ASSERT_EQ('h', getc(f.get()));
  // The file has 15 bytes and one has been read, so 14 remain. The count starts from the current
  // position, not from the start of the file.
  EXPECT_EQ(14, BytesToEnd(f.get()));
  EXPECT_EQ('e', getc(f.get())) << "a regular file is not read";

  for (long long size : {0LL, 7LL, TrailingBytesLimit, TrailingBytesLimit + 9}) {
    // One byte more than the size under test is needed because the first is read before counting.
    // The buffer is declared before the stream that reads from it, so it outlives that stream.
    std::string bytes(static_cast<size_t>(size) + 1, 'x');
    FileHandle stream(fmemopen(bytes.data(), bytes.size(), "rb"));  // a stream without a file
    ASSERT_EQ('x', getc(stream.get()));
    // The largest result is the limit plus one, which stands for any greater number: for limit + 9
    // the answer is still limit + 1.
    EXPECT_EQ(std::min(size, TrailingBytesLimit + 1), BytesToEnd(stream.get())) << size;
  }

  // A count of 0 prints nothing, and a count equal to the limit is still exact. Only limit + 1
  // turns the wording into "More than", because BytesToEnd stops counting there for streams
  // without a file.
  testing::internal::CaptureStdout();
  WarnOfTrailingBytes(0, "a.ts");
  WarnOfTrailingBytes(1, "a.ts");
  WarnOfTrailingBytes(TrailingBytesLimit, "a.ts");
  WarnOfTrailingBytes(TrailingBytesLimit + 1, "a.ts");
  EXPECT_EQ(
      "WARNING: 1 byte after the last record of a.ts is ignored.\n"
      "WARNING: 1048576 bytes after the last record of a.ts are ignored.\n"
      "WARNING: More than 1048576 bytes after the last record of a.ts are ignored.\n",
      testing::internal::GetCapturedStdout());
}

TEST(FileOpen, WriteModeFollowsTheOverwriteRule) {
  TempDir dir;
  std::string name = dir / "out";
  // A new file is created, and "wb+" lets it be read back.
  FILE* f = FileOpen(name.c_str(), 0, 0);
  ASSERT_NE(nullptr, f);
  fputs("first", f);
  EXPECT_EQ("first", ContentOf(f));
  fclose(f);

  // Only the value 1 allows overwriting; other non-zero flags are refused like 0.
  for (int overwrite : {0, 2, -1}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, FileOpen(name.c_str(), 0, overwrite));
    EXPECT_EQ("ERROR: File already exists: " + name + "\n", testing::internal::GetCapturedStderr());
    // Opening with "wb+" would empty the file at once, so the check for an existing file has to
    // come before the open. The unchanged contents prove that order.
    EXPECT_EQ("first", ReadFileBytes(name)) << "flag " << overwrite;
  }

  f = FileOpen(name.c_str(), 0, 1);
  ASSERT_NE(nullptr, f);
  // The new text is shorter than the old one, so a file that was not emptied on opening would read
  // "2irst".
  fputs("2", f);
  fclose(f);
  EXPECT_EQ("2", ReadFileBytes(name));

  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, FileOpen((dir / "no/such/dir").c_str(), 0, 1));
  EXPECT_EQ("ERROR: Couldn't open the file: " + (dir / "no/such/dir") + "\n",
            testing::internal::GetCapturedStderr());
}

TEST(OpenFile, EndsTheProgramWhereFileOpenFails) {
  TempDir dir;
  WriteFileBytes(dir / "in", "x");
  FILE* f = OpenFile((dir / "in").c_str(), 1, 0);
  ASSERT_NE(nullptr, f);
  fclose(f);

  struct {
    std::string name;
    int mode;
    std::string message;
  } cases[] = {
      {dir / "none", 1, "ERROR: Cannot find the file: " + (dir / "none") + "\n"},
      {dir / "in", 0, "ERROR: File already exists: " + (dir / "in") + "\n"},
      {dir / "in", 7, "ERROR: Invalid file mode:7"},
  };
  // The messages are the ones FileOpen gives, but here the failure does not come back as a null
  // pointer: it leaves the call as an ExitException with status -1. The line after the call is
  // reached only if OpenFile returned in spite of the error.
  for (const auto& k : cases) {
    testing::internal::CaptureStderr();
    try {
      OpenFile(k.name.c_str(), k.mode, 0);
      ADD_FAILURE() << "no exit for " << k.message;
    } catch (const ExitException& e) {
      EXPECT_EQ(-1, e.Status);
    }
    EXPECT_EQ(k.message, testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ("x", ReadFileBytes(dir / "in"));
}

// ---------------------------------------------------------------------------
// Output files.

TEST(OutputAllowed, AppliesTheOverwriteRule) {
  TempDir dir;
  WriteFileBytes(dir / "old", "o");
  // Here too, flag 2 does not count as permission. A message is expected exactly in the rows where
  // the answer is 0, and a name that does not exist yet is allowed with either flag.
  struct {
    std::string name;
    int overwrite, want;
    bool message;
  } cases[] = {
      {dir / "old", 0, 0, true},  {dir / "old", 2, 0, true},  {dir / "old", 1, 1, false},
      {dir / "new", 0, 1, false}, {dir / "new", 1, 1, false},
  };
  for (const auto& k : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.want, OutputAllowed(k.name, k.overwrite)) << k.name << " " << k.overwrite;
    EXPECT_EQ(k.message ? "ERROR: File already exists: " + k.name + "\n" : "",
              testing::internal::GetCapturedStderr());
  }
  EXPECT_EQ("o", ReadFileBytes(dir / "old"));
}

TEST(OutputFile, CommitPutsTheCompleteFileInPlace) {
  TempDir dir;
  std::string name = dir / "result.cb";
  OutputFile out;
  ASSERT_TRUE(out.Open(name, 0));
  fputs("complete contents", out.Stream());
  // Until the commit only a temporary beside the final name exists.
  std::vector<std::string> entries = FolderEntries(dir.path());
  // There must be exactly one entry, and it must begin with the final name followed by .tmp-.
  // Lying in the same folder, the temporary can take its final name by a rename, without copying
  // between file systems.
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(0u, entries[0].find("result.cb.tmp-")) << entries[0];
  EXPECT_FALSE(FileExists(name));

  EXPECT_TRUE(out.Commit());
  EXPECT_EQ("complete contents", ReadFileBytes(name));
  EXPECT_EQ(std::vector<std::string>{"result.cb"}, FolderEntries(dir.path()));

  // The file gets the permissions of a plain create, not the temporary's
  // owner-only ones.
  mode_t mask = umask(0);
  // The mask can be read only by setting another one, so the old mask is put back at once. Files
  // created in between would get wider permissions. With a mask of 022, for example, the expected
  // mode is 0644.
  umask(mask);
  struct stat st;
  ASSERT_EQ(0, stat(name.c_str(), &st));
  EXPECT_EQ(0666 & ~mask, st.st_mode & 0777);

  EXPECT_FALSE(out.Commit()) << "nothing left to commit";
}

TEST(OutputFile, OldFileStaysUntilTheNewOneIsComplete) {
  TempDir dir;
  std::string name = dir / "cb";
  WriteFileBytes(name, "old");

  testing::internal::CaptureStderr();
  {
    OutputFile refused;
    // A refused Open must leave no temporary behind, which the folder listing checks once the
    // object is gone.
    EXPECT_FALSE(refused.Open(name, 0));
  }
  EXPECT_EQ("ERROR: File already exists: " + name + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(std::vector<std::string>{"cb"}, FolderEntries(dir.path()));

  {
    OutputFile abandoned;
    ASSERT_TRUE(abandoned.Open(name, 1));
    fputs("half", abandoned.Stream());
    // The flush moves the text out of the stream's buffer, so the check that follows covers bytes
    // that are really written, not just waiting in memory.
    fflush(abandoned.Stream());
    EXPECT_EQ("old", ReadFileBytes(name));
  }  // not committed: the temporary goes, the old file stays
  EXPECT_EQ("old", ReadFileBytes(name));
  EXPECT_EQ(std::vector<std::string>{"cb"}, FolderEntries(dir.path()));

  OutputFile discarded;
  ASSERT_TRUE(discarded.Open(name, 1));
  // Discard removes the temporary at once. The object is still alive when the folder is listed, so
  // the destructor cannot have done it.
  discarded.Discard();
  EXPECT_EQ(std::vector<std::string>{"cb"}, FolderEntries(dir.path()));

  OutputFile replaced;
  ASSERT_TRUE(replaced.Open(name, 1));
  fputs("new", replaced.Stream());
  EXPECT_EQ("old", ReadFileBytes(name));
  EXPECT_TRUE(replaced.Commit());
  EXPECT_EQ("new", ReadFileBytes(name));
}

TEST(OutputFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  std::string name = dir / "cb";
  WriteFileBytes(name, "old");
  OutputFile out;
  ASSERT_TRUE(out.Open(name, 1));

  // A file size limit makes the writes fail as a full disk would.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. With the signal
  // ignored, writing past 16 bytes makes the write fail; its default action would end the test
  // program.
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string big(100000, 'z');
  fwrite(big.data(), 1, big.size(), out.Stream());
  fflush(out.Stream());
  // The limit is lifted before Commit, so Commit has to notice a failure that happened earlier on
  // the stream. Left in place, the limit would also hit files written later by this process.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ("ERROR: unable to write to file: " + name + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("old", ReadFileBytes(name));
  EXPECT_EQ(std::vector<std::string>{"cb"}, FolderEntries(dir.path()));
}

TEST(OutputFile, FailedRenameIsReportedAndCleanedUp) {
  TempDir dir;
  // A folder in the way of the final name cannot be replaced by a file.
  std::string name = dir / "taken";
  std::filesystem::create_directory(name);
  // The file inside gives the test something to check: the folder and its contents must come
  // through the failed rename unchanged.
  WriteFileBytes(name + "/inside", "keep");
  OutputFile out;
  // Open succeeds because the temporary has a name of its own beside the folder. The conflict
  // shows only when Commit tries to take the final name.
  ASSERT_TRUE(out.Open(name, 1));
  fputs("data", out.Stream());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ("ERROR: unable to write to file: " + name + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(std::vector<std::string>{"taken"}, FolderEntries(dir.path()));
  EXPECT_EQ("keep", ReadFileBytes(name + "/inside"));
}

TEST(OutputFile, LongNamesAndMissingFolders) {
  TempDir dir;
  // 250 characters and the five of .tmp- already make 255, the usual limit for one name, before
  // any unique part is added. The final name itself still fits, so Open must find a shorter name
  // for the temporary.
  std::string name = dir / std::string(250, 'L');  // the suffix would exceed the name limit
  OutputFile out;
  ASSERT_TRUE(out.Open(name, 0));
  fputs("long", out.Stream());
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ("long", ReadFileBytes(name));
  EXPECT_EQ(1u, FolderEntries(dir.path()).size());

  OutputFile nowhere;
  testing::internal::CaptureStderr();
  // A missing folder is reported by Open, not left for Commit. The message gives the final name,
  // not that of the temporary, and the stream stays null.
  EXPECT_FALSE(nowhere.Open(dir / "missing/cb", 1));
  EXPECT_EQ("ERROR: Couldn't open the file: " + (dir / "missing/cb") + "\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, nowhere.Stream());
}

// ---------------------------------------------------------------------------
// Text headers.

TEST(ScanCInteger, CNotationAndTheCallersChoiceForABareHexPrefix) {
  // Leading blanks are skipped and do not appear in the taken text. Numbers follow C: 020 is octal
  // 16, and 089 ends after the 0. Values too large stop at INT64_MAX, and negative ones at
  // -INT64_MAX, one above the smallest int64_t.
  struct {
    std::string text;
    // This decides what 0x without a hex digit means: no number, or the value 0. In both cases the
    // x counts as taken and is not put back, so for 0xg reading goes on at g.
    BareHexPrefix bare;
    bool found;
    int64_t value;
    std::string taken, next;  // the characters taken, and what is left
  } cases[] = {
      {"  42\n", BareHexPrefix::NotANumber, true, 42, "42", "\n"},
      {"0x1F z", BareHexPrefix::NotANumber, true, 31, "0x1F", " z"},
      {"020", BareHexPrefix::Zero, true, 16, "020", ""},
      {"-7", BareHexPrefix::Zero, true, -7, "-7", ""},
      {"+0X10", BareHexPrefix::Zero, true, 16, "+0X10", ""},
      {"089", BareHexPrefix::NotANumber, true, 0, "0", "89"},  // 8 is no octal digit
      {"0x", BareHexPrefix::NotANumber, false, 0, "0x", ""},
      {"0xg", BareHexPrefix::NotANumber, false, 0, "0x", "g"},
      {"0xg", BareHexPrefix::Zero, true, 0, "0x", "g"},
      {"-x", BareHexPrefix::Zero, false, 0, "-", "x"},
      {"", BareHexPrefix::Zero, false, 0, "", ""},
      {"99999999999999999999", BareHexPrefix::Zero, true, INT64_MAX, "99999999999999999999", ""},
      {"-0xFFFFFFFFFFFFFFFFFF", BareHexPrefix::Zero, true, -INT64_MAX, "-0xFFFFFFFFFFFFFFFFFF", ""},
  };
  for (const auto& c : cases) {
    FILE* f = StreamWith(c.text);
    ScannedInteger n = ScanCInteger(f, c.bare);
    EXPECT_EQ(c.found, n.Found) << c.text;
    // Value is compared only when a number was found; Text is checked in either case, since a
    // failed scan has also taken characters, such as the lone minus of -x.
    if (c.found) {
      EXPECT_EQ(c.value, n.Value) << c.text;
    }
    EXPECT_EQ(c.taken, n.Text) << c.text;
    std::string rest;
    for (int ch; (ch = getc(f)) != EOF;) rest.push_back(static_cast<char>(ch));
    EXPECT_EQ(c.next, rest) << c.text;
    fclose(f);
  }
}

TEST(ReadHeaderLine, LineRulesAndTheTwoLimitsForAZeroByteInALongLine) {
  // The three lengths lie around the limit of 79 characters. With 79, the line feed is byte 80 and
  // must still be taken, so that the rest begins with the next line; 80 characters are refused.
  const std::string l78(78, 'a'), l79(79, 'a'), l80(80, 'a');
  // The line has 10 + 1 + 75 = 86 bytes before its line feed. When only the text before the zero
  // counts, 79 bytes are taken: ten b, the zero and 68 c. That leaves 75 - 68 = 7 c in the stream.
  std::string zeroed = std::string(10, 'b') + '\0' + std::string(75, 'c') + "\nnext";
  struct {
    std::string text;
    HeaderLineLimit limit;
    std::string line, rest, error;
  } cases[] = {
      {"VQ CODEBOOK 2.0\n2\n", HeaderLineLimit::WholeLine, "VQ CODEBOOK 2.0", "2\n", ""},
      {"last", HeaderLineLimit::TextBeforeZero, "last", "", ""},
      // 78 characters and the line feed fill the 79 bytes: the line ends.
      {l78 + "\n---", HeaderLineLimit::WholeLine, l78, "---", ""},
      {l78 + "\n---", HeaderLineLimit::TextBeforeZero, l78, "---", ""},
      {l79 + "\n1", HeaderLineLimit::WholeLine, l79, "1", ""},
      {l79 + "\n1", HeaderLineLimit::TextBeforeZero, l79, "1", ""},
      {l80 + "\n", HeaderLineLimit::TextBeforeZero, "", "",
       "ERROR: Too long method in header:\n" + l79 + "...\nMaximum is 79 characters.\n"},
      {"", HeaderLineLimit::WholeLine, "", "", "ERROR: empty header (NULL)\n"},
      {std::string("\0x\n", 3), HeaderLineLimit::TextBeforeZero, "", "", "ERROR: empty header (0x00)\n"},
      // All 86 bytes count for the codebook files; only the ten before the
      // zero for the partitioning files, which leave the rest unread.
      {zeroed, HeaderLineLimit::WholeLine, "", "",
       "ERROR: Too long method in header:\nbbbbbbbbbb...\nMaximum is 79 characters.\n"},
      {zeroed, HeaderLineLimit::TextBeforeZero, "bbbbbbbbbb", std::string(7, 'c') + "\nnext", ""},
  };
  for (const auto& c : cases) {
    FILE* f = StreamWith(c.text);
    // An empty error marks a row in which the call returns. The other rows expect a fatal message,
    // and what they leave in the stream is not compared.
    if (c.error.empty()) {
      EXPECT_EQ(c.line, ReadHeaderLine(f, "method", c.limit)) << c.text;
      std::string rest;
      for (int ch; (ch = getc(f)) != EOF;) rest.push_back(static_cast<char>(ch));
      EXPECT_EQ(c.rest, rest) << c.text;
    } else {
      EXPECT_EQ(c.error, FatalMessage([&] { ReadHeaderLine(f, "method", c.limit); })) << c.text;
    }
    fclose(f);
  }
}

// Without overwrite the final move never replaces a file that took the name
// while the new one was written; with overwrite it does.
TEST(OutputFile, FileThatAppearsDuringTheWriteIsNotReplaced) {
  TempDir dir;
  const std::string name = dir / "cb";
  OutputFile out;
  ASSERT_TRUE(out.Open(name, 0));
  fputs("new", out.Stream());
  // Open has already accepted the name as free, so the overwrite rule must be applied a second
  // time when the file is put in place.
  WriteFileBytes(name, "appeared");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ("ERROR: File already exists: " + name + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("appeared", ReadFileBytes(name));
  EXPECT_EQ(std::vector<std::string>{"cb"}, FolderEntries(dir.path()));

  OutputFile forced;
  ASSERT_TRUE(forced.Open(dir / "other", 1));
  fputs("forced", forced.Stream());
  WriteFileBytes(dir / "other", "appeared");
  EXPECT_TRUE(forced.Commit());
  EXPECT_EQ("forced", ReadFileBytes(dir / "other"));
}

// Two files put in place together: when the second cannot take its name,
// the first name gets back what it held, or nothing when it held nothing.
TEST(OutputFile, PlaceTogetherUndoesTheFirstWhenTheSecondFails) {
  TempDir dir;
  // The round without an old file must come first, because the second round leaves s.cb in the
  // folder.
  for (bool hadFirst : {false, true}) {
    SCOPED_TRACE(hadFirst);
    if (hadFirst) WriteFileBytes(dir / "s.cb", "old codebook");
    OutputFile first, second;
    ASSERT_TRUE(first.Open(dir / "s.cb", 1));
    // The second file is opened without overwrite, so a file that later takes its name makes it
    // fail, while the first may replace what is there.
    ASSERT_TRUE(second.Open(dir / "s.pa", 0));
    fputs("new codebook", first.Stream());
    fputs("new partitioning", second.Stream());
    // Finish completes the writing of both files before either takes its name. The file in the way
    // appears only after that, so the failure comes from the placing step and not from the
    // writing.
    ASSERT_TRUE(first.Finish());
    ASSERT_TRUE(second.Finish());
    WriteFileBytes(dir / "s.pa", "appeared");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlaceTogether(first, second));
    EXPECT_EQ("ERROR: File already exists: " + (dir / "s.pa") + "\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ("appeared", ReadFileBytes(dir / "s.pa"));
    if (hadFirst) {
      EXPECT_EQ("old codebook", ReadFileBytes(dir / "s.cb"));
      // The list has only the two final names, so neither the temporaries nor anything kept for
      // restoring the old codebook may remain.
      EXPECT_EQ((std::vector<std::string>{"s.cb", "s.pa"}), FolderEntries(dir.path()));
    } else {
      EXPECT_EQ(std::vector<std::string>{"s.pa"}, FolderEntries(dir.path()));
    }
    // Without this removal the next round could not open s.pa, because the name would be taken and
    // overwriting is not allowed.
    std::remove((dir / "s.pa").c_str());
  }
  // Both in place, and nothing else left beside them.
  OutputFile first, second;
  // The last round left the old codebook under s.cb, so this success replaces an existing first
  // file while the second name is free.
  ASSERT_TRUE(first.Open(dir / "s.cb", 1));
  ASSERT_TRUE(second.Open(dir / "s.pa", 1));
  fputs("new codebook", first.Stream());
  fputs("new partitioning", second.Stream());
  ASSERT_TRUE(first.Finish() && second.Finish());
  EXPECT_TRUE(PlaceTogether(first, second));
  EXPECT_EQ("new codebook", ReadFileBytes(dir / "s.cb"));
  EXPECT_EQ("new partitioning", ReadFileBytes(dir / "s.pa"));
  EXPECT_EQ((std::vector<std::string>{"s.cb", "s.pa"}), FolderEntries(dir.path()));
}

// A first name that is written into directly (a link to a device) has
// nothing to undo when the second fails: the link stays.
TEST(OutputFile, PlaceTogetherKeepsADirectFirstWhenTheSecondFails) {
  TempDir dir;
  // What is written through this link is swallowed by the device, so there are no earlier contents
  // to bring back. Undoing by removing the name would destroy the link.
  ASSERT_EQ(0, symlink("/dev/null", (dir / "s.cb").c_str()));
  OutputFile first, second;
  ASSERT_TRUE(first.Open(dir / "s.cb", 1));
  ASSERT_TRUE(second.Open(dir / "s.pa", 0));
  fputs("new codebook", first.Stream());
  fputs("new partitioning", second.Stream());
  ASSERT_TRUE(first.Finish() && second.Finish());
  WriteFileBytes(dir / "s.pa", "appeared");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PlaceTogether(first, second));
  EXPECT_EQ("ERROR: File already exists: " + (dir / "s.pa") + "\n", testing::internal::GetCapturedStderr());
  struct stat info;
  // lstat looks at the link itself. stat would follow it to the device, and the check for a link
  // could not succeed.
  EXPECT_EQ(0, lstat((dir / "s.cb").c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ((std::vector<std::string>{"s.cb", "s.pa"}), FolderEntries(dir.path()));
}

TEST(OutputFile, SameFileFollowsLinksAndPaths) {
  TempDir dir;
  WriteFileBytes(dir / "a", "x");
  WriteFileBytes(dir / "b", "x");
  // The target is relative and is resolved from the folder of the link, so s leads to the file a
  // beside it. The hard link h is a second name for that same file.
  ASSERT_EQ(0, symlink("a", (dir / "s").c_str()));
  ASSERT_EQ(0, link((dir / "a").c_str(), (dir / "h").c_str()));
  EXPECT_EQ(1, SameFile(dir / "a", dir / "s"));
  EXPECT_EQ(1, SameFile(dir / "h", dir.path() + "/./a"));
  // a and b have equal contents, so the answer rests on the identity of the files, not on their
  // bytes. A missing file is the same as none.
  EXPECT_EQ(0, SameFile(dir / "a", dir / "b"));
  EXPECT_EQ(0, SameFile(dir / "a", dir / "missing"));
  EXPECT_EQ(0, SameFile("/dev/null", "/dev/null")) << "a device is shared, never an input replaced";
  testing::internal::CaptureStderr();
  // The matching input is second in the list, so the search must go past the first. The message
  // gives both names as the caller wrote them, s and a, although they lead to one file. The return
  // value is 1 when the output is none of the inputs.
  EXPECT_EQ(0, OutputIsNoInput(dir / "s", {dir / "b", dir / "a"}));
  EXPECT_EQ("ERROR: The output file " + (dir / "s") + " is the input file " + (dir / "a") + ".\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, OutputIsNoInput(dir / "b", {dir / "a"}));
}
