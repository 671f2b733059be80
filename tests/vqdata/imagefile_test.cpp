// imagefile_test.cpp - the picture files of vqdata through its commands:
// the same pixels in every format the tool reads give the same training
// set byte for byte, a JPEG gives the decoder's pixels, broken files of
// every kind end with one ERROR line and no output, and quantize writes
// the format its output name names. The fixtures are written and decoded
// with libpng and libjpeg directly, independently of the tool's own
// readers and writers.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

// The arguments reach a shell as one string. That lets a test add a pipe or a redirection, and it
// means that file names have to go through Q first.
RunResult Vqdata(const std::string& arguments) { return RunCommand(std::string(VQDATA_BIN) + " " + arguments); }

// Needed because the directories are named after the cases, and names such as \"PNG grey, opaque
// alpha\" contain spaces that the shell would split.
std::string Q(const std::string& path) { return ShellQuote(path); }

// Pixels in the Netpbm order: row by row, the channels of a pixel together.
struct Pixels {
  // MaxVal is the largest value a sample may have, 65535 at most in these tests. Samples holds
  // Width * Height * Channels values, and the writers below rely on that length without checking
  // it.
  int Width, Height, Channels, MaxVal;
  std::vector<uint32_t> Samples;
};

// A spread of values over the whole range, every sample different from
// its neighbours.
Pixels Pattern(int width, int height, int channels, int maxval) {
  // The values depend only on the arguments, so a second call gives the same picture, and the last
  // test uses that to rebuild its input. With maxval 255 the samples start 0, 239, 222, 236:
  // sample 1 is 7919 mod 256 = 239, and sample 3 is (23757 + 31) mod 256 = 236. The arithmetic is
  // unsigned, so it wraps harmlessly for the picture of a million pixels.
  Pixels p{width, height, channels, maxval, {}};
  for (int i = 0; i < width * height * channels; i++)
    p.Samples.push_back((i * 7919u + i / 3 * 31u) % (maxval + 1u));
  return p;
}

std::string NetpbmBinary(const Pixels& p) {
  std::string bytes = std::string(p.Channels == 1 ? "P5" : "P6") + "\n" + std::to_string(p.Width) + " " +
                      std::to_string(p.Height) + "\n" + std::to_string(p.MaxVal) + "\n";
  for (uint32_t s : p.Samples) {
    // Above 255 a sample takes two bytes, the high one first: 1000 is written as 03 E8. The limit
    // is on MaxVal and not on the sample, so small samples of a 16-bit picture take two bytes as
    // well.
    if (p.MaxVal > 255) bytes += static_cast<char>(s >> 8);
    bytes += static_cast<char>(s & 0xFF);
  }
  return bytes;
}

std::string NetpbmText(const Pixels& p) {
  std::string bytes = std::string(p.Channels == 1 ? "P2" : "P3") + "\n# text\n" + std::to_string(p.Width) + " " +
                      std::to_string(p.Height) + "\n" + std::to_string(p.MaxVal) + "\n";
  // Lines break after seven samples whatever the width, and other samples are followed by two
  // spaces. With the comment line in the header, this makes the reader cope with free spacing
  // instead of one line per row.
  for (size_t i = 0; i < p.Samples.size(); i++) bytes += std::to_string(p.Samples[i]) + (i % 7 == 6 ? "\n" : "  ");
  return bytes;
}

// ---------------------------------------------------------------------------
// PNG written by libpng itself

struct PngLayout {
  // The constructor lets a call of PngBytes name a layout as a short list, such as
  // {PNG_COLOR_TYPE_GRAY, 8}, with no palette and no transparency.
  PngLayout(int colourType, int depth, bool interlaced = false)
      : ColourType(colourType), Depth(depth), Interlaced(interlaced) {}
  int ColourType;
  int Depth;
  bool Interlaced;
  // Left empty, no palette is written. For a palette image the samples given to PngBytes are
  // indices into this list.
  std::vector<png_color> Palette;
  std::vector<png_byte> PaletteAlpha;  // tRNS of a palette image
  bool Transparent = false;            // tRNS of a grey or colour image
  // Used only when Transparent is set. A grey image takes its value from the gray member, a colour
  // image from red, green and blue.
  png_color_16 TransparentColour{};
};

