// vqbreed_e2e_test.cpp - runs of the vqbreed binary on small training sets
// that the tests write: the output at every quiet level, the three ways a
// run ends, the errors that end a run before anything is written, the
// overwrite rule, every option value, and the written codebook's distortion
// recomputed from the file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/interfc.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

// 4x4 blocks of the bundled photograph: every `stride`-th block in reading
// order, `count` of them.
void MakeCameraBlocks(Codebook* TS, int count, int stride) {
  // Taking blocks a stride apart spreads a small set over the picture instead of filling it from
  // the top rows. With count 512 and stride 31 the picks are blocks 0, 31, 62 and so on. If the
  // blocks run out first, the set is simply smaller than count.
  const auto& blocks = CameraBlocks();
  std::vector<std::vector<int32_t>> vectors;
  for (size_t b = 0; b < blocks.size() && int(vectors.size()) < count; b += static_cast<size_t>(stride))
    vectors.push_back(blocks[b]);
  MakeTrainingSet(TS, 4, 4, vectors);
}

// Per-element mean squared error of TS against its nearest vectors of CB.
double NearestDistortion(const Codebook* TS, const Codebook* CB) {
  // The vector length comes from TS and is used to index CB too, so both must have the same block
  // size.
  const int n = VectorSize(TS);
  long double sum = 0;
  for (int i = 0; i < TS->BookSize; i++) {
    // An exhaustive search over CB, independent of whatever search the program used, so it can
    // serve as a check. With an empty CB the huge start value would stay in the sum.
    int64_t best = INT64_MAX;
    for (int j = 0; j < CB->BookSize; j++) {
      int64_t d = 0;
      for (int k = 0; k < n; k++) {
        int64_t e = TS->Book[i].Vector[k] - CB->Book[j].Vector[k];
        d += e * e;
      }
      best = std::min(best, d);
    }
    // A training vector stands for Freq equal blocks, so its error counts that many times. The sum
    // is long double because the weighted integer errors are added over the whole set.
    sum += (long double)best * TS->Book[i].Freq;
  }
  // Dividing by elements times total frequency gives the error per element. One vector of 16
  // elements with frequency 2, off by 4 in one element, gives 16 * 2 / (16 * 2) = 1.0.
  return static_cast<double>(sum / ((long double)n * TS->TotalFreq));
}

// Splits at newlines and drops them. A newline at the very end adds no empty entry, so "a\n" and
// "a" both give one line; a caller who needs to know whether the last line was finished must look
// at the text itself.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A pattern has to cover the whole line, including trailing blanks, so the spaces in the patterns
// below are part of the format being tested.
int CountMatching(const std::vector<std::string>& lines, const std::string& pattern) {
  std::regex re(pattern);
  int count = 0;
  for (const auto& l : lines) count += std::regex_match(l, re);
  return count;
}

// The training set is built once and shared by the tests of the suite, in memory as `camera` and
// on disk as camera.ts. The tests also share one folder, so files left in it by one test are seen
// by the next.
class VqbreedRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    camera = new Codebook();
    // Exactly 512 vectors: the error test below expects that number in the messages, and the
    // largest codebook used here must stay below it.
    MakeCameraBlocks(camera, 512, 31);
    WriteCodebook((*dir / "camera.ts").c_str(), camera, 0);
  }
  static void TearDownTestSuite() {
    delete camera;
    delete dir;
  }
  // Runs vqbreed on the camera blocks with the given options, writing
  // `output` in the test folder (removed first unless keep).
  RunResult Run(const std::string& options, const std::string& output = "out.cb", bool keep = false) {
    // The result is ignored because the file need not exist. Without this step an earlier test's
    // out.cb would make the run refuse to overwrite, and a later check for the file would not
    // prove that this run wrote it.
    if (!keep) std::remove((*dir / output).c_str());
    // The options go to the shell unquoted so that one string can hold several of them; an option
    // with special characters must bring its own quotes. The two paths are quoted here.
    return RunCommand(std::string(VQBREED_BIN) + " " + options + " " + ShellQuote(*dir / "camera.ts") + " " +
                      ShellQuote(*dir / output));
  }
  // The codebook written to `output`, checked to be as good as `printed`.
  void ExpectWrittenCodebook(double printed, int size, const std::string& output = "out.cb") {
    // A fatal failure in this helper leaves the helper and not the test that called it.
    ASSERT_TRUE(FileExists(*dir / output));
    Codebook CB;
    ReadCodebook((*dir / output).c_str(), &CB);
    EXPECT_EQ(size, CB.BookSize);
    // The printed value is rounded to four decimals, so the true one can lie up to 0.00005 above
    // it: 12.34563 is printed as 12.3456. Only the upper side is checked, since a fresh
    // nearest-vector search may find a lower error than the run reported.
    EXPECT_LE(NearestDistortion(camera, &CB), printed + 5e-5) << "written codebook worse than reported";
    // The file holds its vectors in descending order. Equal neighbours pass, because a codebook
    // may contain duplicates. The 16 is the element count of a 4x4 block.
    for (int i = 0; i + 1 < CB.BookSize; i++)
      EXPECT_GE(CompareVectors(CB.Book[i].Vector, CB.Book[i + 1].Vector, 16), 0) << "not descending at " << i;
  }
  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object, while gtest
  // makes a new object for every test.
  static TempDir* dir;
  static Codebook* camera;
};
TempDir* VqbreedRun::dir = nullptr;
Codebook* VqbreedRun::camera = nullptr;

