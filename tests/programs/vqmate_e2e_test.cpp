// vqmate_e2e_test.cpp - runs of the vqmate binary on a training set and
// stored solutions that the tests write: the output at quiet levels 0 to 3,
// the file names a solution name stands for, the written solution as one
// solution (its partitioning following the sorted codebook, its printed
// distortion reproduced from the two files, readable by vqmate again for
// every method), mutation, every error that must end a run without
// leaving an output file behind, output through a pipe, and the road from
// two vqbreed runs through vqdata assign to a crossed child.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "algo/solution.h"
#include "gacheck.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

using VectorList = std::vector<std::vector<int32_t>>;

std::string Format(const char* format, double v) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Four clusters around (10,10), (50,50), (90,20) and (20,80); the first
// also holds its centre, so that two of its subsets share a centroid.
VectorList TrainingVectors() {
  VectorList vectors = {{10, 10}};
  const VectorList centres = {{10, 10}, {50, 50}, {90, 20}, {20, 80}};
  for (const auto& c : centres)
    for (const auto& d : VectorList{{-1, 0}, {0, -1}, {1, 0}, {0, 1}})
      vectors.push_back({c[0] + d[0], c[1] + d[1]});
  return vectors;
}

// Which cluster a training vector of TrainingVectors() lies in, 0 .. 3.
int ClusterOf(int v) { return v == 0 ? 0 : (v - 1) / 4; }

// A stored solution as the test knows it.
struct Stored {
  VectorList vectors;
  std::vector<int> freqs;
  std::vector<int> partition;  // per training vector
};

// The written files of one solution, read back with the library's readers.
struct ReadBack {
  Codebook TS, CB;
  Partitioning P;
  ~ReadBack() {
    FreeCodebook(&TS);
    FreeCodebook(&CB);
    FreePartitioning(&P);
  }
};

// Per-element mean squared error of every training vector against the code
// vector of its partition, recomputed from the files alone.
double DistortionOf(const ReadBack& s) {
  const int n = VectorSize(&s.TS);
  long double sum = 0;
  int64_t total = 0;
  for (int t = 0; t < s.TS.BookSize; t++) {
    const int32_t* c = s.CB.Book[s.P.PartitionIndex[t]].Vector;
    int64_t d = 0;
    for (int k = 0; k < n; k++) {
      int64_t e = int64_t(s.TS.Book[t].Vector[k]) - c[k];
      d += e * e;
    }
    sum += (long double)d * s.TS.Book[t].Freq;
    total += s.TS.Book[t].Freq;
  }
  return double(sum / ((long double)n * total));
}

class VqmateRun : public testing::Test {
 protected:
  TempDir dir;
  Codebook TS;

  void SetUp() override {
    MakeTrainingSet(&TS, 2, 1, TrainingVectors());
    WriteCodebook((dir / "ts.ts").c_str(), &TS, 0);
    // First solution: listed out of order, with two code vectors equal to
    // (10,10) but owning two and three training vectors.
    first.partition = {1, 0, 1, 0, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    Write("sol1", first, 4, "first");
    // Second solution: one code vector per cluster.
    for (int v = 0; v < TS.BookSize; v++) second.partition.push_back(ClusterOf(v));
    Write("sol2", second, 4, "second");
  }
  void TearDown() override { FreeCodebook(&TS); }

  // Builds the solution of the given partition assignment (code vectors the
  // centroids, frequencies the partition sizes), writes it as base.cb and
  // base.pa, and completes s with what was written.
  void Write(const std::string& base, Stored& s, int size, const char* method) {
    Solution S;
    BuildSolution(&TS, &S, size, size, s.partition);
    S.CB.GenerationMethod = method;
    s.vectors = Vectors(&S.CB);
    s.freqs.clear();
    for (int j = 0; j < size; j++) s.freqs.push_back(S.CB.Book[j].Freq);
    WriteCodebook((dir / (base + ".cb")).c_str(), &S.CB, 0);
    WritePartitioning((dir / (base + ".pa")).c_str(), &S.P, &TS, 0);
    FreeSolution(&S);
  }

  RunResult Vqmate(const std::vector<std::string>& args) {
    return RunBinary("cd " + ShellQuote(dir.path()) + " && " + VQMATE_BIN, args);
  }

  void Read(const std::string& base, ReadBack* s) {
    ReadCodebook((dir / "ts.ts").c_str(), &s->TS);
    ReadCodebook((dir / (base + ".cb")).c_str(), &s->CB);
    ReadPartitioning((dir / (base + ".pa")).c_str(), &s->P, &s->TS);
  }

  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
    return names;
  }

