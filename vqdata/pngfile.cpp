// pngfile.cpp - PNG images through libpng.
//
// libpng reports an error by calling the error function, which must not
// return; ours keeps the message and longjmps back to the setjmp of the
// step that called libpng. Each such step is a small function that holds
// only plain data and is called from C++ code that owns every buffer and
// the libpng structures (PngStructs, released by its destructor), so that
// the jump never skips a destructor. The fatal exit of the system
// (ImageFault) is taken only after the step has returned.

#include "vqdata/pngfile.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "base/interfc.h"

namespace {

// What the callbacks share with the steps: the input bytes and the message
// of the first error. Plain data only.
struct PngSession {
  const unsigned char* Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  char Problem[200] = "";
};

// The file's layout as the header gives it, after the unpacking of sub-byte
// samples into one byte each.
struct PngLayout {
  png_uint_32 Width = 0, Height = 0;
  int BitDepth = 0, ColourType = 0, Interlace = 0;
  int FileChannels = 0;  // samples per pixel in a row as libpng delivers it
  size_t RowBytes = 0;
  png_colorp Palette = nullptr;
  int PaletteSize = 0;
  png_bytep PaletteAlpha = nullptr;  // alpha of the first PaletteAlphaCount entries
  int PaletteAlphaCount = 0;
  png_color_16p TransparentColour = nullptr;  // grey or colour images: the one transparent value
};

// The read or write structures of one image, released on every way out.
struct PngStructs {
  bool Writing;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  explicit PngStructs(bool writing) : Writing(writing) {}
  ~PngStructs() {
    if (Writing)
      png_destroy_write_struct(&Png, &Info);
    else
      png_destroy_read_struct(&Png, &Info, nullptr);
  }
};

}  // namespace

[[noreturn]] static void ImageFault(const char* name, const char* problem) {
  ErrorMessage("ERROR: %s: %s\n", name, problem);
  ExitProcessing(-1);
}

static void PngError(png_structp png, png_const_charp message) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
  if (session->Problem[0] == '\0') snprintf(session->Problem, sizeof session->Problem, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are about ancillary chunks (a colour profile, a text), which do
// not change the pixels read.
static void PngWarning(png_structp, png_const_charp) {}

static void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (count > session->Size - session->Position) png_error(png, "truncated image: the file ends inside a chunk");
  memcpy(out, session->Data + session->Position, count);
  session->Position += count;
}

// A short write sets the stream's error flag, which the caller's commit
// reports as for every other output file.
static void WriteToStream(png_structp png, png_bytep data, size_t count) {
  fwrite(data, 1, count, static_cast<FILE*>(png_get_io_ptr(png)));
}
static void FlushStream(png_structp) {}

// ---------------------------------------------------------------------------
// The steps that call libpng: each returns false when libpng failed.

static bool ReadLayout(png_structp png, png_infop info, PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &layout->Width, &layout->Height, &layout->BitDepth, &layout->ColourType,
               &layout->Interlace, nullptr, nullptr);
  if (layout->BitDepth < 8) png_set_packing(png);
  if (layout->Interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout->RowBytes = png_get_rowbytes(png, info);
  layout->FileChannels = png_get_channels(png, info);
  png_get_PLTE(png, info, &layout->Palette, &layout->PaletteSize);
  png_get_tRNS(png, info, &layout->PaletteAlpha, &layout->PaletteAlphaCount, &layout->TransparentColour);
  if (layout->ColourType != PNG_COLOR_TYPE_PALETTE) layout->PaletteAlphaCount = 0;
  return true;
}

static bool ReadOneRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

static bool ReadAllRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Reads the chunks after the pixels up to the end marker, so that a file
// cut after its pixels is found truncated too.
static bool ReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

static bool WriteHeader(png_structp png, png_infop info, FILE* f, png_uint_32 width, png_uint_32 height, int depth,
                        int colourType) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, f, WriteToStream, FlushStream);
  png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (depth < 8) png_set_packing(png);
  return true;
}

static bool WriteOneRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

static bool WriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

// ---------------------------------------------------------------------------
// Reading

