// main.cpp - process entry of vqmate, alone or as one process of a cluster
// run.

#include "base/cluster.h"
#include "base/parallel.h"
#include "vqmate.h"

int main(int argc, char** argv) {
  StartCluster(&argc, &argv);
  int status = UseThreadsOfEnvironment() ? VqmateMain(argc, argv) : -1;
  return StopCluster(status);
}
