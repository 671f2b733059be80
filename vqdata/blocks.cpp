// blocks.cpp - images cut into blocks, and blocks made training vectors.

#include "blocks.h"

#include "base/interfc.h"

// Lays a grid of whole blocks over an image and copies the pixels of each block into one training
// vector. GridOf fixes the grid, SampleOffset maps a block and element to a sample, and the
// copying rests on that mapping. Width and height must be positive, since GridOf divides by them.
BlockGrid GridOf(const NetpbmImage& image, int32_t width, int32_t height, const std::string& name) {
  BlockGrid grid;
  grid.Width = width;
  grid.Height = height;
  grid.Across = image.Width / grid.Width;
  grid.Down = image.Height / grid.Height;
  if (grid.Count() == 0) {
    ErrorMessage("ERROR: %s: the image (%d x %d pixels) is smaller than one %dx%d block.\n", name.c_str(),
                 image.Width, image.Height, grid.Width, grid.Height);
    ExitProcessing(-1);
  }
  return grid;
}

// In an 8 pixel wide colour image with 4x4 blocks, b = 3 and k = 21 give channel 1 and inPlane 5,
// so x = 5, y = 5 and the offset is (5 * 8 + 5) * 3 + 1 = 136.
size_t SampleOffset(const NetpbmImage& image, const BlockGrid& grid, int64_t b, int32_t k) {
  int32_t plane = grid.Width * grid.Height;
  int32_t channel = k / plane, inPlane = k % plane;
  int64_t x = (b % grid.Across) * grid.Width + inPlane % grid.Width;
  int64_t y = (b / grid.Across) * grid.Height + inPlane / grid.Width;
  return static_cast<size_t>((y * image.Width + x) * image.Channels + channel);
}

void BlockToVector(const NetpbmImage& image, const BlockGrid& grid, int64_t b, int32_t* v) {
  int32_t n = grid.VectorSize(image);
  for (int32_t k = 0; k < n; k++) v[k] = image.Samples[SampleOffset(image, grid, b, k)];
}

// A 10 x 9 image in 4x4 blocks has 2 x 2 of them and drops 90 - 64 = 26 pixels.
int64_t DroppedPixels(const NetpbmImage& image, const BlockGrid& grid) {
  return int64_t(image.Width) * image.Height -
         int64_t(grid.Across) * grid.Width * (int64_t(grid.Down) * grid.Height);
}

void ImageToTrainingSet(const NetpbmImage& image, const BlockGrid& grid, const char* method, Codebook* TS) {
  int32_t count = static_cast<int32_t>(grid.Count());  // at most the sample count
  int32_t dimX = image.Channels == 1 ? grid.Width : grid.Width * grid.Height;
  int32_t dimY = image.Channels == 1 ? grid.Height : 3;
  CreateNewTrainingSet(TS, count, dimX, dimY, image.MaxVal > 255 ? 2 : 1, 0, image.MaxVal, 0, method);
  for (int32_t b = 0; b < count; b++) {
    BlockToVector(image, grid, b, TS->Book[b].Vector);
    TS->Book[b].Freq = 1;
  }
  TS->TotalFreq = count;
  CalculateVectorMeans(TS);
}
