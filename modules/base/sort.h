// sort.h - in-place sorting of fixed-size records with a caller's strict
// ordering predicate: quicksort on an explicit range stack, insertion sort
// for ranges of at most five records.
#pragma once

// Returns non-zero when a must stand before b; 0 for equal keys.
using SortPredicate = int (*)(const void* a, const void* b, void* parameter);

// count >= 1. Fatal messages guard against a predicate that is not strict.
void QuickSort(void* base, int count, int recordSize, void* parameter, SortPredicate before);
void InsertSort(void* base, int count, int recordSize, void* parameter, SortPredicate before);
