// netpbm_fuzz.cpp - fuzz target of vqdata's Netpbm reader (binary and
// text). An accepted image must be consistent, and writing it (binary) and
// reading it back must give the same image.

#include "picturecheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CheckPicture(
      data, size, "pnm", [](const std::string& name, NetpbmImage* image) { ReadNetpbmImage(name.c_str(), image); },
      [](const std::string& name, const NetpbmImage& image) { WriteNetpbmImage(name.c_str(), &image, 1); },
      fuzz::RoundTrip::Exact);
  return 0;
}
