// plot_test.cpp - vqdata plot end to end: one line per run in a picture
// whose scale keeps the order of the distortions, each run named in the
// legend, and the refusal of logs without progress lines and of bad
// command lines, with no picture left behind.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

RunResult Vqdata(const std::string& arguments) { return RunCommand(std::string(VQDATA_BIN) + " " + arguments); }

std::string Q(const std::string& path) { return ShellQuote(path); }

// A level-2 log of one run: the banner, one progress line per value from
// generation first on, the result line.
std::string Log(const std::vector<double>& best, int first = 0) {
  std::string text = "\nvqbreed Version 0.08a 27.12.98\nTraining Set:     t.ts\n\n";
  char line[64];
  for (size_t i = 0; i < best.size(); i++) {
    snprintf(line, sizeof line, "%3i: %9.4f \n", first + static_cast<int>(i), best[i]);
    text += line;
  }
  snprintf(line, sizeof line, "%9.4f  (%zu)  0:00:00\n", best.back(), best.size() - 1);
  return text + line;
}

struct Point {
  double x, y;
};

// The polylines of an SVG picture, in order.
std::vector<std::vector<Point>> Polylines(const std::string& svg) {
  std::vector<std::vector<Point>> lines;
  std::regex polyline("<polyline[^>]* points=\"([^\"]*)\"");
  for (std::sregex_iterator m(svg.begin(), svg.end(), polyline), end; m != end; ++m) {
    std::vector<Point> points;
    std::string text = (*m)[1];
    std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
    for (std::sregex_iterator p(text.begin(), text.end(), pair); p != end; ++p)
      points.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
    lines.push_back(points);
  }
  return lines;
}

}  // namespace

TEST(VqdataPlot, OneLinePerRunOnOneScaleNamedInTheLegend) {
  TempDir dir;
  // A file of two runs one after the other, one of one run, and standard
  // input; the value 90 occurs in three runs.
  const std::vector<std::vector<double>> runs = {
      {120, 90, 85.5, 85.25}, {100, 90}, {300, 150, 90, 89, 88.75, 88.5}, {95.125, 95.0625}};
  const std::string odd = dir / "a&b<1>.log";
  WriteFileBytes(odd, Log(runs[0]) + Log(runs[1]));
  WriteFileBytes(dir / "plain.log", Log(runs[2]));
  WriteFileBytes(dir / "in.log", Log(runs[3], 10));
  RunResult r = RunCommand("cat " + Q(dir / "in.log") + " | " + VQDATA_BIN + " plot " + Q(odd) + " " +
                           Q(dir / "plain.log") + " - " + Q(dir / "p.svg"));
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(odd + ", run 1: generations 0 to 3, best distortion 85.2500\n" + odd +
                ", run 2: generations 0 to 1, best distortion 90.0000\n" + dir / "plain.log" +
                ": generations 0 to 5, best distortion 88.5000\nstandard input: generations 10 to 11, best "
                "distortion 95.0625\nWrote " +
                dir / "p.svg" + "\n",
            r.out);

  const std::string svg = ReadFileBytes(dir / "p.svg");
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(
      svg, frame,
      std::regex("<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" "
                 "fill=\"none\"")));
  const double left = std::stod(frame[1]), top = std::stod(frame[2]);
  const double right = left + std::stod(frame[3]), bottom = top + std::stod(frame[4]);

  std::vector<std::vector<Point>> lines = Polylines(svg);
  ASSERT_EQ(runs.size(), lines.size());
  // One scale for all: the picture's heights are in the opposite order of
  // the distortions and its positions across in the order of generations,
  // over every point of every run; equal values share a height.
  std::vector<std::pair<double, Point>> all;
  for (size_t i = 0; i < runs.size(); i++) {
    ASSERT_EQ(runs[i].size(), lines[i].size()) << "run " << i;
    for (size_t k = 0; k < runs[i].size(); k++) {
      const Point p = lines[i][k];
      EXPECT_TRUE(p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) << "run " << i << " point " << k;
      all.push_back({runs[i][k], p});
    }
    for (size_t k = 1; k < lines[i].size(); k++) EXPECT_GT(lines[i][k].x, lines[i][k - 1].x) << "run " << i;
  }
  for (const auto& [value, p] : all)
    for (const auto& [other, q] : all) {
      if (value < other) {
        EXPECT_GT(p.y, q.y) << value << " against " << other;
      }
      if (value == other) {
        EXPECT_NEAR(p.y, q.y, 0.01) << value;
      }
    }
  EXPECT_NEAR(lines[0][1].x, lines[1][1].x, 0.01);  // generation 1 of two runs
  EXPECT_GT(lines[3][0].x, lines[2][5].x);          // generation 10 beyond 5

  for (const std::string& name : {dir / "a&amp;b&lt;1&gt;.log, run 1", dir / "a&amp;b&lt;1&gt;.log, run 2",
                                  dir / "plain.log", std::string("standard input")})
    EXPECT_NE(std::string::npos, svg.find(">" + name + "</text>")) << name;
  EXPECT_EQ(std::string::npos, svg.find("a&b")) << "a name not escaped";
}