// Sample k of the pixel at x of a row as libpng delivers it.
static uint32_t RowSample(const png_byte* row, const PngLayout& layout, png_uint_32 x, int k) {
  size_t i = size_t(x) * layout.FileChannels + k;
  return layout.BitDepth == 16 ? (uint32_t(row[2 * i]) << 8) | row[2 * i + 1] : row[i];
}

[[noreturn]] static void NotOpaque(const char* name, png_uint_32 x, png_uint_32 y) {
  char problem[240];
  snprintf(problem, sizeof problem,
           "pixel (%u, %u) is not fully opaque; only opaque pictures are read (flatten the picture onto a "
           "background first)",
           x, y);
  ImageFault(name, problem);
}

// Row y of the file into the samples of image.
static void ConvertRow(const png_byte* row, png_uint_32 y, const PngLayout& layout, const char* name,
                       NetpbmImage* image) {
  uint16_t* out = image->Samples.data() + size_t(y) * layout.Width * image->Channels;
  const uint32_t opaque = (1u << layout.BitDepth) - 1;
  const png_color_16p clear = layout.TransparentColour;
  for (png_uint_32 x = 0; x < layout.Width; x++) {
    switch (layout.ColourType) {
      case PNG_COLOR_TYPE_PALETTE: {
        uint32_t index = RowSample(row, layout, x, 0);
        if (index >= static_cast<uint32_t>(layout.PaletteSize)) {
          char problem[160];
          snprintf(problem, sizeof problem, "pixel (%u, %u) names palette entry %u of %d", x, y, index,
                   layout.PaletteSize);
          ImageFault(name, problem);
        }
        if (index < static_cast<uint32_t>(layout.PaletteAlphaCount) && layout.PaletteAlpha[index] != 255)
          NotOpaque(name, x, y);
        const png_color& c = layout.Palette[index];
        *out++ = c.red;
        *out++ = c.green;
        *out++ = c.blue;
        break;
      }
      case PNG_COLOR_TYPE_GRAY: {
        uint32_t grey = RowSample(row, layout, x, 0);
        if (clear != nullptr && grey == clear->gray) NotOpaque(name, x, y);
        *out++ = static_cast<uint16_t>(grey);
        break;
      }
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (RowSample(row, layout, x, 1) != opaque) NotOpaque(name, x, y);
        *out++ = static_cast<uint16_t>(RowSample(row, layout, x, 0));
        break;
      case PNG_COLOR_TYPE_RGB:
      case PNG_COLOR_TYPE_RGB_ALPHA: {
        uint32_t r = RowSample(row, layout, x, 0), g = RowSample(row, layout, x, 1),
                 b = RowSample(row, layout, x, 2);
        if (layout.ColourType == PNG_COLOR_TYPE_RGB_ALPHA
                ? RowSample(row, layout, x, 3) != opaque
                : clear != nullptr && r == clear->red && g == clear->green && b == clear->blue)
          NotOpaque(name, x, y);
        *out++ = static_cast<uint16_t>(r);
        *out++ = static_cast<uint16_t>(g);
        *out++ = static_cast<uint16_t>(b);
        break;
      }
    }
  }
}

