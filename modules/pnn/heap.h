// heap.h - binary min-heap of element pointers for the PNN module. Each
// element knows its own position (an int field of the caller's record whose
// address is handed in with the element), so it can be re-ordered or
// removed from the middle.
//
// Ties: an element never passes an equal one on its way up, a parent is
// never exchanged with an equal child, and of two equal children the left
// one is taken.
#pragma once

#include <vector>

// Negative when x belongs above y, 0 when equal, positive when below. extra
// is the value handed to the heap operation, passed on unchanged.
using HeapCompare = int (*)(const void* x, const void* y, int extra);

// Positions 1 .. size of elements hold the heap; position 0 is not part of
// it. positions[i] is the position field of the element at position i. The
// heap owns both arrays, not the elements.
struct Heap {
  std::vector<void*> elements;
  std::vector<int*> positions;
  HeapCompare compare = nullptr;
  int size = 0;
  int slots = 0;  // length of both arrays: the allocated size plus 1
};

// Allocates room for allocatedsize elements (assertion: 0 <= allocatedsize).
void Heap_init(Heap* H, int allocatedsize, HeapCompare compare);
// Releases both arrays; the elements are the caller's.
void Heap_free(Heap* H);
// Adds element, writing its position into *position; grows both arrays to
// 2 * slots + 1 entries when full.
void Heap_insert(Heap* H, void* element, int extra, int* position);
// Takes out the element at heapindex (1 .. size) and returns it; its
// position field becomes 0. The last element fills the gap.
void* Heap_remove(Heap* H, int heapindex, int extra);
// Restores the order after the key of the element at heapindex changed.
void Heap_update(Heap* H, int heapindex, int extra);
// The element at heapindex now lives at a new address: the heap points at
// element, remembers position and writes heapindex into it. Nothing is
// re-ordered.
void Heap_moveelem(Heap* H, int heapindex, void* element, int* position);
int Heap_size(const Heap* H);
bool Heap_isempty(const Heap* H);
