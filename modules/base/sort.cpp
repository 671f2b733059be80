// sort.cpp - quicksort of fixed-size records on an explicit stack of index
// ranges (no recursion, so the call depth is bounded whatever the data),
// with insertion sort for ranges of at most five records.

#include "base/sort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/interfc.h"

static unsigned char* Record(void* base, int index, int recordSize) {
  return static_cast<unsigned char*>(base) + static_cast<size_t>(index) * static_cast<size_t>(recordSize);
}

static void SwapRecords(void* base, int a, int b, int recordSize) {
  unsigned char* x = Record(base, a, recordSize);
  std::swap_ranges(x, x + recordSize, Record(base, b, recordSize));
}

// Last in, first out stack of record indices; a range is pushed as its
// first index, then its last.
static void Push(std::vector<int>& stack, int value) {
  try {
    stack.push_back(value);
  } catch (const std::bad_alloc&) {
    ErrorMessage("\nERROR: allocate Push\n");
    ExitProcessing(-1);
  }
}

static int Pop(std::vector<int>& stack) {
  if (stack.empty()) {
    ErrorMessage("\nERROR: Stack empty, cannot POP.\n");
    ExitProcessing(-1);
  }
  int value = stack.back();
  stack.pop_back();
  return value;
}

// Hoare partition of first..last around a copy of the middle record;
// returns right, the last index of the lower part. A predicate that is not
// a strict order could run either index out of the range: that is fatal
// before any record outside the range is touched.
static int Partition(void* base, int first, int last, int recordSize, void* parameter, SortPredicate before,
                     unsigned char* pivot) {
  memcpy(pivot, Record(base, first + (last - first) / 2, recordSize), static_cast<size_t>(recordSize));
  int left = first - 1;
  int right = last + 1;
  for (;;) {
    do {
      left++;
      if (left >= right + 2 || left > last) {
        ErrorMessage("ERROR: left=%i right=%i when left++\n", left, right);
        ExitProcessing(-1);
      }
    } while (before(Record(base, left, recordSize), pivot, parameter));
    do {
      right--;
      if (left >= right + 2 || right < first) {
        ErrorMessage("ERROR: left=%i right=%i when right++\n", left, right);
        ExitProcessing(-1);
      }
    } while (before(pivot, Record(base, right, recordSize), parameter));
    if (right <= left) return right;
    SwapRecords(base, left, right, recordSize);
  }
}

void QuickSort(void* base, int count, int recordSize, void* parameter, SortPredicate before) {
  std::vector<int> stack;
  std::vector<unsigned char> pivot(static_cast<size_t>(recordSize > 0 ? recordSize : 1));
  Push(stack, 0);
  Push(stack, count - 1);
  while (!stack.empty()) {
    int last = Pop(stack);
    int first = Pop(stack);
    if (first > last) {
      ErrorMessage("ERROR: SORT; first>last (%i>%i)\n", first, last);
      ExitProcessing(-1);
    }
    if (last - first <= 4) {
      for (int i = 1; i <= last - first; i++) {
        for (int j = first + i;
             j > first && before(Record(base, j, recordSize), Record(base, j - 1, recordSize), parameter); j--) {
          SwapRecords(base, j, j - 1, recordSize);
        }
      }
      continue;
    }
    int right = Partition(base, first, last, recordSize, parameter, before, pivot.data());
    // The upper range is pushed last, so it is sorted first.
    Push(stack, first);
    Push(stack, right);
    Push(stack, right + 1);
    Push(stack, last);
  }
}

void InsertSort(void* base, int count, int recordSize, void* parameter, SortPredicate before) {
  for (int i = 0; i + 1 < count; i++) {
    for (int j = i + 1; j > 0 && before(Record(base, j, recordSize), Record(base, j - 1, recordSize), parameter);
         j--) {
      SwapRecords(base, j, j - 1, recordSize);
    }
  }
}
