// vqdata_test.cpp - end-to-end runs of the data tool on images and CSV
// files written by the tests: block order, round trips through the
// system's files, error figures, the refusal of bad input and the rule
// that an output file is written whole or not at all.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/interfc.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"
#include "vqdata/csv.h"

namespace {

// Drives the built data tool as a separate process and judges it by exit status, both output
// streams and the files it leaves behind. Inputs are made in a temporary directory, either as raw
// bytes (pictures, tables) or through the library's own writers, and results are compared byte for
// byte or read back with the library's readers. The expected statuses are 0 for success, 255 with
// an "ERROR: " text for refused input and 2 for wrong use of the command line. The argument string
// is pasted into a shell command as it stands, so paths have to be quoted first. The decimal
// arithmetic behind --scale is also tested in-process, without the tool.
RunResult Vqdata(const std::string& arguments) { return RunCommand(std::string(VQDATA_BIN) + " " + arguments); }

// Arguments are joined into one shell command line, so a path holding a space or another shell
// character would fall apart without this. The result is for commands only; FileExists and
// ReadFileBytes need the plain path.
std::string Q(const std::string& path) { return ShellQuote(path); }

// A binary Netpbm file; samples row by row, channels interleaved.
std::string Netpbm(int channels, int width, int height, int maxval, const std::vector<int>& samples) {
  // The header layout matters to the byte: tests compare whole files written by the tool with this
  // string, so a different separator here would fail them even when the pixels agree. The raster
  // starts right after the one newline that follows maxval.
  std::string bytes = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                      std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
  for (int s : samples) {
    // Above 255 a sample takes two bytes, high byte first: 0x1234 becomes 0x12 then 0x34. At
    // maxval 255 or less only the low byte is written.
    if (maxval > 255) bytes += static_cast<char>(s >> 8);
    bytes += static_cast<char>(s & 0xFF);
  }
  // The number of samples is not checked against width x height x channels, and the truncated
  // picture cases depend on that by passing 15 samples for 16 pixels.
  return bytes;
}

// Reads a file of the system with the library's own reader.
std::vector<std::vector<int32_t>> Vectors(const Codebook& cb) {
  // The elements are copied out of the codebook, so the result compares with plain nested vectors.
  // Frequencies are not part of it and need their own check.
  std::vector<std::vector<int32_t>> out;
  for (int i = 0; i < cb.BookSize; i++) out.emplace_back(cb.Book[i].Vector, cb.Book[i].Vector + VectorSize(&cb));
  return out;
}

// Writes the distinct vectors of a training-set file as a codebook.
void WriteDistinctCodebook(const std::string& tsPath, const std::string& cbPath) {
  // The training set has to be read first: it supplies the vectors, and it is also handed to
  // CreateNewCodebook for the new book.
  Codebook ts;
  ReadCodebook(tsPath.c_str(), &ts);
  // The set drops repeats and sorts by element, so the code vectors come out in lexicographic
  // order rather than in the order of the blocks.
  std::set<std::vector<int32_t>> distinct;
  for (const auto& v : Vectors(ts)) distinct.insert(v);
  Codebook cb;
  // The size is fixed here, so the set must be complete before this call.
  CreateNewCodebook(&cb, static_cast<int>(distinct.size()), &ts);
  int i = 0;
  for (const auto& v : distinct) {
    std::copy(v.begin(), v.end(), cb.Book[i].Vector);
    // The index moves on only after the frequency is set, so vector and frequency land in the same
    // entry.
    cb.Book[i++].Freq = 1;
  }
  WriteCodebook(cbPath.c_str(), &cb, 1);
}

// A deterministic spread of sample values with repeated blocks: only
// (x / 2 + y) % period is used, so equal blocks recur along the rows.
std::vector<int> Pattern(int channels, int width, int height, int maxval) {
  // The loops run row, pixel, channel, which is the order Netpbm expects. The value depends on x /
  // 2 + 3 * y, so columns 0 and 1 are equal, and row 1 starts with the values of columns 6 and 7
  // of row 0. With maxval 255, x = 2, y = 0 gives 7919 % 256 = 239 in channel 0 and (7919 +
  // 104729) % 256 = 8 in channel 1.
  std::vector<int> samples;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < channels; c++) samples.push_back(((x / 2 + 3 * y) * 7919 + c * 104729) % (maxval + 1));
  return samples;
}

// Picks the first number printed after "label:" in the tool's output. The label is used as part of
// a regular expression, so special characters in it would act as a pattern. Only digits and dots
// are captured: a sign or an exponent is not, and "inf" does not match at all.
double Figure(const std::string& text, const std::string& label) {
  std::smatch m;
  std::regex re(label + ": *([0-9.]+)");
  if (!std::regex_search(text, m, re)) {
    // ASSERT macros need a function returning void, so the failure is recorded here and NAN
    // returned. NAN equals nothing, so the caller's comparison fails as well instead of passing by
    // chance.
    ADD_FAILURE() << "no '" << label << "' in:\n" << text;
    return NAN;
  }
  return std::stod(m[1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// from-image

TEST(VqdataFromImage, GreyBlocksInRasterOrderAndEdgeDropped) {
  TempDir dir;
  // 5 x 5 pixels of value 10 y + x; 2x2 blocks leave column 4 and row 4 out.
  std::vector<int> samples;
  // Each value spells out its own position, so a wrong expected element shows at once which pixel
  // was taken: 23 is row 2, column 3.
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) samples.push_back(10 * y + x);
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 5, 5, 200, samples));
  RunResult r = Vqdata("from-image " + Q(dir / "in.pgm") + " " + Q(dir / "out.ts") + " --block 2x2");
  ASSERT_EQ(0, r.status) << r.err;
  // 25 pixels less the 16 inside four 2x2 blocks: five in the last column and five in the last
  // row, with the corner counted once.
  EXPECT_NE(std::string::npos, r.out.find("9 pixels")) << r.out;

  Codebook ts;
  ReadCodebook((dir / "out.ts").c_str(), &ts);
  EXPECT_EQ("VQ TRAINING SET 2.0", ts.VersionString);
  EXPECT_EQ(2, ts.DimensionX);
  EXPECT_EQ(2, ts.DimensionY);
  EXPECT_EQ(1, ts.BytesPerElement);
  // The maximum comes from the picture's header, not from the samples, whose largest value inside
  // a block is 33.
  EXPECT_EQ(200, ts.MaxValue);
  EXPECT_EQ(4, ts.TotalFreq);
  EXPECT_NE(std::string::npos, ts.GenerationMethod.find("in.pgm")) << ts.GenerationMethod;
  EXPECT_NE(std::string::npos, ts.GenerationMethod.find("2x2")) << ts.GenerationMethod;
  // Blocks go left to right and then down, and so do the pixels inside a block. The second block
  // starts at column 2 of row 0, which gives 2, 3 and then 12, 13 from the row below.
  std::vector<std::vector<int32_t>> want = {{0, 1, 10, 11}, {2, 3, 12, 13}, {20, 21, 30, 31}, {22, 23, 32, 33}};
  EXPECT_EQ(want, Vectors(ts));
  for (int i = 0; i < ts.BookSize; i++) EXPECT_EQ(1, ts.Book[i].Freq);
}

// The picture file interleaves the channels, while a training vector holds one whole channel after
// another. DimensionY is the channel count and DimensionX the pixels per block.
TEST(VqdataFromImage, ColourBlocksHoldRedThenGreenThenBluePlane) {
  TempDir dir;
  // 2 x 2 pixels; sample (x, y, channel c) = 100 c + 10 y + x.
  std::vector<int> samples;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++)
      for (int c = 0; c < 3; c++) samples.push_back(100 * c + 10 * y + x);
  WriteFileBytes(dir / "in.ppm", Netpbm(3, 2, 2, 255, samples));
  struct {
    const char* block;
    // Pixels per block, so 1x2 and 2x1 both give 2 here. Only the vectors tell those two shapes
    // apart.
    int dimX;
    std::vector<std::vector<int32_t>> want;
  } cases[] = {
      {"2x2", 4, {{0, 1, 10, 11, 100, 101, 110, 111, 200, 201, 210, 211}}},
      {"1x2", 2, {{0, 10, 100, 110, 200, 210}, {1, 11, 101, 111, 201, 211}}},
      {"2x1", 2, {{0, 1, 100, 101, 200, 201}, {10, 11, 110, 111, 210, 211}}},
  };
  for (const auto& k : cases) {
    // Each shape gets its own output file, because the tool refuses an existing file unless -f is
    // given.
    std::string out = dir / (std::string(k.block) + ".ts");
    RunResult r = Vqdata("from-image " + Q(dir / "in.ppm") + " " + Q(out) + " --block " + k.block);
    ASSERT_EQ(0, r.status) << k.block << r.err;
    Codebook ts;
    ReadCodebook(out.c_str(), &ts);
    EXPECT_EQ(k.dimX, ts.DimensionX) << k.block;
    EXPECT_EQ(3, ts.DimensionY) << k.block;
    EXPECT_EQ(k.want, Vectors(ts)) << k.block;
  }
}

