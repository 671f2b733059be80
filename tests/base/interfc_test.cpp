// interfc_test.cpp - console messages, the info flows, the progress
// display, the fatal exit and the Esc-key test.

#include "base/interfc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string kBack(12, '\b');

class Interface : public testing::Test {
 protected:
  void SetUp() override { ResetInterfaceState(); }
  void TearDown() override { ResetInterfaceState(); }
};

template <typename F>
std::string Stderr(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Runs f with standard input replaced by fd; restores it afterwards.
template <typename F>
void WithStdin(int fd, F f) {
  int saved = dup(STDIN_FILENO);
  dup2(fd, STDIN_FILENO);
  f();
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace

TEST_F(Interface, MessagesGoToTheirFlows) {
  // Before any flow was chosen both info flows are standard output.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(4, PrintMessage("m=%d;", 7));
  EXPECT_EQ(3, PrintProgramMessage("%s", "p;\n"));
  ErrorMessage("ERROR: %s\n", "e");
  EXPECT_EQ("ERROR: e\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("m=7;p;\n", testing::internal::GetCapturedStdout());

  // The module flow may be moved to standard error; the program flow stays.
  OpenInfoFlow(1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PrintMessage("module\n");
  PrintProgramMessage("program\n");
  EXPECT_EQ("module\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ("program\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, CloseInfoFlow());
}

TEST_F(Interface, ProgramMessageFirstAlsoChoosesTheModuleFlow) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PrintProgramMessage("a");
  PrintMessage("b");
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ("ab", testing::internal::GetCapturedStdout());
}

TEST_F(Interface, LongMessagesAreWrittenWhole) {
  std::string text(5000, 'x');
  testing::internal::CaptureStdout();
  EXPECT_EQ(5001, PrintMessage("%s!", text.c_str()));
  EXPECT_EQ(text + "!", testing::internal::GetCapturedStdout());
  EXPECT_EQ(text + "\n", Stderr([&] { ErrorMessage("%s\n", text.c_str()); }));
}

TEST_F(Interface, ProgressBarShowsTruncatedPercentages) {
  struct {
    int done, total;
    std::string want;
  } cases[] = {
      {5, 0, ""},
      {1, 3, kBack + " 33 % done  "},
      {2, 3, kBack + " 66 % done  "},
      {3, 3, kBack + "100 % done  "},
      {0, 7, kBack + "  0 % done  "},
      // Counts whose product with 100 leaves the int range.
      {30000000, 60000000, kBack + " 50 % done  "},
      {2000000000, 2000000000, kBack + "100 % done  "},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.want, Stderr([&] { EXPECT_EQ(0, UpdateProgressBar(k.done, k.total)); }))
        << k.done << "/" << k.total;
  }
}

TEST_F(Interface, FancyProgressBarSpinsOnlyWhenItShowsAPercentage) {
  struct {
    int done, total;
    std::string want;
  } steps[] = {
      {1, 2, kBack + "-) 50 % done"},  {0, 10, kBack + " wait ...     "},
      {1, 2, kBack + "\\) 50 % done"}, {4, 0, kBack + " stage complete"},
      {1, 2, kBack + "|) 50 % done"},  {1, 2, kBack + "/) 50 % done"},
      {1, 2, kBack + "-) 50 % done"},  {2000000000, 2000000000, kBack + "\\)100 % done"},
  };
  for (const auto& k : steps) {
    EXPECT_EQ(k.want, Stderr([&] { UpdateFancyProgressBar(k.done, k.total); })) << k.done << "/" << k.total;
  }
}

TEST_F(Interface, ProgressLabelNeedsAnOpenDisplay) {
  EXPECT_EQ("", Stderr([] { EXPECT_EQ(0, UpdateProgressLabel("stage %d", 1)); }));

  EXPECT_EQ("", Stderr([] { OpenProgressWindow(); }));
  std::string blank = "\r" + std::string(70, ' ') + "\r";
  EXPECT_EQ(blank + "stage 2" + std::string(12, ' '),
            Stderr([] { EXPECT_EQ(7, UpdateProgressLabel("stage %d", 2)); }));

  // Closing blanks the line, returns the carriage and closes the display.
  EXPECT_EQ(blank + std::string(12, ' ') + "\r", Stderr([] { EXPECT_EQ(0, CloseProgressWindow()); }));
  EXPECT_EQ("", Stderr([] { UpdateProgressLabel("late"); }));
  EXPECT_EQ("", Stderr([] { CloseProgressWindow(); }));
}

TEST_F(Interface, HiddenProgressOpensNothingAndDrawsNothing) {
  EXPECT_EQ(0, SetProgressVisibility(0));
  std::string out = Stderr([] {
    OpenProgressWindow();
    UpdateProgressLabel("x");
    UpdateProgressBar(1, 2);
    UpdateFancyProgressBar(1, 2);
    UpdateFancyProgressBar(0, 2);
    CloseProgressWindow();
  });
  EXPECT_EQ("", out);
  // A display opened while hidden does not appear once shown again.
  SetProgressVisibility(1);
  EXPECT_EQ("", Stderr([] { UpdateProgressLabel("x"); }));
}

TEST_F(Interface, FrozenCountersPrintNothingUntilThawed) {
  EXPECT_EQ(3, FreezeProgressBar(3));
  EXPECT_EQ("", Stderr([] {
              UpdateProgressBar(1, 2);
              UpdateFancyProgressBar(1, 2);
              UpdateFancyProgressBar(0, 2);
              UpdateFancyProgressBar(1, 0);
            }));
  // The label is not a counter and still shows.
  OpenProgressWindow();
  EXPECT_NE("", Stderr([] { UpdateProgressLabel("label"); }));
  EXPECT_EQ(0, FreezeProgressBar(0));
  EXPECT_EQ(kBack + " 50 % done  ", Stderr([] { UpdateProgressBar(1, 2); }));
  // The frozen fancy calls did not turn the spinner.
  EXPECT_EQ(kBack + "-) 50 % done", Stderr([] { UpdateFancyProgressBar(1, 2); }));
  Stderr([] { CloseProgressWindow(); });
}

// The bytes of the display primitives: a label drawn, a counter drawn,
// the display closed.
std::string Label(const std::string& text) {
  return "\r" + std::string(70, ' ') + "\r" + text + std::string(12, ' ');
}
std::string Counter(int percent) {
  char text[32];
  snprintf(text, sizeof text, "%3d %% done  ", percent);
  return kBack + text;
}
const std::string kClosed = Label("") + "\r";

TEST_F(Interface, StepProgressDrawsEachPercentageOnceAndCloses) {
  // 8 units: the counter changes at every unit; 1000 units: only when the
  // percentage does.
  EXPECT_EQ(Label("Building") + Counter(0) + Counter(12) + Counter(25) + Counter(37) + Counter(50) + Counter(62) +
                Counter(75) + Counter(87) + Counter(100) + kClosed,
            Stderr([] {
              ProgressDisplay display(true, "Building");
              for (int done = 0; done <= 8; done++) AdvanceProgress(done, 8);
            }));
  std::string drawn = Stderr([] {
    ProgressDisplay display(true, "Reading");
    for (int done = 0; done <= 1000; done++) {
      AdvanceProgress(done, 1000);
      AdvanceProgress(done, 1000);  // repeated counts draw nothing more
    }
  });
  std::string want = Label("Reading");
  for (int percent = 0; percent <= 100; percent++) want += Counter(percent);
  EXPECT_EQ(want + kClosed, drawn);
}

TEST_F(Interface, StepProgressStaysSilentUnlessShown) {
  EXPECT_EQ("", Stderr([] {
              AdvanceProgress(1, 2);  // no display open
              ProgressDisplay hidden(false, "Reading");
              AdvanceProgress(1, 2);
            }));
  SetProgressVisibility(0);
  EXPECT_EQ("", Stderr([] {
              ProgressDisplay off(true, "Reading");
              AdvanceProgress(1, 2);
            }));
}

TEST_F(Interface, StepProgressClosesBeforeAMessageAndFitsItsLabel) {
  // A message starts on a clean line; the display stays closed after it.
  EXPECT_EQ(Label("Reading") + Counter(50) + kClosed + "ERROR: broken\n", Stderr([] {
              ProgressDisplay display(true, "Reading");
              AdvanceProgress(1, 2);
              ErrorMessage("ERROR: broken\n");
              AdvanceProgress(2, 2);
            }));
  testing::internal::CaptureStdout();
  std::string err = Stderr([] {
    ProgressDisplay display(true, "Reading");
    PrintMessage("WARNING: odd\n");
  });
  EXPECT_EQ("WARNING: odd\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(Label("Reading") + kClosed, err);
  // A long label keeps its start and its end, shown printable, within the
  // 58 columns before the counter.
  const std::string name = "/data/" + std::string(60, 'd') + "/\x1b[2Jset.ts";
  std::string shown = Stderr([&] { ProgressDisplay display(true, "Reading " + name); });
  const std::string label = shown.substr(72, shown.size() - 72 - 12 - kClosed.size());
  EXPECT_EQ(58u, label.size()) << label;
  EXPECT_EQ("Reading /data/dddddd...", label.substr(0, 23));
  EXPECT_EQ("/\\x1b[2Jset.ts", label.substr(label.size() - 14));
}

TEST_F(Interface, ExitProcessingThrowsItsStatus) {
  for (int status : {-1, 0, 3}) {
    try {
      ExitProcessing(status);
      ADD_FAILURE() << "returned";
    } catch (const ExitException& e) {
      EXPECT_EQ(status, e.Status);
    }
  }
  EXPECT_EQ(5, SetExitRequestHonored(5));
  EXPECT_EQ(5, ExitRequestHonored());
}

// Keys in a pipe are no console keys: they are neither read nor taken.
TEST_F(Interface, ExitRequestedIgnoresStandardInputThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(2, write(fds[1],
                     "\x1b"
                     "a",
                     2));
  WithStdin(fds[0], [] { EXPECT_EQ(0, ExitRequested()); });
  char left[2] = {0, 0};
  EXPECT_EQ(2, read(fds[0], left, 2));
  EXPECT_EQ('\x1b', left[0]);
  close(fds[0]);
  close(fds[1]);

  int null = open("/dev/null", O_RDONLY);
  WithStdin(null, [] { EXPECT_EQ(0, ExitRequested()); });
  close(null);
}

// On a terminal: no key returns at once, a letter is consumed and gives 0,
// Esc gives 1; the terminal's settings are restored afterwards.
TEST_F(Interface, ExitRequestedReadsOneKeyFromATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo terminal";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  ASSERT_EQ(0, tcgetattr(slave, &before));

  std::vector<int> results;
  WithStdin(slave, [&] {
    results.push_back(ExitRequested());  // nothing waiting
    ASSERT_EQ(1, write(master, "q", 1));
    usleep(50000);
    results.push_back(ExitRequested());
    results.push_back(ExitRequested());  // the letter was consumed
    ASSERT_EQ(1, write(master, "\x1b", 1));
    usleep(50000);
    results.push_back(ExitRequested());
    results.push_back(ExitRequested());
  });
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 0}), results);

  termios after;
  ASSERT_EQ(0, tcgetattr(slave, &after));
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  close(slave);
  close(master);
}

