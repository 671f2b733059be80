// vqmate.cpp - placeholder entry until the program's driver lands.

#include "vqmate.h"

#include <cstdio>

int VqmateMain(int, const char* const*) {
  printf("ERROR: vqmate is not built yet.\n");
  return -1;
}
