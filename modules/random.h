// random.h - the one process-wide random generator: a combined Tausworthe
// generator whose whole state is the two words I1 and I2. Every random
// decision of both programs draws from it, so equal states and equal call
// sequences give equal results bit for bit.
#pragma once

#include <cstddef>

// State of the first component (31 bits) and of the second (29 bits).
extern int I1;
extern int I2;

// Next raw value, 0 .. 2^31-1.
int CombTaus();

// Uniform integer in low .. high, both ends included (low <= high).
// Rejects raw values that would bias the result and draws again.
int irand(int low, int high);

// Uniform real in [0, 1): one raw value times 4.656612873e-10.
double drand();

// As drand with the single-precision constant 4.656612e-10.
float frand();

// Standard normal variate by Box-Muller; exactly two raw values per call
// unless the radius draw is 0, which is drawn again.
double dgauss();

void setrangen2(int seed1, int seed2);
void getseeds2(int* seed1, int* seed2);

// Seeds the generator; seed 0 takes the clock and the process identifier.
void initrandom(int seed);

// For tests only: makes every later initrandom(0) set the state words to
// seed1 and seed2 as setrangen2 does, so that whole program runs repeat.
// ClearFixedSeedForTests returns to the clock.
void SetFixedSeedForTests(int seed1, int seed2);
void ClearFixedSeedForTests();

// Forward Fisher-Yates shuffle of count elements of size bytes each.
void ShuffleMemory(void* base, int count, int size);
