// main.cpp - process entry of vqmate, alone or as one process of a cluster
// run.

#include "base/cluster.h"
#include "vqmate.h"

int main(int argc, char** argv) {
  StartCluster(&argc, &argv);
  int status = VqmateMain(argc, argv);
  return StopCluster(status);
}
