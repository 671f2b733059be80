// vqdata.cpp - placeholder entry until the program's driver lands.

#include "vqdata.h"

#include <cstdio>

int VqdataMain(int, const char* const*) {
  printf("ERROR: vqdata is not built yet.\n");
  return -1;
}
