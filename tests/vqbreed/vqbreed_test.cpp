// vqbreed_test.cpp - the program's start-up in process: the run on a
// command line writes the best codebook, sorted and as good as reported,
// and an output it may not replace is refused before any work.

#include "vqbreed/vqbreed.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/random.h"
#include "breedcheck.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

// The program on a command line, in process.
static int Vqbreed(std::vector<std::string> args) {
  args.insert(args.begin(), "vqbreed");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return VqbreedMain(static_cast<int>(argv.size()), argv.data());
}

TEST(VqbreedMain, WritesTheBestCodebookSortedAndAsGoodAsReported) {
  Codebook TS;
  MakeClusters(&TS, 200, 6, 20, 5);
  TempDir dir;
  const std::string ts = dir / "in.ts", name = dir / "out.cb";
  WriteCodebook(ts.c_str(), &TS, 0);
  SetFixedSeedForTests(8, 9);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Vqbreed({"-Q3", "-S6", "-N3", "-Z4", ts, name}));
  ClearFixedSeedForTests();
  std::string out = testing::internal::GetCapturedStdout();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Distortion: (\\d+\\.\\d{4}) *\nIterations: 3  \n"))) << out;
  double printed = std::stod(m[1]);
  Codebook CB;
  ReadCodebook(name.c_str(), &CB);
  ASSERT_EQ(6, CB.BookSize);
  EXPECT_LE(BruteOptimalDistortion(&TS, &CB), printed + 5e-5);
  for (int i = 0; i + 1 < CB.BookSize; i++)
    EXPECT_GE(CompareVectors(CB.Book[i].Vector, CB.Book[i + 1].Vector, 4), 0) << "not descending at " << i;
  EXPECT_EQ("vqbreedVersion 0.08a", CB.GenerationMethod);
}

TEST(VqbreedMain, ExistingOutputIsRefusedBeforeAnyWork) {
  Codebook TS;
  MakeClusters(&TS, 100, 4, 20, 6);
  TempDir dir;
  const std::string ts = dir / "in.ts", name = dir / "out.cb";
  WriteCodebook(ts.c_str(), &TS, 0);
  WriteFileBytes(name, "old contents");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, Vqbreed({"-Q2", "-S4", "-N2", "-Z3", ts, name}));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The banner and the echo, and no generation's line.
  EXPECT_NE(std::string::npos, out.find("Generation size           = 3\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("  0:")) << "work was done before the refusal";
  EXPECT_NE(std::string::npos, (out + err).find("ERROR: File already exists: " + name)) << out + err;
  EXPECT_EQ("old contents", ReadFileBytes(name));
}