// A fragment to be joined into larger patterns. It has no capture group, so adding it does not
// shift the numbers of the groups around it.
const char* const TIME = "\\d+:\\d\\d:\\d\\d";

// ---------------------------------------------------------------------------
// Output by quiet level.

TEST_F(VqbreedRun, QuietLevelsZeroAndOnePrintOnlyTheResult) {
  RunResult r = Run("-Q0 -S16 -N2 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::smatch m;
  // The match covers the whole output, so level 0 must print no newline after the result. The
  // number in parentheses is the generation count, 2 for -N2.
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex(" *(\\d+\\.\\d{4})  \\(2\\)"))) << "[" << r.out << "]";
  ExpectWrittenCodebook(std::stod(m[1]), 16);

  r = Run("-Q1 -S16 -N2 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(" *\\d+\\.\\d{4}  \\(2\\)  " + std::string(TIME) + "\n")))
      << "[" << r.out << "]";
}

TEST_F(VqbreedRun, QuietLevelTwoShowsBannerProgressAndResult) {
  // No -Q here: level 2 is what a run uses by default.
  RunResult r = Run("-S16 -N2 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string banner = "\nvqbreed Version 0.08a 27.12.98\nTraining Set:     " + (*dir / "camera.ts") +
                             "\nCodebook:         " + (*dir / "out.cb") + "\n\n";
  // rfind with position 0 can match only at the start, so nothing may be printed before the
  // banner.
  EXPECT_EQ(0u, r.out.rfind(banner, 0)) << r.out;
  auto lines = Lines(r.out);
  std::vector<std::string> progress;
  for (const auto& l : lines)
    if (std::regex_match(l, std::regex("  [0-9]: +\\d+\\.\\d{4} "))) progress.push_back(l);
  // -N2 gives three lines, as the initial solutions are reported as generation 0.
  ASSERT_EQ(3u, progress.size()) << r.out;
  for (int g = 0; g < 3; g++) EXPECT_EQ("  " + std::to_string(g) + ":", progress[g].substr(0, 4));
  // The best distortion of the elitist run never rises.
  for (int g = 1; g < 3; g++) EXPECT_LE(std::stod(progress[g].substr(4)), std::stod(progress[g - 1].substr(4)));
  std::smatch m;
  // The duplicates warning is optional because whether the final codebook has equal vectors
  // depends on the random run.
  ASSERT_TRUE(std::regex_search(r.out, m,
                                std::regex("\n *(\\d+\\.\\d{4})  \\(2\\)  " + std::string(TIME) +
                                           "\n(WARNING: Final CB contains \\d+ duplicates\\.\n)?$")))
      << r.out;
  // Comparing doubles exactly is fine here: both are parsed from four-decimal text, and the result
  // must show the same digits as the last generation.
  EXPECT_EQ(std::stod(progress[2].substr(4)), std::stod(m[1]));
  ExpectWrittenCodebook(std::stod(m[1]), 16);
}

TEST_F(VqbreedRun, QuietLevelThreeAddsTimesAndTheLongResult) {
  RunResult r = Run("-Q3 -S16 -N2 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  auto lines = Lines(r.out);
  EXPECT_EQ(3, CountMatching(lines, "  [0-2]: +\\d+\\.\\d{4}    " + std::string(TIME))) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m, std::regex("\nDistortion: (\\d+\\.\\d{4}) *\nIterations: 2  \n  " + std::string(TIME) + "\n")))
      << r.out;
  ExpectWrittenCodebook(std::stod(m[1]), 16);
}

