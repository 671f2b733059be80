// pnnassert.h - the consistency checks of the full PNN module, its heap and
// its stack. They stay active in every build (NDEBUG does not remove them):
// a broken invariant is reported with the condition's text in the usual
// assertion form on standard error and ends the run through the one fatal
// path, ExitProcessing(-1), so that callers and tests see it like any other
// fatal error.
#pragma once

#include "interfc.h"

[[noreturn]] inline void PNNAssertionFailed(const char* condition, const char* file, int line,
                                            const char* function) {
  ErrorMessage("%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
  ExitProcessing(-1);
}

#define PNN_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : PNNAssertionFailed(#condition, __FILE__, __LINE__, __func__))
