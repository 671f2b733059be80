// pipes_test.cpp - files that can be read only once, and file bytes in
// messages: vqdata reads a training set, codebook or partitioning from a
// pipe or FIFO as it reads the file itself (the kind is recognised from
// the same single read), and no message of any tool shows a byte of a file
// raw: what is not printable appears as \xhh, so that a file's content is
// one line and never a terminal command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algo/solution.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

const std::string kSeparator = "-------------------------------------\n";

std::string In(const TempDir& dir, const std::string& command) {
  return "cd " + ShellQuote(dir.path()) + " && " + command;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A training set, a codebook of two of its vectors and the partitioning
// by that codebook, in the folder.
void WriteSolutionFiles(const TempDir& dir) {
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{1, 2}, {3, 4}, {5, 6}, {200, 210}, {220, 230}, {240, 250}}, {1, 2, 3, 4, 5, 6});
  TS.GenerationMethod = "six vectors";
  WriteCodebook((dir / "t.ts").c_str(), &TS, 1);
  Solution S;
  CreateNewSolution(&TS, &S, 2);
  CopyNode(&TS.Book[0], &S.CB.Book[0], 2);
  CopyNode(&TS.Book[5], &S.CB.Book[1], 2);
  IterateGLAForSolution(&TS, &S, 2, MSE);
  WriteCodebook((dir / "s.cb").c_str(), &S.CB, 1);
  WritePartitioning((dir / "s.pa").c_str(), &S.P, &TS, 1);
  FreeSolution(&S);
}

