// vqbreed_test.cpp - the program's start-up (vqbreed.cpp) and its option
// table (options.cpp). Through the built program: the usage text, every
// command-line error with its exit status, the banner and the option echo,
// and that a refused command line writes nothing (those runs name a
// training set that does not exist, so each ends right after start-up). In
// process: the run on a command line writes the best codebook, sorted and
// as good as reported, and an output it may not replace is refused before
// any work.

#include "vqbreed/vqbreed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/random.h"
#include "breedcheck.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

// Runs the built program in a process of its own, so no option, seed or captured stream carries
// over from one run to the next. The tests that need a fixed seed call VqbreedMain directly
// through VqbreedInProcess instead.
RunResult Vqbreed(const std::vector<std::string>& args) { return RunBinary(VQBREED_BIN, args); }

// Written out from the layout rules: letters in alphabetical order, heads
// by the number of valued rows with "= " in column 19, per-row prefixes of
// 22 spaces, enumeration lines of 28 spaces.
const std::string kUsage =
    "\n"
    "vqbreed Version 0.08a 27.12.98\n"
    "vqbreed - next generation generates a codebook using Genetic Algorithm.\n"
    "Usage: vqbreed [-option] <training set> <codebook>\n"
    "For example: vqbreed bridge tmp\n"
    "\n"
    "  Options:\n"
    "  -Cn1,n2          = \n"
    "                      n1: Crossing method\n"
    "                            0 = Copy best\n"
    "                            1 = Random crossover\n"
    "                            2 = Centroid distance\n"
    "                            3 = Largest partitions\n"
    "                            4 = Pairwise crossover - random\n"
    "                            5 = Pairwise crossover - adaptive\n"
    "                            6 = PNN old\n"
    "                            7 = PNN new (default)\n"
    "                            8 = Adoption swap\n"
    "                      n2: PNN empty clusters\n"
    "                            0 = Do nothing\n"
    "                            1 = Remove (default)\n"
    "  -En              = Selection method\n"
    "                            1 = Elitist 1 (default)\n"
    "                            2 = Elitist 2\n"
    "                            3 = Roulette wheel\n"
    "                            4 = Elitist - zig zag\n"
    "  -Gn1,n2          = \n"
    "                      n1: Number of GLA iterations (0..30000, default=0)\n"
    "                      n2: GLA applied to the best (0..100, default=0)\n"
    "  -In              = Initial generation\n"
    "                            0 = Random CB (default)\n"
    "                            1 = Random P\n"
    "                            2 = Random P + noise\n"
    "                            3 = Random + GLA\n"
    "                            4 = RGLA + noise\n"
    "                            5 = RPNN + GLA\n"
    "  -Mn1,n2          = \n"
    "                      n1: Mutations (0..30000, default=0)\n"
    "                      n2: Random vector\n"
    "                            0 = Equal weights (default)\n"
    "                            1 = frequency weighted\n"
    "  -Nn              = Number of generations (0..30000, default=10)\n"
    "  -O               = Overwrite existing file (default=NO)\n"
    "  -Qn              = Quiet level (0..99, default=2)\n"
    "  -R[n1,n2,..n5]   = \n"
    "                      n1: Vector Randomizing\n"
    "                            0 = No Randomizing (default)\n"
    "                            1 = Random Centroid\n"
    "                            2 = Random Training Set\n"
    "                            3 = Random Both\n"
    "                      n2: Temper. Distribution\n"
    "                            0 = Even Temper. (default)\n"
    "                            1 = Gaussian Temper.\n"
    "                      n3: Temper. Decrease Function\n"
    "                            0 = Linear Temper.\n"
    "                            1 = Logarithmical Temper. (default)\n"
    "                      n4: Temper. Initial (% of MaxValue) (0..100, default=20)\n"
    "                      n5: Temper. Change (% of current) (0..100, default=1)\n"
    "  -Sn              = Codebook size (1..30000, default=256)\n"
    "  -Zn              = Generation size (1..100, default=8)\n"
    "\n"
    "vqbreed Version 0.08a 27.12.98\n";

// The echo of the settings at their defaults.
const std::string kDefaultEcho =
    "Codebook size             = 256\n"
    "Number of generations     = 10\n"
    "Generation size           = 8\n"
    "Initial generation        = Random CB\n"
    "Mutations                 = 0\n"
    "Random vector             = Equal weights\n"
    "Selection method          = Elitist 1\n"
    "Crossing method           = PNN new\n";