TEST(VqdataPlot, BadInputAndUseAreRefusedWithoutPicture) {
  TempDir dir;
  WriteFileBytes(dir / "good.log", Log({10, 9}));
  WriteFileBytes(dir / "quiet.log", "  64.7599  (20)  0:00:00\n");  // quiet levels 0 and 1
  WriteFileBytes(dir / "empty.log", "");
  WriteFileBytes(dir / "kept.svg", "old");
  const std::string good = Q(dir / "good.log"), out = Q(dir / "p.svg");
  struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"plot " + Q(dir / "quiet.log") + " " + out, 255,
       "ERROR: " + dir / "quiet.log" +
           " holds no progress lines of vqbreed (one per generation, printed at quiet level 2 and above).\n"},
      {"plot " + good + " " + Q(dir / "empty.log") + " " + out, 255, "ERROR: " + dir / "empty.log" + " holds no"},
      {"plot - " + out, 255, "ERROR: standard input holds no progress lines"},  // /dev/null
      {"plot " + Q(dir / "missing.log") + " " + out, 255, "ERROR: Cannot find the file: " + dir / "missing.log"},
      {"plot " + Q(dir.path()) + " " + out, 255, "is a folder"},
      {"plot " + good + " " + Q(dir / "kept.svg"), 255, "ERROR: File already exists: " + dir / "kept.svg"},
      {"plot " + good + " " + Q(dir / "p.png"), 2, "the plot is an SVG picture: name it OUT.svg"},
      {"plot " + out, 2, "give at least one log and the output OUT.svg"},
      {"plot - " + good + " - " + out, 2, "standard input (-) can be read once only"},
      {"plot " + good + " " + out + " --scale 2", 2, "unknown option '--scale'"},
  };
  for (const auto& k : cases) {
    RunResult r = Vqdata(k.arguments);
    EXPECT_EQ(k.status, r.status) << k.arguments << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(k.message)) << k.arguments << "\n" << r.err;
    EXPECT_FALSE(FileExists(dir / "p.svg")) << k.arguments;
    EXPECT_FALSE(FileExists(dir / "p.png")) << k.arguments;
  }
  EXPECT_EQ("old", ReadFileBytes(dir / "kept.svg"));
  // A log as its own output is refused, with -f too.
  WriteFileBytes(dir / "log.svg", Log({10, 9}));
  RunResult r = Vqdata("plot " + Q(dir / "log.svg") + " " + Q(dir / "log.svg") + " -f");
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.err.find("is the input file")) << r.err;
  EXPECT_EQ(Log({10, 9}), ReadFileBytes(dir / "log.svg"));
}
