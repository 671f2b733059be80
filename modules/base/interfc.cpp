// interfc.cpp - console messages, the fatal exit, the Esc-key test and the
// progress display.

#include "base/interfc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "base/runcontext.h"
#include "base/signals.h"

// Stream of PrintMessage; chosen on first use (by whichever run's thread
// prints first).
static std::atomic<FILE*> ModuleInfoFlow{nullptr};
// Stream of PrintProgramMessage; chosen on first use.
static std::atomic<FILE*> ProgramInfoFlow{nullptr};
// 1 while the progress display is enabled at all.
static int ShowProgress = 1;
// 1 while the percentage counter may be redrawn (0 = frozen).
static int ShowProgressBar = 1;
// 1 while a progress display is open.
static int ProgressCreated = 0;
// Position of the rotating character of the fancy counter, 0..3.
static int SpinnerPhase = 0;
// Serialises the drawing of a step's progress (AdvanceProgress may be
// called from several threads) with its opening and closing.
static std::mutex ProgressLock;
// ProgressCreated, readable without the lock, for AdvanceProgress's test.
static std::atomic<bool> ProgressOpen{false};
// The count at which the open display's percentage next changes.
static std::atomic<long long> ProgressNext{0};

// Closes an open display before a message, so that the message starts on
// a clean line.
static void CloseProgressForMessage() {
  if (!ProgressOpen.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(ProgressLock);
  CloseProgressWindow();
}

// The texts of a MessageCapture. The threads of a parallel loop add to
// them at once.
struct CapturedTexts {
  std::mutex Lock;
  std::string Errors;
  std::string Messages;
};

// Appends text to the capture of the calling thread's run and returns
// true, or returns false when that run captures nothing.
static bool Capture(const std::string& text, bool error) {
  CapturedTexts* captured = CurrentRunContext().Capture;
  if (captured == nullptr) return false;
  std::lock_guard<std::mutex> hold(captured->Lock);
  (error ? captured->Errors : captured->Messages) += text;
  return true;
}

MessageCapture::MessageCapture() : Texts_(std::make_unique<CapturedTexts>()), Outer_(CurrentRunContext().Capture) {
  CurrentRunContext().Capture = Texts_.get();
}

MessageCapture::~MessageCapture() { CurrentRunContext().Capture = Outer_; }

std::string MessageCapture::Errors() const {
  std::lock_guard<std::mutex> hold(Texts_->Lock);
  return Texts_->Errors;
}

std::string MessageCapture::Messages() const {
  std::lock_guard<std::mutex> hold(Texts_->Lock);
  return Texts_->Messages;
}

// Formats into a buffer of exactly the needed size, so that no message is
// ever cut short.
static std::string FormatText(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

static int WriteText(FILE* stream, const std::string& text) {
  fwrite(text.data(), 1, text.size(), stream);
  fflush(stream);
  return static_cast<int>(text.size());
}

// A message to one of the two flows: into the run's capture when it keeps
// one, otherwise written out (after clearing a progress line).
static int PrintTo(std::atomic<FILE*>& flow, const char* format, va_list args) {
  if (flow == nullptr) OpenInfoFlow(0);
  std::string text = FormatText(format, args);
  if (Capture(text, false)) return static_cast<int>(text.size());
  CloseProgressForMessage();
  return WriteText(flow.load(), text);
}

int PrintMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = PrintTo(ModuleInfoFlow, format, args);
  va_end(args);
  return written;
}

int PrintProgramMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = PrintTo(ProgramInfoFlow, format, args);
  va_end(args);
  return written;
}

// The ErrorHold in force on this thread, if any.
static thread_local std::string* HeldErrors = nullptr;

ErrorHold::ErrorHold() : Outer_(HeldErrors) { HeldErrors = &Text_; }

ErrorHold::~ErrorHold() { HeldErrors = Outer_; }

void ErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  if (HeldErrors != nullptr) {
    *HeldErrors += text;
    return;
  }
  if (Capture(text, true)) return;
  CloseProgressForMessage();
  fflush(stdout);  // keep the order of the two streams readable
  WriteText(stderr, text);
}