std::string Banner(const std::string& ts, const std::string& cb) {
  return "\nvqbreed Version 0.08a 27.12.98\n"
         "Training Set:     " +
         ts + "\nCodebook:         " + cb + "\n\n";
}

TEST(VqbreedStartup, UsageTextAloneOrAskedFor) {
  // --help and -h print what a run without names prints, with its status,
  // whatever else is given.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-S5", "-q3"}, {"--help"}, {"-h"}, {"-S0", "ts", "cb", "--help"}}) {
    // The last set holds -S0, which is an out-of-range error by itself, so this run also shows
    // that --help wins over a bad option value.
    RunResult r = Vqbreed(args);
    // A parent process sees the low eight bits of an exit status, so a return of -1 arrives here
    // as 255. The in-process test at the end sees the -1 itself.
    EXPECT_EQ(255, r.status) << args.size() << " options";
    EXPECT_EQ(kUsage, r.out) << args.size() << " options";
    EXPECT_EQ("", r.err);
  }
}

// Options do not count as names, so -S8 with one name is still too few. The message stands before
// the usage text. A command line with no name at all is different: it gets the plain usage text,
// as the test above expects.
TEST(VqbreedStartup, WrongNumberOfNames) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{dir / "train"}, "ERROR: Too few parameters\n\n" + kUsage},
      {{"-S8", dir / "train"}, "ERROR: Too few parameters\n\n" + kUsage},
      {{dir / "train", dir / "book", dir / "more"}, "ERROR: Too many parameters\n\n" + kUsage},
  };
  for (const Case& c : cases) {
    RunResult r = Vqbreed(c.args);
    EXPECT_EQ(255, r.status) << c.args.size() << " names";
    EXPECT_EQ(c.out, r.out) << c.args.size() << " names";
  }
  // The test itself creates nothing in the directory, so a count above zero could only come from
  // the program.
  EXPECT_EQ(0, FilesIn(dir));
}

