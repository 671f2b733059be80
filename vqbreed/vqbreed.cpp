// vqbreed.cpp - placeholder entry until the program's driver lands.

#include "vqbreed.h"

#include <cstdio>

int VqbreedMain(int, const char* const*) {
  printf("ERROR: vqbreed is not built yet.\n");
  return -1;
}
