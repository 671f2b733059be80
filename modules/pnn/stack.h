// stack.h - linked stack of data pointers, used by the depth-first walks of
// the PNN module's bucket tree. The stack owns its handle and nodes, never
// the data.
#pragma once

struct StackNode {
  void* data;
  StackNode* next;
};

// A handle to the top node; top is null when the stack is empty, which is
// how callers test for emptiness.
struct Stack {
  StackNode* top;
};

// A new empty stack; release it with S_free.
Stack* S_make();
// Assertion: S != NULL.
void S_push(Stack* S, void* data);
// The data pointer on top, whose node is released. On an empty stack prints
// "\nERROR: Stack empty, cannot POP.\n" on standard output and ends the run
// with ExitProcessing(-1). Assertion: S != NULL.
void* S_pop(Stack* S);
// Pops every node (the data stays the caller's), then releases the handle.
// Assertion: S != NULL.
void S_free(Stack* S);
