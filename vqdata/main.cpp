// main.cpp - process entry of vqdata.

#include "vqdata.h"

int main(int argc, char** argv) { return VqdataMain(argc, argv); }