  Stored first{{}, {}, {}}, second{{}, {}, {}};
};

// PrintCodebook's listing of a solution read from its file.
std::string Listing(const Stored& s, const char* method) {
  int total = 0;
  for (int f : s.freqs) total += f;
  std::string text = std::string("Codebook generated: ") + method + "\n";
  char line[128];
  snprintf(line, sizeof line, "Vectors=%i, Totalfreq=%i \n", int(s.vectors.size()), total);
  text += line;
  for (size_t i = 0; i < s.vectors.size(); i++) {
    int sum = 0;
    for (int32_t e : s.vectors[i]) sum += e;
    int mean = (2 * sum + int(s.vectors[i].size())) / (2 * int(s.vectors[i].size()));
    snprintf(line, sizeof line, "%-3i: (f=%-4i, vm=%-3i)  ", int(i), s.freqs[i], mean);
    text += line;
    for (int32_t e : s.vectors[i]) {
      snprintf(line, sizeof line, "%3i ", e);
      text += line;
    }
    text += "\n";
  }
  return text;
}

// The stored solution's own distortion, from what the test built.
double StoredDistortion(const Stored& s) {
  const VectorList ts = TrainingVectors();
  int64_t sum = 0;
  for (size_t t = 0; t < ts.size(); t++)
    for (int k = 0; k < 2; k++) {
      int64_t e = ts[t][k] - s.vectors[s.partition[t]][k];
      sum += e * e;
    }
  return double(sum) / (2.0 * ts.size());
}

const std::regex kShortTime("  [0-9]+:[0-5][0-9]:[0-5][0-9]\n");

