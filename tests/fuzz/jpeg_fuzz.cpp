// jpeg_fuzz.cpp - fuzz target of vqdata's JPEG reader, reached as the
// commands reach it: through the reader that recognises a picture from its
// first bytes. An accepted picture must be consistent, of maxval 255, and
// writing it as JPEG and reading it back must give a picture of the same
// size and kind (JPEG loses detail, not pixels).

#include "picturecheck.h"
#include "vqdata/imagefile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs that another reader takes are that reader's target's.
  if (size == 0 || data[0] != 0xFF) return 0;
  fuzz::CheckPicture(
      data, size, "jpg",
      [](const std::string& name, NetpbmImage* image) {
        ReadImageFile(name.c_str(), image);
        if (image->MaxVal != 255) fuzz::Violation("a JPEG read with a maxval other than 255");
      },
      [](const std::string& name, const NetpbmImage& image) {
        WriteImageFile(name, image, ImageOutput{ImageFormat::Jpeg, 90}, 1);
      },
      fuzz::RoundTrip::SameSize);
  return 0;
}