// libpng calls this for each piece of the file it produces. The pointer it hands back is the
// string that PngBytes registered, so the file grows in memory in the order of the calls.
void AppendBytes(png_structp png, png_bytep data, size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), count);
}

// file holds the samples of each pixel as the file stores them (alpha
// after the colour, palette indices for a palette image).
std::string PngBytes(int width, int height, const PngLayout& layout, const std::vector<uint32_t>& file) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns a value other
  // than zero. The failure is recorded and the libpng structures are released, but the calling
  // test goes on.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the fixture";
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_check_for_invalid_index(png, 0);  // a broken fixture may name entries beyond its palette
  png_set_IHDR(png, info, width, height, layout.Depth, layout.ColourType,
               layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes the chunks that
  // stand ahead of the pixel data.
  if (!layout.Palette.empty())
    png_set_PLTE(png, info, layout.Palette.data(), static_cast<int>(layout.Palette.size()));
  if (!layout.PaletteAlpha.empty())
    png_set_tRNS(png, info, layout.PaletteAlpha.data(), static_cast<int>(layout.PaletteAlpha.size()), nullptr);
  if (layout.Transparent)
    png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&layout.TransparentColour));
  png_write_info(png, info);
  // The raster below holds one byte per sample even for 1-bit and 4-bit images. Packing makes
  // libpng squeeze them together, eight or two to a byte, as the format requires.
  if (layout.Depth < 8) png_set_packing(png);
  // The number of channels follows from the data: 128 samples for 8 x 8 pixels mean two, grey and
  // alpha. The data must therefore hold whole pixels and agree with the colour type in the layout.
  const int channels = static_cast<int>(file.size() / (size_t(width) * height));
  std::vector<png_byte> raster;
  for (uint32_t s : file) {
    // PNG stores 16-bit samples with the high byte first, the order libpng expects in its rows.
    if (layout.Depth == 16) raster.push_back(static_cast<png_byte>(s >> 8));
    raster.push_back(static_cast<png_byte>(s & 0xFF));
  }
  const size_t rowBytes = size_t(width) * channels * (layout.Depth == 16 ? 2 : 1);
  std::vector<png_bytep> rows;
  // The row pointers lead into raster, so it has to be complete by now; another push_back could
  // move its memory. A 16-bit colour row of 9 pixels is 9 * 3 * 2 = 54 bytes long.
  for (int y = 0; y < height; y++) rows.push_back(raster.data() + y * rowBytes);
  // Takes the whole picture at once, so libpng can make the passes of an interlaced file from the
  // same rows.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The pixels of p with an alpha sample after each pixel's colour.
std::vector<uint32_t> WithAlpha(const Pixels& p, uint32_t alpha) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < p.Samples.size(); i++) {
    out.push_back(p.Samples[i]);
    // The alpha follows the last channel of a pixel: after samples 2, 5, 8 and so on for colour,
    // and after each sample for grey. In the grey result pixel n therefore has its alpha at index
    // 2n + 1.
    if (i % p.Channels == static_cast<size_t>(p.Channels - 1)) out.push_back(alpha);
  }
  return out;
}

// A PNG's pixels as libpng decodes them, 16-bit samples combined.
Pixels DecodePng(const std::string& bytes, int* depth) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Pixels p{0, 0, 0, 0, {}};
  // This first look only establishes that the bytes begin like a PNG. On failure the picture
  // returned has no samples, so a caller that compares sample counts fails too.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "not a PNG file";
    return p;
  }
  // The simplified reader's linear 16-bit output would convert the
  // samples; the header and the raw rows come from the ordinary reader.
  png_image_free(&image);
  // The place reached in the bytes in memory. libpng takes a plain function for reading, so the
  // lambda captures nothing and finds this object through the io pointer.
  struct Reader {
    const std::string* Bytes;
    size_t Position;
  } reader{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reader, [](png_structp s, png_bytep out, size_t count) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(s));
    memcpy(out, r->Bytes->data() + r->Position, count);
    r->Position += count;
  });
  png_read_info(png, info);
  png_uint_32 w, h;
  int colourType;
  // The depth stored in the file goes back through the parameter, because the samples alone cannot
  // show whether the tool chose 4 or 8 bits.
  png_get_IHDR(png, info, &w, &h, depth, &colourType, nullptr, nullptr, nullptr);
  if (*depth < 8) png_set_packing(png);
  // Has to come after png_set_packing and before the channel count and row size are asked for, so
  // that both describe the unpacked rows.
  png_read_update_info(png, info);
  p.Width = static_cast<int>(w);
  p.Height = static_cast<int>(h);
  p.Channels = png_get_channels(png, info);
  // Depth 4 gives 15, depth 8 gives 255 and depth 16 gives 65535.
  p.MaxVal = (1 << *depth) - 1;
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (png_uint_32 y = 0; y < h; y++) {
    png_read_row(png, row.data(), nullptr);
    for (size_t i = 0; i < size_t(w) * p.Channels; i++)
      p.Samples.push_back(*depth == 16 ? (row[2 * i] << 8) | row[2 * i + 1] : row[i]);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
}