void ReadPngImage(const unsigned char* data, size_t size, const char* name, NetpbmImage* image) {
  PngSession session;
  session.Data = data;
  session.Size = size;
  PngStructs s(false);
  s.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, PngError, PngWarning);
  if (s.Png != nullptr) s.Info = png_create_info_struct(s.Png);
  if (s.Info == nullptr) ImageFault(name, "out of memory for the PNG reader");
  png_set_read_fn(s.Png, &session, ReadFromMemory);
  // The sizes are checked here, against the file's length, instead.
  png_set_user_limits(s.Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

  PngLayout layout;
  if (!ReadLayout(s.Png, s.Info, &layout)) ImageFault(name, session.Problem);
  const int channels =
      layout.ColourType == PNG_COLOR_TYPE_GRAY || layout.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 1 : 3;
  const int64_t pixels = int64_t(layout.Width) * layout.Height;  // each below 2^31
  if (pixels > MAX_IMAGE_SAMPLES / channels) {
    char problem[200];
    snprintf(problem, sizeof problem, "an image of %u x %u pixels is too large (at most %lld samples)",
             layout.Width, layout.Height, static_cast<long long>(MAX_IMAGE_SAMPLES));
    ImageFault(name, problem);
  }
  // Deflate turns a byte of the file into at most 1032 bytes of rows (each
  // row with its filter byte): a header announcing more lies or belongs to
  // a cut file, and its rows are never allocated.
  const uint64_t fileRowBytes = (uint64_t(layout.Width) * layout.FileChannels * layout.BitDepth + 7) / 8 + 1;
  if (fileRowBytes * layout.Height > 1032 * uint64_t(size) + 1032) {
    char problem[200];
    snprintf(problem, sizeof problem,
             "the header announces %u x %u pixels, more than the %zu bytes of the file can hold (truncated?)",
             layout.Width, layout.Height, size);
    ImageFault(name, problem);
  }
  if (layout.ColourType == PNG_COLOR_TYPE_PALETTE && layout.Palette == nullptr)
    ImageFault(name, "a palette image without a palette");

  image->Width = static_cast<int32_t>(layout.Width);
  image->Height = static_cast<int32_t>(layout.Height);
  image->Channels = channels;
  image->MaxVal =
      layout.ColourType == PNG_COLOR_TYPE_PALETTE ? 255 : static_cast<int32_t>((1u << layout.BitDepth) - 1);
  image->Samples.assign(static_cast<size_t>(pixels * channels), 0);
  if (layout.Interlace == PNG_INTERLACE_NONE) {
    std::vector<png_byte> row(layout.RowBytes);
    for (png_uint_32 y = 0; y < layout.Height; y++) {
      if (!ReadOneRow(s.Png, row.data())) ImageFault(name, session.Problem);
      ConvertRow(row.data(), y, layout, name, image);
    }
  } else {
    // The passes of an interlaced image fill every row several times.
    std::vector<png_byte> raster(layout.RowBytes * layout.Height);
    std::vector<png_bytep> rows(layout.Height);
    for (png_uint_32 y = 0; y < layout.Height; y++) rows[y] = raster.data() + size_t(y) * layout.RowBytes;
    if (!ReadAllRows(s.Png, rows.data())) ImageFault(name, session.Problem);
    for (png_uint_32 y = 0; y < layout.Height; y++) ConvertRow(rows[y], y, layout, name, image);
  }
  if (!ReadEnd(s.Png)) ImageFault(name, session.Problem);
}

// ---------------------------------------------------------------------------
// Writing

void WritePngStream(FILE* f, const char* name, const NetpbmImage* image) {
  int depth = image->MaxVal > 255 ? 16 : 8;
  if (image->Channels == 1 && (image->MaxVal == 1 || image->MaxVal == 3 || image->MaxVal == 15))
    depth = image->MaxVal == 1 ? 1 : image->MaxVal == 3 ? 2 : 4;
  const uint32_t top = depth == 16 ? 65535 : depth == 8 ? 255 : static_cast<uint32_t>(image->MaxVal);
  const bool scaled = top != static_cast<uint32_t>(image->MaxVal);

  PngSession session;
  PngStructs s(true);
  s.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, PngError, PngWarning);
  if (s.Png != nullptr) s.Info = png_create_info_struct(s.Png);
  if (s.Info == nullptr) ImageFault(name, "out of memory for the PNG writer");
  png_set_user_limits(s.Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // libpng's default stops at 1000000 pixels
  if (!WriteHeader(s.Png, s.Info, f, image->Width, image->Height, depth,
                   image->Channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB))
    ImageFault(name, session.Problem);
  const size_t rowSamples = size_t(image->Width) * image->Channels;
  std::vector<png_byte> row(rowSamples * (depth == 16 ? 2 : 1));
  for (int32_t y = 0; y < image->Height; y++) {
    const uint16_t* in = image->Samples.data() + size_t(y) * rowSamples;
    for (size_t i = 0; i < rowSamples; i++) {
      uint32_t v = scaled ? RescaledSample(in[i], image->MaxVal, top) : in[i];
      if (depth == 16) {
        row[2 * i] = static_cast<png_byte>(v >> 8);
        row[2 * i + 1] = static_cast<png_byte>(v & 0xFF);
      } else {
        row[i] = static_cast<png_byte>(v);
      }
    }
    if (!WriteOneRow(s.Png, row.data())) ImageFault(name, session.Problem);
  }
  if (!WriteEnd(s.Png, s.Info)) ImageFault(name, session.Problem);
}
