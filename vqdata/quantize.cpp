// quantize.cpp - vqdata quantize: every block of an image replaced by its
// nearest code vector, with the error and the rate of the result, and the
// map of the chosen indices.

#include "vqdata/command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "base/file.h"
#include "base/interfc.h"
#include "kernel/distance.h"
#include "model/codebook.h"

namespace vqdata {

// Replaces each complete block of an image by its nearest code vector and reports the error and
// the bit rate that result. Argument, output name, block shape and codebook size checks come first
// and end the run on failure, before either output is opened. One pass over the blocks then fills
// the result picture, the squared error, the use count of each code vector and, on request, the
// index map. The files are written from these, and the printed figures are worked out only after
// that, so a failed write prints no statistics.
static int Quantize(const Arguments& args) {
  ExpectPositional(args, 3);
  const std::string& imageName = args.Positional[0];
  const std::string& outName = args.Positional[2];
  int32_t bw = 4, bh = 4;
  ParseShape(args, "block", &bw, &bh);
  const std::string cbName = FoundName(args.Positional[1]);
  RequireOutputAllowed(outName, args.Force, {imageName, cbName});
  // Settled before the image and codebook are read, so an output name of unusable format costs no
  // work.
  const ImageOutput output = OutputPicture(args, outName);
  const std::string* indicesName = args.Value("indices");
  if (indicesName != nullptr) {
    ImageFormat format;
    // The format variable starts uninitialised; the short circuit reads it only after
    // OutputFormatOf has returned true.
    if (!OutputFormatOf(*indicesName, &format) || format != ImageFormat::Netpbm) {
      ErrorMessage("ERROR: %s: --indices writes a PGM file (name it .pgm).\n", indicesName->c_str());
      ExitProcessing(-1);
    }
    // Picture and map need separate files. Equal names are caught as text; different spellings of
    // one file are left to SameFile.
    if (*indicesName == outName || SameFile(*indicesName, outName)) {
      ErrorMessage("ERROR: --indices names the output picture %s.\n", outName.c_str());
      ExitProcessing(-1);
    }
    RequireOutputAllowed(*indicesName, args.Force, {imageName, cbName});
  }

  NetpbmImage image;
  ReadImageFile(imageName.c_str(), &image);
  BlockGrid grid = MakeGrid(args, image, imageName);
  Codebook cb;
  ReadVectorFile(args.Positional[1], &cb, "codebook", &outName);

  // The shape must match, not just the element count. A 4x4 block gives 4 x 4 for a grey image and
  // 16 x 3 for a colour one, a row per pixel and a column per channel.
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
  const int K = BookSize(&cb);
  // The search needs at least one candidate, and its answer indexes the use counts, which have K
  // entries.
  if (K < 1) {
    ErrorMessage("ERROR: %s holds no code vectors.\n", args.Positional[1].c_str());
    ExitProcessing(-1);
  }
  // With 65536 code vectors the largest index is 65535, the most a uint16_t holds; one more and
  // the cast in the loop would wrap index 65536 to 0.
  if (indicesName != nullptr && K > 65536) {
    ErrorMessage("ERROR: --indices holds indices of at most 65536 code vectors in 16 bits; %s has %d.\n",
                 args.Positional[1].c_str(), K);
    ExitProcessing(-1);
  }

  int32_t n = grid.VectorSize(image);
  std::vector<int32_t> original(static_cast<size_t>(n)), reconstructed(static_cast<size_t>(n));
  BookNode block;
  // The node points into the buffer that the loop refills for each block, so it is set up once;
  // resizing that buffer would leave the pointer dangling.
  block.Vector = original.data();
  block.Freq = 1;
  NetpbmImage result = image;  // edge pixels outside complete blocks stay as they are
  // Every squared difference is at most 65535^2 < 2^32 and there are fewer
  // than 2^31 samples, so the total stays below 2^63.
  uint64_t squaredError = 0;
  // Counts elements per use, not distinct code vectors: one with 2 elements out of range, chosen
  // for 10 blocks, adds 20.
  int64_t clamped = 0;
  std::vector<int64_t> uses(static_cast<size_t>(K), 0);
  // One index per block, row by row of blocks, when they are written.
  NetpbmImage indices;
  if (indicesName != nullptr) {
    indices.Width = grid.Across;
    indices.Height = grid.Down;
    indices.Channels = 1;
    // A single code vector would give maxval 0, which PGM does not allow, hence the floor of 1. K
    // = 256 gives 255 and one byte per sample, K = 257 gives 256 and two.
    indices.MaxVal = std::max(K - 1, 1);
    indices.Samples.assign(static_cast<size_t>(grid.Count()), 0);
  }
  for (int64_t b = 0; b < grid.Count(); b++) {
    BlockToVector(image, grid, b, original.data());
    int64_t distance = 0;
    // The search compares the code vectors as stored, before clamping, so its distance is not the
    // one added to the total.
    int nearest = FindNearestVector(&block, &cb, &distance, 0, MSE);
    uses[static_cast<size_t>(nearest)]++;
    if (indicesName != nullptr) indices.Samples[static_cast<size_t>(b)] = static_cast<uint16_t>(nearest);
    const int32_t* code = VectorOf(&cb, nearest);
    for (int32_t k = 0; k < n; k++) {
      int32_t value = std::clamp(code[k], 0, image.MaxVal);
      clamped += value != code[k];
      reconstructed[k] = value;
      // The result is a copy of the image with the same layout, so offsets computed from the image
      // are valid in it.
      result.Samples[SampleOffset(image, grid, b, k)] = static_cast<uint16_t>(value);
    }
    // Measured from the clamped values, so the error describes the picture produced: with maxval
    // 255, an original 250 and a code element 260 count 25, not 100.
    squaredError += static_cast<uint64_t>(VectorDistance(reconstructed.data(), original.data(), n, MAXDIST, MSE));
  }
  if (indicesName == nullptr) {
    WriteImageFile(outName, result, output, args.Force ? 1 : 0);
  } else {
    // Both files whole under temporary names first, then both in place.
    OutputFile picture, map;
    if (!picture.Open(outName, args.Force ? 1 : 0)) ExitProcessing(-1);
    WriteImageStream(picture.Stream(), outName.c_str(), result, output);
    if (!map.Open(*indicesName, args.Force ? 1 : 0)) ExitProcessing(-1);
    WriteNetpbmStream(map.Stream(), &indices);
    // Evaluated left to right: PlaceTogether is reached only when both files have finished without
    // failure.
    if (!picture.Finish() || !map.Finish() || !PlaceTogether(picture, map)) ExitProcessing(-1);
  }

  // A colour block has three elements per pixel, so 100 colour blocks of 4x4 make 4800 elements.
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
  // A zero error would make the PSNR quotient divide by zero, so it is printed as infinite
  // instead.
  if (squaredError == 0) {
    printf("PSNR: inf dB (exact reconstruction)\n");
  } else {
    // For example, maxval 255 and an MSE of 65.025 give 65025 / 65.025 = 1000, which is 30 dB.
    double peak = static_cast<double>(image.MaxVal);
    printf("PSNR: %.4f dB\n", 10.0 * std::log10(peak * peak / mse));
  }
  printf("Wrote %s\n", outName.c_str());

  // The rate: a fixed-length index addresses every code vector of the
  // codebook, used or not; the entropy counts the used ones by how often.
  const int pixels = grid.Width * grid.Height;
  // indexBits ends as the smallest b with 2^b >= K: 0 for K = 1, 8 for 256, 9 for 257. At 8 bits,
  // a 4x4 block costs 0.5 bits per pixel.
  int used = 0, indexBits = 0;
  double entropy = 0.0;
  for (int64_t count : uses)
    if (count > 0) {
      // Unused code vectors are skipped because log2(0) is minus infinity and 0 times that is NaN.
      // Counts 2, 1, 1 over 4 blocks add 0.5 each, 1.5 bits per block.
      used++;
      double p = static_cast<double>(count) / static_cast<double>(grid.Count());
      entropy -= p * std::log2(p);
    }
  while ((int64_t(1) << indexBits) < K) indexBits++;
  printf("Code vectors used: %d of %d\n", used, K);
  printf("Rate of fixed-length indices: %.4f bits per pixel (%d bits per block of %d pixels)\n",
         static_cast<double>(indexBits) / pixels, indexBits, pixels);
  printf("Rate of the indices' entropy: %.4f bits per pixel (%.4f bits per block)\n", entropy / pixels, entropy);
  if (indicesName != nullptr)
    printf("Wrote the index of every block to %s (%d x %d, maxval %d)\n", indicesName->c_str(), indices.Width,
           indices.Height, indices.MaxVal);
  return 0;
}

// PrintOverview skips the length of "usage: " in the usage text, so that prefix must stay. The
// option names must match the strings that Quantize looks up, such as "block" and "indices".
const Command QuantizeCommand = {
    "quantize",
    "usage: vqdata quantize IMAGE CODEBOOK OUT [--block WxH] [--quality Q] [--indices MAP.pgm] [-f]",
    "Replaces every block of IMAGE (any picture from-image reads) by its nearest\n"
    "code vector of CODEBOOK and writes the result to OUT; edge pixels outside\n"
    "complete blocks are copied unchanged, code vector elements outside\n"
    "0..maxval are clamped. The codebook's dimensions must be those that\n"
    "from-image gives for the same block size.\n\n"
    "OUT's extension names its format: .png, .jpg or .jpeg, .pgm, .ppm or .pnm\n"
    "(Netpbm, P5 for a grey picture and P6 for a colour one); another extension\n"
    "is refused before any work, but a device or pipe such as /dev/null or\n"
    "/dev/stdout gets Netpbm. PNG keeps maxval 255 and 65535 (and grey 1, 3,\n"
    "15) as they are and scales any other maxval to 8 or 16 bits; JPEG holds 8\n"
    "bits (samples scaled to 0..255) and loses detail by its quality.\n\n"
    "Prints the mean squared error per element of the blocks (of the picture\n"
    "before any scaling for OUT's format) and the PSNR, 10*log10(maxval^2 / MSE)\n"
    "dB, then the rate: how many of the K code vectors were used, the bits per\n"
    "pixel of fixed-length indices, ceil(log2 K) / (W*H), with K the\n"
    "codebook's size whether or not every code vector is used, and the bits per\n"
    "pixel of the indices' empirical entropy, -sum p log2 p over the used\n"
    "indices (p the share of blocks given each), divided by W*H. A colour\n"
    "pixel counts once.\n\n"
    "  --block WxH        block size in pixels (default 4x4)\n"
    "  --quality Q        JPEG quality from 1 to 100 (default 90); JPEG only\n"
    "  --indices MAP.pgm  also write the index of every block's code vector, a\n"
    "                     grey PGM of one pixel per block (blocks across x\n"
    "                     down), maxval K-1 (at least 1): 8 bits when K <= 256,\n"
    "                     16 bits up to K = 65536\n"
    "  -f, --force        replace an existing OUT (and MAP)\n",
    {{"block", 0, true}, {"quality", 0, true}, {"indices", 0, true}, FORCE_OPTION, HELP_OPTION},
    Quantize,
};

}  // namespace vqdata
