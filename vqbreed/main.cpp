// main.cpp - process entry of vqbreed, alone or as one process of a cluster
// run.

#include "base/cluster.h"
#include "vqbreed.h"

int main(int argc, char** argv) {
  StartCluster(&argc, &argv);
  int status = VqbreedMain(argc, argv);
  return StopCluster(status);
}
