// interfc.h - the one place through which the library talks to the console:
// informational messages, error messages, the fatal exit, the Esc-key test
// and a one-line progress display on standard error. What happens when a
// signal ends a program is signals.h's.
//
// Every error line goes through one function per stream: ErrorMessage for
// standard error, PrintProgramMessage for the lines that the programs'
// command-line and driver checks print on standard output.
//
// Process-wide state: the console's (the chosen info flows, the progress
// display, the terminal that ExitRequested reads). What belongs to a run
// (runcontext.h) is its MessageCapture and its stored exit-request status.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/runcontext.h"

// Thrown by ExitProcessing. Each program's main catches it and returns
// Status, so that destructors close files and release memory on the way out
// and tests can check fatal paths with EXPECT_THROW.
struct ExitException {
  int Status;
};

// Formats like printf and writes to the module info flow (standard output
// unless OpenInfoFlow chose standard error); flushes. Returns the number of
// characters written. Messages of any length are written whole.
int PrintMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As PrintMessage, on the program info flow (always standard output).
int PrintProgramMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats like printf and writes to standard error. Does not end the
// program: library callers follow it with ExitProcessing(-1).
void ErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from a file as a message shows it: every byte that is not printable
// ASCII (control bytes, line breaks, bytes from 0x7F on) as \xhh, so that
// what a file holds is always one line and never a terminal command.
std::string PrintableText(const std::string& text);

// Chooses the module info flow: standard error when useErrorStream is
// non-zero, else standard output. The program flow becomes standard output
// if not chosen yet. Returns 0.
int OpenInfoFlow(int useErrorStream);

// Flushes both info flows. Returns 0.
int CloseInfoFlow();

// 0 at once when no key is waiting (or standard input is not a terminal);
// otherwise reads one key without echo and returns 1 if it is Esc. The
// terminal's settings are restored before it returns, and also when a
// signal ends the program while the key is read; while an UnechoedKeys
// holds the terminal they stay as it set them.
int ExitRequested();

// Holds the terminal without echo and line editing while it lives, so that
// keys typed at any moment of a run, between two ExitRequested calls too,
// are not shown (Esc would appear as "^[") and reach ExitRequested one by
// one. The terminal gets its settings back when the object goes, and when
// a signal ends the program. Does nothing where standard input is no
// terminal or the run is in the background of its terminal. One at a time.
class UnechoedKeys {
 public:
  UnechoedKeys();
  ~UnechoedKeys();
  UnechoedKeys(const UnechoedKeys&) = delete;
  UnechoedKeys& operator=(const UnechoedKeys&) = delete;

 private:
  bool Held_ = false;
};

// A status that the calling thread's run may store and query (0 at the
// run's start).
int ExitRequestHonored();
int SetExitRequestHonored(int status);

// Ends the program with the given status: flushes standard output and
// standard error and throws ExitException{status}.
[[noreturn]] void ExitProcessing(int status);

// The consistency checks of the library. They stay active in every build
// (NDEBUG does not remove them): a broken invariant is reported with the
// condition's text in the usual assertion form on standard error and ends
// the run through the one fatal path, ExitProcessing(-1), so that callers
// and tests see it like any other fatal error.
[[noreturn]] void InvariantFailed(const char* condition, const char* file, int line, const char* function);
#define INVARIANT(condition) \
  ((condition) ? static_cast<void>(0) : InvariantFailed(#condition, __FILE__, __LINE__, __func__))

int SetProgressVisibility(int show);
int OpenProgressWindow();
int CloseProgressWindow();
int UpdateProgressBar(int done, int total);
int UpdateFancyProgressBar(int done, int total);
int UpdateProgressLabel(const char* format, ...) __attribute__((format(printf, 1, 2)));
int FreezeProgressBar(int freeze);

// The progress of a long step (reading a large training set, building the
// initial generation), drawn with the display above on standard error:
// the step's label and "nn % done", redrawn in place. The programs show it
// only where StepProgressWanted says so; the library's steps advance it
// without knowing whether anyone shows it.
//
// Whether a program at quiet level quiet shows the progress of its long
// steps: at levels 2 and 3 when standard error is a terminal. Level 0 and
// 1 ask for quiet; from level 4 the steps print lines of their own, which
// a line redrawn in place would cut into; a file or pipe gets nothing.
bool StepProgressWanted(int quiet);

// The display of one step for the length of a scope. With show true it
// opens (OpenProgressWindow) with label, shown printable and cut to fit
// one line of 70 characters with the counter; the destructor closes it
// (CloseProgressWindow), on a fatal error's way out too. A message of the
// library (PrintMessage, PrintProgramMessage, ErrorMessage) closes an
// open display first, so that it starts on a clean line. One display at
// a time.
class ProgressDisplay {
 public:
  ProgressDisplay(bool show, const std::string& label);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

 private:
  bool Opened_ = false;
};

// done of total units of the step under way: the open display's counter
// (UpdateProgressBar), redrawn when the percentage changes; nothing when
// no display is open, at the cost of one test. May be called from any
// thread; drawing is serialised.
void AdvanceProgress(int done, int total);

// Runs a program's body and returns its exit status: what the body returns,
// the status of an ExitProcessing on the way, or -1 after "ERROR: out of
// memory\n" on standard error when memory runs out. Both standard streams
// are flushed before it returns. Every program's entry function is one.
int RunProgram(const std::function<int()>& body);

// While a MessageCapture exists, PrintMessage, PrintProgramMessage and
// ErrorMessage of the run it was made in (the calling thread's current run
// context, runcontext.h, and the chunks of that run's parallel loops on
// other threads) append their text to it instead of writing to the
// console, so that a caller in the same process (the Python package) can
// turn a fatal error into an exception carrying the library's own message,
// and warnings into warnings of its own. Other runs are not captured. A
// capture made while another one of the same run exists takes the texts
// until it ends; it ends on the thread that made it, in the opposite order
// of the making.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  // What ErrorMessage was given, in order.
  std::string Errors() const;
  // What PrintMessage and PrintProgramMessage were given, in order.
  std::string Messages() const;

 private:
  std::unique_ptr<CapturedTexts> Texts_;
  CapturedTexts* Outer_;
};

// While an ErrorHold exists on a thread, ErrorMessage on that thread keeps
// its text in the hold instead of printing it. The thread pool holds the
// messages of each task of a parallel loop, so that of several tasks that
// fail at once only the one whose failure the loop reports prints its
// message.
class ErrorHold {
 public:
  ErrorHold();
  ~ErrorHold();
  ErrorHold(const ErrorHold&) = delete;
  ErrorHold& operator=(const ErrorHold&) = delete;
  // What ErrorMessage was given on this thread since the hold began.
  const std::string& Text() const { return Text_; }

 private:
  std::string Text_;
  std::string* Outer_;
};

// Restores the module state to that of a fresh process (flows not chosen,
// progress display enabled and closed, spinner at phase 0). For tests.
void ResetInterfaceState();
