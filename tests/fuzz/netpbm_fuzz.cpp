// netpbm_fuzz.cpp - fuzz target of vqdata's image reader. An accepted image
// must be consistent (sizes, every sample within maxval), and writing it and
// reading it back must give the same image.

#include "fuzzutil.h"
#include "vqdata/netpbm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::ScratchPath("in.pnm");
  static const std::string output = fuzz::ScratchPath("out.pnm");
  fuzz::WriteBytes(input, data, size);
  NetpbmImage image;
  bool accepted = false;
  fuzz::Guarded([&] {
    ReadNetpbmImage(input.c_str(), &image);
    accepted = true;
  });
  if (!accepted) return 0;
  if (image.Width < 1 || image.Height < 1 || (image.Channels != 1 && image.Channels != 3) || image.MaxVal < 1 ||
      image.MaxVal > 65535)
    fuzz::Violation("header out of range");
  if (image.Samples.size() != static_cast<size_t>(image.Width) * image.Height * image.Channels)
    fuzz::Violation("sample count disagrees with the header");
  for (uint16_t s : image.Samples)
    if (s > image.MaxVal) fuzz::Violation("sample above maxval");
  bool written = false;
  fuzz::Guarded([&] {
    WriteNetpbmImage(output.c_str(), &image, 1);
    written = true;
  });
  if (!written) fuzz::Violation("an accepted image could not be written");
  NetpbmImage again;
  bool reread = false;
  fuzz::Guarded([&] {
    ReadNetpbmImage(output.c_str(), &again);
    reread = true;
  });
  if (!reread) fuzz::Violation("a written image does not read back");
  if (again.Width != image.Width || again.Height != image.Height || again.Channels != image.Channels ||
      again.MaxVal != image.MaxVal || again.Samples != image.Samples)
    fuzz::Violation("image changed by writing and reading back");
  return 0;
}