// The rows fix how values are read as well as the messages. Letters are reported in upper case
// (-z101 as Z), and the number in brackets is the value's place in the list. An empty place reads
// as -1, as in -R1,,0. A number too big for an int is held at 2147483647. In -S0 -S5 the first
// value is refused although a later one would replace it.
TEST(VqbreedStartup, CommandLineErrors) {
  TempDir dir;
  const std::string ts = dir / "train", cb = dir / "book";
  // The names are compared with their extensions in place and without regard to case: book.cb
  // against book is refused because the second becomes book.cb, and train.TS against train.ts
  // because only the case differs. The row with -O shows that permission to overwrite does not
  // lift the refusal.
  const std::string differ = "ERROR: Input and output filenames should be different.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-S0", ts, cb}, "ERROR: Parameter S(1) = 0 is out of range [1,30000].\n"},
      {{ts, cb, "-S0"}, "ERROR: Parameter S(1) = 0 is out of range [1,30000].\n"},
      {{"-S0", "-S5", ts, cb}, "ERROR: Parameter S(1) = 0 is out of range [1,30000].\n"},
      {{"-S99999999999", ts, cb}, "ERROR: Parameter S(1) = 2147483647 is out of range [1,30000].\n"},
      {{"-N30001", ts, cb}, "ERROR: Parameter N(1) = 30001 is out of range [0,30000].\n"},
      {{"-z101", ts, cb}, "ERROR: Parameter Z(1) = 101 is out of range [1,100].\n"},
      {{"-Z0", ts, cb}, "ERROR: Parameter Z(1) = 0 is out of range [1,100].\n"},
      {{"-I6", ts, cb}, "ERROR: Parameter I(1) = 6 is out of range [0,5].\n"},
      {{"-M30001", ts, cb}, "ERROR: Parameter M(1) = 30001 is out of range [0,30000].\n"},
      {{"-M0,2", ts, cb}, "ERROR: Parameter M(2) = 2 is out of range [0,1].\n"},
      {{"-E0", ts, cb}, "ERROR: Parameter E(1) = 0 is out of range [1,4].\n"},
      {{"-C9", ts, cb}, "ERROR: Parameter C(1) = 9 is out of range [0,8].\n"},
      {{"-C7,2", ts, cb}, "ERROR: Parameter C(2) = 2 is out of range [0,1].\n"},
      {{"-G30001", ts, cb}, "ERROR: Parameter G(1) = 30001 is out of range [0,30000].\n"},
      {{"-G1,101", ts, cb}, "ERROR: Parameter G(2) = 101 is out of range [0,100].\n"},
      {{"-R4", ts, cb}, "ERROR: Parameter R(1) = 4 is out of range [0,3].\n"},
      {{"-R1,,0", ts, cb}, "ERROR: Parameter R(2) = -1 is out of range [0,1].\n"},
      {{"-R1,0,2", ts, cb}, "ERROR: Parameter R(3) = 2 is out of range [0,1].\n"},
      {{"-R1,0,1,101", ts, cb}, "ERROR: Parameter R(4) = 101 is out of range [0,100].\n"},
      {{"-R1,0,1,20,101", ts, cb}, "ERROR: Parameter R(5) = 101 is out of range [0,100].\n"},
      {{"-Q100", ts, cb}, "ERROR: Parameter Q(1) = 100 is out of range [0,99].\n"},
      {{"-Q", ts, cb}, "ERROR: Unknown option -Q found.\n"},
      {{"-S", ts, cb}, "ERROR: Unknown option -S found.\n"},
      {{"-x1", ts, cb}, "ERROR: Unknown option -X found.\n"},
      {{"-", ts, cb}, "ERROR: Unknown option - found.\n"},
      {{ts + ".ts", ts + ".ts"}, differ},
      {{ts + ".TS", ts + ".ts"}, differ},
      {{cb + ".cb", cb}, differ},
      {{"-O", cb + ".cb", cb + ".CB"}, differ},
  };
  for (const Case& c : cases) {
    RunResult r = Vqbreed(c.args);
    // The first two arguments are enough to find the row that failed. A row must have at least two
    // arguments, or this would read past the end of the vector.
    std::string label = c.args[0] + " " + c.args[1];
    EXPECT_EQ(255, r.status) << label;
    // The whole output is compared, so a refused command line may print neither the banner nor the
    // usage text around its message.
    EXPECT_EQ(c.out, r.out) << label;
    EXPECT_EQ("", r.err) << label;
  }
  EXPECT_EQ(0, FilesIn(dir));
}

