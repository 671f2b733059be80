// vqmate_test.cpp - the program's start-up (vqmate.cpp) and its option
// table (options.cpp) through the built program: the usage text, every
// command-line error with its exit status, the banner and the option echo,
// and that a refused command line writes nothing. The runs name a training
// set that does not exist, so each one ends right after start-up without
// reaching the crossing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

RunResult Vqmate(const std::vector<std::string>& args) { return RunBinary(VQMATE_BIN, args); }

// Written out from the layout rules: letters in alphabetical order, "= " in
// column 19, enumeration lines of 28 spaces.
const std::string kUsage =
    "\n"
    "vqmate Version 0.01 14.2.00\n"
    "vqmate - crosses two input solutions using Genetic Algorithm.\n"
    "Usage: vqmate [-option] <training set> <solution 1> <solution 2>\n"
    "For example: vqmate bridge solution1 solution2 newsolution \n"
    "\n"
    "  Options:\n"
    "  -Cn              = Crossing method\n"
    "                            0 = Copy best\n"
    "                            1 = Random crossover\n"
    "                            2 = Centroid distance\n"
    "                            3 = Largest partitions\n"
    "                            4 = Pairwise crossover - random\n"
    "                            5 = Pairwise crossover - adaptive\n"
    "                            6 = PNN original\n"
    "                            7 = PNN fast (default)\n"
    "                            8 = Adoption swap\n"
    "  -Gn              = Number of GLA iterations (0..30000, default=0)\n"
    "  -Mn              = Mutations (0..30000, default=0)\n"
    "  -O               = Overwrite existing file (default=NO)\n"
    "  -Qn              = Quiet level (0..99, default=2)\n"
    "\n"
    "vqmate Version 0.01 14.2.00\n";

std::string Banner(const std::string& ts, const std::string& s1, const std::string& s2, const std::string& child) {
  return "\nvqmate Version 0.01 14.2.00\n"
         "Training Set:        " +
         ts + "\n1st input solution:  " + s1 + "\n2nd input solution:  " + s2 + "\nNew solution:        " + child +
         "\n\n";
}

TEST(VqmateStartup, UsageTextAloneOrAskedFor) {
  // --help and -h print what a run without names prints, with its status,
  // whatever else is given.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-M5", "-O"}, {"--help"}, {"-h"}, {"ts", "a", "b", "c", "-C9", "-h"}}) {
    RunResult r = Vqmate(args);
    EXPECT_EQ(255, r.status) << args.size() << " options";
    EXPECT_EQ(kUsage, r.out) << args.size() << " options";
    EXPECT_EQ("", r.err);
  }
}

TEST(VqmateStartup, WrongNumberOfNames) {
  TempDir dir;
  const std::string tooFew = "ERROR: Too few parameters\n\n" + kUsage;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{dir / "t"}, tooFew},
      {{dir / "t", dir / "s1"}, tooFew},
      // Three names, as the usage line suggests, are one too few.
      {{dir / "t", dir / "s1", dir / "s2"}, tooFew},
      {{dir / "t", dir / "s1", dir / "s2", dir / "new", dir / "more"}, "ERROR: Too many parameters\n\n" + kUsage},
  };
  for (const Case& c : cases) {
    RunResult r = Vqmate(c.args);
    EXPECT_EQ(255, r.status) << c.args.size() << " names";
    EXPECT_EQ(c.out, r.out) << c.args.size() << " names";
  }
  EXPECT_EQ(0, FilesIn(dir));
}