TEST_F(VqmateRun, OutputAtEachQuietLevel) {
  const std::string listings = "\nCodebook 1:\n" + Listing(first, "first") + "\nCodebook 2:\n" +
                               Listing(second, "second") + "\n" + "Copy solution\n";
  const double d = StoredDistortion(first);
  const std::string banner =
      "\nvqmate Version 0.01 14.2.00\nTraining Set:        ts.ts\n1st input solution:  sol1\n"
      "2nd input solution:  sol2\nNew solution:        new\n\n"
      "Mutations                 = 0\nCrossing method           = Copy best\n\n";
  struct Case {
    const char* quiet;
    std::string head;    // everything before the distortion
    std::string result;  // the distortion text, before the time line
    bool timeLine;
    std::string after;  // after the time line
  } cases[] = {
      {"-Q0", listings, "", false, ""},
      {"-Q1", listings, Format("%9.4f  ", d), true, ""},
      // The copied solution holds (10,10) twice.
      {"-Q2", banner + listings, Format("%9.4f  ", d), true, "WARNING: Final CB contains 1 duplicates.\n"},
      {"-Q3", banner + listings, Format("Distortion: %-9.4f\n", d), true,
       "WARNING: Final CB contains 1 duplicates.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "new.cb");
    std::filesystem::remove(dir / "new.pa");
    RunResult r = Vqmate({c.quiet, "-C0", "ts", "sol1", "sol2", "new"});
    ASSERT_EQ(0, r.status) << c.quiet << "\n" << r.out << r.err;
    EXPECT_EQ("", r.err) << c.quiet;
    ASSERT_GE(r.out.size(), c.head.size() + c.result.size());
    EXPECT_EQ(c.head, r.out.substr(0, c.head.size())) << c.quiet;
    std::string rest = r.out.substr(c.head.size());
    EXPECT_EQ(c.result, rest.substr(0, c.result.size())) << c.quiet << "\n" << rest;
    rest = rest.substr(std::min(rest.size(), c.result.size()));
    std::smatch m;
    if (c.timeLine) {
      ASSERT_TRUE(std::regex_search(rest, m, kShortTime, std::regex_constants::match_continuous))
          << c.quiet << "\n"
          << rest;
      rest = m.suffix();
    }
    EXPECT_EQ(c.after, rest) << c.quiet;
    EXPECT_TRUE(FileExists(dir / "new.cb") && FileExists(dir / "new.pa")) << c.quiet;
  }
}

// Through a pipe the listings are out before the crossing starts and the
// result line as soon as it is known: each ends a write of its own (the
// pipe is in packet mode, so each write arrives apart).
TEST_F(VqmateRun, ListingsAndResultReachAPipeAsTheyArePrinted) {
  for (const char* quiet : {"-Q0", "-Q2", "-Q3"}) {
    int status = 0;
    std::vector<std::string> writes = RunBinaryWrites(
        VQMATE_BIN, {quiet, "-G2", "-O", dir / "ts", dir / "sol1", dir / "sol2", dir / "child"}, &status);
    ASSERT_EQ(0, status) << quiet;
    ASSERT_FALSE(writes.empty()) << quiet;
    std::string all;
    bool copyEndsAWrite = false;
    for (const std::string& w : writes) {
      all += w;
      copyEndsAWrite =
          copyEndsAWrite || (all.size() >= 14 && all.compare(all.size() - 14, 14, "Copy solution\n") == 0);
    }
    EXPECT_TRUE(copyEndsAWrite) << quiet << ":\n" << all;
    if (std::string(quiet) != "-Q0") {
      EXPECT_TRUE(
          std::regex_search(writes.back(), std::regex("^( *\\d+\\.\\d{4}  |Distortion: \\d+\\.\\d{4} *\n)")))
          << quiet << ": the result line shares a write with [" << writes.back() << "]";
    }
  }
}

TEST_F(VqmateRun, CopyWritesTheFirstSolutionSortedWithItsPartitioningFollowing) {
  RunResult r = Vqmate({"-Q0", "-C0", "-M0", "-G0", "ts", "sol1", "sol2", "new"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ReadBack out;
  Read("new", &out);
  VectorList sorted = first.vectors;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  EXPECT_EQ(sorted, Vectors(&out.CB));
  ASSERT_EQ(4, out.P.PartitionCount);
  // Partition j of the file belongs to code vector j of the file: every
  // training vector keeps its code vector, and every code vector keeps the
  // frequency of the members it owns. The two entries (10,10) differ in
  // frequency, so only the exact renumbering passes.
  std::vector<int> members(4, 0);
  for (int t = 0; t < out.TS.BookSize; t++) {
    const int j = out.P.PartitionIndex[t];
    members[j]++;
    EXPECT_EQ(first.vectors[first.partition[t]], Vec(&out.CB, j)) << t;
    EXPECT_EQ(first.freqs[first.partition[t]], out.CB.Book[j].Freq) << t;
  }
  for (int j = 0; j < 4; j++) EXPECT_EQ(members[j], out.CB.Book[j].Freq) << j;
  EXPECT_EQ(Format("%.4f", StoredDistortion(first)), Format("%.4f", DistortionOf(out)));
}

TEST_F(VqmateRun, SolutionNamesStandForTwoFiles) {
  // Regression: a point in a folder name cut the name there, so run.7/sol1
  // read run.cb and results.d/child wrote results.cb over whatever it held.
  // The decoys below are what the cut names would reach.
  std::filesystem::create_directory(dir / "run.7");
  std::filesystem::create_directory(dir / "results.d");
  for (const char* ext : {".cb", ".pa"}) {
    std::filesystem::copy_file(dir / ("sol1" + std::string(ext)), dir / ("run.7/sol1" + std::string(ext)));
    std::filesystem::copy_file(dir / ("sol2" + std::string(ext)), dir / ("run" + std::string(ext)));
    WriteFileBytes(dir / ("results" + std::string(ext)), "keep");
  }
  struct Case {
    std::string solution1, child, childBase;
  } cases[] = {
      {"sol1.cb", "child.cb", "child"},
      {"sol1.pa", "child2", "child2"},
      {"sol1.x.y", "child3.a.b", "child3"},
      {"run.7/sol1", "results.d/child", "results.d/child"},
      {"run.7/sol1.cb", "results.d/child.x", "results.d/child"},
  };
  for (const Case& c : cases) {
    RunResult r = Vqmate({"-Q0", "-C0", "-O", "ts", c.solution1, "sol2", c.child});
    ASSERT_EQ(0, r.status) << c.solution1 << "\n" << r.out << r.err;
    ReadBack out;
    Read(c.childBase, &out);
    VectorList sorted = first.vectors;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    EXPECT_EQ(sorted, Vectors(&out.CB)) << c.solution1;
  }
  EXPECT_EQ("keep", ReadFileBytes(dir / "results.cb"));
  EXPECT_EQ("keep", ReadFileBytes(dir / "results.pa"));
  EXPECT_EQ((std::vector<std::string>{"child.cb", "child.pa"}), FolderEntries(dir / "results.d"));
}

TEST_F(VqmateRun, EveryMethodWritesASolutionThatReadsBackAndCrossesAgain) {
  struct Case {
    int method, mutations, gla;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0},
               {7, 0, 0}, {8, 0, 0}, {7, 2, 0}, {1, 1, 2}, {2, 0, 3}, {8, 3, 1}, {0, 2, 2}};
  const std::regex distortion("Distortion: ([0-9]+\\.[0-9]{4}) *\n");
  for (const Case& c : cases) {
    const std::string label =
        "C" + std::to_string(c.method) + " M" + std::to_string(c.mutations) + " G" + std::to_string(c.gla);
    std::vector<std::string> options = {"-Q3", "-C" + std::to_string(c.method), "-M" + std::to_string(c.mutations),
                                        "-G" + std::to_string(c.gla)};
    // The child of the stored solutions, then a child of that child.
    for (const auto& [parent, child] : {std::pair<std::string, std::string>{"sol1", "a"}, {"a", "b"}}) {
      std::vector<std::string> args = options;
      for (const std::string& name : {std::string("ts"), parent, std::string("sol2"), child}) args.push_back(name);
      args.push_back("-O");
      RunResult r = Vqmate(args);
      ASSERT_EQ(0, r.status) << label << " " << child << "\n" << r.out << r.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, distortion)) << label << "\n" << r.out;
      ReadBack out;
      Read(child, &out);
      ASSERT_EQ(4, out.CB.BookSize) << label;
      ASSERT_EQ(4, out.P.PartitionCount) << label;
      for (int j = 1; j < 4; j++)
        EXPECT_GE(CompareVectors(out.CB.Book[j - 1].Vector, out.CB.Book[j].Vector, 2), 0) << label;
      EXPECT_EQ(m[1].str(), Format("%.4f", DistortionOf(out))) << label << " " << child;
    }
  }
  EXPECT_EQ(
      (std::set<std::string>{"ts.ts", "sol1.cb", "sol1.pa", "sol2.cb", "sol2.pa", "a.cb", "a.pa", "b.cb", "b.pa"}),
      Files());
}

