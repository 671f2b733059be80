// png_fuzz.cpp - fuzz target of vqdata's PNG reader, reached as the
// commands reach it: through the reader that recognises a picture from its
// first bytes. An accepted picture must be consistent, and writing it as
// PNG and reading it back must give the same picture: every maxval that
// the PNG reader gives is one that PNG keeps.

#include "picturecheck.h"
#include "vqdata/imagefile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs that another reader takes are that reader's target's.
  if (size == 0 || data[0] != 0x89) return 0;
  fuzz::CheckPicture(
      data, size, "png", [](const std::string& name, NetpbmImage* image) { ReadImageFile(name.c_str(), image); },
      [](const std::string& name, const NetpbmImage& image) {
        WriteImageFile(name, image, ImageOutput{ImageFormat::Png, 90}, 1);
      },
      fuzz::RoundTrip::Exact);
  return 0;
}
