// main.cpp - process entry of vqbreed, alone or as one process of a cluster
// run.

#include "base/cluster.h"
#include "base/parallel.h"
#include "vqbreed.h"

int main(int argc, char** argv) {
  StartCluster(&argc, &argv);
  int status = UseThreadsOfEnvironment() ? VqbreedMain(argc, argv) : -1;
  return StopCluster(status);
}