// Swapped bytes would read as 13330 and 511, both within maxval 65535, so the range check on
// samples could not catch the mistake. Only comparing the values does.
TEST(VqdataFromImage, SixteenBitSamplesAreBigEndian) {
  TempDir dir;
  // 0x1234 = 4660 and 0xFF01 = 65281 would come out wrong with the bytes swapped.
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 2, 1, 65535, {0x1234, 0xFF01}));
  RunResult r = Vqdata("from-image " + Q(dir / "in.pgm") + " " + Q(dir / "out.ts") + " --block 2x1");
  ASSERT_EQ(0, r.status) << r.err;
  Codebook ts;
  ReadCodebook((dir / "out.ts").c_str(), &ts);
  EXPECT_EQ(2, ts.BytesPerElement);
  EXPECT_EQ(65535, ts.MaxValue);
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{0x1234, 0xFF01}}), Vectors(ts));
}

TEST(VqdataFromImage, HeaderCommentsAndWhitespaceAreAccepted) {
  TempDir dir;
  // Width 2, height 1 and maxval 9 are spread over comments, a tab and newlines. The single
  // newline after 9 ends the header, and the next two bytes are the samples 3 and 7.
  WriteFileBytes(dir / "in.pgm", std::string("P5 # grey\n#whole line\n 2\t\n1 # w h\n 9\n") + '\3' + '\7');
  RunResult r = Vqdata("from-image " + Q(dir / "in.pgm") + " " + Q(dir / "out.ts") + " --block 2x1");
  ASSERT_EQ(0, r.status) << r.err;
  Codebook ts;
  ReadCodebook((dir / "out.ts").c_str(), &ts);
  EXPECT_EQ(9, ts.MaxValue);
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{3, 7}}), Vectors(ts));
}

TEST(VqdataFromImage, BundledPhotographGives16384VectorsOf16Elements) {
  TempDir dir;
  std::string image = VQ_SOURCE_DIR "/data/camera.pgm";
  // No --block is given, so this run also pins down the default of 4x4 pixels: 512 / 4 = 128
  // blocks a row, and 128 x 128 = 16384 vectors.
  RunResult r = Vqdata("from-image " + Q(image) + " " + Q(dir / "camera.ts"));
  ASSERT_EQ(0, r.status) << r.err;
  Codebook ts;
  ReadCodebook((dir / "camera.ts").c_str(), &ts);
  // This has to stop the test on failure, because the loop below indexes all 16384 entries.
  ASSERT_EQ(16384, ts.BookSize);
  EXPECT_EQ(16, VectorSize(&ts));
  EXPECT_EQ(4, ts.DimensionX);
  EXPECT_EQ(255, ts.MaxValue);
  // Every element against the raw bytes of the file (header of 15 bytes).
  std::string raw = ReadFileBytes(image);
  ASSERT_EQ(15u + 512 * 512, raw.size());
  // Mismatches are counted and reported once; an expectation per element could print up to 262144
  // failures.
  int wrong = 0;
  for (int b = 0; b < 16384; b++)
    for (int k = 0; k < 16; k++) {
      // Turns block b and element k back into a pixel. Block 129, element 5 is the second block of
      // the second block row: x = 1 * 4 + 1 = 5, y = 1 * 4 + 1 = 5, so the byte at 15 + 5 * 512 +
      // 5 = 2580.
      int x = (b % 128) * 4 + k % 4, y = (b / 128) * 4 + k / 4;
      // Without the cast, samples above 127 would be negative where char is signed and would never
      // equal the element.
      wrong += ts.Book[b].Vector[k] != static_cast<unsigned char>(raw[15 + y * 512 + x]);
    }
  EXPECT_EQ(0, wrong);
}

// The cases declaring 4 x 4 pixels would give exactly one vector at the default block size, so it
// is the named fault that gets them refused and not a lack of blocks. The 16-bit case is cut to 40
// bytes: 12 of header and 28 of the 32 raster bytes.
TEST(VqdataFromImage, BrokenImagesAreRefusedWithoutOutput) {
  TempDir dir;
  struct {
    const char* what;
    // A std::string rather than a char pointer, since some rasters consist of zero bytes and would
    // otherwise end at the first one.
    std::string bytes;
  } cases[] = {
      {"bitmap magic", "P4\n8 1\n\377"},
      {"no magic", "hello world"},
      {"empty file", ""},
      {"truncated raster", Netpbm(1, 4, 4, 255, std::vector<int>(15, 1))},
      {"truncated 16-bit raster", Netpbm(1, 4, 4, 1000, std::vector<int>(16, 1)).substr(0, 40)},
      {"absurd size", "P5\n100000 100000\n255\n"},
      {"width beyond int32", "P6\n99999999999 1\n255\n"},
      {"zero width", "P5\n0 4\n255\n"},
      {"maxval 0", "P5\n4 4\n0\n" + std::string(16, '\0')},
      {"maxval above 65535", "P5\n4 4\n65536\n" + std::string(32, '\0')},
      {"header ends early", "P5\n4 4"},
      {"letters in the header", "P5\n4 x\n255\n"},
      {"no white space after the magic number", "P54 4 255\n" + std::string(16, '\0')},
      {"sample above maxval", Netpbm(1, 4, 4, 100, std::vector<int>(16, 101))},
  };
  for (const auto& k : cases) {
    WriteFileBytes(dir / "bad.pgm", k.bytes);
    RunResult r = Vqdata("from-image " + Q(dir / "bad.pgm") + " " + Q(dir / "out.ts"));
    EXPECT_EQ(255, r.status) << k.what;
    // Position 0 means that the error text opens the stream, with no other output before it.
    EXPECT_EQ(0u, r.err.find("ERROR: ")) << k.what << ": " << r.err;
    EXPECT_FALSE(FileExists(dir / "out.ts")) << k.what;
  }
  RunResult r = Vqdata("from-image " + Q(dir / "missing.pgm") + " " + Q(dir / "out.ts"));
  EXPECT_EQ(255, r.status);
  // An image smaller than one block gives no vectors: refused too.
  WriteFileBytes(dir / "small.pgm", Netpbm(1, 3, 3, 255, std::vector<int>(9, 0)));
  r = Vqdata("from-image " + Q(dir / "small.pgm") + " " + Q(dir / "out.ts"));
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.err.find("ERROR: ")) << r.err;
  EXPECT_FALSE(FileExists(dir / "out.ts"));
}

// ---------------------------------------------------------------------------
// quantize

TEST(VqdataQuantize, CodebookOfEveryDistinctBlockReconstructsExactly) {
  // 9 x 7 pixels in 4x4 blocks leave column 8 and rows 4 to 6 outside any block, and 7 x 5 in 2x2
  // blocks leave column 6 and row 4. The 16-bit cases divide evenly; the 2x3 block makes a swap of
  // width and height visible.
  struct {
    const char* what;
    int channels, width, height, maxval;
    const char* block;
  } cases[] = {
      {"grey with edges", 1, 9, 7, 255, "4x4"},
      {"colour with edges", 3, 7, 5, 255, "2x2"},
      {"16-bit grey", 1, 8, 6, 4095, "2x3"},
      {"16-bit colour", 3, 4, 4, 65535, "2x2"},
  };
  for (const auto& k : cases) {
    // A new directory for each case, so the fixed file names can be used again without -f.
    TempDir dir;
    std::string image =
        Netpbm(k.channels, k.width, k.height, k.maxval, Pattern(k.channels, k.width, k.height, k.maxval));
    WriteFileBytes(dir / "in.pnm", image);
    std::string block = std::string(" --block ") + k.block;
    RunResult r = Vqdata("from-image " + Q(dir / "in.pnm") + " " + Q(dir / "in.ts") + block);
    ASSERT_EQ(0, r.status) << k.what << r.err;
    // Every block of the picture now has a code vector equal to it, so the nearest one is at
    // distance 0 and the output must repeat the input.
    WriteDistinctCodebook(dir / "in.ts", dir / "all.cb");
    r = Vqdata("quantize " + Q(dir / "in.pnm") + " " + Q(dir / "all.cb") + " " + Q(dir / "out.pnm") + block);
    ASSERT_EQ(0, r.status) << k.what << r.err;
    // Comparing whole files covers the header, the sample depth and the edge pixels that lie in no
    // block, besides the quantized ones.
    EXPECT_EQ(image, ReadFileBytes(dir / "out.pnm")) << k.what;
    EXPECT_EQ(0.0, Figure(r.out, "MSE per element")) << k.what;
    // With an error of 0 the ratio inside the logarithm is infinite. Figure cannot read "inf", so
    // the text itself is searched.
    EXPECT_NE(std::string::npos, r.out.find("PSNR: inf")) << k.what << r.out;
  }
}

