// main.cpp - process entry of vqdata.

#include "base/parallel.h"
#include "vqdata.h"

int main(int argc, char** argv) { return UseThreadsOfEnvironment() ? VqdataMain(argc, argv) : -1; }