// One name given twice is legal when it has no extension: bridge becomes bridge.ts for the
// training set and bridge.cb for the codebook, and only these completed names are compared.
TEST(VqbreedStartup, OneBaseNameForBothFiles) {
  // The slots' own extensions make the two names differ.
  TempDir dir;
  RunResult r = Vqbreed({dir / "bridge", dir / "bridge"});
  EXPECT_EQ(255, r.status);  // the training set does not exist
  // Only the start of the output is fixed, because the message about the missing training set
  // follows the echo.
  EXPECT_TRUE(StartsWith(r.out, Banner(dir / "bridge.ts", dir / "bridge.cb") + kDefaultEcho + "\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("filenames should be different"));
  EXPECT_EQ(0, FilesIn(dir));
}

// The rows are chosen for what the echo leaves out. With -g0,5 no GLA runs, so neither GLA row
// appears in spite of the 5. With -G4 the second value stays 0 and only the iteration count is
// shown. With -r0,1,0,50,5 randomizing is off, so the four temperature values are accepted but not
// echoed. With -C4,0 the second value is accepted but has no row.
TEST(VqbreedStartup, EchoOfTheSelectedOptions) {
  TempDir dir;
  const std::string ts = dir / "train", cb = dir / "out";
  struct Case {
    std::vector<std::string> options;
    std::string echo;
  } cases[] = {
      {{}, kDefaultEcho},
      {{"-q2", "-O"}, kDefaultEcho},
      {{"-S16", "-N0", "-Z1", "-I5", "-M3,1", "-E4", "-C0"},
       "Codebook size             = 16\n"
       "Number of generations     = 0\n"
       "Generation size           = 1\n"
       "Initial generation        = RPNN + GLA\n"
       "Mutations                 = 3\n"
       "Random vector             = frequency weighted\n"
       "Selection method          = Elitist - zig zag\n"
       "Crossing method           = Copy best\n"},
      // PNN empty clusters for crossings 5 and 6 only; GLA rows when GLA
      // runs; all annealing rows when randomizing is on.
      {{"-C5", "-G3,2", "-R1"},
       "Codebook size             = 256\n"
       "Number of generations     = 10\n"
       "Generation size           = 8\n"
       "Initial generation        = Random CB\n"
       "Mutations                 = 0\n"
       "Random vector             = Equal weights\n"
       "Selection method          = Elitist 1\n"
       "Crossing method           = Pairwise crossover - adaptive\n"
       "PNN empty clusters        = Remove\n"
       "Number of GLA iterations  = 3\n"
       "GLA applied to the best   = 2\n"
       "Vector Randomizing        = Random Centroid\n"
       "Temper. Distribution      = Even Temper.\n"
       "Temper. Decrease Function = Logarithmical Temper.\n"
       "Temper. Initial (% of MaxValue) = 20\n"
       "Temper. Change (% of current) = 1\n"},
      {{"-c6,0", "-g0,5", "-r0,1,0,50,5"},
       "Codebook size             = 256\n"
       "Number of generations     = 10\n"
       "Generation size           = 8\n"
       "Initial generation        = Random CB\n"
       "Mutations                 = 0\n"
       "Random vector             = Equal weights\n"
       "Selection method          = Elitist 1\n"
       "Crossing method           = PNN old\n"
       "PNN empty clusters        = Do nothing\n"},
      {{"-G4", "-C4,0", "-R3,1,0,50,5"},
       "Codebook size             = 256\n"
       "Number of generations     = 10\n"
       "Generation size           = 8\n"
       "Initial generation        = Random CB\n"
       "Mutations                 = 0\n"
       "Random vector             = Equal weights\n"
       "Selection method          = Elitist 1\n"
       "Crossing method           = Pairwise crossover - random\n"
       "Number of GLA iterations  = 4\n"
       "Vector Randomizing        = Random Both\n"
       "Temper. Distribution      = Gaussian Temper.\n"
       "Temper. Decrease Function = Linear Temper.\n"
       "Temper. Initial (% of MaxValue) = 50\n"
       "Temper. Change (% of current) = 5\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(ts);
    args.push_back(cb);
    RunResult r = Vqbreed(args);
    // The blank line after the echo matters: since only the start of the output is compared, it is
    // what makes the test fail when the program prints a row too many at the end.
    std::string want = Banner(ts + ".ts", cb + ".cb") + c.echo + "\n";
    EXPECT_EQ(255, r.status) << want;
    EXPECT_TRUE(StartsWith(r.out, want)) << "want:\n" << want << "got:\n" << r.out;
  }
  EXPECT_EQ(0, FilesIn(dir));
}

// -S appears before and after the names with different values, and the echo must show 7, the later
// one. -N3 between the two names must not be taken for a name.
TEST(VqbreedStartup, OptionsMayFollowTheNamesAndTheLaterWins) {
  TempDir dir;
  RunResult r = Vqbreed({"-S5", dir / "t", "-N3", dir / "c", "-S7"});
  std::string echo = kDefaultEcho;
  // The expected echo is made from the default one. Each search finds the first match, and \"=
  // 10\" occurs only in the row for the number of generations. If the default texts change so that
  // a search finds nothing, replace throws std::out_of_range.
  echo.replace(echo.find("= 256"), 5, "= 7");
  echo.replace(echo.find("= 10"), 4, "= 3");
  EXPECT_TRUE(StartsWith(r.out, Banner(dir / "t.ts", dir / "c.cb") + echo + "\n")) << r.out;
  EXPECT_EQ(0, FilesIn(dir));
}

// Level 2 is the default and prints the banner. Below it the version line, the two file names and
// the option echo must all be missing, while the run still fails on the training set that is not
// there.
TEST(VqbreedStartup, NoBannerBelowQuietLevelTwo) {
  TempDir dir;
  for (const char* q : {"-Q0", "-Q1"}) {
    RunResult r = Vqbreed({q, dir / "t", dir / "c"});
    EXPECT_EQ(255, r.status) << q;
    EXPECT_EQ(std::string::npos, r.out.find("vqbreed Version")) << q;
    EXPECT_EQ(std::string::npos, r.out.find("Training Set:")) << q;
    EXPECT_EQ(std::string::npos, r.out.find("Codebook size")) << q;
  }
  EXPECT_EQ(0, FilesIn(dir));
}

// Regression: names were held in buffers of 64 characters and the banner
// lines were formatted into fixed buffers; names of any length must be
// kept, compared and printed whole.
TEST(VqbreedStartup, NamesOfAnyLength) {
  TempDir dir;
  // The path is 552 characters long below the temporary directory, but each part stays under the
  // 255 bytes that file systems commonly allow for one name. The directories are not created.
  const std::string deep =
      dir / (std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(150, 'c'));
  RunResult r = Vqbreed({deep, deep});
  EXPECT_EQ(255, r.status);
  EXPECT_TRUE(StartsWith(r.out, Banner(deep + ".ts", deep + ".cb") + kDefaultEcho + "\n")) << r.out;

  // The two names differ only in the case of their last two letters, so the refusal shows that the
  // comparison reaches the end of a long name.
  r = Vqbreed({deep + ".ts", deep + ".TS"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("ERROR: Input and output filenames should be different.\n", r.out);

  // Names that agree in their first 64 characters are still different.
  const std::string a = dir / (std::string(100, 'x') + "1"), b = dir / (std::string(100, 'x') + "2");
  r = Vqbreed({a + ".cb", b + ".cb"});
  EXPECT_EQ(std::string::npos, r.out.find("filenames should be different")) << r.out;
  // A name that already has an extension keeps it, even one that belongs to the other slot: the
  // training set is printed with .cb and gets no .ts.
  EXPECT_TRUE(StartsWith(r.out, Banner(a + ".cb", b + ".cb"))) << r.out;
  EXPECT_EQ(0, FilesIn(dir));
}

}  // namespace

// The program on a command line, in process.
static int VqbreedInProcess(std::vector<std::string> args) {
  // The program name goes in first because argument parsing skips argv[0]. It has to be inserted
  // before the pointers are taken, since inserting moves the strings and would leave earlier
  // c_str() results dangling. args is a copy owned by this function, so the pointers stay valid
  // until VqbreedMain returns.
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
  // The program reads its training set from the file, while TS stays in memory so that the result
  // can be measured again without the program's help.
  WriteCodebook(ts.c_str(), &TS, 0);
  // The seed is state of the whole process, which is why this test runs in process and why the
  // seed is cleared right after the run, before any assertion can leave the test.
  SetFixedSeedForTests(8, 9);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, VqbreedInProcess({"-Q3", "-S6", "-N3", "-Z4", ts, name}));
  ClearFixedSeedForTests();
  std::string out = testing::internal::GetCapturedStdout();
  std::smatch m;
  // The iteration count must equal the 3 given with -N3, and the distortion must have exactly four
  // decimals. The tolerance used below depends on that number of decimals.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Distortion: (\\d+\\.\\d{4}) *\nIterations: 3  \n"))) << out;
  // m holds positions inside out rather than copies, so out must stay alive and unchanged until
  // m[1] has been read.
  double printed = std::stod(m[1]);
  Codebook CB;
  ReadCodebook(name.c_str(), &CB);
  ASSERT_EQ(6, CB.BookSize);
  // The printed value is rounded to four decimals and may lie up to 0.00005 below the real one:
  // 12.3456 can stand for nearly 12.34565. The check is one-sided, because the codebook in the
  // file may be better than reported but not worse.
  EXPECT_LE(BruteOptimalDistortion(&TS, &CB), printed + 5e-5);
  // Six vectors give five neighbouring pairs. Equal neighbours pass, since a comparison result of
  // 0 is allowed.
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
  // The output name exists before the run and -O is not given, so the program has to refuse it.
  WriteFileBytes(name, "old contents");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // In process the return value is seen as it is, -1, and not as the 255 of a finished process.
  EXPECT_EQ(-1, VqbreedInProcess({"-Q2", "-S4", "-N2", "-Z3", ts, name}));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The banner and the echo, and no generation's line.
  EXPECT_NE(std::string::npos, out.find("Generation size           = 3\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("  0:")) << "work was done before the refusal";
  // The two streams are joined before the search, so the test does not depend on which of them
  // carries the message.
  EXPECT_NE(std::string::npos, (out + err).find("ERROR: File already exists: " + name)) << out + err;
  EXPECT_EQ("old contents", ReadFileBytes(name));
}
