// netpbm.cpp - reading and writing Netpbm images.
//
// File layout (one image; anything after it is ignored):
//   "P5" (grey) or "P6" (colour), or "P2" and "P3" for the same in text
//   whitespace (at least one byte), width, whitespace, height, whitespace,
//     maxval in decimal; a '#' anywhere in this whitespace starts a comment
//     up to the next line end
//   exactly one whitespace byte
//   Width * Height pixels row by row; a pixel is one sample (grey) or three
//     (red, green, blue); a sample is 1 byte when maxval < 256, else 2 bytes,
//     most significant first.
//   P2 and P3 hold the samples in decimal instead, separated by whitespace
//     (comments allowed there as in the header).

#include "netpbm.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/file.h"
#include "base/interfc.h"

[[noreturn]] static void ImageFault(const char* name, const char* problem) {
  ErrorMessage("ERROR: %s: %s\n", name, problem);
  ExitProcessing(-1);
}

static bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips whitespace and comments before a header field.
static void SkipSeparators(FILE* f) {
  for (;;) {
    int c = fgetc(f);
    if (c == '#') {
      do c = fgetc(f);
      while (c != EOF && c != '\n' && c != '\r');
      continue;
    }
    if (c == EOF) return;
    if (!IsSpace(c)) {
      ungetc(c, f);
      return;
    }
  }
}

// Reads one unsigned decimal header field. Values beyond limit are refused
// as soon as they pass it, so that no digit string can overflow.
static int64_t ReadHeaderNumber(FILE* f, const char* name, const char* field, int64_t limit) {
  SkipSeparators(f);
  int c = fgetc(f);
  if (c == EOF) ImageFault(name, "the image header ends early");
  if (c < '0' || c > '9') {
    std::string problem = std::string("the header's ") + field + " is not a number";
    ImageFault(name, problem.c_str());
  }
  int64_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    if (value > limit) {
      char problem[160];
      snprintf(problem, sizeof problem, "the header's %s is too large (more than %lld)", field,
               static_cast<long long>(limit));
      ImageFault(name, problem);
    }
    c = fgetc(f);
  }
  if (c != EOF) ungetc(c, f);
  return value;
}

// Reads the Width * Height * channels decimal samples of a P2 or P3
// raster. The samples vector grows as numbers arrive, so that a header
// announcing a huge image costs no memory.
static void ReadTextRaster(FILE* f, const char* name, int64_t width, int64_t samples, int channels, int64_t maxval,
                           std::vector<uint16_t>* out) {
  constexpr size_t CHUNK = size_t(1) << 20;
  for (int64_t i = 0; i < samples; i++) {
    if (out->size() == out->capacity())
      out->reserve(out->size() + static_cast<size_t>(std::min<int64_t>(CHUNK, samples - i)));
    SkipSeparators(f);
    int c = fgetc(f);
    if (c == EOF) {
      char problem[200];
      snprintf(problem, sizeof problem, "truncated image: the raster needs %lld samples but the file holds %lld",
               static_cast<long long>(samples), static_cast<long long>(i));
      ImageFault(name, problem);
    }
    int64_t value = 0;
    bool digits = false;
    for (; c >= '0' && c <= '9'; c = fgetc(f)) {
      digits = true;
      if (value <= maxval) value = value * 10 + (c - '0');  // held past maxval, never overflowing
    }
    if (!digits || (c != EOF && !IsSpace(c) && c != '#')) {
      char problem[200];
      snprintf(problem, sizeof problem, "the sample at pixel (%lld, %lld) is not a number",
               static_cast<long long>(i / channels % width), static_cast<long long>(i / channels / width));
      ImageFault(name, problem);
    }
    if (c != EOF) ungetc(c, f);
    if (value > maxval) {
      char problem[200];
      snprintf(problem, sizeof problem, "a sample value at pixel (%lld, %lld) is above maxval %lld",
               static_cast<long long>(i / channels % width), static_cast<long long>(i / channels / width),
               static_cast<long long>(maxval));
      ImageFault(name, problem);
    }
    out->push_back(static_cast<uint16_t>(value));
  }
}

