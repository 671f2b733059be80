// steplog.cpp - elapsed-time lines and operator step messages on standard
// output, gated by the run's quiet level.

#include "ga/steplog.h"

#include <cstdio>

void PrintElapsedTime(int quietLevel, time_t start) {
  if (quietLevel <= 0) return;
  long seconds = static_cast<long>(time(nullptr) - start);
  long hours = seconds / 3600, minutes = (seconds / 60) % 60, rest = seconds % 60;
  if (quietLevel >= 5)
    printf("Time: %li:%02li:%02li\n", hours, minutes, rest);
  else
    printf("  %li:%02li:%02li\n", hours, minutes, rest);
  fflush(stdout);
}

void LogStep(const StepLog* log, const char* text) {
  if (log == nullptr || log->QuietLevel < 5) return;
  printf("%s", text);
  PrintElapsedTime(log->QuietLevel, log->Start);
}
