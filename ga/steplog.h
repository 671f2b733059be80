// steplog.h - the elapsed-time lines and the step messages that operators
// print while they work. A run hands its quiet level and start time down;
// a null log prints nothing.
#pragma once

#include <ctime>

struct StepLog {
  int QuietLevel;  // the run's option Q
  time_t Start;    // the run's start, whole seconds
};

// The elapsed-time line since start: nothing at level 0,
// "  %li:%02li:%02li\n" at levels 1 to 4, "Time: %li:%02li:%02li\n" from 5.
void PrintElapsedTime(int quietLevel, time_t start);

// At quiet level 5 and above: text (no line end of its own) followed by the
// elapsed-time line. Nothing for a null log.
void LogStep(const StepLog* log, const char* text);