TEST_F(VqbreedRun, QuietLevelFourListsPairsAndTheBestSix) {
  for (int Z : {3, 8}) {
    RunResult r = Run("-Q4 -S16 -N2 -Z" + std::to_string(Z));
    ASSERT_EQ(0, r.status) << r.out << r.err;
    auto lines = Lines(r.out);
    // A progress line shows at most six distortions, and one solution of every generation is not
    // made by crossing. -Z3 gives 3 shown and 2 made, -Z8 gives 6 shown and 7 made.
    const int shown = std::min(Z, 6), made = Z - 1;
    EXPECT_EQ(1, CountMatching(lines, "Initializing for " + std::to_string(Z) + " solutions\\."));
    EXPECT_EQ(3, CountMatching(lines, "  [0-2]: (\\d+\\.\\d{4} ){" + std::to_string(shown) + "}  " + TIME))
        << r.out;
    // Two generations of crossings, so 14 lines for -Z8. The one-digit indices in the pattern hold
    // only while Z stays at 10 or below.
    EXPECT_EQ(2 * made, CountMatching(lines, "Crossing pair \\d and \\d\\.")) << r.out;
    // The codebooks of every crossing of the last generation.
    EXPECT_EQ(made, CountMatching(lines, "Crossover codebooks:"));
    EXPECT_EQ(made, CountMatching(lines, "NEW codebook:"));
    // Three such lines for each crossing whose codebooks are listed: 6 for -Z3 and 21 for -Z8.
    EXPECT_EQ(3 * made, CountMatching(lines, "Vectors=16, Totalfreq=\\d+ "));
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDistortion: \\d+\\.\\d{4} *\nIterations: 2  \n")));
  }
}

TEST_F(VqbreedRun, QuietLevelFiveTracesEveryStep) {
  RunResult r = Run("-Q5 -S16 -N2 -Z4 -M2 -G2 -R1");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  auto lines = Lines(r.out);
  // Steps that report a time end their line with this text, so it is joined to the patterns below.
  const std::string T = std::string("Time: ") + TIME;
  EXPECT_EQ(
      3, CountMatching(lines,
                       "Iter=  [0-2]   Error= +\\d+\\.\\d{4}  Change=-?\\d+\\.\\d{4} * Temp= +\\d+\\.\\d{4} " + T))
      << r.out;
  EXPECT_EQ(1, CountMatching(lines, "Generating 1\\. generation\\."));
  EXPECT_EQ(1, CountMatching(lines, "Generating 2\\. generation\\."));
  // With -Z4 three solutions are made in each of two generations, hence the 6 here and in the step
  // counts that follow.
  EXPECT_EQ(6, CountMatching(lines, "--> Generating [1-3]\\. solution\\."));
  EXPECT_EQ(6, CountMatching(lines, "Generating 2 mutations\\." + T));
  EXPECT_EQ(6, CountMatching(lines, "--> Combining codebooks by PNN\\." + T));
  EXPECT_EQ(6, CountMatching(lines, "--> Crossing completed\\." + T));
  EXPECT_EQ(6, CountMatching(lines, "--> Normal GLA completed\\." + T));
  EXPECT_EQ(6, CountMatching(lines, "--> Randomizing codebook\\."));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDistortion: \\d+\\.\\d{4} *\nIterations: 2  \n" + T + "\n")));

  // With a second number in -G the GLA step is reported once for the generation instead of once
  // for every new solution, so one generation gives one line. Without -R the iteration lines have
  // no Temp field.
  r = Run("-Q5 -S16 -N1 -Z4 -G2,2");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  lines = Lines(r.out);
  EXPECT_EQ(1, CountMatching(lines, "--> Selective GLA completed\\." + T)) << r.out;
  EXPECT_EQ(0, CountMatching(lines, "--> Normal GLA completed\\..*"));
  EXPECT_EQ(2, CountMatching(lines, "Iter=  [01]   Error= +\\d+\\.\\d{4}  Change=-?\\d+\\.\\d{4} +" + T)) << r.out;
}

// ---------------------------------------------------------------------------
// How a run ends.

TEST_F(VqbreedRun, OneGenerationIsCountedAsOne) {
  RunResult r = Run("-Q0 -S16 -N1 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex(" *\\d+\\.\\d{4}  \\(1\\)"))) << r.out;
  r = Run("-Q3 -S16 -N1 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\nIterations: 1  \n")) << r.out;
}

