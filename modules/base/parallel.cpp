// parallel.cpp - the worker pool behind ParallelFor. A loop becomes a job
// of numbered chunks; its owner (the calling thread) and any idle worker
// take chunks by an atomic counter, newest job first, so that the inner
// loops of a nested loop are helped before further outer chunks start.
// The owner never waits for work it could do itself: it runs chunks of its
// own job until none is left and then waits only for chunks already
// running, which their threads always finish.

#include "base/parallel.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/interfc.h"
#include "base/runcontext.h"
#include "base/signals.h"

namespace {

// Below this much work a loop runs on the calling thread: waking threads
// costs some microseconds.
constexpr int64_t SerialThreshold = 1 << 18;
// Each chunk at least this much work, and at most this many chunks per
// thread (more chunks even out chunks of unequal cost).
constexpr int64_t MinChunkCost = 1 << 16;
constexpr int ChunksPerThread = 16;
// A sleeping thread is woken only for at least this much work (some tens
// of microseconds): waking it costs both sides processor time, a few
// microseconds each.
constexpr int64_t WakeCost = INT64_C(1) << 18;
// How long a worker without work keeps looking before it sleeps: long enough
// for the next pass of a run that follows at once, short enough that the
// gaps of serial work between passes cost little processor time. A
// sleeping thread is woken when there is work for it.
constexpr auto SpinTime = std::chrono::microseconds(20);
// The owner of a loop whose own chunks are done waits only for chunks
// already running, which end within about a chunk's time: it keeps looking
// for twice the time its own chunks took on average (at least SpinTime, at
// most this), as sleeping and being woken again takes longer than that on
// some machines.
constexpr auto OwnerSpinLimit = std::chrono::microseconds(1000);

// One step of waiting for another thread: a pause of the processor, and
// now and then the rest of the time slice, for machines with more threads
// than processors.
void Relax(int* round) {
  if (++*round % 64 == 0) {
    std::this_thread::yield();
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// For tests: how many worker threads may be created before creation fails
// as it does without resources; -1 for no such limit.
std::atomic<int> WorkersAllowedForTests{-1};

struct Job {
  const std::function<void(int, int)>* Body = nullptr;
  int Count = 0, ChunkSize = 1, Chunks = 0;
  int64_t Total = 0;  // the work of all chunks
  std::atomic<int> Next{0};
  std::atomic<int> Done{0};
  std::atomic<int> Users{0};  // workers that may still take chunks
  // Where the owner waits for the chunks of other threads: a word of its
  // own, so that the end of one job wakes no other job's owner.
  std::atomic<uint32_t>* Finished = nullptr;
  int Helpers = 0;     // workers that may take chunks at once
  RunContext Context;  // the calling thread's run, carried to every chunk
  std::mutex ErrorMutex;
  std::exception_ptr Error;
  int ErrorChunk = INT_MAX;
  std::string ErrorText;  // the error messages of that chunk
};

// The workers allocate from the one heap the calling thread uses. With
// a heap of its own per thread, glibc keeps what a pass frees on a worker
// for that worker alone, and the next pass of another solution, run by
// another thread, takes new memory: up to 80 bytes more per training
// vector at 15 threads. The pool's threads allocate seldom (some blocks
// per pass), so they never wait for each other at the heap.
void ShareOneHeap() {
#if defined(__GLIBC__)
  static const bool once = [] {
    mallopt(M_ARENA_MAX, 1);
    return true;
  }();
  (void)once;
#endif
}

int AffinityCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

class Pool {
 public:
  ~Pool() { Stop(); }

  int Threads() {
    int n = Configured_.load();
    if (n > 0) return n;
    static const int affinity = AffinityCount();
    return affinity;
  }

  int Configured() const { return Configured_.load(); }

  int Workers() {
    std::lock_guard<std::mutex> start(StartMutex_);
    return static_cast<int>(Workers_.size());
  }

  void Configure(int count) {
    Stop();
    Configured_.store(count > 0 ? count : 0);
  }

  void Run(Job* job) {
    StartWorkers(job->Helpers);
    int wake, sleeping;
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Jobs_.push_back(job);
      Epoch_.fetch_add(1);
      Wake_.fetch_add(1);
      // The owner takes chunks itself; as many sleepers as there are
      // chunks beyond that are woken, and only as many as the work is
      // worth (threads that are still awake take chunks anyway).
      sleeping = Sleeping_;
      int64_t worth = job->Total / WakeCost;
      if (worth > job->Chunks - 1) worth = job->Chunks - 1;
      if (worth > job->Helpers) worth = job->Helpers;
      wake = worth < sleeping ? static_cast<int>(worth) : sleeping;
    }
    if (wake == sleeping)
      Wake_.notify_all();
    else
      for (int i = 0; i < wake; i++) Wake_.notify_one();
    const auto begun = std::chrono::steady_clock::now();
    int ran = 0;
    while (RunChunk(job)) ran++;
    auto finished = [job] { return job->Done.load() == job->Chunks && job->Users.load() == 0; };
    const auto now = std::chrono::steady_clock::now();
    std::chrono::nanoseconds spin = SpinTime;
    if (ran > 0 && (now - begun) / ran * 2 > spin) spin = (now - begun) / ran * 2;
    if (spin > OwnerSpinLimit) spin = OwnerSpinLimit;
    auto until = now + spin;
    for (int round = 0; !finished() && std::chrono::steady_clock::now() < until;) Relax(&round);
    std::unique_lock<std::mutex> lock(Mutex_);
    while (!finished()) {
      const uint32_t seen = job->Finished->load();
      lock.unlock();
      job->Finished->wait(seen);
      lock.lock();
    }
    for (size_t i = 0; i < Jobs_.size(); i++)
      if (Jobs_[i] == job) {
        Jobs_.erase(Jobs_.begin() + static_cast<long>(i));
        break;
      }
  }

 private:
  std::mutex Mutex_;
  // Sleeping workers wait for this word to change; a new job (or the end)
  // changes it. A word waited on directly (the system's futex, through
  // atomic wait) wakes without a condition variable, whose signal can wait
  // for earlier waiters to be scheduled again.
  std::atomic<uint32_t> Wake_{0};
  std::vector<Job*> Jobs_;  // newest last
  std::vector<std::thread> Workers_;
  std::atomic<uint64_t> Epoch_{0};  // counts pushed jobs
  std::atomic<int> Configured_{0};
  bool Stopping_ = false;
  int Sleeping_ = 0;  // workers waiting on Wake_, under Mutex_
  std::mutex StartMutex_;
  bool StartFailed_ = false;  // under StartMutex_

  // A thread that cannot be created (no memory for its stack, the limit of
  // processes reached) leaves the pool with the threads it got, down to
  // none: the owner of a loop runs every chunk that no worker takes, so the
  // work and its results stay the same. No further thread is tried until
  // the pool is configured anew. A run that asks for more threads than the
  // pool's count (helpers) has the pool grow to them.
  void StartWorkers(int helpers) {
    std::lock_guard<std::mutex> start(StartMutex_);
    int wanted = Threads() - 1 > helpers ? Threads() - 1 : helpers;
    if (StartFailed_ || static_cast<int>(Workers_.size()) >= wanted) return;
    ShareOneHeap();
    // A thread begins with the mask of the one that starts it: started
    // with the end signals blocked, a worker cannot take one (and clean up
    // while the run goes on) before it blocks them itself.
    struct MaskKept {
      sigset_t Mask;
      ~MaskKept() { pthread_sigmask(SIG_SETMASK, &Mask, nullptr); }
    } kept;
    BlockEndSignals(&kept.Mask);
    for (int i = static_cast<int>(Workers_.size()); i < wanted; i++) {
      try {
        int allowed = WorkersAllowedForTests.load();
        if (allowed >= 0 && i >= allowed)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        Workers_.emplace_back([this] {
          // The signals that end the program go to the thread that owns
          // the run, which restores the terminal and removes temporaries.
          BlockEndSignals();
          Work();
        });
      } catch (const std::system_error&) {
        StartFailed_ = true;
        return;
      } catch (const std::bad_alloc&) {
        StartFailed_ = true;
        return;
      }
    }
  }

  void Stop() {
    std::lock_guard<std::mutex> start(StartMutex_);
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Stopping_ = true;
      Wake_.fetch_add(1);
    }
    Wake_.notify_all();
    for (auto& t : Workers_) t.join();
    Workers_.clear();
    StartFailed_ = false;
    std::lock_guard<std::mutex> lock(Mutex_);
    Stopping_ = false;
  }

  // Under Mutex_: the newest job with a chunk left and room for a helper.
  Job* Available() {
    for (size_t i = Jobs_.size(); i-- > 0;)
      if (Jobs_[i]->Next.load() < Jobs_[i]->Chunks && Jobs_[i]->Users.load() < Jobs_[i]->Helpers) return Jobs_[i];
    return nullptr;
  }

  static bool RunChunk(Job* job) {
    int c = job->Next.fetch_add(1);
    if (c >= job->Chunks) return false;
    int begin = c * job->ChunkSize;
    int end = begin + job->ChunkSize < job->Count ? begin + job->ChunkSize : job->Count;
    // The chunk belongs to the loop's run, whichever thread runs it: its
    // messages reach that run's capture.
    RunScope run(job->Context);
    // A chunk's messages wait for the end of the loop: of chunks that
    // fail, only the one reported prints.
    std::string text;
    bool failed = false;
    {
      ErrorHold hold;
      try {
        (*job->Body)(begin, end);
      } catch (...) {
        failed = true;
        std::lock_guard<std::mutex> lock(job->ErrorMutex);
        if (c < job->ErrorChunk) {
          job->ErrorChunk = c;
          job->Error = std::current_exception();
          job->ErrorText = hold.Text();
        }
      }
      if (!failed) text = hold.Text();
    }
    if (!text.empty()) ErrorMessage("%s", text.c_str());
    job->Done.fetch_add(1);
    return true;
  }

  void Work() {
    for (;;) {
      uint64_t seen = Epoch_.load();
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(Mutex_);
        job = Available();
        if (job == nullptr && !Stopping_) {
          lock.unlock();
          // Stay awake for a moment: the next pass usually follows at once.
          auto until = std::chrono::steady_clock::now() + SpinTime;
          for (int round = 0; Epoch_.load() == seen && std::chrono::steady_clock::now() < until;) Relax(&round);
          lock.lock();
          // The job is taken inside the test: its last chunk may be taken
          // by another thread as soon as the test has seen it.
          while (!Stopping_ && (job = Available()) == nullptr) {
            // Read under the lock: a job pushed after the test changes it.
            const uint32_t seenWake = Wake_.load();
            Sleeping_++;
            lock.unlock();
            Wake_.wait(seenWake);
            lock.lock();
            Sleeping_--;
          }
        }
        if (Stopping_) return;
        job->Users.fetch_add(1);
      }
      while (RunChunk(job)) {
      }
      // Under the lock, so that the owner, which tests under it, cannot miss
      // the signal nor leave (and end the job, or its thread) before it is
      // given.
      std::lock_guard<std::mutex> lock(Mutex_);
      if (job->Users.fetch_sub(1) == 1 && job->Done.load() == job->Chunks) {
        job->Finished->fetch_add(1);
        job->Finished->notify_one();
      }
    }
  }
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreadCount(int count) { ThePool().Configure(count); }

int ThreadCount() { return ThePool().Threads(); }

int WorkerThreads() { return ThePool().Workers(); }

int ThreadCountOf(const char* origin, const std::string& value) {
  int count = 0;
  bool digits = !value.empty();
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) count = count * 10 + (c - '0');
    if (count > MAX_THREADS) digits = false;  // stops before an overflow
  }
  if (!digits || count < 1) {
    ErrorMessage("ERROR: %s=%s is not a number of threads from 1 to %d.\n", origin, PrintableText(value).c_str(),
                 MAX_THREADS);
    return 0;
  }
  return count;
}