TEST(VqdataQuantize, ErrorFiguresMatchHandComputation) {
  TempDir dir;
  // Two 2x2 blocks: (10 20 / 30 40) and (90 80 / 70 60); a right edge
  // column of 77s stays as it is.
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 5, 2, 255, {10, 20, 90, 80, 77, 30, 40, 70, 60, 77}));
  // Code vectors all 0 and all 100: each block is 1000 + 2000 ... away:
  // block 1 to 0: 100 + 400 + 900 + 1600 = 3000, to 100: 23000;
  // block 2 to 100: 100 + 400 + 900 + 1600 = 3000. MSE = 6000 / 8 = 750.
  Codebook cb;
  MakeTrainingSet(&cb, 2, 2, {{0, 0, 0, 0}, {100, 100, 100, 100}});
  WriteCodebook((dir / "two.cb").c_str(), &cb, 1);
  RunResult r = Vqdata("quantize " + Q(dir / "in.pgm") + " " + Q(dir / "two.cb") + " " + Q(dir / "out.pgm") +
                       " --block 2x2");
  ASSERT_EQ(0, r.status) << r.err;
  // The divisor is the 8 samples inside blocks. Counting the two edge samples as well would give
  // 600.
  EXPECT_NEAR(750.0, Figure(r.out, "MSE per element"), 1e-6);
  // The peak in the ratio is the picture's maxval, 255 here. The tolerance is wider than for the
  // error because the figure is compared with an irrational value.
  EXPECT_NEAR(10 * std::log10(255.0 * 255.0 / 750.0), Figure(r.out, "PSNR"), 1e-3);  // 19.3802 dB
  EXPECT_EQ(Netpbm(1, 5, 2, 255, {0, 0, 100, 100, 77, 0, 0, 100, 100, 77}), ReadFileBytes(dir / "out.pgm"));

  // Code elements outside 0..maxval are clamped, and the error is that of
  // the picture written: (255 - 250)^2 + (0 - 250)^2 = 62525 over 2.
  WriteFileBytes(dir / "hot.pgm", Netpbm(1, 2, 1, 255, {250, 250}));
  Codebook wild;
  MakeTrainingSet(&wild, 2, 1, {{300, -5}});
  // 300 and -5 do not fit into one byte, so the wider element size must be set before the file is
  // written.
  wild.BytesPerElement = 4;
  WriteCodebook((dir / "wild.cb").c_str(), &wild, 1);
  r = Vqdata("quantize " + Q(dir / "hot.pgm") + " " + Q(dir / "wild.cb") + " " + Q(dir / "hot-vq.pgm") +
             " --block 2x1");
  ASSERT_EQ(0, r.status) << r.err;
  // Measured against the unclamped code vector, the result would be (50^2 + 255^2) / 2 = 33762.5,
  // so this number shows that clamping comes before the error is taken.
  EXPECT_NEAR(31262.5, Figure(r.out, "MSE per element"), 1e-6);
  EXPECT_EQ(Netpbm(1, 2, 1, 255, {255, 0}), ReadFileBytes(dir / "hot-vq.pgm"));
  EXPECT_NE(std::string::npos, r.out.find("WARNING")) << r.out;
}

TEST(VqdataQuantize, CodebookDimensionsMustMatchBlocks) {
  TempDir dir;
  WriteFileBytes(dir / "grey.pgm", Netpbm(1, 8, 8, 255, Pattern(1, 8, 8, 255)));
  WriteFileBytes(dir / "colour.ppm", Netpbm(3, 8, 8, 255, Pattern(3, 8, 8, 255)));
  // The grey books both have 16 elements but differ in shape, 4 x 4 and 16 x 1, so a check of the
  // element count alone would let the second one pass. The colour book has 4 pixels by 3 channels,
  // which fits 2x2 and 4x1 blocks alike: the dimensions do not record which of them was meant.
  Codebook g44, g161, c43;
  MakeTrainingSet(&g44, 4, 4, {std::vector<int32_t>(16, 1)});
  MakeTrainingSet(&g161, 16, 1, {std::vector<int32_t>(16, 1)});
  MakeTrainingSet(&c43, 4, 3, {std::vector<int32_t>(12, 1)});
  WriteCodebook((dir / "g44.cb").c_str(), &g44, 1);
  WriteCodebook((dir / "g161.cb").c_str(), &g161, 1);
  WriteCodebook((dir / "c43.cb").c_str(), &c43, 1);
  struct {
    const char* image;
    const char* codebook;
    const char* block;
    int status;
  } cases[] = {
      {"grey.pgm", "g44.cb", "4x4", 0},     {"grey.pgm", "g44.cb", "2x2", 255},
      {"grey.pgm", "g161.cb", "4x4", 255},  {"grey.pgm", "c43.cb", "2x2", 255},
      {"colour.ppm", "c43.cb", "2x2", 0},   {"colour.ppm", "c43.cb", "4x1", 0},
      {"colour.ppm", "g44.cb", "4x4", 255}, {"colour.ppm", "c43.cb", "4x4", 255},
  };
  for (const auto& k : cases) {
    std::string out = dir / "out.pnm";
    RunResult r = Vqdata("quantize " + Q(dir / k.image) + " " + Q(dir / k.codebook) + " " + Q(out) +
                         " -f --block " + k.block);
    EXPECT_EQ(k.status, r.status) << k.image << " " << k.codebook << " " << k.block << r.err;
    if (k.status != 0) {
      EXPECT_EQ(0u, r.err.find("ERROR: ")) << r.err;
      EXPECT_FALSE(FileExists(out));
    }
    // A picture left by an accepted case would make the next refused case look as if it had
    // written output. After a refusal there is nothing to remove, and the failed call is ignored.
    std::remove(out.c_str());
  }
}

// Every block of a 4 x 4 picture of 2x2 blocks matches a code vector
// exactly: code vector i is all 10 i, and the blocks choose the indices
// 0, K-1, K/2, 0 (raster order). The old lines come first with their bytes,
// the rate after them.
TEST(VqdataQuantize, RateAndIndexMapOfTheChosenCodeVectors) {
  // Index 0 is chosen by two of four blocks and two other indices by one each, so the entropy is
  // 1/2 * 1 + 1/4 * 2 + 1/4 * 2 = 1.5 bits per block, or 0.375 per pixel. With K = 1 all three
  // choices are index 0 and both rates vanish. K = 256 and 257 stand on either side of the step
  // from 8 to 9 bits.
  struct {
    int K;
    int bits;         // ceil(log2 K)
    const char* bpp;  // bits / 4 pixels
    const char* entropy;
    const char* entropyPerBlock;
    int used;
  } cases[] = {
      {1, 0, "0.0000", "0.0000", "0.0000", 1},  // every block index 0
      {3, 2, "0.5000", "0.3750", "1.5000", 3},  // shares 1/2, 1/4, 1/4
      {256, 8, "2.0000", "0.3750", "1.5000", 3},
      {257, 9, "2.2500", "0.3750", "1.5000", 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.K);
    TempDir dir;
    // For K = 257 this is 0, 256, 128, 0, so the map contains an index that needs more than one
    // byte.
    const std::vector<int> chosen = {0, k.K - 1, k.K / 2, 0};
    std::vector<int> samples(16);
    // Places pixel p of block b in the 4 x 4 raster. Block 3, pixel 2 gives row 3 / 2 * 2 + 2 / 2
    // = 3 and column 3 % 2 * 2 + 2 % 2 = 2, which is sample 14.
    for (int b = 0; b < 4; b++)
      for (int p = 0; p < 4; p++) samples[(b / 2 * 2 + p / 2) * 4 + b % 2 * 2 + p % 2] = 10 * chosen[b];
    WriteFileBytes(dir / "in.pgm", Netpbm(1, 4, 4, 65535, samples));
    std::vector<std::vector<int32_t>> vectors;
    for (int i = 0; i < k.K; i++) vectors.push_back(std::vector<int32_t>(4, 10 * i));
    Codebook cb;
    MakeTrainingSet(&cb, 2, 2, vectors);
    // Code vector i holds 10 * i, up to 2560 for K = 257, which is more than one byte can hold.
    cb.BytesPerElement = 2;
    cb.MaxValue = 65535;
    WriteCodebook((dir / "c.cb").c_str(), &cb, 1);
    const std::string out = dir / "out.pgm", map = dir / "map.pgm";
    RunResult r = Vqdata("quantize " + Q(dir / "in.pgm") + " " + Q(dir / "c.cb") + " " + Q(out) +
                         " --block 2x2 --indices " + Q(map));
    ASSERT_EQ(0, r.status) << r.err;
    // The map's path becomes part of this text, so text and path together must stay below 400
    // characters; snprintf cuts off the rest and the comparison would then fail.
    char rate[400];
    snprintf(rate, sizeof rate,
             "Code vectors used: %d of %d\n"
             "Rate of fixed-length indices: %s bits per pixel (%d bits per block of 4 pixels)\n"
             "Rate of the indices' entropy: %s bits per pixel (%s bits per block)\n"
             "Wrote the index of every block to %s (2 x 2, maxval %d)\n",
             k.used, k.K, k.bpp, k.bits, k.entropy, k.entropyPerBlock, map.c_str(), std::max(k.K - 1, 1));
    // The complete output is compared, so the order of the lines and the absence of any further
    // line are fixed too. The maximum printed for the map is at least 1, since K = 1 would
    // otherwise give a picture with maxval 0, which from-image refuses.
    EXPECT_EQ("Quantized 4 blocks of 2x2 pixels with " + std::to_string(k.K) + " code vectors of " +
                  (dir / "c.cb") + ".\nMSE per element: 0.000000\nPSNR: inf dB (exact reconstruction)\nWrote " +
                  out + "\n" + rate,
              r.out);
    // One sample per block, 8 bits up to K = 256 and 16 bits beyond.
    EXPECT_EQ(Netpbm(1, 2, 2, std::max(k.K - 1, 1), chosen), ReadFileBytes(map));
    EXPECT_EQ(Netpbm(1, 4, 4, 65535, samples), ReadFileBytes(out));
  }
}

