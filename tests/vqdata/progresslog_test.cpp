// progresslog_test.cpp - reading vqbreed's progress lines back: every
// quiet level's form as printf writes it, the lines that only look like
// one, and the logs of real runs at each level.

#include "vqdata/progresslog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

using namespace vqdata;

namespace {

template <class... Values>
std::string Printed(const char* format, Values... values) {
  char text[512];
  snprintf(text, sizeof text, format, values...);
  return text;
}

// A line of each level for generation g and best b, printed with the
// formats vqbreed prints them with (the line feed left off).
std::vector<std::string> LinesOfEveryLevel(int g, double b) {
  const double second = b + 1.5;
  return {
      Printed("%3i: %9.4f ", g, b),
      Printed("%3i: %9.4f  ", g, b) + Printed("  %li:%02li:%02li", 0L, 0L, 7L),
      Printed("%3i: ", g) + Printed("%.4f ", b) + Printed("  %li:%02li:%02li", 1L, 2L, 3L),
      Printed("%3i: ", g) + Printed("%.4f %.4f %.4f %.4f %.4f %.4f ", b, second, second, second, second, second) +
          Printed("  %li:%02li:%02li", 12L, 59L, 59L),
      Printed("Iter=%3i   Error=%9.4f  Change=%-9.4f ", g, b, 0.25) + Printed("Time: %li:%02li:%02li", 0L, 0L, 0L),
      Printed("Iter=%3i   Error=%9.4f  Change=%-9.4f ", g, b, -b) + Printed(" Temp=%8.4f ", 51.0) +
          Printed("Time: %li:%02li:%02li", 0L, 1L, 0L),
  };
}

}  // namespace

TEST(ReadProgressLine, EveryLevelsFormAtNarrowAndWideFields) {
  // Generations and distortions below, at and beyond the widths of their
  // fields (%3i, %9.4f).
  struct {
    int g;
    double b;
  } cases[] = {{0, 127.2139}, {7, 0.0}, {99, 5.5}, {999, 1234.5678}, {1000, 98765.4321}, {30000, 12345678901.25}};
  for (const auto& k : cases)
    for (const std::string& line : LinesOfEveryLevel(k.g, k.b)) {
      int g = -1;
      double b = -1;
      ASSERT_TRUE(ReadProgressLine(line, &g, &b)) << "'" << line << "'";
      EXPECT_EQ(k.g, g) << line;
      EXPECT_DOUBLE_EQ(k.b, b) << line;
      EXPECT_TRUE(ReadProgressLine(line + "\r", &g, &b)) << "with a carriage return: " << line;
    }
}

TEST(ReadProgressLine, LinesThatAreNoProgressLine) {
  const char* lines[] = {
      "",
      "  64.7599  (20)  0:00:00",                                         // the result line
      "  64.9108    0:00:00",                                             // vqmate's result
      "Distortion: 64.7599 ",                                             // level 3's result
      "Iterations: 20 ",                                                  //
      "  0:00:00",                                                        // a time line alone
      "Crossing pair 0 and 1.",                                           //
      "Recalculated: 6 / 31.",                                            //
      "12 : (f=123 , vm=110)   71  51  44  63",                           // a code vector of PrintCodebook
      "Codebook size             = 16",                                   // the settings
      "  0:  127.2139",                                                   // level 2 without its space
      "  0:  127.2139  ",                                                 // two spaces
      "  0: 127.2139 ",                                                   // %9.4f not padded
      "   0:  127.2139 ",                                                 // %3i padded too far
      "  0:  127.213 ",                                                   // three decimals
      "  0:  127.2139 x",                                                 // more text
      "  0:  127.2139     0:00:00",                                       // level 3 with five spaces
      "  0:  127.2139    0:0:00",                                         // a time of one minute digit
      "  0: 1.0000 2.0000 3.0000 4.0000 5.0000 6.0000 7.0000   0:00:00",  // seven of level 4
      "  0: 127.2139  0:00:00",                                           // level 4 with two spaces
      "30001:   10.0000 ",                                                // beyond the limit of generations
      "  1: -10.0000 ",                                                   // no distortion is negative
      "  1: 123456789012345678901.0000 ",                                 // more digits than any distortion
      "Iter=  0   Error= 254.2647  Change=-254.2647Time: 0:00:00",        // no space after Change
      "Iter=  0   Error= 254.2647  Change=0.0000   Time: 0:00:00",        // %-9.4f and a space: four
      "Iter=  0   Error= 254.2647  Change=0.0000   ",                     // no time
  };
  for (const char* line : lines) {
    int g;
    double b;
    EXPECT_FALSE(ReadProgressLine(line, &g, &b)) << "'" << line << "'";
  }
}