// Multiset of code vectors.
std::map<std::vector<int32_t>, int> Count(const VectorList& v) {
  std::map<std::vector<int32_t>, int> m;
  for (const auto& x : v) m[x]++;
  return m;
}

TEST_F(VqmateRun, MutationReplacesCodeVectorsByTrainingVectorsTheyLacked) {
  const std::set<std::vector<int32_t>> trainingVectors = [] {
    VectorList v = TrainingVectors();
    return std::set<std::vector<int32_t>>(v.begin(), v.end());
  }();
  const std::set<std::vector<int32_t>> held(first.vectors.begin(), first.vectors.end());
  struct Case {
    int count, least, most;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 1, 3}};
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 4; repeat++) {
      RunResult r = Vqmate({"-Q0", "-O", "-C0", "-M" + std::to_string(c.count), "ts", "sol1", "sol2", "new"});
      ASSERT_EQ(0, r.status) << r.out << r.err;
      ReadBack out;
      Read("new", &out);
      auto before = Count(first.vectors), after = Count(Vectors(&out.CB));
      int replaced = 0;
      for (const auto& [v, k] : before) replaced += std::max(0, k - (after.count(v) ? after[v] : 0));
      EXPECT_GE(replaced, c.least) << c.count;
      EXPECT_LE(replaced, c.most) << c.count;
      for (int j = 0; j < out.CB.BookSize; j++) {
        if (held.count(Vec(&out.CB, j))) continue;
        EXPECT_TRUE(trainingVectors.count(Vec(&out.CB, j))) << c.count;
        EXPECT_EQ(1, out.CB.Book[j].Freq) << c.count;
      }
      // A replacement is always new to the codebook: only the copied
      // duplicate can remain.
      EXPECT_LE(DuplicatesInCodebook(&out.CB), 1) << c.count;
    }
  }
}