// Each case breaks one rule for the map's name or size. Neither the picture nor the map may appear
// afterwards, even though only the map is at fault.
TEST(VqdataQuantize, IndexMapIsRefusedBeforeWorkAndWrittenWithThePictureOnly) {
  TempDir dir;
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 4, 4, 255, Pattern(1, 4, 4, 255)));
  Codebook small, large;
  MakeTrainingSet(&small, 2, 2, {{1, 2, 3, 4}});
  WriteCodebook((dir / "small.cb").c_str(), &small, 1);
  // Indices beyond 16 bits: 65537 code vectors of one element.
  std::vector<std::vector<int32_t>> many;
  // One more than the 65536 values that a 16-bit sample can hold. Repeated vectors do no harm, as
  // it is the size of the book that counts.
  for (int i = 0; i < 65537; i++) many.push_back({i % 256});
  MakeTrainingSet(&large, 1, 1, many);
  WriteCodebook((dir / "large.cb").c_str(), &large, 1);
  WriteFileBytes(dir / "old.pgm", "old map");
  // The input name is already quoted for the shell, while the output name stays plain because
  // FileExists needs it that way; the commands quote it themselves.
  const std::string in = Q(dir / "in.pgm"), out = dir / "out.png";
  // In order: a map with a picture extension other than PGM, a map and a picture of the same name,
  // a map over the input, a map over an existing file without -f, and a codebook too large for
  // 16-bit indices.
  struct {
    std::string arguments;
    const char* message;
  } cases[] = {
      {Q(dir / "small.cb") + " " + Q(out) + " --block 2x2 --indices " + Q(dir / "map.png"), "PGM"},
      {Q(dir / "small.cb") + " " + Q(dir / "map.pgm") + " --block 2x2 --indices " + Q(dir / "map.pgm"),
       "output picture"},
      {Q(dir / "small.cb") + " " + Q(out) + " --block 2x2 --indices " + in, "is the input file"},
      {Q(dir / "small.cb") + " " + Q(out) + " --block 2x2 --indices " + Q(dir / "old.pgm"), "already exists"},
      {Q(dir / "large.cb") + " " + Q(out) + " --block 1x1 --indices " + Q(dir / "map.pgm"), "65536"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments);
    RunResult r = Vqdata("quantize " + in + " " + k.arguments);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ(0u, r.err.find("ERROR: ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << r.err;
    EXPECT_FALSE(FileExists(out));
    EXPECT_FALSE(FileExists(dir / "map.pgm"));
    EXPECT_FALSE(FileExists(dir / "map.png"));
    // The file that was there before must survive with its contents, not merely still exist.
    EXPECT_EQ("old map", ReadFileBytes(dir / "old.pgm"));
  }
}

// ---------------------------------------------------------------------------
// mosaic

// Four 2x2 grey code vectors with frequencies 1, 5, 5, 0 are drawn in the
// order 1, 2, 0, 3 (ties in codebook order), 2 x 2 tiles of 4 x 4 pixels
// (zoom 2) in a grid of MaxValue: 11 x 11 pixels.
TEST(VqdataMosaic, TilesByFrequencyEnlargedInAGrid) {
  TempDir dir;
  Codebook cb;
  MakeTrainingSet(&cb, 2, 2, {{1, 2, 3, 4}, {11, 12, 13, 14}, {21, 22, 23, 24}, {31, 32, 33, 34}}, {1, 5, 5, 0});
  // 200 lies well above the largest element, 34, so the grid can be told from the tiles, and the
  // same value must appear as maxval in the picture's header.
  cb.MaxValue = 200;
  WriteCodebook((dir / "g.cb").c_str(), &cb, 1);
  RunResult r = Vqdata("mosaic " + Q(dir / "g.cb") + " " + Q(dir / "m.pgm") + " --zoom 2");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("4 code vectors of 2x2 grey blocks")) << r.out;
  // One letter stands for one pixel, with blanks between them for reading. G is the grid, the four
  // blocks of letters and digits are the tiles, and each element covers 2 x 2 pixels because of
  // the zoom.
  const std::string rows[] = {
      "G G G G G G G G G G G", "G a a b b G A A B B G", "G a a b b G A A B B G", "G c c d d G C C D D G",
      "G c c d d G C C D D G", "G G G G G G G G G G G", "G 1 1 2 2 G 7 7 8 8 G", "G 1 1 2 2 G 7 7 8 8 G",
      "G 3 3 4 4 G 9 9 0 0 G", "G 3 3 4 4 G 9 9 0 0 G", "G G G G G G G G G G G",
  };
  // a to d are code vector 1, A to D vector 2, 1 to 4 vector 0, and 7, 8, 9, 0 vector 3. Vectors 1
  // and 2 share the frequency 5, so their order shows that ties keep the order of the codebook.
  const std::map<char, int> value = {{'G', 200}, {'a', 11}, {'b', 12}, {'c', 13}, {'d', 14}, {'A', 21},
                                     {'B', 22},  {'C', 23}, {'D', 24}, {'1', 1},  {'2', 2},  {'3', 3},
                                     {'4', 4},   {'7', 31}, {'8', 32}, {'9', 33}, {'0', 34}};
  std::vector<int> want;
  // Steps of two skip the blanks. A letter without an entry in the table makes at() throw instead
  // of yielding a wrong pixel value.
  for (const std::string& row : rows)
    for (size_t i = 0; i < row.size(); i += 2) want.push_back(value.at(row[i]));
  EXPECT_EQ(Netpbm(1, 11, 11, 200, want), ReadFileBytes(dir / "m.pgm"));
}

TEST(VqdataMosaic, ColourBlocksFromTheShapeAndClampedElements) {
  TempDir dir;
  // 1x1 colour blocks (DimensionX 1, DimensionY 3): two pixels of colour,
  // one element above MaxValue; the default zoom makes tiles of 32 pixels.
  Codebook pixels;
  MakeTrainingSet(&pixels, 1, 3, {{10, 20, 30}, {300, 0, 5}}, {2, 1});
  pixels.BytesPerElement = 2;
  WriteCodebook((dir / "p.cb").c_str(), &pixels, 1);
  RunResult r = Vqdata("mosaic " + Q(dir / "p.cb") + " " + Q(dir / "p.ppm"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("1x1 colour blocks")) << r.out;
  // Of the six elements only 300 lies outside the range; the 0 is on its edge and does not count.
  EXPECT_NE(std::string::npos, r.out.find("WARNING: 1 code vector elements lay outside 0..255")) << r.out;
  std::string bytes = ReadFileBytes(dir / "p.ppm");
  const std::string header = "P6\n67 34\n255\n";  // 2 tiles of 32 + 3 grid lines, 1 row
  // Must hold before Pixel is used, which indexes the bytes without a check of its own.
  ASSERT_EQ(header.size() + 67 * 34 * 3, bytes.size());
  // Three bytes a pixel and 67 pixels a row: pixel (34, 1) starts (67 + 34) * 3 = 303 bytes after
  // the header.
  auto Pixel = [&](int x, int y) {
    size_t at = header.size() + (size_t(y) * 67 + x) * 3;
    return std::vector<int>{static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
                            static_cast<unsigned char>(bytes[at + 2])};
  };
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(0, 0));
  EXPECT_EQ((std::vector<int>{10, 20, 30}), Pixel(1, 1));
  // Columns 0, 33 and 66 are grid lines, so the first tile covers 1 to 32 and the second 34 to 65.
  // This is the last pixel of the first tile in both directions.
  EXPECT_EQ((std::vector<int>{10, 20, 30}), Pixel(32, 32));
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(33, 10));
  // The element 300 is drawn as 255, the end of the range, while 0 and 5 stay as they are.
  EXPECT_EQ((std::vector<int>{255, 0, 5}), Pixel(34, 1));

  // DimensionX 4 and DimensionY 3 are colour 2x2 blocks unless --block
  // says grey 4x3.
  Codebook square;
  MakeTrainingSet(&square, 4, 3, {std::vector<int32_t>(12, 9)});
  WriteCodebook((dir / "s.cb").c_str(), &square, 1);
  r = Vqdata("mosaic " + Q(dir / "s.cb") + " " + Q(dir / "s.png"));
  EXPECT_NE(std::string::npos, r.out.find("2x2 colour blocks")) << r.out << r.err;
  // The picture of the run before is still there, so this one needs -f.
  r = Vqdata("mosaic " + Q(dir / "s.cb") + " " + Q(dir / "s.png") + " -f --block 4x3");
  EXPECT_NE(std::string::npos, r.out.find("4x3 grey blocks")) << r.out << r.err;
}

