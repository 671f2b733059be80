// sortcb.cpp - sorting codebook entries in one of five orders and checking
// the result.
//
// A codebook keeps its vectors in one contiguous block (entry i at slot i),
// so the entries are not moved as records. The system's quicksort runs over
// an array of entry indices, with each predicate applied to the entries the
// indices name; since the sort sees only the predicate's answers, the
// permutation it produces is the one a sort of the records themselves would
// produce. The contents (vector, frequency, mean, name) are then moved so
// that the entry in position i again sits in slot i.

#include "model/sortcb.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "base/interfc.h"
#include "base/sort.h"

const char* const SortModeStr[5] = {"DATA_DESCENDING", "FREQ_DESCENDING", "DATA_ASCENDING", "FREQ_ASCENDING",
                                    "VECTOR_MEAN"};

static const BookNode* Node(const void* p) { return static_cast<const BookNode*>(p); }
static int Length(void* vectorLength) { return *static_cast<const int*>(vectorLength); }

int cmpDataDes(const void* a, const void* b, void* vectorLength) {
  return CompareVectors(Node(a)->Vector, Node(b)->Vector, Length(vectorLength)) > 0;
}

int cmpFreqDes(const void* a, const void* b, void*) { return Node(a)->Freq > Node(b)->Freq; }

int cmpDataAsc(const void* a, const void* b, void* vectorLength) {
  return CompareVectors(Node(b)->Vector, Node(a)->Vector, Length(vectorLength)) > 0;
}

int cmpFreqAsc(const void* a, const void* b, void*) { return Node(a)->Freq < Node(b)->Freq; }

int cmpVecMean(const void* a, const void* b, void*) { return Node(a)->VectorMean < Node(b)->VectorMean; }

// What the index sort hands to its predicate.
struct IndexOrder {
  const BookNode* Book;
  SortPredicate Before;
  int* VectorLength;
};

static int IndexBefore(const void* a, const void* b, void* parameter) {
  const IndexOrder* order = static_cast<const IndexOrder*>(parameter);
  const BookNode* x = &order->Book[*static_cast<const int*>(a)];
  const BookNode* y = &order->Book[*static_cast<const int*>(b)];
  return order->Before(x, y, order->VectorLength);
}

// Position i receives the contents of the entry that was at position
// permutation[i].
static void ApplyPermutation(Codebook* CB, const std::vector<int>& permutation) {
  int n = CB->BookSize;
  size_t length = static_cast<size_t>(VectorSize(CB));
  std::vector<int32_t> vectors(static_cast<size_t>(n) * length);
  std::vector<int32_t> freqs(n), means(n);
  std::vector<NodeName> names(n);
  for (int i = 0; i < n; i++) {
    BookNode& from = CB->Book[permutation[i]];
    std::copy(from.Vector, from.Vector + length, vectors.begin() + static_cast<ptrdiff_t>(i * length));
    freqs[i] = from.Freq;
    means[i] = from.VectorMean;
    names[i] = std::move(from.Name);
  }
  for (int i = 0; i < n; i++) {
    BookNode& to = CB->Book[i];
    std::copy(vectors.begin() + static_cast<ptrdiff_t>(i * length),
              vectors.begin() + static_cast<ptrdiff_t>((i + 1) * length), to.Vector);
    to.Freq = freqs[i];
    to.VectorMean = means[i];
    to.Name = std::move(names[i]);
  }
}

void SortCodebookWithPermutation(Codebook* CB, int mode, std::vector<int>* permutation) {
  permutation->resize(static_cast<size_t>(std::max(CB->BookSize, 0)));
  for (int i = 0; i < CB->BookSize; i++) (*permutation)[i] = i;
  if (CB->BookSize <= 0 || mode <= 0) return;
  static const SortPredicate predicates[5] = {cmpDataDes, cmpFreqDes, cmpDataAsc, cmpFreqAsc, cmpVecMean};
  if (mode > 5) {
    ErrorMessage("ERROR: SortCodebook Mode=%i\n", mode);
    ExitProcessing(-1);
  }
  int vectorLength = VectorSize(CB);
  IndexOrder order{CB->Book.data(), predicates[mode - 1], &vectorLength};
  QuickSort(permutation->data(), CB->BookSize, sizeof(int), &order, IndexBefore);
  ApplyPermutation(CB, *permutation);
  ValidityOfCodebookSorting(CB, mode);
}

void SortCodebook(Codebook* CB, int mode) {
  std::vector<int> permutation;
  SortCodebookWithPermutation(CB, mode, &permutation);
}

static bool OutOfOrder(const BookNode& self, const BookNode& next, int mode, int length) {
  switch (mode) {
    case DATA_DESCENDING:
      return CompareVectors(next.Vector, self.Vector, length) > 0;
    case FREQ_DESCENDING:
      return next.Freq > self.Freq;
    case DATA_ASCENDING:
      return CompareVectors(self.Vector, next.Vector, length) > 0;
    case FREQ_ASCENDING:
      return self.Freq > next.Freq;
    case VECTOR_MEAN:
      return self.VectorMean > next.VectorMean;
    default:
      return false;
  }
}

void ValidityOfCodebookSorting(const Codebook* CB, int mode) {
  int length = VectorSize(CB);
  for (int i = 0; i + 1 < CB->BookSize; i++) {
    if (OutOfOrder(CB->Book[i], CB->Book[i + 1], mode, length)) {
      ErrorMessage("ERROR: Sorting CodeBook (mode=%s) was NOT valid.\n", SortModeStr[mode - 1]);
    }
  }
}