TEST_F(VqbreedRun, GenerationLimitZeroRunsUntilTheBestStopsImproving) {
  RunResult r = Run("-Q5 -S8 -N0 -Z4");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The groups are the generation number, its error and the change. The change is kept as text so
  // that its printed form can be checked.
  std::regex iter("Iter= *(\\d+)   Error= +(\\d+\\.\\d{4})  Change=(-?\\d+\\.\\d{4}) .*");
  std::vector<double> errors;
  std::vector<std::string> changes;
  for (const auto& l : Lines(r.out)) {
    std::smatch m;
    if (!std::regex_match(l, m, iter)) continue;
    // The generations must be numbered from 0 without gaps, so the number equals how many lines
    // came before.
    EXPECT_EQ(int(errors.size()), std::stoi(m[1]));
    errors.push_back(std::stod(m[2]));
    changes.push_back(m[3]);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nIterations: (\\d+) *\n"))) << r.out;
  const int count = std::stoi(m[1]);
  EXPECT_GE(count, 2) << "generations 1 and 2 always run";
  EXPECT_LT(count, 30000);
  // The closing generation that brought no gain is printed but not counted, and generation 0 is
  // not counted either. A count of 2 therefore goes with four lines, generations 0 to 3.
  ASSERT_EQ(size_t(count + 2), errors.size()) << "generations 0 .. count+1 are reported";
  EXPECT_EQ("0.0000", changes.back()) << "the last generation did not improve";
  for (size_t g = 1; g < errors.size(); g++) EXPECT_LE(errors[g], errors[g - 1]);
}

TEST_F(VqbreedRun, EscEndsTheRunAfterTheCurrentGeneration) {
  // The program gets a pseudo terminal as its input, so that a key can be waiting for it before it
  // starts. O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo terminal";
  // ptsname returns a buffer that a later call may overwrite, so the name is copied into a string.
  std::string slaveName = ptsname(master);
  // The slave side is held open until the run is over, so that the mode set below and the waiting
  // key are still there when the program opens it.
  int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios t;
  ASSERT_EQ(0, tcgetattr(slave, &t));
  // In canonical mode a reader gets input only after a line end, so a lone ESC would not arrive.
  // This has to be set before the byte is written. Without ECHO the byte is not sent back to the
  // master side.
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &t));
  ASSERT_EQ(1, write(master, "\x1b", 1));
  // Run() is not used because the input redirection has to follow the file names.
  RunResult r = RunCommand(std::string(VQBREED_BIN) + " -Q3 -S16 -N5 -Z4 " + ShellQuote(*dir / "camera.ts") + " " +
                           ShellQuote(*dir / "esc.cb") + " < " + ShellQuote(slaveName));
  close(slave);
  close(master);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  auto lines = Lines(r.out);
  // Two progress lines instead of the six that a full -N5 run prints. The summary then gives 0
  // iterations, as the generation in which the run was stopped is not counted.
  EXPECT_EQ(2, CountMatching(lines, "  [0-9]: +\\d+\\.\\d{4}    " + std::string(TIME))) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nDistortion: (\\d+\\.\\d{4}) *\nIterations: 0  \n")))
      << r.out;
  // A run ended by the key still writes its codebook, and that must match the distortion it
  // reported.
  ExpectWrittenCodebook(std::stod(m[1]), 16, "esc.cb");
  std::remove((*dir / "esc.cb").c_str());
}

// ---------------------------------------------------------------------------
// Output through a pipe.

// `vqbreed ... | tee log` shows each generation as it ends: every progress
// line is the last line of a write of its own (the pipe is in packet mode,
// so each write arrives apart), at every level that prints one.
TEST_F(VqbreedRun, EveryProgressLineReachesAPipeAsItsGenerationEnds) {
  // Each pattern describes a complete progress line at its level, and Lines() has already removed
  // the newline.
  struct {
    const char* quiet;
    std::string progress;
  } cases[] = {
      {"-Q2", " *\\d+: +\\d+\\.\\d{4} "},
      {"-Q3", " *\\d+: +\\d+\\.\\d{4} +" + std::string(TIME)},
      {"-Q4", " *\\d+: (\\d+\\.\\d{4} )+ +" + std::string(TIME)},
      {"-Q5", "Iter= *\\d+ .* Time: " + std::string(TIME)},
  };
  for (const auto& c : cases) {
    int status = 0;
    // -O is needed because the four cases write the same pipe.cb and nothing removes it in
    // between.
    std::vector<std::string> writes = RunBinaryWrites(
        VQBREED_BIN, {c.quiet, "-S16", "-N3", "-Z4", "-O", *dir / "camera.ts", *dir / "pipe.cb"}, &status);
    ASSERT_EQ(0, status) << c.quiet;
    const std::regex progress(c.progress);
    int seen = 0;
    for (const std::string& w : writes) {
      const std::vector<std::string> lines = Lines(w);
      for (size_t i = 0; i < lines.size(); i++) {
        if (!std::regex_match(lines[i], progress)) continue;
        seen++;
        // Text before the progress line in the same write is accepted, such as a banner or the
        // trace of the steps. Text after it would mean that the line had been held back. The
        // newline is checked on the write itself because Lines() drops it.
        EXPECT_TRUE(i + 1 == lines.size() && w.back() == '\n')
            << c.quiet << ": more output in the write of [" << lines[i] << "]:\n"
            << w;
      }
    }
    EXPECT_EQ(4, seen) << c.quiet << ": generations 0 to 3, each in a write of its own";
  }
  std::remove((*dir / "pipe.cb").c_str());
}

// ---------------------------------------------------------------------------
// Runs that end in an error write nothing.

