// cbfile_fuzz.cpp - fuzz target of the training-set and codebook reader
// (every version). An accepted file must be a consistent record, and
// writing it and reading it back must give the same record: the writer may
// not refuse, nor change, what the reader accepts (apart from a method text
// beginning with a hyphen, which only old files can hold).

#include <cstring>

#include "fuzzutil.h"
#include "model/cbfile.h"
#include "model/codebook.h"

static void CheckRecord(const Codebook& cb) {
  if (cb.BookSize < 1 || cb.DimensionX < 1 || cb.DimensionY < 1) fuzz::Violation("empty record accepted");
  if (cb.AllocatedSize < cb.BookSize || static_cast<int>(cb.Book.size()) < cb.BookSize)
    fuzz::Violation("fewer entries than BookSize");
  int64_t total = 0;
  for (int i = 0; i < cb.BookSize; i++) {
    if (cb.Book[i].Freq < 0) fuzz::Violation("negative frequency accepted");
    if (cb.Book[i].Name.size() >= TEXT_SIZE) fuzz::Violation("name longer than the format allows");
    total += cb.Book[i].Freq;
  }
  if (total != cb.TotalFreq) fuzz::Violation("TotalFreq is not the sum of the frequencies");
}

static void CheckSame(const Codebook& a, const Codebook& b) {
  if (a.DimensionX != b.DimensionX || a.DimensionY != b.DimensionY || a.BookSize != b.BookSize ||
      a.TotalFreq != b.TotalFreq || a.BytesPerElement != b.BytesPerElement || a.HeaderInt6 != b.HeaderInt6 ||
      a.MaxValue != b.MaxValue || a.HeaderInt8 != b.HeaderInt8 || a.GenerationMethod != b.GenerationMethod)
    fuzz::Violation("header changed by writing and reading back");
  int n = VectorSize(&a);
  for (int i = 0; i < a.BookSize; i++) {
    if (a.Book[i].Freq != b.Book[i].Freq || a.Book[i].Name != b.Book[i].Name ||
        a.Book[i].VectorMean != b.Book[i].VectorMean ||
        memcmp(a.Book[i].Vector, b.Book[i].Vector, sizeof(int32_t) * n) != 0)
      fuzz::Violation("entry changed by writing and reading back");
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::ScratchPath("in.cb");
  static const std::string output = fuzz::ScratchPath("out.cb");
  fuzz::WriteBytes(input, data, size);
  Codebook cb;
  bool accepted = false;
  fuzz::Guarded([&] {
    ReadCodebook(input.c_str(), &cb);
    accepted = true;
  });
  if (!accepted) return 0;
  CheckRecord(cb);
  // An old codebook may carry a method text beginning with a hyphen, which
  // the current layout cannot hold; the writer refuses it with a message.
  if (!cb.GenerationMethod.empty() && cb.GenerationMethod[0] == '-') return 0;
  bool written = false;
  fuzz::Guarded([&] {
    WriteCodebook(output.c_str(), &cb, 1);
    written = true;
  });
  if (!written) fuzz::Violation("the writer refused a record that the reader accepted");
  Codebook again;
  bool reread = false;
  fuzz::Guarded([&] {
    ReadCodebook(output.c_str(), &again);
    reread = true;
  });
  if (!reread) fuzz::Violation("a written file does not read back");
  CheckSame(cb, again);
  return 0;
}