std::string PrintableText(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(digits[u >> 4]);
      shown.push_back(digits[u & 0xF]);
    }
  }
  return shown;
}

int OpenInfoFlow(int useErrorStream) {
  ModuleInfoFlow = useErrorStream ? stderr : stdout;
  FILE* unset = nullptr;
  ProgramInfoFlow.compare_exchange_strong(unset, stdout);
  return 0;
}

int CloseInfoFlow() {
  if (FILE* f = ModuleInfoFlow.load()) fflush(f);
  if (FILE* f = ProgramInfoFlow.load()) fflush(f);
  return 0;
}

// Standard input is a terminal of this run: one in whose foreground it
// runs, or one that is not its controlling terminal. A run in the
// background of its terminal has no keys of its own, and changing the
// terminal's settings from there would stop the process.
static bool KeysAreOurs() {
  if (!isatty(STDIN_FILENO)) return false;
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

// The settings under which keys are read: without echo and line editing,
// a read returning at once.
static termios Unechoed(const termios& settings) {
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The settings that an UnechoedKeys in existence gives back; whether one
// is.
static termios KeptSettings;
static bool KeysHeld = false;

UnechoedKeys::UnechoedKeys() {
  if (KeysHeld || !KeysAreOurs() || tcgetattr(STDIN_FILENO, &KeptSettings) != 0) return;
  HoldTerminal(KeptSettings);
  const termios raw = Unechoed(KeptSettings);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  Held_ = KeysHeld = true;
}

UnechoedKeys::~UnechoedKeys() {
  if (!Held_) return;
  KeysHeld = false;
  // A run stopped and sent to the background leaves the terminal to the
  // shell, which has taken its settings back already.
  if (KeysAreOurs()) tcsetattr(STDIN_FILENO, TCSANOW, &KeptSettings);
  ReleaseTerminal();
}

int ExitRequested() {
  if (!KeysAreOurs()) return 0;
  termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return 0;
  const bool held = KeysHeld;
  if (!held) {
    // A signal while the keys are read without echo gives the terminal its
    // settings back before the program ends.
    HoldTerminal(now);
    const termios raw = Unechoed(now);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  } else if ((now.c_lflag & (ICANON | ECHO)) != 0) {
    // The terminal was given other settings meanwhile (the run was stopped
    // and continued): it is held again.
    const termios raw = Unechoed(now);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  int result = 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(STDIN_FILENO, &set);
  timeval none = {0, 0};
  if (select(STDIN_FILENO + 1, &set, nullptr, nullptr, &none) > 0) {
    unsigned char key = 0;
    if (read(STDIN_FILENO, &key, 1) == 1 && key == 27) result = 1;
  }
  if (!held) {
    tcsetattr(STDIN_FILENO, TCSANOW, &now);
    ReleaseTerminal();
  }
  return result;
}

int ExitRequestHonored() { return *CurrentRunContext().ExitRequestHonored; }

int SetExitRequestHonored(int status) {
  *CurrentRunContext().ExitRequestHonored = status;
  return status;
}

void InvariantFailed(const char* condition, const char* file, int line, const char* function) {
  ErrorMessage("%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
  ExitProcessing(-1);
}

void ExitProcessing(int status) {
  fflush(stdout);
  fflush(stderr);
  throw ExitException{status};
}

int RunProgram(const std::function<int()>& body) {
  int status;
  try {
    status = body();
  } catch (const ExitException& e) {
    status = e.Status;
  } catch (const std::bad_alloc&) {
    ErrorMessage("ERROR: out of memory\n");
    status = -1;
  } catch (const std::length_error&) {
    ErrorMessage("ERROR: out of memory\n");
    status = -1;
  }
  fflush(stdout);
  fflush(stderr);
  return status;
}

int SetProgressVisibility(int show) {
  ShowProgress = show;
  return show;
}

int OpenProgressWindow() {
  if (ShowProgress && !ProgressCreated) {
    ProgressCreated = 1;
    ProgressOpen = true;
    fflush(stderr);
  }
  return 0;
}

int CloseProgressWindow() {
  if (ShowProgress && ProgressCreated) {
    UpdateProgressLabel("%s", "");
    fputc('\r', stderr);
    fflush(stderr);
  }
  ProgressCreated = 0;
  ProgressOpen = false;
  return 0;
}

static const char Backspaces[] = "\b\b\b\b\b\b\b\b\b\b\b\b";

// done * 100 / total in 64 bits: counts above 21 million would overflow an
// int before the division.
static long long Percent(int done, int total) { return static_cast<long long>(done) * 100 / total; }

int UpdateProgressBar(int done, int total) {
  if (ShowProgress && ShowProgressBar && total != 0) {
    fprintf(stderr, "%s%3lli %% done  ", Backspaces, Percent(done, total));
    fflush(stderr);
  }
  return 0;
}

int UpdateFancyProgressBar(int done, int total) {
  if (!(ShowProgress && ShowProgressBar)) return 0;
  if (total == 0) {
    fprintf(stderr, "%s stage complete", Backspaces);
  } else if (done == 0) {
    fprintf(stderr, "%s wait ...     ", Backspaces);
  } else {
    static const char spinner[] = {'-', '\\', '|', '/'};
    char c = spinner[SpinnerPhase];
    SpinnerPhase = (SpinnerPhase + 1) % 4;
    fprintf(stderr, "%s%c)%3lli %% done", Backspaces, c, Percent(done, total));
    fflush(stderr);
  }
  return 0;
}

int UpdateProgressLabel(const char* format, ...) {
  if (!ProgressCreated) return 0;
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  fprintf(stderr, "\r%70s\r", "");
  fwrite(text.data(), 1, text.size(), stderr);
  fprintf(stderr, "%12s", "");
  fflush(stderr);
  return static_cast<int>(text.size());
}

int FreezeProgressBar(int freeze) {
  ShowProgressBar = freeze == 0 ? 1 : 0;
  return freeze;
}

bool StepProgressWanted(int quiet) { return quiet >= 2 && quiet <= 3 && isatty(STDERR_FILENO) == 1; }

// The label and its counter fit the 70 columns that the display blanks.
static constexpr size_t LabelRoom = 70 - 12;

ProgressDisplay::ProgressDisplay(bool show, const std::string& label) {
  if (!show) return;
  std::string text = PrintableText(label);
  // A long label keeps its start and its end, where a file's name is.
  if (text.size() > LabelRoom) text = text.substr(0, 20) + "..." + text.substr(text.size() - (LabelRoom - 23));
  std::lock_guard<std::mutex> hold(ProgressLock);
  if (ProgressCreated) return;
  OpenProgressWindow();
  if (!ProgressCreated) return;  // the display is switched off
  Opened_ = true;
  ProgressNext = 0;
  UpdateProgressLabel("%s", text.c_str());
}

ProgressDisplay::~ProgressDisplay() {
  if (!Opened_) return;
  std::lock_guard<std::mutex> hold(ProgressLock);
  CloseProgressWindow();
}

void AdvanceProgress(int done, int total) {
  if (!ProgressOpen.load(std::memory_order_relaxed) || total <= 0 || done < ProgressNext.load()) return;
  std::lock_guard<std::mutex> hold(ProgressLock);
  if (!ProgressCreated || done < ProgressNext) return;
  const long long percent = std::min<long long>(Percent(done, total), 100);
  UpdateProgressBar(done, total);
  // The first count of the next percentage: the least d with
  // d * 100 / total >= percent + 1.
  ProgressNext = ((percent + 1) * total + 99) / 100;
}

void ResetInterfaceState() {
  ModuleInfoFlow = nullptr;
  ProgramInfoFlow = nullptr;
  ShowProgress = 1;
  ShowProgressBar = 1;
  ProgressCreated = 0;
  ProgressOpen = false;
  SpinnerPhase = 0;
  SetExitRequestHonored(0);
}
