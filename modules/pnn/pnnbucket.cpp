// pnnbucket.cpp - the bucket method of the PNN module: the code vectors are
// divided into the leaves (buckets) of a k-d tree, the cheapest pair is
// searched inside each bucket only, and one pass merges the best pairs of a
// share of the buckets, compacts the codebook and rebalances the tree.
//
// Buckets are index lists threaded through nextvector. Every walk of the
// tree is depth-first with a stack; an internal node's right child is
// pushed before its left one, so left subtrees come first.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/interfc.h"
#include "pnn/pnninternal.h"

namespace pnn {

namespace {

// A walk's stack, released on every way out of the walk.
struct WalkStack {
  Stack* S = S_make();
  WalkStack() = default;
  WalkStack(const WalkStack&) = delete;
  WalkStack& operator=(const WalkStack&) = delete;
  ~WalkStack() { S_free(S); }
  bool Empty() const { return S->top == nullptr; }
  void Push(KDNode* node) { S_push(S, node); }
  KDNode* Pop() { return static_cast<KDNode*>(S_pop(S)); }
};

// Pushes the children of an internal node so that the left one comes next.
void PushChildren(WalkStack* stack, KDNode* node) {
  INVARIANT(node->right != NULL);
  INVARIANT(node->left != NULL);
  stack->Push(node->right);
  stack->Push(node->left);
}

bool IsLeaf(const KDNode* node) { return node->left == nullptr && node->right == nullptr; }

// The next leaf of a depth-first walk (left subtrees first), or null when
// the walk is over; the internal nodes on the way push their children.
KDNode* NextLeaf(WalkStack* stack) {
  while (!stack->Empty()) {
    KDNode* node = stack->Pop();
    if (IsLeaf(node)) return node;
    PushChildren(stack, node);
  }
  return nullptr;
}

KDNode* NewNode(KDNode* parent, int bucket) { return new KDNode{-1, -1, nullptr, nullptr, parent, bucket}; }

int TakeFreeBucket(KDTree* tree) {
  INVARIANT(0 < tree->nfreebucket);
  tree->nfreebucket--;
  return tree->freebucket[tree->nfreebucket];
}

void ReturnFreeBucket(KDTree* tree, int index) {
  tree->freebucket[tree->nfreebucket] = index;
  tree->nfreebucket++;
}

// Divides every leaf below node (node included) that holds more than
// MaxBucketSize code vectors, and again its halves.
void DivideLargeLeaves(Run& run, const Codebook* CB, KDTree* tree, KDNode* start) {
  WalkStack stack;
  stack.Push(start);
  while (KDNode* node = NextLeaf(&stack)) {
    if (tree->buckets[node->bucket].size > run.prm.MaxBucketSize) {
      KDNode *left, *right;
      DivideBucket(CB, tree, node, &left, &right);
      stack.Push(right);
      stack.Push(left);
    }
  }
}

// Moves every training vector of partition from into partition to; the
// partition numbers stay as they are.
void MovePartitionMembers(const Codebook* TS, Partitioning* P, int from, int to) {
  while (P->FirstVector[from] >= 0) ChangePartition(TS, P, to, P->FirstVector[from]);
}

}  // namespace

void CreateKDTree(KDTree* tree, int n) {
  tree->root = NewNode(nullptr, -1);
  tree->buckets.assign(n, Bucket{0, -1, -1, -1, NOCOST});
  tree->vectorbucket.assign(n, -1);
  tree->nextvector.assign(n, -1);
  tree->sortedbucket.assign(n, -1);
  tree->nsortedbucket = 0;
  tree->merged.assign(n, 0);
  tree->nfreebucket = 0;
  tree->freebucket.assign(n, 0);
}

void FreeKDTree(KDTree* tree) {
  if (tree->root != nullptr) {
    WalkStack stack;
    stack.Push(tree->root);
    while (!stack.Empty()) {
      KDNode* node = stack.Pop();
      if (!IsLeaf(node)) PushChildren(&stack, node);
      delete node;
    }
    tree->root = nullptr;
  }
  tree->buckets.clear();
  tree->vectorbucket.clear();
  tree->nextvector.clear();
  tree->sortedbucket.clear();
  tree->merged.clear();
  tree->freebucket.clear();
  tree->nsortedbucket = tree->nfreebucket = 0;
}

void MakeKDTree(Run& run, const Codebook* CB, KDTree* tree) {
  const int N = BookSize(CB);
  for (int i = 0; i < N; i++) tree->freebucket[i] = i;
  tree->nfreebucket = N;
  const int B = TakeFreeBucket(tree);
  tree->root->bucket = B;
  tree->buckets[B] = Bucket{N, 0, -1, -1, NOCOST};
  for (int i = 0; i < N; i++) {
    tree->vectorbucket[i] = B;
    tree->nextvector[i] = i + 1;
    tree->merged[i] = 0;
  }
  tree->nextvector[N - 1] = -1;
  DivideLargeLeaves(run, CB, tree, tree->root);
}

void DivideBucket(const Codebook* CB, KDTree* tree, KDNode* node, KDNode** left, KDNode** right) {
  const int L = VectorSize(CB);
  const int B = node->bucket;
  Bucket* buc = &tree->buckets[B];

  // The dimension of largest frequency-weighted spread; a spread that is
  // not a number (no frequency at all) never wins.
  int dimension = 0;
  double best = 0;
  for (int k = 0; k < L; k++) {
    __int128 S1 = 0, S2 = 0;
    int64_t F = 0;
    for (int v = buc->first; v >= 0; v = tree->nextvector[v]) {
      const int64_t x = CB->Book[v].Vector[k];
      const int64_t f = CB->Book[v].Freq;
      S1 += static_cast<__int128>(f) * x;
      S2 += static_cast<__int128>(f) * x * x;
      F += f;
    }
    double spread = std::numeric_limits<double>::quiet_NaN();
    if (F != 0) {
      const double mean = static_cast<double>(S1) / static_cast<double>(F);
      spread = static_cast<double>(S2) / static_cast<double>(F) - mean * mean;
    }
    if (k == 0 || spread > best) {
      dimension = k;
      best = spread;
    }
  }

  // The lower median of the bucket's values in that dimension.
  std::vector<int32_t> values;
  values.reserve(buc->size);
  for (int v = buc->first; v >= 0; v = tree->nextvector[v]) values.push_back(CB->Book[v].Vector[dimension]);
  const size_t rank = (values.size() - 1) / 2;
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  const int32_t value = values[rank];

  const int R = TakeFreeBucket(tree);
  buc = &tree->buckets[B];
  Bucket* rbuc = &tree->buckets[R];
  *rbuc = Bucket{0, -1, -1, -1, NOCOST};
  node->dimension = dimension;
  node->value = value;
  node->left = NewNode(node, B);
  node->right = NewNode(node, R);
  node->bucket = -1;
  *left = node->left;
  *right = node->right;

  // Vectors of at least the median value go right, in list order, until the
  // right bucket is as large as the left one.
  int prev = -1;
  int v = buc->first;
  while (v >= 0 && rbuc->size < buc->size) {
    const int next = tree->nextvector[v];
    if (CB->Book[v].Vector[dimension] < value) {
      prev = v;
    } else {
      if (prev < 0)
        buc->first = next;
      else
        tree->nextvector[prev] = next;
      tree->vectorbucket[v] = R;
      tree->nextvector[v] = rbuc->first;
      rbuc->first = v;
      buc->size--;
      rbuc->size++;
    }
    v = next;
  }
}

void MergeSubtree(KDTree* tree, KDNode* node) {
  WalkStack stack;
  stack.Push(node);
  int K = -1;
  while (!stack.Empty()) {
    KDNode* current = stack.Pop();
    if (!IsLeaf(current)) {
      PushChildren(&stack, current);
    } else if (K < 0) {
      K = current->bucket;
    } else {
      const int B = current->bucket;
      Bucket* from = &tree->buckets[B];
      Bucket* into = &tree->buckets[K];
      if (from->first >= 0) {
        int tail = from->first;
        for (int v = from->first; v >= 0; v = tree->nextvector[v]) {
          tree->vectorbucket[v] = K;
          tail = v;
        }
        tree->nextvector[tail] = into->first;
        into->first = from->first;
      }
      into->size += from->size;
      from->size = 0;
      from->first = -1;
      ReturnFreeBucket(tree, B);
    }
    if (current != node) delete current;
  }
  node->left = nullptr;
  node->right = nullptr;
  node->bucket = K;
}

void BalanceKDTree(Run& run, const Codebook* CB, KDTree* tree) {
  WalkStack stack;
  stack.Push(tree->root);
  while (KDNode* node = NextLeaf(&stack)) {
    KDNode* parent = node->parent;
    if (parent == nullptr || tree->buckets[node->bucket].size >= run.prm.MinBucketSize) continue;
    // A left leaf's sibling is next on the stack; it is merged in too.
    if (parent->left == node) stack.Pop();
    MergeSubtree(tree, parent);
    DivideLargeLeaves(run, CB, tree, parent);
  }
}

void CalculateBucketDistances(Run& run, const Codebook* TS, const Codebook* CB, const Partitioning* P,
                              const NNRecord* NN, KDTree* tree) {
  WalkStack stack;
  stack.Push(tree->root);
  while (KDNode* node = NextLeaf(&stack)) {
    Bucket* buc = &tree->buckets[node->bucket];
    INVARIANT(1 <= buc->size);
    buc->mindist = NOCOST;
    for (int u = buc->first; u >= 0; u = tree->nextvector[u])
      for (int v = tree->nextvector[u]; v >= 0; v = tree->nextvector[v]) {
        Cost d = MergeDistortion(run, TS, CB, P, NN, u, v);
        if (d < buc->mindist) {
          buc->pairfirst = u;
          buc->pairsecond = v;
          buc->mindist = d;
        }
      }
  }
}

void SortBuckets(KDTree* tree) {
  tree->nsortedbucket = 0;
  WalkStack stack;
  stack.Push(tree->root);
  while (KDNode* node = NextLeaf(&stack)) {
    const Cost dist = tree->buckets[node->bucket].mindist;
    int j = tree->nsortedbucket;
    while (j > 0 && tree->buckets[tree->sortedbucket[j - 1]].mindist > dist) {
      tree->sortedbucket[j] = tree->sortedbucket[j - 1];
      j--;
    }
    tree->sortedbucket[j] = node->bucket;
    tree->nsortedbucket++;
  }
}

int MergeVectorsInBuckets(Run& run, const Codebook* TS, Codebook* CB, Partitioning* P, NNRecord* NN, KDTree* tree,
                          int target) {
  const PNNParameters& prm = run.prm;
  int m = static_cast<int>(prm.BucketMergePercentage * static_cast<double>(tree->nsortedbucket) / 100.0 + 0.5);
  if (m < 1) m = 1;
  // Only buckets that hold a pair can be merged; their pair fields are
  // meaningless otherwise.
  int withPair = 0;
  while (withPair < tree->nsortedbucket && tree->buckets[tree->sortedbucket[withPair]].size >= 2) withPair++;
  m = std::min(m, withPair);
  if (BookSize(CB) - m < target) m = BookSize(CB) - target;
  INVARIANT(0 < m);

  for (int t = 0; t < m; t++) {
    const Bucket* buc = &tree->buckets[tree->sortedbucket[t]];
    const int a = std::min(buc->pairfirst, buc->pairsecond);
    const int b = std::max(buc->pairfirst, buc->pairsecond);
    INVARIANT(0 <= a);
    INVARIANT(a < b);
    INVARIANT(b < BookSize(CB));
    NN[a].LocalDist = NN[a].LocalDist + NN[b].LocalDist + buc->mindist;
    CalculateNewCentroid(run, a, b, CB, TS, P, &CB->Book[a]);
    // Partitions keep their numbers through the pass and follow the code
    // vectors' compaction below, so partition j stays code vector j's.
    if (run.MaintainPartitions == 1) MovePartitionMembers(TS, P, b, a);
    tree->merged[b] = 1;
  }

  int g = BookSize(CB) - 1;
  while (g >= 0 && tree->merged[g] != 0) g--;
  for (int t = 0; t < m; t++) {
    const Bucket* buc = &tree->buckets[tree->sortedbucket[t]];
    const int r = std::max(buc->pairfirst, buc->pairsecond);
    RemoveVectorFromBucket(tree, r);
    if (r < g) {
      const int gb = tree->vectorbucket[g];
      RemoveVectorFromBucket(tree, g);
      tree->vectorbucket[r] = gb;
      tree->nextvector[r] = tree->buckets[gb].first;
      tree->buckets[gb].first = r;
      tree->buckets[gb].size++;
      CopyNode(&CB->Book[g], &CB->Book[r], VectorSize(CB));
      tree->merged[r] = 0;
      NN[r] = NN[g];
      if (run.MaintainPartitions == 1) MovePartitionMembers(TS, P, g, r);
      do g--;
      while (g >= 0 && tree->merged[g] != 0);
    }
  }

  BalanceKDTree(run, CB, tree);
  CB->BookSize -= m;
  if (run.MaintainPartitions == 1) IncreaseNumberOfPartitions(P, BookSize(CB));
  return m;
}

void RemoveVectorFromBucket(KDTree* tree, int v) {
  const int B = tree->vectorbucket[v];
  if (B >= 0) {
    Bucket* buc = &tree->buckets[B];
    int prev = -1;
    for (int u = buc->first; u >= 0; prev = u, u = tree->nextvector[u]) {
      if (u != v) continue;
      if (prev < 0)
        buc->first = tree->nextvector[v];
      else
        tree->nextvector[prev] = tree->nextvector[v];
      tree->nextvector[v] = -1;
      tree->vectorbucket[v] = -1;
      buc->size--;
      return;
    }
  }
  ErrorMessage("RemoveVectorFromBucket: '%i' is not in the bucket '%i'\n", v, B);
  ExitProcessing(-1);
}

}  // namespace pnn
