// stack.cpp - linked stack of data pointers (see stack.h).
#include "pnn/stack.h"

#include <cstdio>

#include "base/interfc.h"

// Linked stack in which each push allocates a node and each pop frees one. S_free empties the
// stack through S_pop before it deletes the handle.
Stack* S_make() { return new Stack{nullptr}; }

void S_push(Stack* S, void* data) {
  INVARIANT(S != NULL);
  S->top = new StackNode{data, S->top};
}

void* S_pop(Stack* S) {
  INVARIANT(S != NULL);
  if (S->top == nullptr) {
    PrintProgramMessage("\nERROR: Stack empty, cannot POP.\n");
    ExitProcessing(-1);
  }
  StackNode* node = S->top;
  // Data and successor are read before the node is deleted.
  void* data = node->data;
  S->top = node->next;
  delete node;
  return data;
}

void S_free(Stack* S) {
  INVARIANT(S != NULL);
  while (S->top != nullptr) S_pop(S);
  delete S;
}
