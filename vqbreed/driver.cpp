// driver.cpp - placeholder until the run after start-up lands.

#include "driver.h"

#include <cstdio>

namespace vqbreed {

int RunGeneticAlgorithm(Codebook*, const std::string&) {
  printf("ERROR: vqbreed cannot run yet: only start-up is built.\n");
  return -1;
}

}  // namespace vqbreed
