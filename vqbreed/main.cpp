// main.cpp - process entry of vqbreed.

#include "vqbreed.h"

int main(int argc, char** argv) { return VqbreedMain(argc, argv); }