TEST_F(VqbreedRun, ErrorsEndTheRunWithoutAnOutputFile) {
  // A size equal to the training set is refused too, so 511 is the largest size that passes this
  // check. With -E4 both 20 and 13 solutions overflow.
  struct {
    std::string options, message;
  } cases[] = {
      {"-S512", "Codebook size (512) > training set size (512).\n"},
      {"-S600", "Codebook size (600) > training set size (512).\n"},
      {"-S16 -E4 -Z20", "Crossover iterator overflow.\n"},
      {"-S16 -E4 -Z13", "Crossover iterator overflow.\n"},
  };
  for (const auto& k : cases) {
    RunResult r = Run("-Q0 " + k.options);
    EXPECT_EQ(255, r.status) << k.options;
    EXPECT_NE(std::string::npos, r.out.find(k.message)) << k.options << ": " << r.out;
    // Run() has removed any older out.cb, so a file found here would come from the failed run.
    EXPECT_FALSE(FileExists(*dir / "out.cb")) << k.options;
  }
  // -Z29 works with -E4 although -Z20 does not, so the overflow is not a plain upper limit on the
  // number of solutions.
  RunResult r = Run("-Q0 -S16 -E4 -Z29 -N1");
  EXPECT_EQ(0, r.status) << r.out;
}

TEST_F(VqbreedRun, ExistingOutputIsKeptUnlessOverwriteIsGiven) {
  WriteFileBytes(*dir / "old.cb", "precious");
  // keep is true so that Run() leaves the prepared file in place. The default quiet level is used
  // on purpose: it prints progress lines, so the check for "  0:" below can tell whether the run
  // had begun.
  RunResult r = Run("-S16 -N2 -Z4", "old.cb", true);
  EXPECT_EQ(255, r.status);
  // This refusal goes to the error stream, while the errors of the previous test are looked for in
  // standard output.
  EXPECT_NE(std::string::npos, r.err.find("ERROR: File already exists: " + (*dir / "old.cb"))) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("  0:")) << "the run started before the refusal:\n" << r.out;
  EXPECT_EQ("precious", ReadFileBytes(*dir / "old.cb"));

  r = Run("-Q0 -O -S16 -N2 -Z4", "old.cb", true);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex(" *(\\d+\\.\\d{4})  \\(2\\)"))) << r.out;
  ExpectWrittenCodebook(std::stod(m[1]), 16, "old.cb");
  std::remove((*dir / "old.cb").c_str());
}

TEST(VqbreedHopeless, TooFewDistinctVectorsFailAtOnce) {
  // 40 training vectors, five distinct ones.
  TempDir dir;
  std::vector<std::vector<int32_t>> vectors;
  // i % 5 gives first elements 0, 10, 20, 30 and 40, each eight times, so the set is large enough
  // for the sizes below and only the number of distinct vectors can stop a run.
  for (int i = 0; i < 40; i++) vectors.push_back({10 * (i % 5), 3, 7, 1});
  Codebook TS;
  MakeTrainingSet(&TS, 2, 2, vectors);
  WriteCodebook((dir / "few.ts").c_str(), &TS, 0);
  // Five distinct vectors are enough for -S5 but not for -S6, unless -I1 is given. -S3 -I5 is
  // refused as needing 6, twice its size. With -M1 one more than the size is needed: -S5 -M1,1 and
  // -S5 -I1 -M1 need 6, while -S4 -M1 still passes.
  struct {
    std::string options;
    bool fails;
    std::string needed;
  } cases[] = {
      {"-S5", false, ""},     {"-S6", true, "needs 6"},       {"-S6 -I3", true, "needs 6"},
      {"-S6 -I1", false, ""}, {"-S3 -I5", true, "needs 6"},   {"-S5 -I1 -M1", true, "needs 6"},
      {"-S4 -M1", false, ""}, {"-S5 -M1,1", true, "needs 6"},
  };
  for (const auto& k : cases) {
    std::remove((dir / "out.cb").c_str());
    RunResult r = RunCommand(std::string(VQBREED_BIN) + " -Q0 -N2 -Z3 " + k.options + " " +
                             ShellQuote(dir / "few.ts") + " " + ShellQuote(dir / "out.cb"));
    if (k.fails) {
      EXPECT_EQ(255, r.status) << k.options;
      // The message must be the very first output.
      EXPECT_EQ(0u, r.out.rfind("ERROR: ", 0)) << k.options << ": " << r.out;
      EXPECT_NE(std::string::npos, r.out.find("has 5 distinct")) << r.out;
      EXPECT_NE(std::string::npos, r.out.find(k.needed)) << r.out;
      EXPECT_FALSE(FileExists(dir / "out.cb")) << k.options;
    } else {
      EXPECT_EQ(0, r.status) << k.options << ": " << r.out << r.err;
      EXPECT_TRUE(FileExists(dir / "out.cb")) << k.options;
    }
  }
}

// ---------------------------------------------------------------------------
// Every option value.

