// runcontext_test.cpp - what a run owns of the process-wide functions: a
// generator of its own, its message capture, its stored exit-request
// status, and two runs on two threads that draw and print at once without
// meeting.

#include "base/runcontext.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/interfc.h"
#include "base/random.h"

namespace {

std::pair<int, int> Seeds() {
  int a, b;
  getseeds2(&a, &b);
  return {a, b};
}

// Reseeds before drawing, so the result depends only on the arguments; the calling thread's
// generator is left advanced, not restored.
std::vector<int> Draws(int seed1, int seed2, int count) {
  setrangen2(seed1, seed2);
  std::vector<int> out;
  for (int i = 0; i < count; i++) out.push_back(irand(0, 1000000));
  return out;
}

}  // namespace

TEST(RunScope, HasAGeneratorOfItsOwnAndTheCaptureOfItsCaller) {
  setrangen2(5, 6);
  MessageCapture outer;
  {
    RunScope run;
    EXPECT_EQ(std::make_pair(12345, 67890), Seeds());
    // These draws move the run's state words, so the check for 5, 6 after the scope would fail if
    // both shared one generator.
    Draws(1, 2, 10);
    PrintMessage("inside\n");
    SetExitRequestHonored(7);
    EXPECT_EQ(7, ExitRequestHonored());
  }
  EXPECT_EQ(std::make_pair(5, 6), Seeds()) << "the run drew from the caller's generator";
  EXPECT_EQ(0, ExitRequestHonored());
  EXPECT_EQ("inside\n", outer.Messages());
}

TEST(RunScope, RunsOnTwoThreadsDrawAndPrintWithoutMeeting) {
  // Both references are drawn in sequence on the main thread, before any other thread starts. Each
  // call reseeds, so the second is unaffected by the first.
  const std::vector<int> want[2] = {Draws(11, 12, 20000), Draws(21, 22, 20000)};
  std::vector<int> got[2];
  std::string messages[2];
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; r++)
    threads.emplace_back([&, r] {
      RunScope run;
      MessageCapture capture;
      // The seeds must match those of want[r]: 11, 12 for run 0 and 21, 22 for run 1.
      setrangen2(r == 0 ? 11 : 21, r == 0 ? 12 : 22);
      for (int i = 0; i < 20000; i++) {
        got[r].push_back(irand(0, 1000000));
        if (i % 1000 == 0) PrintMessage("run %d\n", r);
      }
      // Read while the capture still exists. Each thread writes only its own slots, since r is
      // captured by value.
      messages[r] = capture.Messages();
    });
  for (auto& t : threads) t.join();
  for (int r = 0; r < 2; r++) {
    EXPECT_EQ(want[r], got[r]) << "run " << r;
    std::string own;
    // The thread prints at i = 0, 1000, ..., 19000, which makes 20 lines; a text from the other
    // run would break the equality.
    for (int i = 0; i < 20; i++) own += "run " + std::to_string(r) + "\n";
    EXPECT_EQ(own, messages[r]) << "run " << r;
  }
}

TEST(MessageCapture, AnInnerCaptureTakesTheTextsUntilItEnds) {
  MessageCapture outer;
  PrintMessage("a\n");
  {
    MessageCapture inner;
    PrintMessage("b\n");
    ErrorMessage("ERROR: c\n");
    EXPECT_EQ("b\n", inner.Messages());
    EXPECT_EQ("ERROR: c\n", inner.Errors());
  }
  PrintMessage("d\n");
  EXPECT_EQ("a\nd\n", outer.Messages());
  EXPECT_EQ("", outer.Errors());
}

// The context a parallel loop carries to its chunks has no generator.
TEST(RunScope, ACarriedContextDrawsNothing) {
  RunScope run;
  MessageCapture capture;
  // Taken after the capture begins, so the carried context refers to it and the failed assertion's
  // text can be found there.
  RunContext carried = CurrentRunContext();
  {
    RunScope chunk(carried);
    EXPECT_EQ(nullptr, CurrentRunContext().Random);
    EXPECT_EQ(carried.Capture, CurrentRunContext().Capture);
    EXPECT_THROW(CombTaus(), ExitException);
  }
  EXPECT_NE(std::string::npos, capture.Errors().find("Assertion `state != nullptr' failed.")) << capture.Errors();
  // With the inner scope ended, the run's own generator is current again.
  EXPECT_NO_THROW(CombTaus());
}
