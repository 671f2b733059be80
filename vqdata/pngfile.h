// pngfile.h - PNG images through libpng, read into and written from the
// NetpbmImage record. Only imagefile.cpp calls these; commands use
// imagefile.h and never know the format.
#pragma once

#include <cstddef>
#include <cstdio>

#include "vqdata/netpbm.h"

// Decodes the PNG file held in data[0, size) into image; name is the
// file's name for the messages. Grey and grey with alpha give one channel,
// colour, colour with alpha and palette images three. The samples are
// those of the file: bit depths 1, 2, 4, 8 and 16 give maxval 1, 3, 15, 255
// and 65535; palette entries are 8 bits (maxval 255). An alpha channel, or
// a transparency chunk, is dropped when every pixel is fully opaque; a
// pixel that is not is fatal, since its colour alone is not what the
// picture shows. Gamma, colour profiles and the other ancillary chunks are
// ignored. Sizes are checked before any pixel buffer is allocated: at most
// MAX_IMAGE_SAMPLES samples, and no more rows than the file's compressed
// bytes can hold. Fatal ("ERROR: name: ...") on a truncated or damaged
// file and on each of the above.
void ReadPngImage(const unsigned char* data, size_t size, const char* name, NetpbmImage* image);

// Writes image to f as PNG (grey or colour, no alpha). maxval 255 and
// 65535 are written as 8 and 16 bits, grey maxval 1, 3 and 15 as 1, 2 and
// 4 bits; any other maxval is scaled to 0..255 (maxval below 255) or
// 0..65535, rounded to nearest, since PNG has no maxval. Fatal when libpng
// fails; a failed write shows in the stream's error flag.
void WritePngStream(FILE* f, const char* name, const NetpbmImage* image);