TEST_F(VqbreedRun, EveryOptionValueRunsToCompletion) {
  const char* const options[] = {
      "-I0",
      "-I1",
      "-I2",
      "-I3 -G2",
      "-I4 -G2 -R1",
      "-I5 -G2 -R1",
      "-I5 -C7,0",
      "-M3",
      "-M3,1",
      "-M0,1",
      "-E1",
      "-E2",
      "-E3",
      "-E4",
      "-E2 -Z10",
      "-E3 -Z2",
      "-C0",
      "-C1",
      "-C2",
      "-C3",
      "-C4",
      "-C5",
      "-C5,0",
      "-C6",
      "-C6,0",
      "-C7",
      "-C7,0",
      "-C8",
      "-G1",
      "-G3,1",
      "-G2,100",
      "-G0,5",
      "-R1",
      "-R2",
      "-R3",
      "-R1,1",
      "-R3,1,0,100,100",
      "-R1,0,0,0,0",
      "-R1,0,1,100,0",
      "-R2,1,1,50,7",
      "-Z1",
      "-Z2",
      "-Q6",
      "-S1",
      "-S100 -Z3",
  };
  for (const char* o : options) {
    // The tested option comes last so that it overrides the base options: "-S8 ... -S100 -Z3" runs
    // with size 100 and three solutions.
    std::string all = std::string("-Q0 -S8 -N2 -Z4 ") + o;
    RunResult r = Run(all);
    ASSERT_EQ(0, r.status) << all << ": " << r.out << r.err;
    std::smatch m;
    // -Q6 prints everything; the short result closes the other runs.
    if (std::string(o) == "-Q6") {
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nDistortion: (\\d+\\.\\d{4})"))) << all;
    } else {
      ASSERT_TRUE(std::regex_match(r.out, m, std::regex(" *(\\d+\\.\\d{4})  \\(2\\)"))) << all << ": " << r.out;
    }
    // The size follows the option under test: 8 from the base options, except in the two entries
    // that give -S themselves.
    int size = 8;
    if (std::string(o) == "-S1") size = 1;
    if (std::string(o) == "-S100 -Z3") size = 100;
    // Adds the options to any failure message from the helper, which does not know them.
    SCOPED_TRACE(all);
    ExpectWrittenCodebook(std::stod(m[1]), size);
  }
}

// ---------------------------------------------------------------------------
// Runs in stages (--stages, --budget).

