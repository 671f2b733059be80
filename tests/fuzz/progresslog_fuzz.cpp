// progresslog_fuzz.cpp - fuzz target of the reader of vqbreed's logs (vqdata
// plot). Whatever the bytes, the runs read must be well formed: none empty,
// one distortion per generation, generations rising within a run and
// within vqbreed's limit, distortions finite and not negative, and no more
// runs than allowed.

#include <cmath>

#include "fuzzutil.h"
#include "vqdata/progresslog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int maxRuns = 5;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (f == nullptr) return 0;  // fmemopen refuses an empty buffer
  fuzz::Guarded([&] {
    std::vector<vqdata::ProgressRun> runs = vqdata::ReadProgressLog(f, "log", maxRuns);
    if (runs.size() > static_cast<size_t>(maxRuns)) fuzz::Violation("more runs than allowed");
    for (const vqdata::ProgressRun& r : runs) {
      if (r.Generation.empty() || r.Generation.size() != r.Best.size()) fuzz::Violation("run malformed");
      for (size_t i = 0; i < r.Generation.size(); i++) {
        if (r.Generation[i] < 0 || r.Generation[i] > vqdata::MAX_GENERATION) fuzz::Violation("generation range");
        if (i > 0 && r.Generation[i] <= r.Generation[i - 1]) fuzz::Violation("generations not rising");
        if (!std::isfinite(r.Best[i]) || r.Best[i] < 0) fuzz::Violation("distortion not finite or negative");
      }
    }
  });
  fclose(f);
  return 0;
}