namespace {

std::vector<ProgressRun> ReadText(const std::string& text, int maxRuns = 100) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<ProgressRun> runs = ReadProgressLog(f, "log", maxRuns);
  fclose(f);
  return runs;
}

}  // namespace

TEST(ReadProgressLog, RunsSplitWhereGenerationsStartAgain) {
  // Two runs of one file, other lines between, a line far too long whose
  // end looks like a progress line, CRLF line ends, no final line feed.
  std::string text =
      "\nvqbreed Version\n  0:  100.0000 \r\n  1:   90.0000 \n" + std::string(100000, 'x') +
      "  2:   80.0000 \n  2:   70.0000 \n  2:   60.0000 \n  64.7599  (2)  0:00:00\n  0:  200.0000 \n"
      "  5:  150.0000 ";
  std::vector<ProgressRun> runs = ReadText(text);
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), runs[0].Generation);
  EXPECT_EQ((std::vector<double>{100, 90, 70}), runs[0].Best);
  EXPECT_EQ((std::vector<int>{2}), runs[1].Generation);  // a generation repeated starts a run
  EXPECT_EQ((std::vector<double>{60}), runs[1].Best);
  EXPECT_EQ((std::vector<int>{0, 5}), runs[2].Generation);
  EXPECT_EQ((std::vector<double>{200, 150}), runs[2].Best);
  EXPECT_TRUE(ReadText("no progress here\n  64.7599  (20)").empty());
}

TEST(ReadProgressLog, MoreRunsThanAllowedIsFatal) {
  std::string text;
  for (int i = 0; i < 4; i++) text += "  0:   10.0000 \n";
  EXPECT_EQ(4u, ReadText(text, 4).size());
  std::string message = FatalMessage([&] { ReadText(text, 3); });
  EXPECT_EQ("ERROR: The logs hold more than 3 runs; plot at most 3 at a time (log).\n", message);
}

// The logs of one seeded run at every quiet level that prints progress
// lines, with and without the temperature of annealing noise: each gives
// generations 0 to N and the same distortions, and the last is the result
// that the run reports.
TEST(ReadProgressLog, RealRunsGiveTheSameSeriesAtEveryLevel) {
  TempDir dir;
  const auto& blocks = CameraBlocks();
  Codebook ts;
  MakeTrainingSet(&ts, 4, 4, std::vector<std::vector<int32_t>>(blocks.begin(), blocks.begin() + 600));
  WriteCodebook((dir / "t.ts").c_str(), &ts, 1);
  for (const char* noise : {"", " -R1,0,1,2"}) {
    std::vector<ProgressRun> first;
    for (int level = 2; level <= 5; level++) {
      RunResult r =
          RunCommand("VQ_SEED=3 " + std::string(VQBREED_BIN) + " -O -Q" + std::to_string(level) + " -S12 -N6 -Z4" +
                     noise + " " + ShellQuote(dir / "t.ts") + " " + ShellQuote(dir / "o.cb"));
      ASSERT_EQ(0, r.status) << r.out << r.err;
      std::vector<ProgressRun> runs = ReadText(r.out);
      ASSERT_EQ(1u, runs.size()) << "level " << level << noise << "\n" << r.out;
      EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), runs[0].Generation) << "level " << level << noise;
      if (level == 2) {
        first = runs;
        char result[64];
        snprintf(result, sizeof result, "%9.4f  (6)", runs[0].Best.back());
        EXPECT_NE(std::string::npos, r.out.find(result)) << r.out;
      } else {
        EXPECT_EQ(first[0].Best, runs[0].Best) << "level " << level << noise;
      }
    }
  }
}
