// randomvector.h - random vectors from a source set and mutation by them.
#pragma once

#include "cb.h"
#include "solution.h"

// Puts into CB entry index a random vector of source that none of CB's
// entries 0 .. BookSize-1 (index included) holds, with Freq 1. Equal
// weights draw irand(0, BookSize-1); frequency-weighted draws
// irand(1, sum of the source's Freq) and walks the entries, never past the
// last. When no vector of source can qualify the draw would never end:
// fatal "ERROR: ..." naming the distinct vectors available and needed.
void GenerateRandomVector(const Codebook* source, Codebook* CB, int index, bool frequencyWeighted);

// count times: index = irand(0, BookSize-1), GenerateRandomVector from TS.
// Optimality becomes OPT_NONE when count > 0. Prints nothing.
void Mutate(const Codebook* TS, Solution* S, int count, bool frequencyWeighted);

// Number of distinct vectors of source, counting only entries with Freq > 0
// when frequencyWeighted (those are the ones a weighted draw can reach).
int DistinctVectors(const Codebook* source, bool frequencyWeighted);
