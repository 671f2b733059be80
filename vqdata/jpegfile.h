// jpegfile.h - JPEG images through libjpeg, read into and written from the
// NetpbmImage record. Only imagefile.cpp calls these; commands use
// imagefile.h and never know the format.
#pragma once

#include <cstddef>
#include <cstdio>

#include "vqdata/netpbm.h"

// The most samples a JPEG file is believed to hold for each of its bytes:
// no Huffman-coded picture reaches it (at least 2 bits per block of 64
// samples, each stretched at most 4 x 4 by subsampling). A header that
// announces more is refused before any pixel buffer is allocated.
constexpr int64_t JPEG_SAMPLES_PER_BYTE = 4096;

// The number of scans after which a progressive file is refused as
// damaged: every scan decodes the whole picture again, so a file of
// endless tiny scans would take hours.
constexpr int JPEG_MAX_SCANS = 1000;

// Decodes the JPEG file held in data[0, size) into image, maxval 255, as
// the library's default decoder gives the pixels (islow DCT, fancy
// upsampling): one channel for a grey file, three (red, green, blue) for a
// colour one. Fatal ("ERROR: name: ...") on a truncated or damaged file
// (the library's warnings of corrupt data included), a CMYK or other
// colour space, more than JPEG_SAMPLES_PER_BYTE samples a byte, more than
// MAX_IMAGE_SAMPLES samples or JPEG_MAX_SCANS scans.
void ReadJpegImage(const unsigned char* data, size_t size, const char* name, NetpbmImage* image);

// Writes image to f as a baseline JPEG of the given quality (1 to 100),
// grey or colour; samples of a maxval other than 255 are scaled to 0..255,
// rounded to nearest. Fatal when libjpeg fails; a failed write shows in the
// stream's error flag.
void WriteJpegStream(FILE* f, const char* name, const NetpbmImage* image, int quality);