TEST(VqdataMosaic, CodebooksOfNoImageBlocksAreRefused) {
  TempDir dir;
  // Three books refused for different reasons. In the first, three of four elements lie outside
  // the range, whereas one of six in the colour test only brings a warning. The second has a
  // maximum of 70000, beyond what 16-bit samples hold. The third is sound in itself and fails only
  // through its options.
  Codebook far, wide, grey;
  MakeTrainingSet(&far, 2, 1, {{-50, 400}, {3, 300}});  // 3 of 4 elements outside 0..255
  far.BytesPerElement = 4;
  WriteCodebook((dir / "far.cb").c_str(), &far, 1);
  MakeTrainingSet(&wide, 2, 1, {{1, 2}});
  wide.BytesPerElement = 4;
  wide.MaxValue = 70000;
  WriteCodebook((dir / "wide.cb").c_str(), &wide, 1);
  MakeTrainingSet(&grey, 4, 4, {std::vector<int32_t>(16, 1)});
  WriteCodebook((dir / "grey.cb").c_str(), &grey, 1);
  struct {
    std::string arguments;
    const char* message;
    // A zoom outside the accepted range is wrong use of the command line and ends with 2; a
    // codebook that cannot be drawn, or does not match --block, ends with 255.
    int status;
  } cases[] = {
      {Q(dir / "far.cb"), "outside the pixel range", 255},
      {Q(dir / "wide.cb"), "no pixel range", 255},
      {Q(dir / "grey.cb") + " --block 2x2", "2x2 blocks", 255},
      {Q(dir / "grey.cb") + " --zoom 65", "--zoom", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments);
    RunResult r = Vqdata("mosaic " + k.arguments + " " + Q(dir / "m.png"));
    EXPECT_EQ(k.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "m.png"));
  }
}

// ---------------------------------------------------------------------------
// from-csv and to-csv

TEST(VqdataCsv, CsvToTrainingSetToCsvIsTheIdentity) {
  // The element size is the smallest that holds the largest value, so the cases sit on both sides
  // of each step: 255 and 256, 65535 and 65536, 16777215 and 16777216. A negative element forces
  // four bytes however small it is. The maximum is simply the largest element and can itself be
  // negative, as -3 is.
  struct {
    const char* what;
    std::string csv;
    int bytes;
    int maxValue;
  } cases[] = {
      {"bytes", "e0,e1,e2,freq\n1,2,3,1\n255,0,7,4\n", 1, 255},
      {"two bytes", "e0,e1,freq\n256,0,2\n0,65535,1\n", 2, 65535},
      {"three bytes", "e0,freq\n65536,1\n16777215,9\n", 3, 16777215},
      {"four bytes", "e0,e1,freq\n16777216,1,1\n2147483647,0,1\n", 4, 2147483647},
      {"negative", "e0,e1,freq\n-1,5,3\n-2147483648,-7,1\n", 4, 5},
      {"all negative", "e0,freq\n-3,1\n-9,2\n", 4, -3},
  };
  for (const auto& k : cases) {
    TempDir dir;
    WriteFileBytes(dir / "in.csv", k.csv);
    RunResult r = Vqdata("from-csv " + Q(dir / "in.csv") + " " + Q(dir / "in.ts"));
    ASSERT_EQ(0, r.status) << k.what << r.err;
    Codebook ts;
    ReadCodebook((dir / "in.ts").c_str(), &ts);
    EXPECT_EQ(k.bytes, ts.BytesPerElement) << k.what;
    EXPECT_EQ(k.maxValue, ts.MaxValue) << k.what;
    // Without --dims a row becomes a vector of all its columns by 1.
    EXPECT_EQ(1, ts.DimensionY) << k.what;
    r = Vqdata("to-csv " + Q(dir / "in.ts") + " " + Q(dir / "out.csv"));
    ASSERT_EQ(0, r.status) << k.what << r.err;
    // The text can return unchanged only because the inputs already have the form to-csv writes:
    // columns e0, e1 and so on, a freq column and plain integers.
    EXPECT_EQ(k.csv, ReadFileBytes(dir / "out.csv")) << k.what;
  }
}

TEST(VqdataCsv, HeaderlessRowsSpacesAndCrLfAreRead) {
  TempDir dir;
  // Covers blanks around fields, both kinds of line end, empty lines, explicit signs and a last
  // row without a newline. -0 has to read as plain 0.
  WriteFileBytes(dir / "in.csv", " 1, 2 ,3\r\n\r\n4,5,+6\r\n\n-0,7,8");
  RunResult r = Vqdata("from-csv " + Q(dir / "in.csv") + " " + Q(dir / "in.ts") + " --dims 1x3 --max 1000");
  ASSERT_EQ(0, r.status) << r.err;
  Codebook ts;
  ReadCodebook((dir / "in.ts").c_str(), &ts);
  EXPECT_EQ(1, ts.DimensionX);
  EXPECT_EQ(3, ts.DimensionY);
  EXPECT_EQ(1000, ts.MaxValue);
  // --max raises the recorded maximum but not the element size, which follows from the values
  // themselves; the largest of them is 8.
  EXPECT_EQ(1, ts.BytesPerElement);
  EXPECT_EQ(3, ts.TotalFreq);
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 2, 3}, {4, 5, 6}, {0, 7, 8}}), Vectors(ts));
  // A header without a freq column: every frequency is 1.
  WriteFileBytes(dir / "named.csv", "x,y\n3,4\n3,4\n");
  r = Vqdata("from-csv " + Q(dir / "named.csv") + " " + Q(dir / "named.ts"));
  ASSERT_EQ(0, r.status) << r.err;
  Codebook named;
  ReadCodebook((dir / "named.ts").c_str(), &named);
  EXPECT_EQ(2, named.DimensionX);
  // Equal rows stay separate vectors of frequency 1 each; they are not merged into one of
  // frequency 2.
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{3, 4}, {3, 4}}), Vectors(named));
  EXPECT_EQ(2, named.TotalFreq);
}

TEST(VqdataCsv, BadTablesAreRefusedWithTheLineNumber) {
  TempDir dir;
  // The line numbers count from 1 and include a header line. In the last frequency case each value
  // is valid alone, and only the sum, 2147483648, passes the limit, so the row that tips it over
  // is the one named.
  struct {
    const char* what;
    std::string csv;
    std::string args;
    std::string mention;
  } cases[] = {
      {"unequal rows", "1,2\n3,4\n5\n", "", "line 3"},
      {"row longer than header", "a,b\n1,2\n1,2,3\n", "", "line 3"},
      {"decimal fraction", "1,2\n3,1.5\n", "", "line 2"},
      {"word among numbers", "1,2\n3,4\nx,5\n", "", "line 3"},
      {"empty field", "1,,2\n", "", "line 1"},
      {"above int32", "1\n2147483648\n", "", "line 2"},
      {"below int32", "-2147483649\n", "", "line 1"},
      {"huge digit string", "1\n2\n99999999999999999999999999\n", "", "line 3"},
      {"frequency 0", "e0,freq\n1,1\n2,0\n", "", "line 3"},
      {"frequency total above int32", "e0,freq\n1,2147483647\n2,1\n", "", "line 3"},
      {"no rows", "e0,e1\n", "", "no vectors"},
      {"dims do not multiply to the row length", "1,2,3,4\n", "--dims 3x1", "--dims"},
      {"max below the largest value", "1,300\n", "--max 255", "--max"},
  };
  for (const auto& k : cases) {
    WriteFileBytes(dir / "bad.csv", k.csv);
    // The extra arguments are pasted unquoted, since they may be empty or hold an option together
    // with its value.
    RunResult r = Vqdata("from-csv " + Q(dir / "bad.csv") + " " + Q(dir / "out.ts") + " " + k.args);
    EXPECT_EQ(255, r.status) << k.what;
    EXPECT_EQ(0u, r.err.find("ERROR: ")) << k.what << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(k.mention)) << k.what << ": " << r.err;
    EXPECT_FALSE(FileExists(dir / "out.ts")) << k.what;
  }
}

