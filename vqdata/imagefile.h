// imagefile.h - the picture files of vqdata behind one interface: a file of
// any kind the tool reads (Netpbm P2, P3, P5, P6, PNG, JPEG) is recognised
// from its first bytes, whatever its name, and read into a NetpbmImage; an
// output picture is written in the format its name's extension names. The
// commands use only this header; the formats live in netpbm.h, pngfile.h and
// jpegfile.h.
#pragma once

#include <cstdio>
#include <string>

#include "vqdata/netpbm.h"

enum class ImageFormat { Netpbm, Png, Jpeg };

// How an output picture is written.
struct ImageOutput {
  ImageFormat Format = ImageFormat::Netpbm;
  int Quality = 90;  // JPEG only, 1 to 100
};

// Reads the picture of the named file (a FIFO or standard input's name
// too: the file is read once, from its start) into image. Fatal
// ("ERROR: ...") when the file cannot be opened, is empty, is of no kind
// read here, or its reader refuses it (see ReadNetpbmStream, ReadPngImage,
// ReadJpegImage); a PNG or JPEG file is held in memory while it is
// decoded.
void ReadImageFile(const char* name, NetpbmImage* image);

// The format the extension of name's last path component names, letter
// case ignored: .pgm, .ppm and .pnm Netpbm (P5 for a grey picture, P6 for
// a colour one, whichever of the three is named), .png PNG, .jpg and .jpeg
// JPEG. False for any other name.
bool FormatOfName(const std::string& name, ImageFormat* format);

// "Netpbm", "PNG" or "JPEG".
const char* FormatName(ImageFormat format);

// Writes image to f in output's format; name is the file's name for the
// messages. Fatal when an encoder fails; a failed write shows in the
// stream's error flag.
void WriteImageStream(FILE* f, const char* name, const NetpbmImage& image, const ImageOutput& output);

// Writes image to name through an OutputFile, so that the file is complete
// or absent. Fatal when the file exists and overwrite is not 1, or when
// writing fails.
void WriteImageFile(const std::string& name, const NetpbmImage& image, const ImageOutput& output, int overwrite);
