// signals.h - ways out by signal: what the programs do when SIGINT, SIGTERM
// or SIGHUP ends them (the terminal's settings given back, temporary files
// removed), the paths held for that clean-up, and the deferral of those
// signals around steps that must not be cut in two. The output files
// (file.h) hold their temporaries here.
//
// Process-wide by nature: signal dispositions, the table of held paths and
// the deferral depth belong to the process.
#pragma once

#include <signal.h>
#include <termios.h>

// Ways out by signal. Once ProtectExits has run, SIGINT, SIGTERM and SIGHUP
// (those not ignored when the program started, so that nohup and the like
// keep working) still end the program with the signal's usual status, but
// first the terminal gets back the settings that ExitRequested changed and
// every path held with HoldPath is removed. SIGXFSZ is ignored, so that a
// write over the file-size limit fails with an error message instead of
// killing the process. Calling it again does nothing.
void ProtectExits();

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread for good: worker
// threads call it at their start, so that those signals reach a thread
// that owns the run, where no other thread can change the terminal or
// create a temporary after the clean-up. The thread's mask before is put
// in *previous when given (a thread that starts workers blocks them while
// it does, so that they begin with them blocked).
void BlockEndSignals(sigset_t* previous = nullptr);

// Holds the name of a file that the program has created and must not leave
// behind (a temporary): a signal removes it. The table has a fixed number
// of places; returns the handle for ReleasePath, or -1 when the table is
// full or the name too long, in which case the file is not removed.
// Callers create the file between HoldPath and the first use of it, with
// signals deferred (SignalsDeferred), so that no file can exist unheld.
int HoldPath(const char* path);
// The file is gone or has its final name: a signal leaves it alone.
void ReleasePath(int handle);

// While one of these lives, SIGINT, SIGTERM and SIGHUP wait: they take
// effect, with the usual clean-up, when the last one is destroyed. Steps
// that must not be cut in two (creating a temporary and holding its name,
// moving a finished file into place and releasing it, putting both files of
// a pair in place) run inside one. Only one thread may use them at a time.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t Saved_;
};

// The terminal's settings to give back should a signal end the program
// while they are changed (ExitRequested reads a key without echo), and the
// end of that change.
void HoldTerminal(const termios& saved);
void ReleaseTerminal();
