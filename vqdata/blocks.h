// blocks.h - an image seen as non-overlapping blocks in raster order, the
// way training vectors are cut from it. A grey block holds its W x H pixels
// row by row; a colour block holds the W x H pixels of the red plane, then
// of the green, then of the blue. Incomplete blocks at the right and bottom
// edges are not part of the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/codebook.h"
#include "netpbm.h"

struct BlockGrid {
  int32_t Width = 4, Height = 4;  // of one block
  int32_t Across = 0, Down = 0;   // complete blocks in a row and a column
  int64_t Count() const { return int64_t(Across) * Down; }
  int32_t VectorSize(const NetpbmImage& image) const { return Width * Height * image.Channels; }
};

// The grid of width x height blocks of image. Fatal ("ERROR: ...") when the
// image holds no complete block; name is the image's file name for the
// message.
BlockGrid GridOf(const NetpbmImage& image, int32_t width, int32_t height, const std::string& name);

// Offset in image.Samples of element k of block b.
size_t SampleOffset(const NetpbmImage& image, const BlockGrid& grid, int64_t b, int32_t k);

// Block b of image into v (grid.VectorSize(image) elements).
void BlockToVector(const NetpbmImage& image, const BlockGrid& grid, int64_t b, int32_t* v);

// Pixels outside the complete blocks.
int64_t DroppedPixels(const NetpbmImage& image, const BlockGrid& grid);

// Fills TS (a record holding no entries) as a training set of every block of
// the grid, each with Freq 1: DimensionX W and DimensionY H for grey,
// W x H and 3 for colour; MaxValue the image's maxval, BytesPerElement 1 up
// to maxval 255, else 2.
void ImageToTrainingSet(const NetpbmImage& image, const BlockGrid& grid, const char* method, Codebook* TS);
