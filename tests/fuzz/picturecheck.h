// picturecheck.h - the property every picture reader's fuzz target checks:
// an accepted picture is consistent (sizes, every sample within maxval),
// and writing it and reading it back gives the same picture, or one of the
// same size and kind where the format loses detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzutil.h"
#include "vqdata/netpbm.h"

namespace fuzz {

enum class RoundTrip { Exact, SameSize };

// read(name, image) and write(name, image) are the reader and writer under
// test; name gives the scratch files' extension.
template <typename Read, typename Write>
void CheckPicture(const uint8_t* data, size_t size, const char* name, Read read, Write write, RoundTrip trip) {
  static const std::string input = ScratchPath((std::string("in-") + name).c_str());
  static const std::string output = ScratchPath((std::string("out-") + name).c_str());
  WriteBytes(input, data, size);
  NetpbmImage image;
  bool accepted = false;
  Guarded([&] {
    read(input, &image);
    accepted = true;
  });
  if (!accepted) return;
  if (image.Width < 1 || image.Height < 1 || (image.Channels != 1 && image.Channels != 3) || image.MaxVal < 1 ||
      image.MaxVal > 65535)
    Violation("header out of range");
  if (image.Samples.size() != static_cast<size_t>(image.Width) * image.Height * image.Channels)
    Violation("sample count disagrees with the header");
  for (uint16_t s : image.Samples)
    if (s > image.MaxVal) Violation("sample above maxval");
  bool written = false;
  Guarded([&] {
    write(output, image);
    written = true;
  });
  if (!written) Violation("an accepted picture could not be written");
  NetpbmImage again;
  bool reread = false;
  Guarded([&] {
    read(output, &again);
    reread = true;
  });
  if (!reread) Violation("a written picture does not read back");
  if (again.Width != image.Width || again.Height != image.Height || again.Channels != image.Channels)
    Violation("picture changed its size or kind by writing and reading back");
  if (trip == RoundTrip::Exact && (again.MaxVal != image.MaxVal || again.Samples != image.Samples))
    Violation("picture changed by writing and reading back");
}

}  // namespace fuzz
