// signals.cpp - ways out by signal: the handlers of SIGINT, SIGTERM and
// SIGHUP, the table of held paths and the deferral of signals.

#include "base/signals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

// Everything the handler touches is fixed in size and
// reached through lock-free atomics, and it calls only tcgetpgrp, getpgrp,
// tcsetattr, unlink, memset, sigemptyset, sigaddset, sigaction,
// pthread_sigmask and raise, all safe in a signal handler.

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
  // Not from the background of the terminal (the shell has its settings
  // back already), where the change would stop the process instead.
  if (TerminalChanged.load() != 0) {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground == -1 || foreground == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  }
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

void BlockEndSignals(sigset_t* previous) {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : EndSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, previous);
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

void HoldTerminal(const termios& saved) {
  ProtectExits();
  SavedTerminal = saved;
  TerminalChanged.store(1);
}

void ReleaseTerminal() { TerminalChanged.store(0); }
