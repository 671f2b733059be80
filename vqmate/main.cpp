// main.cpp - process entry of vqmate.

#include "vqmate.h"

int main(int argc, char** argv) { return VqmateMain(argc, argv); }
