// vqdata.h - the companion data tool's entry function.
#pragma once

// Runs vqdata on a command line; returns the exit status.
int VqdataMain(int argc, const char* const* argv);
