// imagefile.cpp - the kind of a picture file from its first bytes, and the
// format of an output from its name.
//
// First bytes: 'P' (then a digit) a Netpbm image, 0x89 "PNG" a PNG file,
// 0xFF 0xD8 a JPEG file. The first byte alone decides; each reader checks
// the rest of its signature.

#include "vqdata/imagefile.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/file.h"
#include "base/interfc.h"
#include "vqdata/jpegfile.h"
#include "vqdata/pngfile.h"

[[noreturn]] static void ImageFault(const char* name, const char* problem) {
  ErrorMessage("ERROR: %s: %s\n", name, problem);
  ExitProcessing(-1);
}

// The rest of the stream, read in growing chunks: memory follows the bytes
// that are really there.
static std::vector<unsigned char> ReadRest(FILE* f, const char* name) {
  std::vector<unsigned char> bytes;
  constexpr size_t CHUNK = size_t(1) << 20;
  for (;;) {
    size_t old = bytes.size();
    bytes.resize(old + std::max(CHUNK, old / 2));
    size_t got = fread(bytes.data() + old, 1, bytes.size() - old, f);
    bytes.resize(old + got);
    if (got == 0 || feof(f) || ferror(f)) break;
  }
  if (ferror(f)) ImageFault(name, "the file cannot be read");
  bytes.shrink_to_fit();
  return bytes;
}

void ReadImageFile(const char* name, NetpbmImage* image) {
  FileHandle f(OpenFile(name, 1, 0));
  int first = fgetc(f.get());
  if (first == EOF) ImageFault(name, "the file is empty, not an image");
  ungetc(first, f.get());
  if (first == 'P') {
    ReadNetpbmStream(f.get(), name, image);
    return;
  }
  if (first != 0x89 && first != 0xFF)
    ImageFault(name, "not an image that vqdata reads (PNG, JPEG, or Netpbm P2, P3, P5, P6)");
  std::vector<unsigned char> bytes = ReadRest(f.get(), name);
  f.reset();
  if (first == 0x89)
    ReadPngImage(bytes.data(), bytes.size(), name, image);
  else
    ReadJpegImage(bytes.data(), bytes.size(), name, image);
}

bool FormatOfName(const std::string& name, ImageFormat* format) {
  size_t slash = name.find_last_of('/');
  size_t point = name.find_last_of('.');
  if (point == std::string::npos || (slash != std::string::npos && point < slash)) return false;
  std::string extension = name.substr(point + 1);
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (extension == "pgm" || extension == "ppm" || extension == "pnm")
    *format = ImageFormat::Netpbm;
  else if (extension == "png")
    *format = ImageFormat::Png;
  else if (extension == "jpg" || extension == "jpeg")
    *format = ImageFormat::Jpeg;
  else
    return false;
  return true;
}

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Netpbm:
      break;
  }
  return "Netpbm";
}

void WriteImageStream(FILE* f, const char* name, const NetpbmImage& image, const ImageOutput& output) {
  switch (output.Format) {
    case ImageFormat::Netpbm:
      WriteNetpbmStream(f, &image);
      return;
    case ImageFormat::Png:
      WritePngStream(f, name, &image);
      return;
    case ImageFormat::Jpeg:
      WriteJpegStream(f, name, &image, output.Quality);
      return;
  }
}

void WriteImageFile(const std::string& name, const NetpbmImage& image, const ImageOutput& output, int overwrite) {
  OutputFile out;
  if (!out.Open(name, overwrite)) ExitProcessing(-1);
  WriteImageStream(out.Stream(), name.c_str(), image, output);
  if (!out.Commit()) ExitProcessing(-1);
}