TEST(VqdataCsv, PartitioningIsListedWithItsTrainingVectors) {
  TempDir dir;
  Codebook ts;
  MakeTrainingSet(&ts, 2, 1, {{1, 2}, {3, 4}, {5, 6}}, {1, 2, 3});
  WriteCodebook((dir / "t.ts").c_str(), &ts, 1);
  Partitioning p;
  CreateNewPartitioning(&p, &ts, 2);
  // Moves vector 1 into partition 1. Vectors 0 and 2 stay in partition 0, as the last column of
  // the expected table shows.
  ChangePartition(&ts, &p, 1, 1);
  WritePartitioning((dir / "t.pa").c_str(), &p, &ts, 1);
  RunResult r = Vqdata("to-csv " + Q(dir / "t.pa") + " --ts " + Q(dir / "t.ts") + " " + Q(dir / "t.csv"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("e0,e1,freq,partition\n1,2,1,0\n3,4,2,1\n5,6,3,0\n", ReadFileBytes(dir / "t.csv"));
  // Without its training set a partitioning cannot be listed.
  r = Vqdata("to-csv " + Q(dir / "t.pa") + " " + Q(dir / "u.csv"));
  // A missing --ts counts as wrong use of the command line, hence 2 rather than 255.
  EXPECT_EQ(2, r.status);
  EXPECT_FALSE(FileExists(dir / "u.csv"));
}

// ---------------------------------------------------------------------------
// Real numbers in tables: --scale

TEST(VqdataScale, DecimalTimesScaleIsRoundedExactlyHalfAwayFromZero) {
  // Forty nines are more digits than a double or a 64-bit integer can hold. The number must still
  // be taken as just below 1, which rounds to 1.
  const std::string many9 = "0." + std::string(40, '9');
  // The limits apply after rounding: -2147483.6484 times 1000 is -2147483648.4 and rounds into
  // range, while -2147483.6485 gives a half that rounds away from zero and falls out. Exponents
  // far beyond any integer type must cancel, as in 2e-N times 1eN = 2, and a zero stays zero
  // whatever its exponent.
  struct {
    const char* value;
    const char* scale;
    // Says whether the rounded product is an int32_t. Where it is false the wanted value is not
    // looked at.
    bool fits;
    int32_t want;
  } cases[] = {
      {"2.675", "100", true, 268},  // 267.49999999999997 in binary floating point
      {"-2.675", "100", true, -268},
      {"0.5", "1", true, 1},
      {"-0.5", "1", true, -1},
      {"-2.5", "1", true, -3},
      {"0.49999999999999999999", "1", true, 0},
      {"-0.4", "1", true, 0},
      {"5", "0.1", true, 1},
      {"25", "0.1", true, 3},
      {"1e-2", "100", true, 1},
      {"1.25E1", "2", true, 25},
      {".5", "3", true, 2},
      {"5.", "1", true, 5},
      {"+000123.4500", "10", true, 1235},
      {"-0", "7", true, 0},
      {"0e999999999999999999999999", "1", true, 0},
      {"1e-999999999999999999999999", "1e20", true, 0},
      {"12345", "1e-4", true, 1},
      {"3", "1e9", false, 0},
      {"2147483.647", "1000", true, INT32_MAX},
      {"2147483.6475", "1000", false, 0},
      {"2147483.6474999", "1000", true, INT32_MAX},
      {"-2147483.648", "1000", true, INT32_MIN},
      {"-2147483.6484", "1000", true, INT32_MIN},
      {"-2147483.6485", "1000", false, 0},
      {"1e999999999999999999999999", "1", false, 0},
      {"1e1111111111111111111111", "1", false, 0},
      {"2e-1111111111111111111111", "1e1111111111111111111111", true, 2},
      {"2.1474836475", "1e9", false, 0},
  };
  for (const auto& k : cases) {
    DecimalNumber value, scale;
    ASSERT_TRUE(ParseDecimal(k.value, &value)) << k.value;
    ASSERT_TRUE(ParseDecimal(k.scale, &scale)) << k.scale;
    // A value that no case expects, so a call that reports success without storing a result is
    // noticed.
    int32_t got = 12345678;
    EXPECT_EQ(k.fits, ScaledInteger(value, scale, &got)) << k.value << " x " << k.scale;
    if (k.fits) {
      EXPECT_EQ(k.want, got) << k.value << " x " << k.scale;
    }
  }
  DecimalNumber value, one;
  ASSERT_TRUE(ParseDecimal(many9, &value));
  ASSERT_TRUE(ParseDecimal("1", &one));
  int32_t got = 0;
  ASSERT_TRUE(ScaledInteger(value, one, &got));
  EXPECT_EQ(1, got);
  // The whole string has to be one decimal number. Surrounding blanks, hexadecimal, a decimal
  // comma, a bare exponent and trailing letters are all turned down, though some C parsers would
  // accept part of them.
  for (const char* bad : {"", "+", "-", ".", "-.", "1e", "1e+", "e5", "1.2.3", " 1", "1 ", "inf", "nan", "0x10",
                          "1,5", "1e5.0", "--1", "1d"}) {
    DecimalNumber number;
    EXPECT_FALSE(ParseDecimal(bad, &number)) << "'" << bad << "'";
  }
}

TEST(VqdataScale, TableOfRealNumbersRoundTripsThroughATrainingSet) {
  TempDir dir;
  WriteFileBytes(dir / "in.csv", "x,y,freq\n2.675,-2.5,3\n0.5,1e-2,1\n-0.004,.5,2\n");
  RunResult r = Vqdata("from-csv " + Q(dir / "in.csv") + " " + Q(dir / "in.ts") + " --scale 100");
  ASSERT_EQ(0, r.status) << r.err;
  Codebook ts;
  ReadCodebook((dir / "in.ts").c_str(), &ts);
  // 2.675 times 100 is 267.5 and goes up to 268, and -0.004 gives -0.4 and so 0. The freq column
  // is left unscaled, which the total of 3 + 1 + 2 confirms.
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{268, -250}, {50, 1}, {0, 50}}), Vectors(ts));
  EXPECT_EQ(6, ts.TotalFreq);
  r = Vqdata("to-csv " + Q(dir / "in.ts") + " " + Q(dir / "out.csv") + " --scale=100");
  ASSERT_EQ(0, r.status) << r.err;
  // The table holds the stored integers divided by 100, not the original text: 2.675 comes back as
  // 2.68, and the column names x and y as e0 and e1.
  EXPECT_EQ("e0,e1,freq\n2.68,-2.5,3\n0.5,0.01,1\n0,0.5,2\n", ReadFileBytes(dir / "out.csv"));

  // Every element comes back from value / F, whatever F: the printed
  // quotients read back as the same integers.
  Codebook wide;
  MakeTrainingSet(&wide, 4, 1, {{INT32_MAX, INT32_MIN, 0, 1}, {-1, 7, 12345, -987654321}, {3, 10, 100, 1000}});
  wide.BytesPerElement = 4;
  WriteCodebook((dir / "wide.ts").c_str(), &wide, 1);
  // Some of these scales have no finite decimal quotient. That does no harm as long as enough
  // digits are printed: 0.333 times 3 is 0.999, which rounds back to 1.
  for (const char* scale : {"3", "0.1", "1e-7", "123.456", "1", "7e12"}) {
    r = Vqdata("to-csv " + Q(dir / "wide.ts") + " " + Q(dir / "wide.csv") + " -f --scale " + scale);
    ASSERT_EQ(0, r.status) << scale << r.err;
    r = Vqdata("from-csv " + Q(dir / "wide.csv") + " " + Q(dir / "back.ts") + " -f --scale " + scale);
    ASSERT_EQ(0, r.status) << scale << r.err << ReadFileBytes(dir / "wide.csv");
    Codebook back;
    ReadCodebook((dir / "back.ts").c_str(), &back);
    EXPECT_EQ(Vectors(wide), Vectors(back)) << scale << "\n" << ReadFileBytes(dir / "wide.csv");
  }
}

TEST(VqdataScale, BadScalesAndValuesOutOfRangeAreRefused) {
  TempDir dir;
  WriteFileBytes(dir / "real.csv", "1,2\n3,1.5\n");
  // Without --scale a decimal number is refused, with a hint.
  RunResult r = Vqdata("from-csv " + Q(dir / "real.csv") + " " + Q(dir / "out.ts"));
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("line 2: column 2: '1.5' is not an integer (decimal numbers need --scale F)"))
      << r.err;
  WriteFileBytes(dir / "word.csv", "1,x\n");
  r = Vqdata("from-csv " + Q(dir / "word.csv") + " " + Q(dir / "out.ts"));
  // No scale could turn a word into a number, so the hint must be missing here.
  EXPECT_EQ(std::string::npos, r.err.find("--scale")) << r.err;
  Codebook one;
  MakeTrainingSet(&one, 1, 1, {{1}});
  WriteCodebook((dir / "one.ts").c_str(), &one, 1);
  // 1e400 is too large for a double and 1e-400 too small, so neither is a positive finite number.
  // The quoted pair at the end reaches the tool as an empty argument, because the scale is pasted
  // into the shell command unquoted.
  for (const char* scale : {"0", "-2", "abc", "1e400", "1e-400", "inf", "nan", "0x10", "''"}) {
    // to-csv writes to the same name as from-csv here, so one check for a leftover file serves
    // both.
    for (const std::string& command : {"from-csv " + Q(dir / "real.csv") + " " + Q(dir / "out.ts"),
                                       "to-csv " + Q(dir / "one.ts") + " " + Q(dir / "out.ts")}) {
      r = Vqdata(command + " --scale " + scale);
      EXPECT_EQ(255, r.status) << command << " " << scale;
      EXPECT_EQ(0u, r.err.find("ERROR: --scale wants a positive finite number")) << scale << r.err;
      EXPECT_FALSE(FileExists(dir / "out.ts")) << scale;
    }
  }
  // The messages repeat the number as it was typed, such as -3e9. In the last case 1.5 times 2 is
  // a fine element, but a frequency is never scaled and must be an integer in the table itself.
  struct {
    std::string csv, scale, mention;
  } cases[] = {
      {"1,2\n3,2147483648\n", "1", "line 2: column 2: 2147483648 times the scale"},
      {"e0,e1\n0.001,-3e9\n", "1", "line 2: column 2: -3e9 times the scale"},
      {"1,2\n3,4\n", "1e9", "line 2: column 1: 3 times the scale"},
      {"1,2\n3,x\n", "2", "line 2: column 2: 'x' is not a number"},
      {"e0,freq\n1.5,2.5\n", "2", "line 2: column 2: '2.5' is not an integer"},
  };
  for (const auto& k : cases) {
    WriteFileBytes(dir / "bad.csv", k.csv);
    r = Vqdata("from-csv " + Q(dir / "bad.csv") + " " + Q(dir / "out.ts") + " --scale " + k.scale);
    EXPECT_EQ(255, r.status) << k.csv;
    EXPECT_NE(std::string::npos, r.err.find(k.mention)) << k.csv << r.err;
    EXPECT_FALSE(FileExists(dir / "out.ts")) << k.csv;
  }
}

