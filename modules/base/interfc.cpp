// interfc.cpp - console messages, the fatal exit, the Esc-key test and the
// progress display.

#include "base/interfc.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

// Stream of PrintMessage; chosen on first use.
static FILE* ModuleInfoFlow = nullptr;
// Stream of PrintProgramMessage; chosen on first use.
static FILE* ProgramInfoFlow = nullptr;
// 1 while the progress display is enabled at all.
static int ShowProgress = 1;
// 1 while the percentage counter may be redrawn (0 = frozen).
static int ShowProgressBar = 1;
// 1 while a progress display is open.
static int ProgressCreated = 0;
// Position of the rotating character of the fancy counter, 0..3.
static int SpinnerPhase = 0;
// A status that callers may store and query.
static int ExitRequestHonoredStatus = 0;

// The texts of the MessageCapture in existence, if any.
struct CapturedTexts {
  std::mutex Lock;
  std::string Errors;
  std::string Messages;
};
static std::atomic<CapturedTexts*> Captured{nullptr};

// Appends text to the capture and returns true, or returns false when
// nothing captures.
static bool Capture(const std::string& text, bool error) {
  CapturedTexts* captured = Captured;
  if (captured == nullptr) return false;
  std::lock_guard<std::mutex> hold(captured->Lock);
  (error ? captured->Errors : captured->Messages) += text;
  return true;
}

MessageCapture::MessageCapture() { Captured = new CapturedTexts; }

MessageCapture::~MessageCapture() { delete Captured.exchange(nullptr); }

std::string MessageCapture::Errors() const {
  CapturedTexts* captured = Captured;
  std::lock_guard<std::mutex> hold(captured->Lock);
  return captured->Errors;
}

std::string MessageCapture::Messages() const {
  CapturedTexts* captured = Captured;
  std::lock_guard<std::mutex> hold(captured->Lock);
  return captured->Messages;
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

int PrintMessage(const char* format, ...) {
  if (ModuleInfoFlow == nullptr) OpenInfoFlow(0);
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  if (Capture(text, false)) return static_cast<int>(text.size());
  return WriteText(ModuleInfoFlow, text);
}

int PrintProgramMessage(const char* format, ...) {
  if (ProgramInfoFlow == nullptr) OpenInfoFlow(0);
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  if (Capture(text, false)) return static_cast<int>(text.size());
  return WriteText(ProgramInfoFlow, text);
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
  if (ProgramInfoFlow == nullptr) ProgramInfoFlow = stdout;
  return 0;
}

int CloseInfoFlow() {
  if (ModuleInfoFlow) fflush(ModuleInfoFlow);
  if (ProgramInfoFlow) fflush(ProgramInfoFlow);
  return 0;
}

// ---------------------------------------------------------------------------
// Ways out by signal. Everything the handler touches is fixed in size and
// reached through lock-free atomics, and it calls only tcsetattr, unlink,
// memset, sigemptyset, sigaddset, sigaction, pthread_sigmask and raise, all
// safe in a signal handler.

namespace {

const int EndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A place of the table of held paths: 0 free, 1 being filled, 2 held, 3
// taken by a handler that is removing the file.
struct HeldPlace {
  std::atomic<int> State{0};
  char Path[4096];
};
HeldPlace HeldPaths[16];

// The terminal's settings while ExitRequested has changed them.
std::atomic<int> TerminalChanged{0};
termios SavedTerminal;

// Depth of SignalsDeferred, and a signal that arrived meanwhile on another
// thread (0 for none).
std::atomic<int> DeferDepth{0};
std::atomic<int> DeferredSignal{0};

}  // namespace

// Restores the terminal, removes the held files and ends the process with
// sig under its default action, so that the parent sees the usual status.
static void EndBySignal(int sig) {
  if (TerminalChanged.load() != 0) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  for (HeldPlace& place : HeldPaths) {
    int held = 2;
    if (place.State.compare_exchange_strong(held, 3)) unlink(place.Path);
  }
  struct sigaction plain;
  memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(sig, &plain, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
}

static void OnEndSignal(int sig) {
  const int savedErrno = errno;
  // Stored first, so that a SignalsDeferred ending at this moment sees it.
  DeferredSignal.store(sig);
  if (DeferDepth.load() == 0) EndBySignal(sig);
  errno = savedErrno;
}

static void InstallHandlers() {
  struct sigaction handler;
  memset(&handler, 0, sizeof handler);
  handler.sa_handler = OnEndSignal;
  sigemptyset(&handler.sa_mask);
  for (int sig : EndSignals) sigaddset(&handler.sa_mask, sig);
  handler.sa_flags = SA_RESTART;
  for (int sig : EndSignals) {
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) != 0) continue;
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL) sigaction(sig, &handler, nullptr);
  }
  struct sigaction before;
  if (sigaction(SIGXFSZ, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
      before.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
}

void ProtectExits() {
  static std::once_flag once;
  std::call_once(once, InstallHandlers);
}

void BlockEndSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : EndSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

int HoldPath(const char* path) {
  ProtectExits();
  if (strlen(path) >= sizeof HeldPaths[0].Path) return -1;
  for (int i = 0; i < static_cast<int>(sizeof HeldPaths / sizeof HeldPaths[0]); i++) {
    int free = 0;
    if (!HeldPaths[i].State.compare_exchange_strong(free, 1)) continue;
    strcpy(HeldPaths[i].Path, path);
    HeldPaths[i].State.store(2);
    return i;
  }
  return -1;
}

void ReleasePath(int handle) {
  if (handle >= 0) HeldPaths[handle].State.store(0);
}

SignalsDeferred::SignalsDeferred() {
  ProtectExits();
  sigset_t block;
  sigemptyset(&block);
  for (int sig : EndSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &Saved_);
  DeferDepth.fetch_add(1);
}

SignalsDeferred::~SignalsDeferred() {
  const bool last = DeferDepth.fetch_sub(1) == 1;
  // A signal that waited on this thread is delivered here, by the mask.
  pthread_sigmask(SIG_SETMASK, &Saved_, nullptr);
  if (!last) return;
  const int sig = DeferredSignal.exchange(0);
  if (sig != 0) EndBySignal(sig);
}

int ExitRequested() {
  if (!isatty(STDIN_FILENO)) return 0;
  // A run in the background of its terminal has no keys of its own, and
  // changing the terminal's settings from there would stop the process.
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return 0;
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 0;
  // A signal while the keys are read without echo gives the terminal its
  // settings back before the program ends.
  ProtectExits();
  SavedTerminal = saved;
  TerminalChanged.store(1);
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  int result = 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(STDIN_FILENO, &set);
  timeval none = {0, 0};
  if (select(STDIN_FILENO + 1, &set, nullptr, nullptr, &none) > 0) {
    unsigned char key = 0;
    if (read(STDIN_FILENO, &key, 1) == 1 && key == 27) result = 1;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  TerminalChanged.store(0);
  return result;
}

int ExitRequestHonored() { return ExitRequestHonoredStatus; }

int SetExitRequestHonored(int status) {
  ExitRequestHonoredStatus = status;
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

void ResetInterfaceState() {
  ModuleInfoFlow = nullptr;
  ProgramInfoFlow = nullptr;
  ShowProgress = 1;
  ShowProgressBar = 1;
  ProgressCreated = 0;
  SpinnerPhase = 0;
  ExitRequestHonoredStatus = 0;
}