TEST_F(VqmateRun, ErrorsEndTheRunWithoutAnOutputFile) {
  // A training set of other vectors, and solutions that do not fit.
  {
    Codebook other;
    MakeTrainingSet(&other, 2, 1, {{1, 1}, {2, 2}, {3, 3}});
    WriteCodebook((dir / "other.ts").c_str(), &other, 0);
    Solution S;
    BuildSolution(&other, &S, 3, 3, {0, 1, 2});
    WritePartitioning((dir / "short.pa").c_str(), &S.P, &other, 0);
    FreeSolution(&S);
    FreeCodebook(&other);
    Codebook wide;
    MakeTrainingSet(&wide, 3, 1, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
    SetVerString(wide.VersionString, CBFILE);
    WriteCodebook((dir / "wide.cb").c_str(), &wide, 0);
    FreeCodebook(&wide);
  }
  std::filesystem::copy_file(dir / "short.pa", dir / "foreign.pa");
  std::filesystem::copy_file(dir / "sol2.cb", dir / "foreign.cb");
  std::filesystem::copy_file(dir / "sol2.pa", dir / "wide.pa");
  std::filesystem::copy_file(dir / "sol2.cb", dir / "nopa.cb");
  WriteFileBytes(dir / "bad.cb", "VQ CODEBOOK 2.0\nnonsense\n");
  std::filesystem::copy_file(dir / "sol2.pa", dir / "bad.pa");
  // Three code vectors: a smaller solution than sol1.
  Stored three{{}, {}, {}};
  for (int v = 0; v < TS.BookSize; v++) three.partition.push_back(std::min(ClusterOf(v), 2));
  Write("three", three, 3, "three");
  // A codebook of four entries beside a partitioning of three partitions.
  std::filesystem::copy_file(dir / "sol1.cb", dir / "mixed.cb");
  std::filesystem::copy_file(dir / "three.pa", dir / "mixed.pa");
  // Four code vectors all (30,40), each owning one vector of every
  // cluster: nothing to draw for random crossover or for the
  // centroid-distance repair.
  {
    Solution S;
    CreateNewSolution(&TS, &S, 4);
    for (int j = 0; j < 4; j++) {
      S.CB.Book[j].Vector[0] = 30;
      S.CB.Book[j].Vector[1] = 40;
      S.CB.Book[j].Freq = 1;
    }
    for (int v = 0; v < TS.BookSize; v++) ChangePartition(&TS, &S.P, v % 4, v);
    WriteCodebook((dir / "same.cb").c_str(), &S.CB, 0);
    WritePartitioning((dir / "same.pa").c_str(), &S.P, &TS, 0);
    FreeSolution(&S);
  }
  // A training set of four vectors and a solution holding all four: a
  // mutation finds no training vector that the solution lacks.
  {
    Codebook tiny;
    MakeTrainingSet(&tiny, 2, 1, {{1, 1}, {5, 5}, {9, 9}, {1, 9}});
    WriteCodebook((dir / "tiny.ts").c_str(), &tiny, 0);
    Solution S;
    BuildSolution(&tiny, &S, 4, 4, {0, 1, 2, 3});
    WriteCodebook((dir / "full.cb").c_str(), &S.CB, 0);
    WritePartitioning((dir / "full.pa").c_str(), &S.P, &tiny, 0);
    FreeSolution(&S);
    FreeCodebook(&tiny);
  }
  const std::set<std::string> before = Files();

  struct Case {
    std::vector<std::string> args;
    std::string message;  // found in the standard output or error
  } cases[] = {
      {{"ts", "nosuch", "sol2", "new"}, "ERROR: Cannot find the file: nosuch.cb\n"},
      {{"ts", "sol1", "nopa", "new"}, "ERROR: Cannot find the file: nopa.pa\n"},
      {{"ts", "bad", "sol2", "new"}, "ERROR: Header field DimensionX"},
      {{"ts", "sol1", "foreign", "new"}, "ERROR: Partitioning is not for this training set (3 != 17).\n"},
      {{"ts", "sol1", "three", "new"},
       "ERROR: The solutions differ in size: sol1.cb has 4 code vectors, three.cb has 3.\n"},
      {{"ts", "three", "sol1", "new"},
       "ERROR: The solutions differ in size: three.cb has 3 code vectors, sol1.cb has 4.\n"},
      {{"ts", "sol1", "mixed", "new"}, "ERROR: mixed.pa has 3 partitions, but mixed.cb has 4 code vectors.\n"},
      {{"ts", "wide", "sol2", "new"},
       "ERROR: The vectors of wide.cb have 3 elements, those of the training set 2.\n"},
      {{"-C1", "ts", "same", "sol2", "new"}, "ERROR: Parent 1 has 1 distinct vectors, all of them already taken;"},
      {{"-C2", "ts", "same", "same.cb", "new"}, "distinct vectors, all of them already taken"},
      {{"-C0", "-M1", "tiny", "full", "full.pa", "new"}, "distinct vectors, all of them already taken"},
      {{"ts", "sol1", "sol2", "nofolder/new"}, "ERROR: Couldn't open the file: nofolder/new.cb\n"},
      // Names that differ as given but name an input's files once cut at
      // their first point: the child must never replace a parent.
      {{"-O", "ts", "sol1", "sol2", "sol1.x"}, "ERROR: Input and output filenames should be different.\n"},
      {{"-O", "ts", "sol1", "sol2", "sol2.new"}, "ERROR: Input and output filenames should be different.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Vqmate(c.args);
    const std::string label = c.args[c.args.size() - 3] + " " + c.args[c.args.size() - 2];
    EXPECT_EQ(255, r.status) << label;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.message)) << label << "\n" << r.out << r.err;
    EXPECT_EQ(before, Files()) << label;
  }
}