// ---------------------------------------------------------------------------
// JPEG written and decoded by libjpeg itself

std::string JpegBytes(const Pixels& p, int quality, bool progressive, J_COLOR_SPACE space = JCS_UNKNOWN) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself and replaces it as the file grows. It belongs to
  // this function afterwards and is released with free once its bytes have been copied.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = p.Width;
  c.image_height = p.Height;
  c.input_components = p.Channels;
  // Without an explicit colour space the channel count decides between grey and RGB. The choice
  // must be made before jpeg_set_defaults, which derives the file's colour space from it. The CMYK
  // fixture passes its own space to go with four channels.
  c.in_color_space = space != JCS_UNKNOWN ? space : p.Channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // The progressive script replaces settings made by jpeg_set_defaults, so it can only come after
  // that call, and before compression starts.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(size_t(p.Width) * p.Channels);
  for (int y = 0; y < p.Height; y++) {
    // A sample is stored in eight bits here, so the picture must have a MaxVal of 255 at most.
    for (size_t i = 0; i < row.size(); i++) row[i] = static_cast<JSAMPLE>(p.Samples[y * row.size() + i]);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Writes what is still held back and brings buffer and size up to date, so neither may be used
  // before this call.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

Pixels DecodeJpeg(const std::string& bytes) {
  jpeg_decompress_struct d;
  jpeg_error_mgr errors;
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output sizes and the number of components are settled once jpeg_start_decompress has run.
  Pixels p{static_cast<int>(d.output_width), static_cast<int>(d.output_height), d.output_components, 255, {}};
  std::vector<JSAMPLE> row(size_t(p.Width) * p.Channels);
  // jpeg_read_scanlines moves output_scanline on, and that is what ends the loop.
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&d, rows, 1);
    p.Samples.insert(p.Samples.end(), row.begin(), row.end());
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return p;
}