bool UseThreads(const char* origin, const std::string& value) {
  const int count = ThreadCountOf(origin, value);
  if (count > 0) SetThreadCount(count);
  return count > 0;
}

bool UseThreadsOfEnvironment() {
  const char* value = getenv("VQ_THREADS");
  return value == nullptr || UseThreads("VQ_THREADS", value);
}

void LimitWorkerThreadsForTests(int allowed) {
  ThePool().Configure(ThePool().Configured());
  WorkersAllowedForTests.store(allowed);
}

void ParallelFor(int count, int64_t cost, const std::function<void(int begin, int end)>& body) {
  if (count <= 0) return;
  Pool& pool = ThePool();
  const RunContext& caller = CurrentRunContext();
  const int threads = caller.Threads > 0 ? caller.Threads : pool.Threads();
  const int64_t total = static_cast<int64_t>(count) * (cost > 0 ? cost : 1);
  if (threads <= 1 || count == 1 || total < SerialThreshold) {
    // Without the generator here too: a loop that drew would draw in an
    // order that depends on the threads.
    RunScope run(caller);
    body(0, count);
    return;
  }
  int64_t chunks = static_cast<int64_t>(threads) * ChunksPerThread;
  if (total / chunks < MinChunkCost) chunks = total / MinChunkCost;
  if (chunks > count) chunks = count;
  if (chunks < 2) chunks = 2;
  Job job;
  job.Body = &body;
  job.Count = count;
  job.ChunkSize = static_cast<int>((count + chunks - 1) / chunks);
  job.Chunks = (count + job.ChunkSize - 1) / job.ChunkSize;
  job.Total = total;
  // One per thread that owns loops (loops nest, but a thread waits for one
  // at a time).
  static thread_local std::atomic<uint32_t> finished{0};
  job.Finished = &finished;
  job.Helpers = threads - 1;
  job.Context = caller;
  pool.Run(&job);
  if (job.Error) {
    if (!job.ErrorText.empty()) ErrorMessage("%s", job.ErrorText.c_str());
    std::rethrow_exception(job.Error);
  }
}
