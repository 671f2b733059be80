// runcontext.cpp - the current run context of each thread.

#include "base/runcontext.h"

// The process's own run: its generator and its exit-request status.
static RandomState ProcessRandom;
static int ProcessExitRequestHonored = 0;
static RunContext ProcessContext{&ProcessRandom, &ProcessExitRequestHonored, nullptr, 0};

// The innermost RunScope's context on this thread, if any.
static thread_local RunContext* Current = nullptr;

RunContext& CurrentRunContext() { return Current != nullptr ? *Current : ProcessContext; }

RunScope::RunScope() : Outer_(Current) {
  const RunContext& outer = CurrentRunContext();
  Context_ = RunContext{&Random_, &ExitRequestHonored_, outer.Capture, outer.Threads};
  Current = &Context_;
}

RunScope::RunScope(const RunContext& carried) : Outer_(Current) {
  Context_ = RunContext{nullptr, carried.ExitRequestHonored, carried.Capture, carried.Threads};
  Current = &Context_;
}

RunScope::~RunScope() { Current = Outer_; }