// The training set that from-image makes of bytes, written as dir/name
// (the name goes into the training set's header, so cases share it).
std::string TrainingSetOf(const TempDir& dir, const std::string& folder, const std::string& bytes,
                          const char* block) {
  RunCommand("mkdir -p " + Q(dir / folder));
  // The picture is called pic, without an extension, in all cases, so the tool has to tell the
  // format from the contents.
  WriteFileBytes(dir / (folder + "/pic"), bytes);
  RunResult r = Vqdata("from-image " + Q(dir / (folder + "/pic")) + " " + Q(dir / (folder + "/pic.ts")) +
                       " --block " + block);
  EXPECT_EQ(0, r.status) << folder << ": " << r.err;
  return ReadFileBytes(dir / (folder + "/pic.ts"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

TEST(ImageFileRead, SamePixelsGiveTheSameTrainingSetInEveryFormat) {
  TempDir dir;
  const int W = 9, H = 7;  // 2x3 blocks leave a column and a row out
  // The cases below keep references to these pictures, so one picture can serve several formats
  // and must outlive the table.
  const Pixels grey8 = Pattern(W, H, 1, 255), grey16 = Pattern(W, H, 1, 65535), grey4 = Pattern(W, H, 1, 15),
               grey1 = Pattern(W, H, 1, 1), colour8 = Pattern(W, H, 3, 255), colour16 = Pattern(W, H, 3, 65535);
  // A palette of every colour of colour8, in order of first use.
  PngLayout palette{PNG_COLOR_TYPE_PALETTE, 8};
  std::vector<uint32_t> indices;
  for (size_t i = 0; i < colour8.Samples.size(); i += 3) {
    png_color c{static_cast<png_byte>(colour8.Samples[i]), static_cast<png_byte>(colour8.Samples[i + 1]),
                static_cast<png_byte>(colour8.Samples[i + 2])};
    // The search stops at the first equal colour or at the end of the palette. In the second case
    // the new colour is added at just that place, so k is the right index either way. The 63
    // pixels give at most 63 colours, which an 8-bit index can hold.
    size_t k = 0;
    while (k < palette.Palette.size() && memcmp(&palette.Palette[k], &c, sizeof c) != 0) k++;
    if (k == palette.Palette.size()) palette.Palette.push_back(c);
    indices.push_back(static_cast<uint32_t>(k));
  }
  // A palette may carry transparency data in which each entry is fully opaque. The tool must
  // accept this and give the same pixels as without it.
  PngLayout opaquePalette = palette;
  opaquePalette.PaletteAlpha.assign(palette.Palette.size(), 255);
  PngLayout unusedClear{PNG_COLOR_TYPE_RGB, 8};
  // Declaring a transparent colour is not enough to refuse a picture; a pixel has to use it. A
  // later test has the case where one does.
  unusedClear.Transparent = true;
  unusedClear.TransparentColour.red = 1;  // no pixel of colour8 is (1, 2, 3)
  unusedClear.TransparentColour.green = 2;
  unusedClear.TransparentColour.blue = 3;

  struct {
    const char* what;
    const Pixels& pixels;
    std::string bytes;
  } cases[] = {
      {"P2", grey8, NetpbmText(grey8)},
      {"P2 16-bit", grey16, NetpbmText(grey16)},
      {"P3", colour8, NetpbmText(colour8)},
      {"P3 16-bit", colour16, NetpbmText(colour16)},
      {"PNG grey", grey8, PngBytes(W, H, {PNG_COLOR_TYPE_GRAY, 8}, grey8.Samples)},
      {"PNG grey 16-bit", grey16, PngBytes(W, H, {PNG_COLOR_TYPE_GRAY, 16}, grey16.Samples)},
      {"PNG grey 4-bit", grey4, PngBytes(W, H, {PNG_COLOR_TYPE_GRAY, 4}, grey4.Samples)},
      {"PNG grey 1-bit", grey1, PngBytes(W, H, {PNG_COLOR_TYPE_GRAY, 1}, grey1.Samples)},
      {"PNG grey, opaque alpha", grey8, PngBytes(W, H, {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, WithAlpha(grey8, 255))},
      {"PNG grey 16-bit, opaque alpha", grey16,
       PngBytes(W, H, {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, WithAlpha(grey16, 65535))},
      {"PNG colour", colour8, PngBytes(W, H, {PNG_COLOR_TYPE_RGB, 8}, colour8.Samples)},
      {"PNG colour 16-bit", colour16, PngBytes(W, H, {PNG_COLOR_TYPE_RGB, 16}, colour16.Samples)},
      {"PNG colour, opaque alpha", colour8,
       PngBytes(W, H, {PNG_COLOR_TYPE_RGB_ALPHA, 8}, WithAlpha(colour8, 255))},
      {"PNG colour 16-bit, opaque alpha", colour16,
       PngBytes(W, H, {PNG_COLOR_TYPE_RGB_ALPHA, 16}, WithAlpha(colour16, 65535))},
      {"PNG colour, unused transparent colour", colour8, PngBytes(W, H, unusedClear, colour8.Samples)},
      {"PNG colour interlaced", colour8, PngBytes(W, H, {PNG_COLOR_TYPE_RGB, 8, true}, colour8.Samples)},
      {"PNG grey 16-bit interlaced", grey16, PngBytes(W, H, {PNG_COLOR_TYPE_GRAY, 16, true}, grey16.Samples)},
      {"PNG palette", colour8, PngBytes(W, H, palette, indices)},
      {"PNG palette, opaque transparency", colour8, PngBytes(W, H, opaquePalette, indices)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The yardstick is the same picture as P5 or P6, converted under the same base name and with
    // the same block size, so the two training sets can be compared whole, header included.
    std::string want = TrainingSetOf(dir, std::string("netpbm-") + k.what, NetpbmBinary(k.pixels), "2x3");
    // If both conversions produced nothing, the comparison after this would succeed, so the
    // yardstick is checked first.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want, TrainingSetOf(dir, k.what, k.bytes, "2x3"));
  }
}

TEST(ImageFileRead, JpegGivesTheDecodersPixels) {
  TempDir dir;
  struct {
    const char* what;
    int channels;
    bool progressive;
  } cases[] = {{"grey", 1, false}, {"colour", 3, false}, {"colour progressive", 3, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // JPEG loses detail, so the pattern itself cannot be expected back; what libjpeg decodes from
    // the same bytes is the reference. A size of 21 x 13 is no multiple of 8, so the blocks at the
    // right and lower edges are only partly filled.
    std::string jpeg = JpegBytes(Pattern(21, 13, k.channels, 255), 85, k.progressive);
    Pixels decoded = DecodeJpeg(jpeg);
    ASSERT_EQ(k.channels, decoded.Channels);
    std::string want = TrainingSetOf(dir, std::string("netpbm-") + k.what, NetpbmBinary(decoded), "4x4");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want, TrainingSetOf(dir, k.what, jpeg, "4x4"));
  }
}

TEST(ImageFileRead, BrokenPicturesEndWithOneErrorLineAndNoOutput) {
  const Pixels grey = Pattern(8, 8, 1, 255);
  const std::string png = PngBytes(8, 8, {PNG_COLOR_TYPE_GRAY, 8}, grey.Samples);
  // The header announces w x h pixels (its CRC made right again).
  auto PngAnnouncing = [&](uint32_t w, uint32_t h) {
    // A PNG starts with 8 bytes of signature, then 4 of length and 4 of chunk type. The width is
    // therefore at byte 16 and the height at 20, high byte first: 40000 is written as 00 00 9C 40.
    std::string bytes = png;
    for (int i = 0; i < 4; i++) {
      bytes[16 + i] = static_cast<char>(w >> (24 - 8 * i));
      bytes[20 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 in all from byte 12, and is stored
    // behind them at byte 29. With the old CRC left in place the reader would complain about that
    // and not about the size.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
    for (int i = 0; i < 4; i++) bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return bytes;
  };
  std::string damaged = png;
  // The file ends with the 12 bytes of IEND, and before them stand the 4 bytes of the pixel
  // chunk's CRC. Twenty bytes from the end is thus the fourth-last byte of the pixel data.
  damaged[png.size() - 20] ^= 0x55;  // inside the pixel data, whose CRC no longer fits
  PngLayout clearGrey{PNG_COLOR_TYPE_GRAY, 8};
  clearGrey.Transparent = true;
  // Sample 5 has the value 202, which none of the five before it has, so the first pixel to report
  // is (5, 0).
  clearGrey.TransparentColour.gray = static_cast<png_uint_16>(grey.Samples[5]);
  PngLayout shortPalette{PNG_COLOR_TYPE_PALETTE, 8};
  // Two entries only: the fixture filled with index 7 points beyond them. With the alpha values
  // set below, entry 1 is clear and entry 0 opaque, and the fixture that uses the clear entry
  // consists of index 1 throughout.
  shortPalette.Palette = {{1, 2, 3}, {4, 5, 6}};
  PngLayout clearPalette = shortPalette;
  clearPalette.PaletteAlpha = {255, 0};
  std::vector<uint32_t> halfClear = WithAlpha(grey, 255);
  // Pixel 10 of a picture 8 wide is column 2 of row 1, the (2, 1) expected in the message. An
  // alpha of 254 is one step short of opaque, so even the smallest transparency must be refused.
  halfClear[2 * 10 + 1] = 254;

  const Pixels colour = Pattern(16, 16, 3, 255);
  const std::string jpeg = JpegBytes(colour, 90, false);
  // The frame header's height and width (after FF C0, length and precision).
  std::string jpegLying = jpeg;
  // A baseline JPEG marks its frame header with FF C0. Marker, length and precision take 2 + 2 + 1
  // bytes, so the height starts 5 bytes on and the width follows it. The assertion below keeps the
  // change from being made at a position that was not found.
  size_t sof = jpegLying.find("\xFF\xC0");
  ASSERT_NE(std::string::npos, sof);
  jpegLying.replace(sof + 5, 4, "\x27\x10\xEA\x60");  // 60000 x 10000
  Pixels cmyk = Pattern(8, 8, 4, 255);

  // The lengths cut off the PNG are chosen by chunk. Taking 12 bytes away removes exactly the
  // closing IEND chunk, while 20 also removes the CRC and the last 4 bytes of the pixel data.
  struct {
    const char* what;
    std::string bytes;
    const char* message;  // a part of the one line
  } cases[] = {
      {"PNG signature alone", png.substr(0, 8), "truncated"},
      {"PNG cut in the header", png.substr(0, 20), "truncated"},
      {"PNG cut in the pixels", png.substr(0, png.size() - 20), "truncated"},
      {"PNG without its end", png.substr(0, png.size() - 12), "truncated"},
      {"PNG with damaged pixel data", damaged, "IDAT"},
      {"PNG of an impossible signature", "\x89PNX\r\n\x1a\n" + png.substr(8), ""},
      {"PNG announcing more pixels than it holds", PngAnnouncing(40000, 40000), "more than the"},
      {"PNG beyond the sample limit", PngAnnouncing(65536, 65536), "too large"},
      {"PNG alpha not opaque", PngBytes(8, 8, {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, halfClear),
       "(2, 1) is not fully opaque"},
      {"PNG transparent grey used", PngBytes(8, 8, clearGrey, grey.Samples), "(5, 0) is not fully opaque"},
      {"PNG transparent palette entry used", PngBytes(8, 8, clearPalette, std::vector<uint32_t>(64, 1)),
       "not fully opaque"},
      {"PNG index beyond its palette", PngBytes(8, 8, shortPalette, std::vector<uint32_t>(64, 7)), "palette"},
      {"JPEG signature alone", "\xFF\xD8\xFF", ""},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), "Premature end"},
      {"JPEG announcing more pixels than it holds", jpegLying, "more than the"},
      {"JPEG of CMYK", JpegBytes(cmyk, 90, false, JCS_CMYK), "CMYK"},
      {"P2 cut short", "P2\n3 2\n255\n1 2 3 4 5\n", "truncated"},
      {"P2 with a letter", "P2\n3 2\n255\n1 2 3 4 x 6\n", "not a number"},
      {"P2 with a sample above maxval", "P2\n3 2\n9\n1 2 3 4 10 6\n", "above maxval"},
      {"P3 with a sample of 30 digits", "P3\n1 1\n65535\n1 2 " + std::string(30, '9') + "\n", "above maxval"},
      {"P3 announcing a huge picture", "P3\n20000 20000\n255\n1 2 3\n", "truncated"},
      {"another kind of picture", "GIF89a\x01\x00\x01\x00", "not an image that vqdata reads"},
      {"an empty file", "", "empty"},
  };
  TempDir dir;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    WriteFileBytes(dir / "bad", k.bytes);
    // All rows share one output name. That works because no run may create the file; once one did,
    // the rows after it would fail too.
    RunResult r = Vqdata("from-image " + Q(dir / "bad") + " " + Q(dir / "out.ts"));
    EXPECT_EQ(255, r.status);
    // Position 0 means that the text begins with ERROR and the name of the file.
    EXPECT_EQ(0u, r.err.find("ERROR: " + (dir / "bad") + ": ")) << r.err;
    // The first line break must be the last character. Without any error text both sides would be
    // the largest size_t and agree, so the check on the beginning is needed beside this one.
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line: " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / "out.ts"));
  }
}

// ---------------------------------------------------------------------------
// Writing

TEST(ImageFileWrite, QuantizeWritesTheFormatItsOutputNameNames) {
  TempDir dir;
  struct {
    const char* what;
    Pixels pixels;
    const char* out;
    // Grey pictures can have a depth of 4, so maxval 15 fits exactly. PNG allows colour only 8 or
    // 16 bits, which is why the same maxval gives 8 there. Maxval 100 needs 8 bits and 1000 needs
    // 16.
    int depth;  // of the PNG written
  } cases[] = {
      {"grey", Pattern(8, 8, 1, 255), "out.png", 8},
      {"grey, capital extension", Pattern(8, 8, 1, 255), "out.PNG", 8},
      {"grey 16-bit", Pattern(8, 8, 1, 65535), "out.png", 16},
      {"grey maxval 15", Pattern(8, 8, 1, 15), "out.png", 4},
      {"grey maxval 100", Pattern(8, 8, 1, 100), "out.png", 8},
      {"grey maxval 1000", Pattern(8, 8, 1, 1000), "out.png", 16},
      {"colour", Pattern(8, 8, 3, 255), "out.png", 8},
      {"colour maxval 15", Pattern(8, 8, 3, 15), "out.png", 8},
      {"colour 16-bit", Pattern(8, 8, 3, 65535), "out.png", 16},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The cases use the same file names again, so each output has to be read and compared before
    // the next case writes over it.
    WriteFileBytes(dir / "in.pnm", NetpbmBinary(k.pixels));
    // A codebook of every block reconstructs the picture exactly.
    ASSERT_EQ(0, Vqdata("from-image " + Q(dir / "in.pnm") + " " + Q(dir / "all.cb") + " -f").status);
    RunResult r = Vqdata("quantize " + Q(dir / "in.pnm") + " " + Q(dir / "all.cb") + " " + Q(dir / k.out) + " -f");
    ASSERT_EQ(0, r.status) << r.err;
    int depth = 0;
    Pixels got = DecodePng(ReadFileBytes(dir / k.out), &depth);
    EXPECT_EQ(k.depth, depth);
    // Stops the case before the loop, which indexes both pictures by the same i.
    ASSERT_EQ(k.pixels.Samples.size(), got.Samples.size());
    for (size_t i = 0; i < got.Samples.size(); i++) {
      // PNG has no maxval: another one is scaled to the bit depth.
      double exact = k.pixels.Samples[i] * static_cast<double>(got.MaxVal) / k.pixels.MaxVal;
      // At maxval 100 a sample of 50 becomes 50 * 255 / 100 = 127.5, and both 127 and 128 pass.
      // Where the exact value is whole, as for maxval 15 scaled to 255 by a factor of 17, only
      // that value passes.
      EXPECT_LE(std::fabs(got.Samples[i] - exact), 0.5) << "sample " << i;
    }
    // Netpbm names keep the maxval, and P5 or P6 follows the picture.
    for (const char* netpbm : {"out.pgm", "out.ppm", "out.pnm"}) {
      r = Vqdata("quantize " + Q(dir / "in.pnm") + " " + Q(dir / "all.cb") + " " + Q(dir / netpbm) + " -f");
      ASSERT_EQ(0, r.status) << r.err;
      // The comparison is byte for byte, so the header must be laid out as NetpbmBinary writes it.
      // A colour picture written to out.pgm must still be a P6, and a grey one written to out.ppm
      // a P5.
      EXPECT_EQ(NetpbmBinary(k.pixels), ReadFileBytes(dir / netpbm)) << netpbm;
    }
  }
}

// A PNG wider than libpng's default limit of a million pixels is written
// and read back.
TEST(ImageFileWrite, PngBeyondAMillionPixelsWide) {
  TempDir dir;
  const Pixels p = Pattern(1000001, 1, 1, 255);
  WriteFileBytes(dir / "in.pgm", NetpbmBinary(p));
  Codebook one;
  // The codebook has a single vector with the single value 77, so with 1x1 blocks each pixel of
  // the output becomes 77, whatever the input was.
  MakeTrainingSet(&one, 1, 1, {{77}});
  WriteCodebook((dir / "one.cb").c_str(), &one, 1);
  RunResult r = Vqdata("quantize " + Q(dir / "in.pgm") + " " + Q(dir / "one.cb") + " " + Q(dir / "out.png") +
                       " --block 1x1");
  ASSERT_EQ(0, r.status) << r.err;
  // Reading the picture as one block of 1000001 x 1 puts the whole row into one vector, which can
  // then be compared in a single step.
  r = Vqdata("from-image " + Q(dir / "out.png") + " " + Q(dir / "out.ts") + " --block 1000001x1");
  ASSERT_EQ(0, r.status) << r.err;
  Codebook back;
  ReadCodebook((dir / "out.ts").c_str(), &back);
  ASSERT_EQ(1, back.BookSize);
  EXPECT_EQ(std::vector<int32_t>(1000001, 77),
            std::vector<int32_t>(back.Book[0].Vector, back.Book[0].Vector + 1000001));
}

TEST(ImageFileWrite, JpegQualityTradesSizeForFidelity) {
  TempDir dir;
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const Pixels p = Pattern(64, 48, channels, 255);
    WriteFileBytes(dir / "in.pnm", NetpbmBinary(p));
    // With a codebook made from the picture's own blocks the quantizing adds no error, so what is
    // measured below comes from the JPEG alone.
    ASSERT_EQ(0, Vqdata("from-image " + Q(dir / "in.pnm") + " " + Q(dir / "all.cb") + " -f").status);
    // Index 0 belongs to quality 20 and index 1 to quality 95, in the order of the list below.
    double error[2];
    size_t size[2];
    const char* qualities[] = {"20", "95"};
    for (int q = 0; q < 2; q++) {
      std::string out = dir / (std::string("q") + qualities[q] + ".jpeg");
      RunResult r = Vqdata("quantize " + Q(dir / "in.pnm") + " " + Q(dir / "all.cb") + " " + Q(out) + " -f" +
                           " --quality " + qualities[q]);
      ASSERT_EQ(0, r.status) << r.err;
      Pixels got = DecodeJpeg(ReadFileBytes(out));
      ASSERT_EQ(channels, got.Channels);
      ASSERT_EQ(p.Samples.size(), got.Samples.size());
      error[q] = 0;
      // The samples are unsigned, so both are made double before the subtraction; 3 - 5 would
      // otherwise wrap to a huge number.
      for (size_t i = 0; i < got.Samples.size(); i++)
        error[q] += std::pow(double(got.Samples[i]) - double(p.Samples[i]), 2);
      size[q] = ReadFileBytes(out).size();
    }
    // Both pictures have the same number of samples, so the plain sums of squares can be compared
    // without dividing.
    EXPECT_LT(error[1], error[0]);
    EXPECT_GT(size[1], size[0]);
  }
}

TEST(ImageFileWrite, NamesOfNoPictureFormatAndBadQualityAreRefusedBeforeWork) {
  TempDir dir;
  WriteFileBytes(dir / "in.pgm", NetpbmBinary(Pattern(8, 8, 1, 255)));
  ASSERT_EQ(0, Vqdata("from-image " + Q(dir / "in.pgm") + " " + Q(dir / "c.cb")).status);
  const std::string head = "quantize " + Q(dir / "in.pgm") + " " + Q(dir / "c.cb") + " ";
  // The name appears twice because arguments is quoted for the shell and may carry options, while
  // output is the bare name to look for afterwards. The status tells two kinds of refusal apart:
  // 255 for a name without a known extension, 2 for a wrong --quality. In out.png.bak only the
  // last extension counts, and a quality of 80 is refused for a PNG although the number is in
  // range.
  struct {
    std::string arguments;
    std::string output;
    int status;
    const char* message;
  } cases[] = {
      {Q(dir / "out.gif"), "out.gif", 255, "extension"},
      {Q(dir / "out"), "out", 255, "extension"},
      {Q(dir / "out.png.bak"), "out.png.bak", 255, "extension"},
      {Q(dir / "out.png") + " --quality 80", "out.png", 2, "JPEG"},
      {Q(dir / "out.jpg") + " --quality 0", "out.jpg", 2, "1 to 100"},
      {Q(dir / "out.jpg") + " --quality 101", "out.jpg", 2, "1 to 100"},
      {Q(dir / "out.jpg") + " --quality high", "out.jpg", 2, "1 to 100"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments);
    RunResult r = Vqdata(head + k.arguments);
    EXPECT_EQ(k.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << r.err;
    EXPECT_FALSE(FileExists(dir / k.output));
    EXPECT_EQ("", r.out);
  }
  // A device has no extension and takes the Netpbm picture or map.
  RunResult r = Vqdata(head + "/dev/null -f --indices " + Q(dir / "map.pgm"));
  EXPECT_EQ(0, r.status) << r.err;
  // The codebook comes from the same picture, so the error is zero and the ratio infinite. It
  // shows that the work was done although the picture went to the null device.
  EXPECT_NE(std::string::npos, r.out.find("PSNR: inf")) << r.out;
  EXPECT_TRUE(FileExists(dir / "map.pgm"));
  EXPECT_EQ(0, Vqdata(head + Q(dir / "pic.pgm") + " --indices /dev/null -f").status);
  // A shell pipeline returns the status of its last command, here cat, so this line does not show
  // whether vqdata succeeded. The comparison of the bytes below does that.
  EXPECT_EQ(0, Vqdata(head + "/dev/stdout -f | cat > " + Q(dir / "piped")).status);
  const std::string picture = NetpbmBinary(Pattern(8, 8, 1, 255));
  // Only the leading bytes are compared, because the report that the tool prints on standard
  // output goes into the same pipe.
  EXPECT_EQ(picture, ReadFileBytes(dir / "piped").substr(0, picture.size()));
}