// ---------------------------------------------------------------------------
// assign

// The nearest code vector by a plain scan: the first of the nearest.
std::vector<int> NearestLabels(const Codebook& ts, const Codebook& cb, double* mse) {
  // The size of the training vectors is used for the code vectors as well, so both books must have
  // vectors of the same length. An empty codebook would leave the label -1 and the largest
  // distance in the sum.
  std::vector<int> labels;
  long double sum = 0;
  for (int i = 0; i < ts.BookSize; i++) {
    int64_t best = INT64_MAX;
    int at = -1;
    for (int j = 0; j < cb.BookSize; j++) {
      int64_t d = 0;
      for (int k = 0; k < VectorSize(&ts); k++) {
        // Widened before subtracting, since the difference of two int32_t values can exceed that
        // type.
        int64_t e = int64_t(ts.Book[i].Vector[k]) - cb.Book[j].Vector[k];
        d += e * e;
      }
      // Strictly less, so among equal distances the lowest index stays.
      if (d < best) best = d, at = j;
    }
    labels.push_back(at);
    // A vector of frequency f counts f times, which is why the sum is divided by the total
    // frequency and not by the number of vectors.
    sum += (long double)best * ts.Book[i].Freq;
  }
  *mse = static_cast<double>(sum / ((long double)VectorSize(&ts) * ts.TotalFreq));
  return labels;
}

TEST(VqdataAssign, EveryVectorGoesToTheFirstOfItsNearestCodeVectors) {
  TempDir dir;
  // (1,1) is as near to (0,0), (2,0) and (0,2): the first wins. (2,0) sits on
  // a code vector; (9,9) is far from all; frequencies weight the error.
  Codebook ts, cb;
  MakeTrainingSet(&ts, 2, 1, {{1, 1}, {2, 0}, {9, 9}, {0, 3}, {1, 1}}, {1, 2, 3, 1, 4});
  WriteCodebook((dir / "t.ts").c_str(), &ts, 1);
  MakeTrainingSet(&cb, 2, 1, {{0, 2}, {0, 0}, {2, 0}, {5, 5}});
  // MakeTrainingSet labels the book as a training set; this makes the written file a codebook in
  // name as well.
  SetVerString(cb.VersionString, CBFILE);
  WriteCodebook((dir / "c.cb").c_str(), &cb, 1);
  RunResult r = Vqdata("assign " + Q(dir / "t.ts") + " " + Q(dir / "c.cb") + " " + Q(dir / "t.pa"));
  ASSERT_EQ(0, r.status) << r.err;
  Partitioning p;
  ReadPartitioning((dir / "t.pa").c_str(), &p, &ts);
  EXPECT_EQ(4, p.PartitionCount);
  // (1,1) has distance 2 to code vectors 0, 1 and 2 and goes to 0. Nothing is left for code vector
  // 1, which is the one empty partition reported below.
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 0, 0}), p.PartitionIndex);
  // (2 x 1 + 0 + 3 x 32 + 1 x 1 + 4 x 2) / (2 x 11)
  EXPECT_NE(std::string::npos, r.out.find("MSE per element: 4.863636\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("(1 partitions empty)")) << r.out;
  r = Vqdata("to-csv " + Q(dir / "t.pa") + " --ts " + Q(dir / "t.ts") + " " + Q(dir / "t.csv"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("e0,e1,freq,partition\n1,1,1,0\n2,0,2,2\n9,9,3,3\n0,3,1,0\n1,1,4,0\n", ReadFileBytes(dir / "t.csv"));

  // New vectors of the photograph labelled by a codebook of other blocks,
  // against a plain scan.
  Codebook camera, code;
  const auto& blocks = CameraBlocks();
  std::vector<std::vector<int32_t>> train, codes;
  // Different strides and starting points keep the two samples small and mostly apart, so the
  // plain scan stays quick and the errors are not all zero.
  for (size_t b = 0; b < blocks.size(); b += 41) train.push_back(blocks[b]);
  for (size_t b = 7; b < blocks.size(); b += 997) codes.push_back(blocks[b]);
  MakeTrainingSet(&camera, 4, 4, train);
  MakeTrainingSet(&code, 4, 4, codes);
  SetVerString(code.VersionString, CBFILE);
  WriteCodebook((dir / "cam.ts").c_str(), &camera, 1);
  WriteCodebook((dir / "cam.cb").c_str(), &code, 1);
  // The first name has no extension and must lead to cam.ts, although cam.cb lies beside it. The
  // shell joins the quoted part and the .cb after it into one word.
  r = Vqdata("assign " + Q(dir / "cam") + " " + Q(dir / "cam") + ".cb " + Q(dir / "cam.pa"));
  ASSERT_EQ(0, r.status) << r.err;
  Partitioning labels;
  ReadPartitioning((dir / "cam.pa").c_str(), &labels, &camera);
  double mse = 0;
  std::vector<int> want = NearestLabels(camera, code, &mse);
  EXPECT_EQ(std::vector<int32_t>(want.begin(), want.end()), labels.PartitionIndex);
  char line[64];
  // The scan's result goes through the same six decimals as the tool's line, so the two can be
  // compared as text.
  snprintf(line, sizeof line, "MSE per element: %.6f\n", mse);
  EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
}

TEST(VqdataAssign, BadInputEndsWithoutOutput) {
  TempDir dir;
  Codebook ts, cb, narrow;
  MakeTrainingSet(&ts, 2, 1, {{1, 1}, {2, 0}});
  WriteCodebook((dir / "t.ts").c_str(), &ts, 1);
  MakeTrainingSet(&cb, 2, 1, {{0, 0}});
  WriteCodebook((dir / "c.cb").c_str(), &cb, 1);
  MakeTrainingSet(&narrow, 3, 1, {{0, 0, 0}});
  WriteCodebook((dir / "n.cb").c_str(), &narrow, 1);
  // A valid partitioning, made to be passed where a codebook belongs: the file can be read but is
  // of the wrong kind.
  Partitioning p;
  CreateNewPartitioning(&p, &ts, 1);
  WritePartitioning((dir / "t.pa").c_str(), &p, &ts, 1);
  const std::string t = Q(dir / "t.ts"), c = Q(dir / "c.cb"), out = Q(dir / "out.pa");
  struct {
    std::string args, message;
  } cases[] = {
      {t + " " + Q(dir / "n.cb") + " " + out, "ERROR: The code vectors of"},
      {Q(dir / "none.ts") + " " + c + " " + out, "ERROR: Cannot find the file"},
      {t + " " + Q(dir / "none.cb") + " " + out, "ERROR: Cannot find the file"},
      {t + " " + Q(dir / "t.pa") + " " + out, "is a partitioning, not a codebook"},
      {t + " " + c + " " + Q(dir / "missing/out.pa"), "ERROR: Couldn't open the file"},
  };
  for (const auto& k : cases) {
    RunResult r = Vqdata("assign " + k.args);
    EXPECT_EQ(255, r.status) << k.args;
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << k.args << ": " << r.err;
    EXPECT_FALSE(FileExists(dir / "out.pa")) << k.args;
  }
  // An input is never replaced, not even with -f.
  for (const char* input : {"t.ts", "c.cb"}) {
    const std::string before = ReadFileBytes(dir / input);
    RunResult r = Vqdata("assign " + t + " " + c + " " + Q(dir / input) + " -f");
    EXPECT_EQ(255, r.status) << input;
    EXPECT_NE(std::string::npos, r.err.find("ERROR: Input and output filenames should be different.")) << r.err;
    EXPECT_EQ(before, ReadFileBytes(dir / input)) << input;
  }
  RunResult r = Vqdata("assign " + t + " " + c);
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("usage: vqdata assign")) << r.err;
}

// ---------------------------------------------------------------------------
// info

TEST(VqdataInfo, CountsDistinctVectorsAndDuplicates) {
  TempDir dir;
  // A, B, A, A, C: three distinct, two duplicates.
  std::vector<std::vector<int32_t>> vectors = {{1, 2}, {2, 1}, {1, 2}, {1, 2}, {0, 0}};
  Codebook cb;
  // Three vectors are equal but have different frequencies, so they must count as duplicates by
  // their elements alone. 1 + 2 + 3 + 4 + 5 gives the total of 15.
  MakeTrainingSet(&cb, 2, 1, vectors, {1, 2, 3, 4, 5});
  cb.MaxValue = 9;
  SetVerString(cb.VersionString, CBFILE);
  cb.GenerationMethod = "by hand";
  WriteCodebook((dir / "c.cb").c_str(), &cb, 1);
  RunResult r = Vqdata("info " + Q(dir / "c.cb"));
  ASSERT_EQ(0, r.status) << r.err;
  std::map<std::string, std::string> want = {
      {"kind", "codebook"},
      {"version", "2.0"},
      {"vectors", "5"},
      {"total frequency", "15"},
      {"bytes per element", "1"},
      {"maximum value", "9"},
      {"generation method", "by hand"},
      {"distinct vectors", "3"},
      {"duplicates", "2"},
  };
  // The value must fill the space between the blanks and the end of the line, so 5 cannot match a
  // line that says 15.
  for (const auto& [label, value] : want)
    EXPECT_TRUE(std::regex_search(r.out, std::regex(label + ": +" + value + "\n"))) << label << " in\n" << r.out;

  // The training set of the photograph: distinct count against a set.
  RunResult made = Vqdata("from-image " + Q(VQ_SOURCE_DIR "/data/camera.pgm") + " " + Q(dir / "cam.ts"));
  ASSERT_EQ(0, made.status) << made.err;
  Codebook cam;
  ReadCodebook((dir / "cam.ts").c_str(), &cam);
  std::set<std::vector<int32_t>> distinct;
  for (const auto& v : Vectors(cam)) distinct.insert(v);
  r = Vqdata("info " + Q(dir / "cam.ts"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(static_cast<double>(distinct.size()), Figure(r.out, "distinct vectors"));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("kind: +training set\n"))) << r.out;
  // The line about duplicates belongs to codebooks; a training set shows only its distinct count,
  // as repeated vectors are normal there.
  EXPECT_EQ(std::string::npos, r.out.find("duplicates")) << r.out;
}

TEST(VqdataInfo, BadFileIsReportedAndTheOthersStillListed) {
  TempDir dir;
  Codebook ts;
  MakeTrainingSet(&ts, 1, 1, {{4}, {5}});
  WriteCodebook((dir / "good.ts").c_str(), &ts, 1);
  WriteFileBytes(dir / "junk.ts", "not a file of the system\n");
  // The broken file comes first, so the second is listed only if the tool carries on. The final
  // status still reports the failure.
  RunResult r = Vqdata("info " + Q(dir / "junk.ts") + " " + Q(dir / "good.ts"));
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.err.find("ERROR: ")) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("vectors: +2\n"))) << r.out;
}

