// progresslog.h - the best distortion of each generation, read back from
// what vqbreed printed. vqbreed prints one progress line per generation
// from quiet level 2 on, in the form of its level:
//
//   level 2        "%3i: %9.4f \n"                       generation, best
//   level 3        "%3i: %9.4f  " "  %li:%02li:%02li\n"  ... and the time
//   level 4        "%3i: " "%.4f " x 1..6 "  h:mm:ss\n"  the best six, best first
//   level 5 and up "Iter=%3i   Error=%9.4f  Change=%-9.4f " [" Temp=%8.4f "]
//                  "Time: %li:%02li:%02li\n"
//
// Only lines of exactly these forms count; everything else in a log (the
// banner, the settings, the result line, the steps of levels 4 and 5, the
// codebooks, lines of other programs) is passed over.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vqdata {

// The progress lines of one run: generation numbers, rising, and the best
// distortion of each.
struct ProgressRun {
  std::vector<int> Generation;
  std::vector<double> Best;
};

// The largest generation number vqbreed prints (its limit of generations).
inline constexpr int MAX_GENERATION = 30000;

// True when line (without its line feed; a carriage return before it is
// allowed) is a progress line of one of the forms above, with its
// generation (0 .. MAX_GENERATION) and best distortion.
bool ReadProgressLine(std::string_view line, int* generation, double* best);

// The runs of a log: every progress line in order, a new run beginning
// where a generation number is not above the one before (the logs of
// several runs one after the other). Lines too long to be progress lines
// are passed over unread, and a run holds at most MAX_GENERATION + 1
// points, so memory stays within maxRuns runs. Fatal when the log cannot
// be read ("ERROR: unable to read from file: NAME") and when it holds more
// than maxRuns runs.
std::vector<ProgressRun> ReadProgressLog(FILE* f, const std::string& name, int maxRuns);

}  // namespace vqdata