TEST_F(VqbreedRun, ARunInStagesPrintsEachStageAndWritesTheBestOfAll) {
  // The sizes double from the -Z value up to the --stages value, so 4 and 16 give the stages 4, 8
  // and 16.
  const std::string options = "-S16 -Z4 --stages 16";
  RunResult r = RunCommand("VQ_SEED=3 " + std::string(VQBREED_BIN) + " " + options + " " +
                           ShellQuote(*dir / "camera.ts") + " " + ShellQuote(*dir / "staged.cb") + " -O");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\nTime budget (seconds)     = NOT DEFINED\n"
                                          "Largest generation size   = 16\n\n"))
      << r.out;
  // The echo gives what the run does: -Z as given, no -N the schedule's
  // stopping instead of the table's default.
  EXPECT_NE(std::string::npos,
            r.out.find("Number of generations     = no limit (each stage until its best stops improving)\n"
                       "Generation size           = 4\n"))
      << r.out;
  // Each stage: its line, then its generations from 0; the progress lines
  // keep their form.
  std::vector<int> sizes;
  // One list of distortions for each stage, indexed by generation. A stage line opens a new list
  // and the progress lines after it fill it.
  std::vector<std::vector<double>> stages;
  int total = 0;
  std::smatch m;
  for (const auto& l : Lines(r.out)) {
    if (std::regex_match(l, m,
                         std::regex("Stage (\\d+): (\\d+) solutions, 8 GLA iterations for every new solution"))) {
      EXPECT_EQ(static_cast<int>(sizes.size()) + 1, std::stoi(m[1])) << l;
      sizes.push_back(std::stoi(m[2]));
      stages.emplace_back();
    } else if (std::regex_match(l, m, std::regex(" *(\\d+): +(\\d+\\.\\d{4}) "))) {
      ASSERT_FALSE(stages.empty()) << l;
      // The numbering restarts at 0 in each stage, so the printed number must equal the length of
      // that stage's list so far.
      EXPECT_EQ(static_cast<int>(stages.back().size()), std::stoi(m[1])) << l;
      stages.back().push_back(std::stod(m[2]));
      // Generation 0 of a stage does not count towards the total. Three stages with generations 0
      // to 5 would give 15 and not 18.
      total += std::stoi(m[1]) > 0;
    }
  }
  EXPECT_EQ((std::vector<int>{4, 8, 16}), sizes) << r.out;
  // The last value of a stage stands for its best. The strict comparison keeps the earlier stage
  // when two are equal in the printed digits.
  int bestStage = 0;
  for (size_t i = 1; i < stages.size(); i++)
    if (stages[i].back() < stages[bestStage].back()) bestStage = static_cast<int>(i);
  char summary[160];
  // The expected text is built from the progress lines, so the summary has to agree with them. The
  // stage index gets 1 added because stages are printed from 1, and the text stops before the
  // elapsed time, which varies.
  snprintf(
      summary, sizeof summary,
      "\nStages: 3, the best from stage %d (%d solutions); the last stage has stopped improving.\n%9.4f  (%d)  ",
      bestStage + 1, sizes[bestStage], stages[bestStage].back(), total);
  EXPECT_NE(std::string::npos, r.out.find(summary)) << summary << r.out;
  // The file must hold the codebook of the best stage, which need not be the last one.
  ExpectWrittenCodebook(stages[bestStage].back(), 16, "staged.cb");

  // The same bytes on one thread and with a time budget that holds all.
  for (std::string other : {"VQ_THREADS=1 VQ_SEED=3", "VQ_SEED=3 --budget 1000"}) {
    // Each entry may hold two parts, divided at " --": variables that go before the program name
    // and options that go after it. "VQ_SEED=3 --budget 1000" gives "VQ_SEED=3" and " --budget
    // 1000"; an entry without options is used whole, with an empty extra.
    const std::string env = other.substr(0, other.find(" --"));
    const std::string extra = other.find(" --") == std::string::npos ? "" : other.substr(other.find(" --"));
    RunResult again = RunCommand(env + " " + VQBREED_BIN + " -Q1 " + options + extra + " " +
                                 ShellQuote(*dir / "camera.ts") + " " + ShellQuote(*dir / "again.cb") + " -O");
    ASSERT_EQ(0, again.status) << other << again.out << again.err;
    EXPECT_EQ(ReadFileBytes(*dir / "staged.cb"), ReadFileBytes(*dir / "again.cb")) << other;
  }

  // vqdata plot draws each stage as a run of its own.
  WriteFileBytes(*dir / "staged.log", r.out);
  // The saved output of the staged run is the log to plot. -f follows the file names, as -O does
  // above.
  RunResult plot = RunCommand(std::string(VQDATA_BIN) + " plot " + ShellQuote(*dir / "staged.log") + " " +
                              ShellQuote(*dir / "staged.svg") + " -f");
  ASSERT_EQ(0, plot.status) << plot.out << plot.err;
  // A stage with n progress lines must be reported as generations 0 to n - 1.
  for (int stage = 1; stage <= 3; stage++)
    EXPECT_NE(std::string::npos, plot.out.find("staged.log, run " + std::to_string(stage) + ": generations 0 to " +
                                               std::to_string(stages[stage - 1].size() - 1)))
        << plot.out;
}

TEST_F(VqbreedRun, OptionsGivenToARunInStagesKeepTheirMeaning) {
  struct {
    std::string options, stageLine, summary;
  } cases[] = {
      {"-Z4 -G2", "Stage 1: 4 solutions, 2 GLA iterations for every new solution",
       "; the last stage has stopped improving."},
      {"-Z4 -G2,1", "Stage 1: 4 solutions, 2 GLA iterations for the best 1",
       "; the last stage has stopped improving."},
      // Without -Z the first stage of the schedule (the last one's size here).
      {"", "Stage 1: 8 solutions, 8 GLA iterations for every new solution",
       "; the last stage has stopped improving."},
      {"-Z4 -N3", "Stage 1: 4 solutions, 8 GLA iterations for every new solution",
       "; the generation limit is reached."},
  };
  for (const auto& k : cases) {
    // The options under test come after --stages, so the stage line must reflect options given
    // later on the command line.
    RunResult r = Run("-S16 --stages 8 " + k.options);
    ASSERT_EQ(0, r.status) << k.options << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\n" + k.stageLine + "\n")) << k.options << r.out;
    EXPECT_NE(std::string::npos, r.out.find(k.summary + "\n")) << k.options << r.out;
  }
  // The count of 3 covers the whole run: -N3 limits the sum over the stages, not each stage by
  // itself.
  RunResult r = Run("-Q0 -S16 --stages 8 -Z4 -N3");
  EXPECT_TRUE(std::regex_match(r.out, std::regex(" *\\d+\\.\\d{4}  \\(3\\)"))) << r.out;
}

