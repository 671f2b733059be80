// runcontext.h - what one run owns of the library's process-wide functions:
// the state words of the random generator that CombTaus, irand, drand and
// the other draws of random.h read, the capture of its console texts
// (MessageCapture, interfc.h), the status that SetExitRequestHonored
// stores, and how many threads its parallel loops take (parallel.h).
//
// Each thread has a current context: the one the innermost RunScope on it
// installed, else the process's own, which the command line's run, tests
// and benchmarks that seed the generator directly use. Two runs on two
// threads, each in a RunScope of its own, therefore draw, print and fail
// without meeting. The thread pool carries the context of the thread that
// starts a parallel loop to the threads that run the loop's chunks, with
// the generator left out: a parallel loop never draws (a draw there is a
// broken invariant), because the order of the draws is part of a run's
// result.
#pragma once

// The two state words of the combined Tausworthe generator (random.h).
struct RandomState {
  int I1 = 12345;
  int I2 = 67890;
};

// The texts a MessageCapture collects (interfc.cpp).
struct CapturedTexts;

struct RunContext {
  RandomState* Random = nullptr;      // the run's generator; null in a parallel loop
  int* ExitRequestHonored = nullptr;  // the run's stored exit-request status
  CapturedTexts* Capture = nullptr;   // where the run's console texts go; null: the console
  int Threads = 0;                    // threads of the run's parallel loops; 0: the pool's count
};

// The calling thread's current context.
RunContext& CurrentRunContext();

// Installs a context on the calling thread for its lifetime; the context
// that was current before comes back when it ends. Scopes on one thread
// end in the order opposite to their making.
class RunScope {
 public:
  // A run of its own: a generator at the state that setrangen2(12345,
  // 67890) gives (the caller seeds it with setrangen2 inside the scope), a
  // stored exit-request status of 0, and the capture and thread count of
  // the context it is made in.
  RunScope();
  // The context of a run carried to another thread (a chunk of a parallel
  // loop): its capture, its thread count and its exit-request status, and
  // no generator.
  explicit RunScope(const RunContext& carried);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  // This scope's context (where a thread count or a capture is set).
  RunContext& Context() { return Context_; }

 private:
  RandomState Random_;
  int ExitRequestHonored_ = 0;
  RunContext Context_;
  RunContext* Outer_;
};
