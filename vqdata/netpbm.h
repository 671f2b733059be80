// netpbm.h - Netpbm images: P5 (grey) and P6 (colour), maxval 1 to 65535,
// and their text forms P2 and P3, so that vqdata can cut a user's picture
// into training vectors and write the picture a codebook reconstructs.
// NetpbmImage is also the record that every other image format is read
// into (imagefile.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// One image in memory. Samples are stored as in a Netpbm file: row by row
// from the top, pixel by pixel from the left, and for colour the red, green
// and blue sample of each pixel one after the other.
struct NetpbmImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;           // 1 for P5, 3 for P6
  int32_t MaxVal = 0;             // 1 .. 65535
  std::vector<uint16_t> Samples;  // Width * Height * Channels
};

// The largest number of samples an image may hold: every index into the
// samples and every count of blocks then fits an int32.
constexpr int64_t MAX_IMAGE_SAMPLES = INT32_MAX;

// A sample of maxval from as the nearest sample of maxval to (halves
// up), for the formats that have no maxval of their own.
inline uint16_t RescaledSample(uint32_t sample, uint32_t from, uint32_t to) {
  return static_cast<uint16_t>((uint64_t(sample) * to + from / 2) / from);
}

// Reads the first image of a Netpbm file (P2, P3, P5 or P6) from f, which
// stands at its first byte, into image; name is the file's name for the
// messages. The header may hold comments ('#' to the end of the line) and
// any whitespace between its fields; one whitespace byte separates maxval
// from a binary raster, whose samples are one byte each when maxval is
// below 256, else two bytes big-endian; a text raster holds decimal
// numbers. The header is validated before anything is allocated, and the
// samples grow only as bytes arrive, so a header announcing a huge image
// costs no memory. Fatal ("ERROR: ..." and ExitProcessing(-1)) on a wrong
// magic number, a malformed header, a size above MAX_IMAGE_SAMPLES, a
// truncated raster or a sample above maxval.
void ReadNetpbmStream(FILE* f, const char* name, NetpbmImage* image);

// ReadNetpbmStream of the named file; fatal too when it cannot be opened.
void ReadNetpbmImage(const char* name, NetpbmImage* image);

// Writes image to f as P5 or P6 with its maxval; a failed write shows in
// the stream's error flag.
void WriteNetpbmStream(FILE* f, const NetpbmImage* image);

// Writes image as P5 or P6 with its maxval through an OutputFile, so that
// the file is complete or absent. Fatal when the file exists and overwrite
// is not 1, or when writing fails.
void WriteNetpbmImage(const char* name, const NetpbmImage* image, int overwrite);