TEST(VqmateStartup, CommandLineErrors) {
  TempDir dir;
  const std::string t = dir / "t", s1 = dir / "s1", s2 = dir / "s2", child = dir / "new";
  const std::string differ = "ERROR: Input and output filenames should be different.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-M30001", t, s1, s2, child}, "ERROR: Parameter M(1) = 30001 is out of range [0,30000].\n"},
      {{"-M,", t, s1, s2, child}, "ERROR: Parameter M(1) = -1 is out of range [0,30000].\n"},
      {{"-C9", t, s1, s2, child}, "ERROR: Parameter C(1) = 9 is out of range [0,8].\n"},
      {{t, s1, s2, child, "-g30001"}, "ERROR: Parameter G(1) = 30001 is out of range [0,30000].\n"},
      {{"-Q100", t, s1, s2, child}, "ERROR: Parameter Q(1) = 100 is out of range [0,99].\n"},
      {{"-Q", t, s1, s2, child}, "ERROR: Unknown option -Q found.\n"},
      // Options of vqbreed that vqmate does not have.
      {{"-S5", t, s1, s2, child}, "ERROR: Unknown option -S found.\n"},
      {{"-R1", t, s1, s2, child}, "ERROR: Unknown option -R found.\n"},
      {{"-C7,0", "-Z2", t, s1, s2, child}, "ERROR: Unknown option -Z found.\n"},
      {{"-", t, s1, s2, child}, "ERROR: Unknown option - found.\n"},
      {{t, s1, s1, child}, differ},
      {{t, s1, s2, s1}, differ},
      {{t, s1, s2, dir / "S2"}, differ},
      {{t, t + ".ts", s2, child}, differ},
      {{t, s1, s2, t + ".TS"}, differ},
  };
  for (const Case& c : cases) {
    RunResult r = Vqmate(c.args);
    std::string label = c.args[0] + " " + c.args[1] + " " + c.args[2];
    EXPECT_EQ(255, r.status) << label;
    EXPECT_EQ(c.out, r.out) << label;
    EXPECT_EQ("", r.err) << label;
  }
  EXPECT_EQ(0, FilesIn(dir));
}

TEST(VqmateStartup, EchoOfTheSelectedOptions) {
  TempDir dir;
  const std::string t = dir / "t", s1 = dir / "s1.cb", s2 = dir / "s2", child = dir / "child";
  struct Case {
    std::vector<std::string> options;
    std::string echo;
  } cases[] = {
      {{}, "Mutations                 = 0\nCrossing method           = PNN fast\n"},
      {{"-q3", "-O", "-G0"}, "Mutations                 = 0\nCrossing method           = PNN fast\n"},
      {{"-M12", "-C6", "-G5"},
       "Mutations                 = 12\nCrossing method           = PNN original\nNumber of GLA iterations  = "
       "5\n"},
      {{"-c0", "-C8", "-m1,7"}, "Mutations                 = 1\nCrossing method           = Adoption swap\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    for (const std::string& name : {t, s1, s2, child}) args.push_back(name);
    RunResult r = Vqmate(args);
    // The solution names are shown as given; the training set gets ".ts".
    std::string want = Banner(t + ".ts", s1, s2, child) + c.echo + "\n";
    EXPECT_EQ(255, r.status) << want;
    EXPECT_TRUE(StartsWith(r.out, want)) << "want:\n" << want << "got:\n" << r.out;
  }
  EXPECT_EQ(0, FilesIn(dir));
}

TEST(VqmateStartup, NoBannerBelowQuietLevelTwo) {
  TempDir dir;
  for (const char* q : {"-Q0", "-Q1"}) {
    RunResult r = Vqmate({dir / "t", q, dir / "a", dir / "b", dir / "c"});
    EXPECT_EQ(255, r.status) << q;
    EXPECT_EQ(std::string::npos, r.out.find("vqmate Version")) << q;
    EXPECT_EQ(std::string::npos, r.out.find("Training Set:")) << q;
    EXPECT_EQ(std::string::npos, r.out.find("Mutations")) << q;
  }
  EXPECT_EQ(0, FilesIn(dir));
}

// Regression: names were held in buffers of 64 characters and the banner
// lines were formatted into fixed buffers; names of any length must be
// kept, compared and printed whole.
TEST(VqmateStartup, NamesOfAnyLength) {
  TempDir dir;
  const std::string stem = dir / (std::string(220, 'd') + "/" + std::string(220, 'e') + "/");
  const std::string t = stem + "train", s1 = stem + std::string(200, 's') + "1",
                    s2 = stem + std::string(200, 's') + "2", child = stem + std::string(200, 's') + "3";
  RunResult r = Vqmate({t, s1, s2, child});
  EXPECT_EQ(255, r.status);
  EXPECT_TRUE(StartsWith(r.out, Banner(t + ".ts", s1, s2, child))) << r.out;

  r = Vqmate({t, s1, s2, s2});
  EXPECT_EQ("ERROR: Input and output filenames should be different.\n", r.out);
  EXPECT_EQ(0, FilesIn(dir));
}

}  // namespace