TEST_F(VqbreedRun, BadValuesOfTheLongOptionsAreRefused) {
  const std::string seconds = "takes a number of seconds above 0 and at most 1000000000, such as 10 or 2.5, not ";
  const std::string size = "ERROR: --stages takes the size of the last stage, from 1 to 100 solutions, not ";
  // Forms that a general number parser would take, such as 1e3 and inf, are refused here. The word
  // after --stages is taken as its value even when it looks like an option, as in "--stages -Z8".
  // The entry with the ESC byte has its own quotes for the shell, and the message must show that
  // byte as the four characters \x1b.
  struct {
    std::string options, message;
  } cases[] = {
      {"--budget 0", "ERROR: --budget " + seconds + "'0'.\n"},
      {"--budget 0.0", "ERROR: --budget " + seconds + "'0.0'.\n"},
      {"--budget -1", "ERROR: --budget " + seconds + "'-1'.\n"},
      {"--budget 1e3", "ERROR: --budget " + seconds + "'1e3'.\n"},
      {"--budget 1,5", "ERROR: --budget " + seconds + "'1,5'.\n"},
      {"--budget .", "ERROR: --budget " + seconds + "'.'.\n"},
      {"--budget=", "ERROR: --budget " + seconds + "''.\n"},
      {"--budget inf", "ERROR: --budget " + seconds + "'inf'.\n"},
      {"--budget 1000000001", "ERROR: --budget " + seconds + "'1000000001'.\n"},
      {"'--budget=2\x1b[2J'", "ERROR: --budget " + seconds + "'2\\x1b[2J'.\n"},
      {"--stages 0", size + "'0'.\n"},
      {"--stages 101", size + "'101'.\n"},
      {"--stages 8x", size + "'8x'.\n"},
      {"--stages -Z8", size + "'-Z8'.\n"},
      {"--stages 4 -Z8",
       "ERROR: The last stage must have from 8 (the generation size) to 100 solutions, not 4.\n"},
      {"--budgets 1", "ERROR: Unknown option -- found.\n"},
  };
  for (const auto& k : cases) {
    RunResult r = Run("-S16 " + k.options);
    EXPECT_EQ(255, r.status) << k.options;
    // The full output is compared, so the refusal has to come before the banner that the default
    // level would print.
    EXPECT_EQ(k.message, r.out) << k.options;
    EXPECT_FALSE(FileExists(*dir / "out.cb")) << k.options;
  }
  // The value missing at the end of the command line.
  RunResult r = RunCommand(std::string(VQBREED_BIN) + " -S16 " + ShellQuote(*dir / "camera.ts") + " " +
                           ShellQuote(*dir / "out.cb") + " --budget");
  // This run bypasses Run(), which puts the options before the file names and so could not leave
  // --budget as the last word.
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("ERROR: Option --budget needs a value.\n", r.out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reproducible runs.

TEST_F(VqbreedRun, VqSeedMakesARunRepeatAndAnyOtherValueIsRefused) {
  // The seed is quoted so that an empty value or a leading blank reaches the program unchanged.
  // -M1 and -R1 bring mutation and randomizing into the run, so repeating covers them too. The
  // output must not exist beforehand, as there is no -O.
  auto seeded = [&](const std::string& seed, const std::string& output) {
    RunResult r = RunCommand("VQ_SEED=" + ShellQuote(seed) + " " + VQBREED_BIN + " -Q1 -S16 -N3 -M1 -R1 " +
                             ShellQuote(*dir / "camera.ts") + " " + ShellQuote(*dir / output));
    return r;
  };
  // The last value is 2^63 - 1, the largest signed 64-bit integer.
  for (std::string seed : {"7", "-7", "0", "9223372036854775807"}) {
    std::remove((*dir / "a.cb").c_str());
    std::remove((*dir / "b.cb").c_str());
    RunResult a = seeded(seed, "a.cb"), b = seeded(seed, "b.cb");
    ASSERT_EQ(0, a.status) << seed << a.err;
    ASSERT_EQ(0, b.status) << seed << b.err;
    EXPECT_EQ(ReadFileBytes(*dir / "a.cb"), ReadFileBytes(*dir / "b.cb")) << "VQ_SEED=" << seed;
  }
  std::remove((*dir / "b.cb").c_str());
  ASSERT_EQ(0, seeded("8", "b.cb").status);
  // a.cb is still the file of the loop's last seed, 9223372036854775807, and is compared here with
  // the one from seed 8.
  EXPECT_NE(ReadFileBytes(*dir / "a.cb"), ReadFileBytes(*dir / "b.cb")) << "two seeds gave one codebook";

  // " 5" is here because the strtol family would skip the blank, and the row of nines because it
  // does not fit in 64 bits.
  for (std::string bad : {"", "abc", "12x", " 5", "1.5", "99999999999999999999", "7\x1b[2J"}) {
    std::remove((*dir / "c.cb").c_str());
    RunResult r = seeded(bad, "c.cb");
    EXPECT_EQ(255, r.status) << "[" << bad << "]";
    EXPECT_EQ("ERROR: VQ_SEED is not an integer: '" + PrintableText(bad) + "'\n", r.err);
    // The expected message above is built with PrintableText, so a raw byte let through by both
    // sides would still compare equal. This check does not depend on that helper.
    EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << "a raw control byte in the message";
    EXPECT_FALSE(FileExists(*dir / "c.cb"));
  }
}
