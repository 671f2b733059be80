// parallel.h - a small persistent pool of worker threads for loops whose
// iterations are independent: the searches of a partitioning pass (one per
// training vector) and the children of a generation. Work is split into
// contiguous chunks; each iteration writes only its own results, and the
// callers combine them in iteration order afterwards, so every result is
// the same for any number of threads.
//
// The number of threads follows the processors this process may run on
// (its affinity mask, so taskset limits it), unless a run fixes it
// (VQ_THREADS, UseThreads). Loops may nest: a chunk may
// run a parallel loop of its own, which idle threads help with.
//
// Process-wide state: the pool itself and its thread count. It holds no
// results between loops, so runs share it without meeting: runs on several
// threads start loops at once, each owner runs chunks of its own loop
// until none is left and waits only for chunks already running, and each
// chunk runs in the run context of the loop's owner (runcontext.h), so
// that its messages reach that run's capture. A run's context may ask for
// its own number of threads (RunContext::Threads).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Fixes the number of threads (the caller included) used from now on; 0
// returns to the processors of the affinity mask. For tests and
// benchmarks; not to be called while a parallel loop runs.
void SetThreadCount(int count);

// The number of threads that parallel loops use (at least 1).
int ThreadCount();

// The most threads a run may ask for; a larger count is taken for a
// mistake.
inline constexpr int MAX_THREADS = 1024;

// The number of threads that value asks for (origin names the asker, as
// below): a positive decimal integer up to MAX_THREADS, digits only.
// Another value is reported, "ERROR: ORIGIN=VALUE is not a number of
// threads from 1 to 1024.", and gives 0.
int ThreadCountOf(const char* origin, const std::string& value);

// Fixes the threads of a run as its user asks for them (origin names the
// asker: "VQ_THREADS" of the programs, "n_threads" of the Python package):
// value is a positive decimal integer up to MAX_THREADS, digits only. More
// threads than the affinity mask's processors are allowed: they take turns
// on them, and results do not depend on the count. Another value is
// reported, "ERROR: ORIGIN=VALUE is not a number of threads from 1 to
// 1024.", and leaves the pool as it was; returns false then.
bool UseThreads(const char* origin, const std::string& value);

// The programs' start: the environment variable VQ_THREADS, when it is
// set, through UseThreads; false after its message for a bad value, so
// that the program ends before anything else runs.
bool UseThreadsOfEnvironment();

// The worker threads running now (besides the threads that call parallel
// loops). Workers start with the first parallel loop; a thread that cannot
// be created is done without: the pool keeps the workers it got, down to
// none, and the calling thread runs whatever they do not take, with the
// same results.
int WorkerThreads();

// For tests: lets at most allowed worker threads be created from now on
// (-1: no limit), the others failing as without resources. Stops the
// running workers first.
void LimitWorkerThreadsForTests(int allowed);

// Runs body(begin, end) over chunks that cover 0 .. count-1 exactly once,
// in any order and on any threads, and returns when all have run. cost is
// the work of one iteration (about one unit per element operation); a loop
// whose total is below a threshold, or a run of one thread, runs as a
// single chunk on the calling thread. The threads are the calling run's
// (RunContext::Threads, else ThreadCount()); every chunk runs in the
// caller's run context without its generator: body never draws a random
// number. When chunks throw, the exception of the first chunk (lowest
// begin) is thrown here after all have ended.
void ParallelFor(int count, int64_t cost, const std::function<void(int begin, int end)>& body);