// ---------------------------------------------------------------------------
// Output files and the command line

TEST(VqdataOutput, ExistingFileIsKeptWithoutForce) {
  TempDir dir;
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 4, 4, 255, Pattern(1, 4, 4, 255)));
  WriteFileBytes(dir / "in.csv", "1,2\n");
  Codebook cb;
  // One 4x4 vector is enough for three commands: as codebook for the picture, as source for
  // to-csv, and as both inputs of assign.
  MakeTrainingSet(&cb, 4, 4, {std::vector<int32_t>(16, 3)});
  WriteCodebook((dir / "c.cb").c_str(), &cb, 1);
  std::string in = Q(dir / "in.pgm"), out = Q(dir / "old.pgm");
  std::string commands[] = {
      "from-image " + in + " " + out,
      "quantize " + in + " " + Q(dir / "c.cb") + " " + out,
      "from-csv " + Q(dir / "in.csv") + " " + out,
      "to-csv " + Q(dir / "c.cb") + " " + out,
      "assign " + Q(dir / "c.cb") + " " + Q(dir / "c.cb") + " " + out,
  };
  for (const std::string& command : commands) {
    // Written anew for each command, because the -f run of the command before has replaced it.
    WriteFileBytes(dir / "old.pgm", "old contents");
    RunResult r = Vqdata(command);
    EXPECT_EQ(255, r.status) << command;
    EXPECT_NE(std::string::npos, r.err.find("ERROR: File already exists")) << command << r.err;
    EXPECT_EQ("old contents", ReadFileBytes(dir / "old.pgm")) << command;
    r = Vqdata(command + " -f");
    EXPECT_EQ(0, r.status) << command << r.err;
    // Success alone is not enough: the old text must be gone, or -f would have been accepted
    // without effect.
    EXPECT_NE("old contents", ReadFileBytes(dir / "old.pgm")) << command;
  }
}

// A name that is no file of the system leads the readers on to the name
// with an extension (s beside s.cb): that file is an input too and is never
// replaced, not even with -f.
TEST(VqdataOutput, InputReachedThroughAnExtensionIsNeverReplaced) {
  TempDir dir;
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 4, 4, 255, Pattern(1, 4, 4, 255)));
  Codebook cb;
  MakeTrainingSet(&cb, 4, 4, {std::vector<int32_t>(16, 3)});
  WriteCodebook((dir / "s.cb").c_str(), &cb, 1);
  WriteCodebook((dir / "t.ts").c_str(), &cb, 1);
  Partitioning p;
  CreateNewPartitioning(&p, &cb, 1);
  WritePartitioning((dir / "p.pa").c_str(), &p, &cb, 1);
  // These two exist under the exact name given but cannot be read as system files, which is what
  // sends the readers on to s.cb and t.ts.
  WriteFileBytes(dir / "s", "no file of the system\n");
  WriteFileBytes(dir / "t", "no file of the system\n");
  const std::string sCb = Q(dir / "s.cb"), tTs = Q(dir / "t.ts");
  const std::string sameFile = "is the input file";
  struct {
    std::string command, input, message;
  } cases[] = {
      // quantize writes pictures only, so a name of the system's files is
      // refused for its extension before anything is read.
      {"quantize " + Q(dir / "in.pgm") + " " + Q(dir / "s") + " " + sCb, "s.cb", "extension is no picture format"},
      {"assign " + Q(dir / "t") + " " + sCb + " " + tTs, "t.ts", sameFile},
      {"assign " + tTs + " " + Q(dir / "s") + " " + sCb, "s.cb", sameFile},
      {"to-csv " + Q(dir / "p.pa") + " " + tTs + " --ts " + Q(dir / "t"), "t.ts", sameFile},
  };
  for (const auto& k : cases) {
    const std::string before = ReadFileBytes(dir / k.input);
    RunResult r = Vqdata(k.command + " -f");
    EXPECT_EQ(255, r.status) << k.command;
    EXPECT_NE(std::string::npos, r.err.find("ERROR: ")) << k.command << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << k.command << ": " << r.err;
    // The message has to name the file actually read, extension included, and not the shorter name
    // typed on the command line. The picture format case fails earlier and has another text.
    if (k.message == sameFile) {
      EXPECT_NE(std::string::npos, r.err.find("ERROR: The output file " + (dir / k.input) + " is the input file"))
          << k.command << ": " << r.err;
    }
    EXPECT_EQ(before, ReadFileBytes(dir / k.input)) << k.command;
  }
}

TEST(VqdataCommandLine, WrongUseExitsWithStatus2AndUsageLine) {
  TempDir dir;
  WriteFileBytes(dir / "in.pgm", Netpbm(1, 4, 4, 255, Pattern(1, 4, 4, 255)));
  std::string in = Q(dir / "in.pgm"), out = Q(dir / "out.ts");
  // Each command has a single mistake: no or an unknown subcommand, too few or too many names, a
  // block with a zero side, without an x or without a value, an unknown option, a maximum that is
  // no plain integer. The picture itself is valid, so it cannot be the cause.
  std::string commands[] = {
      "",
      "frobnicate",
      "from-image " + in,
      "from-image " + in + " " + out + " extra",
      "from-image " + in + " " + out + " --block 0x4",
      "from-image " + in + " " + out + " --block 4",
      "from-image " + in + " " + out + " --block",
      "from-image " + in + " " + out + " --bogus",
      "from-csv " + in + " " + out + " --max 1e3",
      "quantize " + in + " " + out,
      "info",
  };
  for (const std::string& command : commands) {
    RunResult r = Vqdata(command);
    EXPECT_EQ(2, r.status) << command;
    EXPECT_NE(std::string::npos, r.err.find("usage: vqdata")) << command << ": " << r.err;
    EXPECT_FALSE(FileExists(dir / "out.ts")) << command;
  }
  // Help that was asked for is a success and goes to standard output, whereas the usage line after
  // a mistake goes to the error stream.
  for (const char* command : {"--help", "from-image --help", "quantize --help", "mosaic --help", "from-csv --help",
                              "to-csv -h", "assign --help", "info --help"}) {
    RunResult r = Vqdata(command);
    EXPECT_EQ(0, r.status) << command;
    EXPECT_NE(std::string::npos, r.out.find("vqdata")) << command;
  }
}
