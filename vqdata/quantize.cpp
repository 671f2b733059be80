// quantize.cpp - vqdata quantize: every block of an image replaced by its
// nearest code vector, with the error of the result.

#include "vqdata/command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "kernel/distance.h"
#include "model/codebook.h"

namespace vqdata {

static int Quantize(const Arguments& args) {
  ExpectPositional(args, 3);
  const std::string& imageName = args.Positional[0];
  const std::string& outName = args.Positional[2];
  int32_t bw = 4, bh = 4;
  ParseShape(args, "block", &bw, &bh);
  RequireOutputAllowed(outName, args.Force, {imageName, FoundName(args.Positional[1])});

  NetpbmImage image;
  ReadNetpbmImage(imageName.c_str(), &image);
  BlockGrid grid = MakeGrid(args, image, imageName);
  Codebook cb;
  ReadVectorFile(args.Positional[1], &cb, "codebook", &outName);

  int32_t wantX = image.Channels == 1 ? grid.Width : grid.Width * grid.Height;
  int32_t wantY = image.Channels == 1 ? grid.Height : 3;
  if (cb.DimensionX != wantX || cb.DimensionY != wantY) {
    ErrorMessage(
        "ERROR: The code vectors of %s are %d x %d, but %dx%d blocks of a %s image are %d x %d "
        "(choose the block size with --block).\n",
        args.Positional[1].c_str(), cb.DimensionX, cb.DimensionY, grid.Width, grid.Height,
        image.Channels == 1 ? "grey" : "colour", wantX, wantY);
    ExitProcessing(-1);
  }
  if (BookSize(&cb) < 1) {
    ErrorMessage("ERROR: %s holds no code vectors.\n", args.Positional[1].c_str());
    ExitProcessing(-1);
  }

  int32_t n = grid.VectorSize(image);
  std::vector<int32_t> original(static_cast<size_t>(n)), reconstructed(static_cast<size_t>(n));
  BookNode block;
  block.Vector = original.data();
  block.Freq = 1;
  NetpbmImage result = image;  // edge pixels outside complete blocks stay as they are
  // Every squared difference is at most 65535^2 < 2^32 and there are fewer
  // than 2^31 samples, so the total stays below 2^63.
  uint64_t squaredError = 0;
  int64_t clamped = 0;
  for (int64_t b = 0; b < grid.Count(); b++) {
    BlockToVector(image, grid, b, original.data());
    int64_t distance = 0;
    int nearest = FindNearestVector(&block, &cb, &distance, 0, MSE);
    const int32_t* code = VectorOf(&cb, nearest);
    for (int32_t k = 0; k < n; k++) {
      int32_t value = std::clamp(code[k], 0, image.MaxVal);
      clamped += value != code[k];
      reconstructed[k] = value;
      result.Samples[SampleOffset(image, grid, b, k)] = static_cast<uint16_t>(value);
    }
    squaredError += static_cast<uint64_t>(VectorDistance(reconstructed.data(), original.data(), n, MAXDIST, MSE));
  }
  WriteNetpbmImage(outName.c_str(), &result, args.Force ? 1 : 0);

  long double elements = static_cast<long double>(grid.Count()) * n;
  double mse = static_cast<double>(static_cast<long double>(squaredError) / elements);
  printf("Quantized %lld blocks of %dx%d pixels with %d code vectors of %s.\n",
         static_cast<long long>(grid.Count()), grid.Width, grid.Height, BookSize(&cb), args.Positional[1].c_str());
  int64_t dropped = DroppedPixels(image, grid);
  if (dropped > 0)
    printf("Copied %lld edge pixels outside complete blocks unchanged; they are not counted below.\n",
           static_cast<long long>(dropped));
  if (clamped > 0)
    printf("WARNING: %lld code vector elements lay outside 0..%d and were clamped.\n",
           static_cast<long long>(clamped), image.MaxVal);
  printf("MSE per element: %.6f\n", mse);
  if (squaredError == 0) {
    printf("PSNR: inf dB (exact reconstruction)\n");
  } else {
    double peak = static_cast<double>(image.MaxVal);
    printf("PSNR: %.4f dB\n", 10.0 * std::log10(peak * peak / mse));
  }
  printf("Wrote %s\n", outName.c_str());
  return 0;
}

const Command QuantizeCommand = {
    "quantize",
    "usage: vqdata quantize IMAGE CODEBOOK OUT [--block WxH] [-f]",
    "Replaces every block of IMAGE by its nearest code vector of CODEBOOK and\n"
    "writes the result to OUT in IMAGE's format; edge pixels outside complete\n"
    "blocks are copied unchanged. Prints the mean squared error per element of\n"
    "the blocks and the PSNR, 10*log10(maxval^2 / MSE) dB. The codebook's\n"
    "dimensions must be those that from-image gives for the same block size.\n\n"
    "  --block WxH   block size in pixels (default 4x4)\n"
    "  -f, --force   replace an existing OUT\n",
    {{"block", 0, true}, FORCE_OPTION, HELP_OPTION},
    Quantize,
};

}  // namespace vqdata
