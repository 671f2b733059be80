// mosaic.cpp - vqdata mosaic: the code vectors of a codebook of image
// blocks as a picture of tiles, the most frequent first, each block
// enlarged and set apart by a thin grid.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/interfc.h"
#include "model/codebook.h"
#include "vqdata/command.h"

namespace vqdata {

// The picture element a code vector element stands for.
struct BlockShape {
  int32_t Width = 0, Height = 0;
  int32_t Channels = 0;  // 1: grey, W x H elements; 3: colour, W*H elements of each of red, green, blue
};

// The block shape of cb's vectors: the one --block names, or else colour
// blocks of s x s pixels when DimensionY is 3 and DimensionX is a square
// s*s, grey DimensionX x DimensionY blocks otherwise (from-image writes
// grey W x H blocks as DimensionX W, DimensionY H, and colour ones as
// W*H and 3). w is 0 when --block was not given. Fatal for a --block
// that the dimensions do not fit.
static BlockShape ShapeOf(const Codebook& cb, const std::string& name, int32_t w, int32_t h) {
  if (w > 0) {
    if (cb.DimensionX == w && cb.DimensionY == h) return {w, h, 1};
    if (int64_t(cb.DimensionX) == int64_t(w) * h && cb.DimensionY == 3) return {w, h, 3};
    ErrorMessage(
        "ERROR: The code vectors of %s are %d x %d, but %dx%d blocks are %d x %d grey or %lld x 3 colour "
        "(choose the block size with --block).\n",
        name.c_str(), cb.DimensionX, cb.DimensionY, w, h, w, h, static_cast<long long>(int64_t(w) * h));
    ExitProcessing(-1);
  }
  int32_t side = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(cb.DimensionX))));
  if (cb.DimensionY == 3 && side * side == cb.DimensionX) return {side, side, 3};
  return {cb.DimensionX, cb.DimensionY, 1};
}

