// random.h - the random generator: a combined Tausworthe generator whose
// whole state is two words. Every random decision of both programs draws
// from it, so equal states and equal call sequences give equal results bit
// for bit.
//
// The state is the calling thread's run's (runcontext.h): a run in a
// RunScope of its own draws from its own generator, the rest from the
// process's. The order of a run's draws is part of its result, so parallel
// work never draws: a draw in a chunk of a parallel loop is a broken
// invariant (INVARIANT, interfc.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Next raw value, 0 .. 2^31-1.
int CombTaus();

// Uniform integer in low .. high, both ends included (low <= high).
// Rejects raw values that would bias the result and draws again.
int irand(int low, int high);

// The value that repeated irand(0, n-1) calls return first among those in
// the ranges [from[k], to[k]), k = 0 .. count-1 (ascending, disjoint, not
// empty, within 0 .. n-1; count >= 1): the generator steps exactly as those
// calls would, drawn values outside the ranges and rejected raw values
// alike, and ends in the state they leave. Costs about one step per raw
// value drawn (after a first stretch without a hit, rounds of several
// stretches of the sequence side by side, the last round partly past the
// hit), and a binary search over the ranges for each raw value from the
// start of the first range to the end of the last.
int irandInRanges(int n, const int64_t* from, const int64_t* to, int count);

// Uniform real in [0, 1): one raw value times 4.656612873e-10.
double drand();

// As drand with the single-precision constant 4.656612e-10.
float frand();

// The value of frand for the raw value raw (0 .. 2^31-1): frand() is
// FrandOf(CombTaus()), and FrandOf never decreases as raw grows.
float FrandOf(int raw);

// Standard normal variate by Box-Muller; exactly two raw values per call
// unless the radius draw is 0, which is drawn again.
double dgauss();

void setrangen2(int seed1, int seed2);
void getseeds2(int* seed1, int* seed2);

// Seeds the generator; seed 0 takes the clock and the process identifier.
void initrandom(int seed);

// The state words that an integer seed gives (the mapping behind VQ_SEED and
// every caller-chosen seed): the seed's 64-bit two's-complement word h, mixed
// by one SplitMix64 step, gives seed1 = bits 0..30 and seed2 = bits 32..60;
// a component that comes out 0 (which would stay 0 for ever) is taken as 1.
void SeedWordsFromInteger(long long seed, int* seed1, int* seed2);

// Seeds a program run: from the environment variable VQ_SEED when it is set
// (a decimal integer in the range of 64 bits, sign allowed, through
// SeedWordsFromInteger), else as initrandom(0). A VQ_SEED that is not such
// an integer ends the program with "ERROR: VQ_SEED is not an integer: ..."
// and status -1.
void InitRandomForRun();

// For tests only: makes every later initrandom(0) set the state words to
// seed1 and seed2 as setrangen2 does, so that whole program runs repeat.
// ClearFixedSeedForTests returns to the clock.
void SetFixedSeedForTests(int seed1, int seed2);
void ClearFixedSeedForTests();

// Forward Fisher-Yates shuffle of count elements of size bytes each.
void ShuffleMemory(void* base, int count, int size);
