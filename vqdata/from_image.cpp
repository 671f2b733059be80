// from_image.cpp - vqdata from-image: an image cut into blocks, written as a
// training set.

#include "vqdata/command.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/cbfile.h"
#include "model/codebook.h"

namespace vqdata {

// Cuts a picture into blocks and writes them as a training set. The block option and the output
// name are checked before the picture is read. The image and the options then give the grid, which
// drives the cutting, the method text and the printed summary. The count of pixels left out is
// worked out from the same image and grid after the file is written.
static int FromImage(const Arguments& args) {
  ExpectPositional(args, 2);
  const std::string& imageName = args.Positional[0];
  const std::string& outName = args.Positional[1];
  // These two values serve only to check the option early; the block size used for cutting comes
  // from the grid that MakeGrid returns.
  int32_t bw = 4, bh = 4;
  ParseShape(args, "block", &bw, &bh);  // a bad value is a usage fault before any file is read
  RequireOutputAllowed(outName, args.Force, {imageName});

  NetpbmImage image;
  ReadImageFile(imageName.c_str(), &image);
  BlockGrid grid = MakeGrid(args, image, imageName);
  // For pictures/a.png in 4x4 blocks the text is "image a.png, 4x4 blocks".
  std::string method = MethodText(
      "image ", imageName, ", " + std::to_string(grid.Width) + "x" + std::to_string(grid.Height) + " blocks");
  Codebook ts;
  ImageToTrainingSet(image, grid, method.c_str(), &ts);
  // Copied before the write, so the summary does not depend on the state in which WriteCodebook
  // leaves ts.
  const int32_t count = ts.BookSize, dimX = ts.DimensionX, dimY = ts.DimensionY;
  WriteCodebook(outName.c_str(), &ts, args.Force ? 1 : 0);

  printf("%s: %d x %d pixels, %s, maxval %d\n", imageName.c_str(), image.Width, image.Height,
         image.Channels == 1 ? "grey" : "colour", image.MaxVal);
  printf("Wrote %d vectors of %d elements (%dx%d blocks, DimensionX %d, DimensionY %d) to %s\n", count,
         dimX * dimY, grid.Width, grid.Height, dimX, dimY, outName.c_str());
  // A 10 x 9 picture in 4x4 blocks holds 2 across and 2 down, leaving 2 columns and 1 row. That is
  // 90 - 64 = 26 pixels, the shared corner counted once.
  int64_t dropped = DroppedPixels(image, grid);
  if (dropped > 0)
    printf("Left out %lld pixels of incomplete edge blocks (%d columns at the right, %d rows at the bottom).\n",
           static_cast<long long>(dropped), image.Width - grid.Across * grid.Width,
           image.Height - grid.Down * grid.Height);
  return 0;
}

const Command FromImageCommand = {
    "from-image",
    "usage: vqdata from-image IMAGE OUT.ts [--block WxH] [-f]",
    "Cuts a picture into non-overlapping blocks in raster order and writes them\n"
    "as a training set. A grey block is a vector of W x H elements; a colour\n"
    "block holds the W x H samples of red, then green, then blue (DimensionX\n"
    "W*H, DimensionY 3). Incomplete blocks at the right and bottom edges are\n"
    "left out.\n\n"
    "IMAGE may be PNG, JPEG or Netpbm, recognised from its first bytes whatever\n"
    "its name:\n"
    "  PNG      grey or colour, 1 to 16 bits, palette; the samples as stored\n"
    "           (maxval 1, 3, 15, 255 or 65535 by bit depth; 255 for a\n"
    "           palette). An alpha channel or transparent colour is dropped\n"
    "           when every pixel is fully opaque; a picture with any pixel\n"
    "           that is not is refused.\n"
    "  JPEG     grey or colour (not CMYK), maxval 255, as libjpeg decodes it.\n"
    "  Netpbm   P5 and P6 (binary), P2 and P3 (text), maxval up to 65535.\n"
    "The same pixels give the same training set in every format.\n\n"
    "  --block WxH   block size in pixels (default 4x4)\n"
    "  -f, --force   replace an existing OUT.ts\n",
    {{"block", 0, true}, FORCE_OPTION, HELP_OPTION},
    FromImage,
};

}  // namespace vqdata
