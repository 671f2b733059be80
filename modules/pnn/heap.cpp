// heap.cpp - binary min-heap with position-aware elements (see heap.h).
#include "pnn/heap.h"

#include "base/interfc.h"

// Exchanges the elements at positions i and j and tells both where they are.
static void SwapPositions(Heap* H, int i, int j) {
  std::swap(H->elements[i], H->elements[j]);
  std::swap(H->positions[i], H->positions[j]);
  *H->positions[i] = i;
  *H->positions[j] = j;
}

// Expects everything except the element at i to be in heap order already. The parent of i is i /
// 2, so an element at 5 is compared with 2, then 1.
static void MoveUp(Heap* H, int i, int extra) {
  while (i > 1) {
    int p = i / 2;
    if (H->compare(H->elements[i], H->elements[p], extra) >= 0) return;
    SwapPositions(H, i, p);
    i = p;
  }
}

static void MoveDown(Heap* H, int i, int extra) {
  while (2 * i <= H->size) {
    int c = 2 * i;
    // The right child c + 1 exists only when c < size: with size 4, node 2 has child 4 alone.
    if (c < H->size && H->compare(H->elements[c], H->elements[c + 1], extra) > 0) c++;
    if (H->compare(H->elements[i], H->elements[c], extra) <= 0) return;
    SwapPositions(H, i, c);
    i = c;
  }
}

void Heap_init(Heap* H, int allocatedsize, HeapCompare compare) {
  INVARIANT(0 <= allocatedsize);
  // One extra slot because position 0 stays unused: 4 allocated elements give 5 slots, and the
  // fifth insert grows the arrays.
  H->slots = allocatedsize + 1;
  H->elements.assign(H->slots, nullptr);
  H->positions.assign(H->slots, nullptr);
  H->compare = compare;
  H->size = 0;
}

void Heap_free(Heap* H) {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<void*>().swap(H->elements);
  std::vector<int*>().swap(H->positions);
  H->size = 0;
  // Heap_init must run again before the next insert, since growing from 0 slots yields just one.
  H->slots = 0;
}

void Heap_insert(Heap* H, void* element, int extra, int* position) {
  if (H->size + 1 >= H->slots) {
    // Positions beyond size carry nothing, so growing keeps 0 .. size.
    H->slots = 2 * H->slots + 1;
    H->elements.resize(H->slots, nullptr);
    H->positions.resize(H->slots, nullptr);
  }
  H->size++;
  H->elements[H->size] = element;
  H->positions[H->size] = position;
  *position = H->size;
  MoveUp(H, H->size, extra);
}

void* Heap_remove(Heap* H, int heapindex, int extra) {
  // The condition's text is the message: kept as it stands.
  // clang-format off
  INVARIANT(! Heap_isempty(H));
  // clang-format on
  INVARIANT(1 <= heapindex);
  INVARIANT(heapindex <= Heap_size(H));
  void* result = H->elements[heapindex];
  int* resultPosition = H->positions[heapindex];
  // When heapindex equals size this copies the element onto itself, so the removed position field
  // must be zeroed after the line that writes heapindex.
  H->elements[heapindex] = H->elements[H->size];
  H->positions[heapindex] = H->positions[H->size];
  *H->positions[heapindex] = heapindex;
  H->size--;
  *resultPosition = 0;
  // The filler may come from another subtree and be smaller than its new parent, so it can need to
  // move either way.
  if (heapindex <= H->size) Heap_update(H, heapindex, extra);
  return result;
}

void Heap_update(Heap* H, int heapindex, int extra) {
  if (heapindex > 1 && H->compare(H->elements[heapindex / 2], H->elements[heapindex], extra) > 0)
    MoveUp(H, heapindex, extra);
  else
    MoveDown(H, heapindex, extra);
}

void Heap_moveelem(Heap* H, int heapindex, void* element, int* position) {
  H->elements[heapindex] = element;
  H->positions[heapindex] = position;
  *position = heapindex;
}

int Heap_size(const Heap* H) { return H->size; }

bool Heap_isempty(const Heap* H) { return H->size == 0; }
