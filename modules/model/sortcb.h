// sortcb.h - sorting the entries of a codebook in one of five orders, and
// the check of the result.
#pragma once

#include <vector>

#include "model/codebook.h"

constexpr int NO_SORTING = 0;
constexpr int DATA_DESCENDING = 1;
constexpr int FREQ_DESCENDING = 2;
constexpr int DATA_ASCENDING = 3;
constexpr int FREQ_ASCENDING = 4;
constexpr int VECTOR_MEAN = 5;

extern const char* const SortModeStr[5];

// Predicates over two entries (const BookNode*) with a pointer to the vector
// length (int) as parameter: non-zero when a must stand before b.
int cmpDataDes(const void* a, const void* b, void* vectorLength);
int cmpFreqDes(const void* a, const void* b, void* vectorLength);
int cmpDataAsc(const void* a, const void* b, void* vectorLength);
int cmpFreqAsc(const void* a, const void* b, void* vectorLength);
int cmpVecMean(const void* a, const void* b, void* vectorLength);

// Sorts the entries in use (vectors, frequencies, means and names move with
// their entries), then checks the order. Mode 0 or an empty codebook: no
// change. Mode above 5: fatal "ERROR: SortCodebook Mode=%i\n".
void SortCodebook(Codebook* CB, int mode);
// As SortCodebook; permutation receives, for every position i of the sorted
// codebook, the position its entry held before (the identity when nothing
// moves), so that data kept per entry elsewhere can follow the sort.
void SortCodebookWithPermutation(Codebook* CB, int mode, std::vector<int>* permutation);
// Reports each adjacent pair out of order; never fatal.
void ValidityOfCodebookSorting(const Codebook* CB, int mode);
