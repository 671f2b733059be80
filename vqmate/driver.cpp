// driver.cpp - placeholder until the run after start-up lands.

#include "driver.h"

#include <cstdio>

namespace vqmate {

int RunCrossing(Codebook*, const std::string&, const std::string&, const std::string&) {
  printf("ERROR: vqmate cannot run yet: only start-up is built.\n");
  return -1;
}

}  // namespace vqmate