// Reads the binary raster of Width * Height * channels samples and checks
// each against maxval. The raster buffer grows with the bytes actually
// present.
static void ReadBinaryRaster(FILE* f, const char* name, int64_t width, int64_t samples, int channels,
                             int64_t maxval, std::vector<uint16_t>* out) {
  int bytesPerSample = maxval > 255 ? 2 : 1;
  uint64_t expected = static_cast<uint64_t>(samples) * bytesPerSample;
  std::vector<unsigned char> raw;
  constexpr size_t CHUNK = size_t(1) << 20;
  while (raw.size() < expected) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, expected - raw.size()));
    size_t old = raw.size();
    raw.resize(old + want);
    size_t got = fread(raw.data() + old, 1, want, f);
    raw.resize(old + got);
    if (got < want) break;
  }
  if (raw.size() < expected) {
    char problem[200];
    snprintf(problem, sizeof problem, "truncated image: the raster needs %llu bytes but the file holds %llu",
             static_cast<unsigned long long>(expected), static_cast<unsigned long long>(raw.size()));
    ImageFault(name, problem);
  }
  out->assign(static_cast<size_t>(samples), 0);
  for (int64_t i = 0; i < samples; i++) {
    unsigned value = bytesPerSample == 1 ? raw[i] : (unsigned(raw[2 * i]) << 8) | raw[2 * i + 1];
    if (value > maxval) {
      int64_t pixel = i / channels;
      char problem[200];
      snprintf(problem, sizeof problem, "sample value %u at pixel (%lld, %lld) is above maxval %lld", value,
               static_cast<long long>(pixel % width), static_cast<long long>(pixel / width),
               static_cast<long long>(maxval));
      ImageFault(name, problem);
    }
    (*out)[static_cast<size_t>(i)] = static_cast<uint16_t>(value);
  }
}

void ReadNetpbmStream(FILE* f, const char* name, NetpbmImage* image) {
  int p = fgetc(f), kind = fgetc(f);
  if (p != 'P' || (kind != '2' && kind != '3' && kind != '5' && kind != '6'))
    ImageFault(name, "not a Netpbm grey or colour image (the file must begin with P2, P3, P5 or P6)");
  int channels = kind == '2' || kind == '5' ? 1 : 3;
  bool text = kind == '2' || kind == '3';
  // "P54 4 255" is not "P5" and a width of 4: the magic number ends at
  // white space (or at a comment, which stands for it).
  int after = fgetc(f);
  if (!IsSpace(after) && after != '#') ImageFault(name, "the magic number is not followed by white space");
  ungetc(after, f);

  int64_t width = ReadHeaderNumber(f, name, "width", INT32_MAX);
  int64_t height = ReadHeaderNumber(f, name, "height", INT32_MAX);
  int64_t maxval = ReadHeaderNumber(f, name, "maxval", 65535);
  if (width == 0 || height == 0) ImageFault(name, "the image has no pixels (width or height 0)");
  if (maxval == 0) ImageFault(name, "maxval 0 is not allowed (1 to 65535)");
  if (!IsSpace(fgetc(f))) ImageFault(name, "maxval is not followed by a whitespace byte");
  // width and height are at most INT32_MAX each, so the product fits int64.
  int64_t samples = width * height;
  if (samples > MAX_IMAGE_SAMPLES / channels) {
    char problem[200];
    snprintf(problem, sizeof problem, "an image of %lld x %lld pixels is too large (at most %lld samples)",
             static_cast<long long>(width), static_cast<long long>(height),
             static_cast<long long>(MAX_IMAGE_SAMPLES));
    ImageFault(name, problem);
  }
  samples *= channels;
  std::vector<uint16_t> values;
  if (text)
    ReadTextRaster(f, name, width, samples, channels, maxval, &values);
  else
    ReadBinaryRaster(f, name, width, samples, channels, maxval, &values);

  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Channels = channels;
  image->MaxVal = static_cast<int32_t>(maxval);
  image->Samples = std::move(values);
}

void ReadNetpbmImage(const char* name, NetpbmImage* image) {
  FileHandle f(OpenFile(name, 1, 0));
  ReadNetpbmStream(f.get(), name, image);
}

void WriteNetpbmStream(FILE* f, const NetpbmImage* image) {
  fprintf(f, "P%c\n%d %d\n%d\n", image->Channels == 1 ? '5' : '6', image->Width, image->Height, image->MaxVal);
  bool wide = image->MaxVal > 255;
  std::vector<unsigned char> raw;
  raw.reserve(image->Samples.size() * (wide ? 2 : 1));
  for (uint16_t s : image->Samples) {
    if (wide) raw.push_back(static_cast<unsigned char>(s >> 8));
    raw.push_back(static_cast<unsigned char>(s & 0xFF));
  }
  // A short write sets the stream's error flag, which the caller's commit
  // reports.
  fwrite(raw.data(), 1, raw.size(), f);
}

void WriteNetpbmImage(const char* name, const NetpbmImage* image, int overwrite) {
  OutputFile out;
  if (!out.Open(name, overwrite)) ExitProcessing(-1);
  WriteNetpbmStream(out.Stream(), image);
  if (!out.Commit()) ExitProcessing(-1);
}