TEST_F(VqmateRun, ExistingOutputsAreReplacedOnlyWithOverwrite) {
  const std::string oldCb = "old codebook", oldPa = "old partitioning";
  struct Case {
    bool cb, pa;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "new.cb");
    std::filesystem::remove(dir / "new.pa");
    if (c.cb) WriteFileBytes(dir / "new.cb", oldCb);
    if (c.pa) WriteFileBytes(dir / "new.pa", oldPa);
    const std::set<std::string> before = Files();
    RunResult r = Vqmate({"-Q0", "ts", "sol1", "sol2", "new"});
    const std::string existing = c.cb ? "new.cb" : "new.pa";
    EXPECT_EQ(255, r.status);
    EXPECT_NE(std::string::npos, (r.out + r.err).find("ERROR: File already exists: " + existing + "\n"))
        << r.out << r.err;
    // Refused before the work is done, and neither file written.
    EXPECT_EQ(std::string::npos, r.out.find("Copy solution"));
    EXPECT_EQ(before, Files());
    EXPECT_EQ(c.cb ? oldCb : "", c.cb ? ReadFileBytes(dir / "new.cb") : "");
    EXPECT_EQ(c.pa ? oldPa : "", c.pa ? ReadFileBytes(dir / "new.pa") : "");

    r = Vqmate({"-Q0", "-O", "ts", "sol1", "sol2", "new"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ReadBack out;
    Read("new", &out);
    EXPECT_EQ(4, out.CB.BookSize);
    EXPECT_EQ(4, out.P.PartitionCount);
  }
  EXPECT_EQ((std::set<std::string>{"ts.ts", "sol1.cb", "sol1.pa", "sol2.cb", "sol2.pa", "new.cb", "new.pa"}),
            Files());
}

// The partitioning's name is taken by a folder, so its file cannot be put
// in place after the codebook's: the codebook name must keep what it held.
TEST_F(VqmateRun, APartitioningThatCannotTakeItsNameLeavesTheCodebookAsItWas) {
  std::filesystem::create_directory(dir / "new.pa");
  for (bool oldCodebook : {false, true}) {
    if (oldCodebook) WriteFileBytes(dir / "new.cb", "old codebook");
    const std::set<std::string> before = Files();
    RunResult r = Vqmate({"-Q0", "-O", "ts", "sol1", "sol2", "new"});
    EXPECT_EQ(255, r.status) << oldCodebook;
    EXPECT_NE(std::string::npos, r.err.find("ERROR: unable to write to file: new.pa\n")) << r.err;
    EXPECT_EQ(before, Files()) << oldCodebook;
    EXPECT_EQ(oldCodebook ? "old codebook" : "", oldCodebook ? ReadFileBytes(dir / "new.cb") : "");
  }
}

// ---------------------------------------------------------------------------
// The whole road from a training set to a crossed solution.

// Two vqbreed runs make codebooks, vqdata assign turns each into a solution,
// and vqmate crosses them into a child that reads back as one solution.
TEST(VqmateWorkflow, TwoBreedRunsAssignedAndCrossed) {
  TempDir dir;
  Codebook TS;
  {
    const auto& blocks = CameraBlocks();
    VectorList vectors;
    for (size_t b = 0; b < blocks.size(); b += 32) vectors.push_back(blocks[b]);
    MakeTrainingSet(&TS, 4, 4, vectors);
  }
  WriteCodebook((dir / "cam.ts").c_str(), &TS, 0);
  const std::string in = "cd " + ShellQuote(dir.path()) + " && ";
  for (const char* s : {"1", "2"}) {
    const std::string sol = std::string("sol") + s;
    RunResult r = RunCommand(in + "VQ_SEED=" + s + " " + VQBREED_BIN + " -Q0 -S16 -N2 -Z4 cam " + sol + ".cb");
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = RunCommand(in + VQDATA_BIN + " assign cam.ts " + sol + ".cb " + sol + ".pa");
    ASSERT_EQ(0, r.status) << r.out << r.err;

    // The labels are the first of the nearest code vectors, by a plain scan.
    Codebook CB;
    Partitioning P;
    ReadCodebook((dir / (sol + ".cb")).c_str(), &CB);
    ReadPartitioning((dir / (sol + ".pa")).c_str(), &P, &TS);
    ASSERT_EQ(16, P.PartitionCount) << sol;
    int64_t sum = 0;
    for (int t = 0; t < TS.BookSize; t++) {
      int64_t best = INT64_MAX;
      int nearest = -1;
      for (int j = 0; j < CB.BookSize; j++) {
        int64_t d = 0;
        for (int k = 0; k < 16; k++) {
          int64_t e = int64_t(TS.Book[t].Vector[k]) - CB.Book[j].Vector[k];
          d += e * e;
        }
        if (d < best) best = d, nearest = j;
      }
      EXPECT_EQ(nearest, P.PartitionIndex[t]) << sol << " vector " << t;
      sum += best;
    }
    EXPECT_NE(std::string::npos, r.out.find(Format("MSE per element: %.6f\n", double(sum) / (16.0 * TS.BookSize))))
        << r.out;
  }
  RunResult r = RunCommand(in + VQMATE_BIN + " -Q3 -G1 cam sol1 sol2 child");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Distortion: ([0-9]+\\.[0-9]{4}) *\n"))) << r.out;
  ReadBack child;
  ReadCodebook((dir / "cam.ts").c_str(), &child.TS);
  ReadCodebook((dir / "child.cb").c_str(), &child.CB);
  ReadPartitioning((dir / "child.pa").c_str(), &child.P, &child.TS);
  EXPECT_EQ(16, child.CB.BookSize);
  EXPECT_EQ(16, child.P.PartitionCount);
  EXPECT_EQ(m[1].str(), Format("%.4f", DistortionOf(child)));
  FreeCodebook(&TS);
}

}  // namespace