// Each command reads its input once through a pipe (standard input) or a
// FIFO and must print and write what it does with the file itself.
TEST(Pipes, VqdataReadsPipesAndFifosAsFiles) {
  TempDir dir;
  WriteSolutionFiles(dir);
  const std::string vqdata = VQDATA_BIN;
  // A reader that opened a FIFO twice would wait for ever for a second writer.
  const std::string once = "timeout 10 " + vqdata, cat = "timeout 10 cat";
  struct Case {
    const char* What;
    std::string FromFile, FromPipe;  // commands; FromPipe reads the same file once
    std::string FileName, PipeName;  // as the output names them
    std::string FileOut, PipeOut;    // written files to compare ("" for none)
  };
  const std::vector<Case> cases = {
      {"info of a training set on standard input", vqdata + " info t.ts",
       "cat t.ts | " + once + " info /dev/stdin", "t.ts", "/dev/stdin", "", ""},
      {"info of a codebook through a FIFO", vqdata + " info s.cb",
       "mkfifo f.cb && (" + cat + " s.cb > f.cb &) && " + once + " info f.cb", "s.cb", "f.cb", "", ""},
      {"info of a partitioning and its training set, both through FIFOs", vqdata + " info s.pa --ts t.ts",
       "mkfifo g.pa h.ts && (" + cat + " s.pa > g.pa &) && (" + cat + " t.ts > h.ts &) && " + once +
           " info g.pa --ts h.ts",
       "s.pa", "g.pa", "", ""},
      {"to-csv of a codebook on standard input", vqdata + " to-csv s.cb file.csv",
       "cat s.cb | " + once + " to-csv /dev/stdin pipe.csv", "s.cb", "/dev/stdin", "file.csv", "pipe.csv"},
      {"to-csv of a partitioning on standard input", vqdata + " to-csv s.pa file.csv --ts t.ts",
       "cat s.pa | " + once + " to-csv /dev/stdin pipe.csv --ts t.ts", "s.pa", "/dev/stdin", "file.csv",
       "pipe.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RunResult file = RunCommand(In(dir, c.FromFile));
    RunResult pipe = RunCommand(In(dir, c.FromPipe));
    ASSERT_EQ(0, file.status) << file.err;
    EXPECT_EQ(0, pipe.status) << pipe.err;
    EXPECT_EQ("", pipe.err);
    EXPECT_EQ(Replace(Replace(file.out, c.FileName, c.PipeName), c.FileOut, c.PipeOut), pipe.out);
    if (!c.FileOut.empty()) {
      EXPECT_EQ(ReadFileBytes(dir / c.FileOut), ReadFileBytes(dir / c.PipeOut));
    }
    RunCommand(In(dir, "rm -f f.cb g.pa h.ts file.csv pipe.csv"));
  }
}

// Files whose bytes reach a message: each message must hold the bytes
// escaped, on one line, and no raw control byte at all.
TEST(Pipes, MessagesShowTheBytesOfAFileEscaped) {
  TempDir dir;
  WriteSolutionFiles(dir);
  const std::string esc = "\x1b[2J\x07\r";
  const std::string shown = "\\x1b[2J\\x07\\x0d";
  const std::string longLine = "VQ TRAINING SET 2.0 " + esc + std::string(70, 'x') + "\n";
  // A parent codebook whose generation method vqmate lists.
  Codebook parent;
  ReadCodebook((dir / "s.cb").c_str(), &parent);
  parent.GenerationMethod = "method " + esc;
  WriteCodebook((dir / "p.cb").c_str(), &parent, 1);
  struct Case {
    const char* What;
    std::string File, Bytes, Command;
    std::string Expected;  // a line of the output that must appear whole
  };
  const std::vector<Case> cases = {
      {"too long version line of a training set", "bad.ts", longLine,
       std::string(VQBREED_BIN) + " -S2 bad.ts o.cb",
       "VQ TRAINING SET 2.0 " + shown + std::string(59 - esc.size(), 'x') + "..."},
      {"partitioning as a training set", "pa.ts", "VQ PARTITIONING " + esc + "\n1\n1\n" + kSeparator + "1\n",
       std::string(VQBREED_BIN) + " -S2 pa.ts o.cb", "VQ PARTITIONING " + shown},
      {"too long vector name", "name.ts",
       "VQ TRAINING SET 2.0\n1\n1\n1\n1\n1\n0\n255\n0\n" + kSeparator + esc + std::string(80, 'n'),
       std::string(VQBREED_BIN) + " -S2 name.ts o.cb", shown + std::string(80 - esc.size(), 'n')},
      {"too long version line of a partitioning", "bad.pa",
       "VQ PARTITIONING 2.0 " + esc + std::string(70, 'x') + "\n",
       std::string(VQDATA_BIN) + " info bad.pa --ts t.ts",
       "VQ PARTITIONING 2.0 " + shown + std::string(59 - esc.size(), 'x') + "..."},
      {"a table cell", "bad.csv", "1,2\n3,a" + esc + "b\n", std::string(VQDATA_BIN) + " from-csv bad.csv o.ts",
       "ERROR: bad.csv, line 2: column 2: 'a" + shown + "b' is not an integer"},
      {"generation method in the listing", "m.cb",
       "VQ CODEBOOK 2.0\n1\n1\n1\n1\n1\n0\n255\n0\nmethod " + esc + "\n" + kSeparator +
           std::string("\0\x01\0\0\0\x01", 6),
       std::string(VQDATA_BIN) + " info m.cb", "  generation method:  method " + shown},
      {"a parent's generation method listed by vqmate", "p.cb", ReadFileBytes(dir / "p.cb"),
       "cp s.pa p.pa && " + std::string(VQMATE_BIN) + " t.ts p s child", "Codebook generated: method " + shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(dir / c.File, c.Bytes);
    RunResult r = RunCommand(In(dir, c.Command));
    const std::string all = "\n" + r.out + r.err;
    EXPECT_NE(std::string::npos, all.find("\n" + c.Expected + "\n")) << all;
    bool raw = false;
    for (char ch : all) raw = raw || (static_cast<unsigned char>(ch) < 0x20 && ch != '\n');
    EXPECT_FALSE(raw) << all;
  }
}

}  // namespace