// A run in the background of its controlling terminal must neither read
// keys nor touch the terminal's settings, which would stop it.
TEST_F(Interface, ExitRequestedInTheBackgroundOfItsTerminalDoesNotStop) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo terminal";
  std::string slaveName = ptsname(master);
  ASSERT_EQ(1, write(master, "\x1b", 1));
  fflush(nullptr);
  pid_t session = fork();
  ASSERT_GE(session, 0);
  if (session == 0) {
    // A new session whose controlling terminal is the pseudo terminal; its
    // leader's group is in the foreground.
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(10);
    pid_t background = fork();
    if (background == 0) {
      setpgid(0, 0);
      dup2(slave, STDIN_FILENO);
      _exit(ExitRequested());
    }
    int status = 0;
    waitpid(background, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(background, SIGKILL);
      waitpid(background, &status, 0);
      _exit(11);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 12);
  }
  int status = 0;
  ASSERT_EQ(session, waitpid(session, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "10: no terminal, 11: stopped, 1: read the key";
  close(master);
}

TEST(MessageCapture, TakesEveryMessageInsteadOfTheConsoleWhileItLives) {
  ResetInterfaceState();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    MessageCapture capture;
    PrintMessage("WARNING: %d\n", 1);
    ErrorMessage("ERROR: %s\n", "first");
    PrintProgramMessage("program %d\n", 2);
    ErrorMessage("ERROR: %s\n", "second");
    EXPECT_EQ("WARNING: 1\nprogram 2\n", capture.Messages());
    EXPECT_EQ("ERROR: first\nERROR: second\n", capture.Errors());
  }
  ErrorMessage("ERROR: after\n");
  PrintMessage("after\n");
  EXPECT_EQ("after\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ("ERROR: after\n", testing::internal::GetCapturedStderr());
}