static int Mosaic(const Arguments& args) {
  ExpectPositional(args, 2);
  const std::string& outName = args.Positional[1];
  int32_t zoom = 0, bw = 0, bh = 0;
  ParseShape(args, "block", &bw, &bh);
  if (const std::string* text = args.Value("zoom"))
    if (!ParseSize(*text, &zoom) || zoom > 64)
      throw UsageFault{"--zoom wants a number from 1 to 64, not '" + *text + "'"};
  RequireOutputAllowed(outName, args.Force, {FoundName(args.Positional[0])});
  const ImageOutput output = OutputPicture(args, outName);

  Codebook cb;
  const std::string cbName = ReadVectorFile(args.Positional[0], &cb, "codebook", &outName);
  const int K = BookSize(&cb);
  if (K < 1) {
    ErrorMessage("ERROR: %s holds no code vectors.\n", cbName.c_str());
    ExitProcessing(-1);
  }
  // Blocks of a picture have a pixel range, and their elements lie in it;
  // quantize's clamping of a few elements is shown as it would be used.
  if (cb.MaxValue < 1 || cb.MaxValue > 65535) {
    ErrorMessage("ERROR: %s does not hold image blocks: its MaxValue %d is no pixel range (1 to 65535).\n",
                 cbName.c_str(), cb.MaxValue);
    ExitProcessing(-1);
  }
  const BlockShape shape = ShapeOf(cb, cbName, bw, bh);
  const int32_t n = VectorSize(&cb);
  int64_t outside = 0;
  for (int i = 0; i < K; i++)
    for (int32_t k = 0; k < n; k++) outside += VectorOf(&cb, i)[k] < 0 || VectorOf(&cb, i)[k] > cb.MaxValue;
  const int64_t elements = int64_t(K) * n;
  if (2 * outside > elements) {
    ErrorMessage(
        "ERROR: %s does not hold image blocks: %lld of its %lld elements lie outside the pixel range 0..%d.\n",
        cbName.c_str(), static_cast<long long>(outside), static_cast<long long>(elements), cb.MaxValue);
    ExitProcessing(-1);
  }

  // Tiles of about 32 pixels on their longer side unless --zoom says.
  if (zoom == 0) zoom = std::max(1, 32 / std::max(shape.Width, shape.Height));
  const int64_t columns = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(K))));
  const int64_t rows = (K + columns - 1) / columns;
  const int64_t tileW = int64_t(shape.Width) * zoom, tileH = int64_t(shape.Height) * zoom;
  const int64_t width = columns * (tileW + 1) + 1, height = rows * (tileH + 1) + 1;
  if (width > INT32_MAX || height > INT32_MAX || width * height > MAX_IMAGE_SAMPLES / shape.Channels) {
    ErrorMessage("ERROR: A mosaic of %d tiles of %lld x %lld pixels is too large (at most %lld samples).\n", K,
                 static_cast<long long>(tileW), static_cast<long long>(tileH),
                 static_cast<long long>(MAX_IMAGE_SAMPLES));
    ExitProcessing(-1);
  }

  // The most frequent first; equal frequencies keep the codebook's order.
  std::vector<int> order(static_cast<size_t>(K));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cb.Book[a].Freq > cb.Book[b].Freq; });

  NetpbmImage mosaic;
  mosaic.Width = static_cast<int32_t>(width);
  mosaic.Height = static_cast<int32_t>(height);
  mosaic.Channels = shape.Channels;
  mosaic.MaxVal = cb.MaxValue;
  // The grid, and the cells after the last tile, in the brightest value.
  mosaic.Samples.assign(static_cast<size_t>(width * height * shape.Channels), static_cast<uint16_t>(cb.MaxValue));
  const int32_t plane = shape.Width * shape.Height;
  for (int t = 0; t < K; t++) {
    const int32_t* v = VectorOf(&cb, order[static_cast<size_t>(t)]);
    const int64_t left = (t % columns) * (tileW + 1) + 1, top = (t / columns) * (tileH + 1) + 1;
    for (int64_t y = 0; y < tileH; y++)
      for (int64_t x = 0; x < tileW; x++) {
        const int32_t inPlane = static_cast<int32_t>((y / zoom) * shape.Width + x / zoom);
        uint16_t* pixel = mosaic.Samples.data() + ((top + y) * width + left + x) * shape.Channels;
        for (int32_t c = 0; c < shape.Channels; c++)
          pixel[c] = static_cast<uint16_t>(std::clamp(v[c * plane + inPlane], 0, cb.MaxValue));
      }
  }
  WriteImageFile(outName, mosaic, output, args.Force ? 1 : 0);

  printf("%s: %d code vectors of %dx%d %s blocks, the most frequent first (equal frequencies in codebook order)\n",
         cbName.c_str(), K, shape.Width, shape.Height, shape.Channels == 1 ? "grey" : "colour");
  if (outside > 0)
    printf("WARNING: %lld code vector elements lay outside 0..%d and were clamped.\n",
           static_cast<long long>(outside), cb.MaxValue);
  printf("Wrote %s: %lld x %lld tiles of %lld x %lld pixels (zoom %d), %lld x %lld pixels\n", outName.c_str(),
         static_cast<long long>(columns), static_cast<long long>(rows), static_cast<long long>(tileW),
         static_cast<long long>(tileH), zoom, static_cast<long long>(width), static_cast<long long>(height));
  return 0;
}

const Command MosaicCommand = {
    "mosaic",
    "usage: vqdata mosaic CODEBOOK OUT [--block WxH] [--zoom N] [--quality Q] [-f]",
    "Draws the code vectors of a codebook of image blocks as a picture: one tile\n"
    "per code vector, the most frequent first (equal frequencies in the order of\n"
    "the codebook), row by row in ceil(sqrt(K)) columns, each block enlarged\n"
    "zoom times and set apart by a grid one pixel wide in the brightest value.\n"
    "Elements outside 0..MaxValue are clamped, as quantize does.\n\n"
    "The block shape comes from the codebook's dimensions as from-image writes\n"
    "them: DimensionY 3 with DimensionX a square s*s are colour blocks of s x s\n"
    "pixels (red, green, blue planes), anything else grey blocks of DimensionX\n"
    "x DimensionY pixels; --block WxH names the shape instead (a grey 4x3 block\n"
    "needs it). A codebook is refused as holding no image blocks when its\n"
    "MaxValue is outside 1..65535, when --block does not fit its dimensions, or\n"
    "when more than half of its elements lie outside 0..MaxValue.\n\n"
    "OUT's extension names its format as for quantize (.png, .jpg or .jpeg,\n"
    ".pgm, .ppm or .pnm).\n\n"
    "  --block WxH   the block shape of the code vectors\n"
    "  --zoom N      tile pixels per block pixel, 1 to 64 (default: tiles of\n"
    "                about 32 pixels, 32 / the longer block side, at least 1)\n"
    "  --quality Q   JPEG quality from 1 to 100 (default 90); JPEG only\n"
    "  -f, --force   replace an existing OUT\n",
    {{"block", 0, true}, {"zoom", 0, true}, {"quality", 0, true}, FORCE_OPTION, HELP_OPTION},
    Mosaic,
};

}  // namespace vqdata
