// vqbreed.h - the program's start-up, which main calls: the command line
// in, the run (Breed, breed.h) and its codebook file out.
#pragma once

// Runs the program on a command line; returns the exit status (0 after a
// complete run, -1 after any error). Every fatal path of the library ends
// here through ExitException.
int VqbreedMain(int argc, const char* const* argv);
