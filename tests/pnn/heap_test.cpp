// heap_test.cpp - the PNN module's binary min-heap: order, position fields,
// tie rules, growth, and a long random run against a sorted reference.
#include "pnn/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "base/interfc.h"
#include "base/random.h"

namespace {

// Drives the binary min-heap through its C-style functions and checks its internal arrays
// directly. Each item carries its own position field, whose address goes in with the insert, so
// the heap can report where the item sits and the tests can pass that position back for removal or
// update. One shared checker recomputes order and positions from scratch after the operations.
// Fixed scenarios cover ties, growth, repointing and misuse, and a seeded random run compares the
// heap with a sorted multiset.
struct Item {
  int key;
  int id;
  int pos;
};

// Subtracting the two comparisons gives -1, 0 or 1 without the overflow that a - b could hit. Ids
// are ignored, so items with equal keys tie.
int CompareItems(const void* x, const void* y, int /*extra*/) {
  int a = static_cast<const Item*>(x)->key, b = static_cast<const Item*>(y)->key;
  return (a > b) - (a < b);
}

// Checks the heap order and that every element's position field names its
// position, recomputed from scratch.
void ExpectHeapValid(const Heap& H) {
  // Positions count from 1, so the parent of i is i / 2 and the root has none to compare with.
  for (int i = 2; i <= H.size; i++)
    EXPECT_LE(CompareItems(H.elements[i / 2], H.elements[i], 0), 0) << "order broken at " << i;
  for (int i = 1; i <= H.size; i++) {
    EXPECT_EQ(H.positions[i], &static_cast<Item*>(H.elements[i])->pos) << "position pointer " << i;
    EXPECT_EQ(static_cast<Item*>(H.elements[i])->pos, i) << "position field " << i;
  }
}

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { Heap_init(&H, 8, CompareItems); }
  void TearDown() override { Heap_free(&H); }
  // The heap keeps the address of pos, so an item must stay at the same address while it is in the
  // heap.
  void Insert(Item* item) { Heap_insert(&H, item, 0, &item->pos); }
  Heap H;
};

TEST_F(HeapTest, RemovingTheTopYieldsAscendingKeysAndClearsPositions) {
  std::deque<Item> items = {{5, 0, -1}, {3, 1, -1}, {8, 2, -1}, {1, 3, -1}};
  for (auto& item : items) Insert(&item);
  ExpectHeapValid(H);
  for (int want : {1, 3, 5, 8}) {
    auto* top = static_cast<Item*>(Heap_remove(&H, 1, 0));
    EXPECT_EQ(want, top->key);
    // 0 is no valid position and differs from the initial -1, so this proves that the removal
    // wrote the field.
    EXPECT_EQ(0, top->pos) << "removed " << want;
    ExpectHeapValid(H);
  }
  EXPECT_TRUE(Heap_isempty(&H));
}

TEST_F(HeapTest, RemovingTheLastElementLeavesTheOthersInPlace) {
  std::deque<Item> items = {{1, 0, -1}, {4, 1, -1}, {2, 2, -1}, {7, 3, -1}};
  for (auto& item : items) Insert(&item);
  std::vector<void*> before(H.elements.begin() + 1, H.elements.begin() + 4);
  Item* last = static_cast<Item*>(H.elements[4]);
  EXPECT_EQ(last, Heap_remove(&H, 4, 0));
  EXPECT_EQ(0, last->pos);
  EXPECT_EQ(before, std::vector<void*>(H.elements.begin() + 1, H.elements.begin() + 4));
  ExpectHeapValid(H);
}

TEST_F(HeapTest, ASmallReplacementFromTheMiddleMovesUp) {
  // Layout 1:{1} 2:{10} 3:{2} 4:{11} 5:{12} 6:{3}: removing position 5 puts
  // 3 under 10, which must give way.
  std::deque<Item> items = {{1, 0, -1}, {10, 1, -1}, {2, 2, -1}, {11, 3, -1}, {12, 4, -1}, {3, 5, -1}};
  for (auto& item : items) Insert(&item);
  ASSERT_EQ(12, static_cast<Item*>(H.elements[5])->key);
  // The last element, 3, fills position 5. Its new parent 10 is larger, so 3 rises to position 2
  // and stops below 1; only sinking it would leave the order broken.
  Heap_remove(&H, 5, 0);
  ExpectHeapValid(H);
  EXPECT_EQ(3, static_cast<Item*>(H.elements[2])->key);
  EXPECT_EQ(1, static_cast<Item*>(H.elements[1])->key);
}

TEST_F(HeapTest, UpdateMovesAChangedKeyUpOrDown) {
  std::deque<Item> items;
  for (int k : {2, 4, 6, 8, 10, 12, 14}) items.push_back({k, k, -1});
  for (auto& item : items) Insert(&item);
  Item* deep = &items[6];  // key 14, a leaf
  deep->key = 0;
  // Key 0 climbs from position 7 through 3 to 1. Raised to 100 later, it sinks back through 3 to
  // 7, where 2 * 7 > 7 means it has no child.
  Heap_update(&H, deep->pos, 0);
  EXPECT_EQ(1, deep->pos);
  ExpectHeapValid(H);
  deep->key = 100;
  Heap_update(&H, deep->pos, 0);
  EXPECT_GT(2 * deep->pos, H.size) << "raised key must sink to a leaf";
  ExpectHeapValid(H);
}

TEST_F(HeapTest, TiesNeverExchangeEqualElementsAndPreferTheLeftChild) {
  std::deque<Item> items = {{1, 0, -1}, {1, 1, -1}, {3, 2, -1}, {3, 3, -1}, {5, 4, -1}};
  for (auto& item : items) Insert(&item);
  EXPECT_EQ(1, items[0].pos) << "an equal element never passes the first one";
  EXPECT_EQ(2, items[1].pos);
  Heap_remove(&H, 1, 0);  // 5 comes to the top, then the 1 below gives way
  ExpectHeapValid(H);
  EXPECT_EQ(1, items[1].pos);
  // After the first removal items[3] is at position 2 and items[2] at 3, so the left child here is
  // the one inserted later.
  Heap_remove(&H, 1, 0);  // two equal children 3 and 3: the left one rises
  EXPECT_EQ(1, items[3].pos) << "positions: " << items[2].pos << " " << items[3].pos;
  ExpectHeapValid(H);
}

TEST(Heap, GrowsWhenFullKeepingEveryElement) {
  Heap H;
  Heap_init(&H, 2, CompareItems);
  EXPECT_EQ(3, H.slots);
  std::deque<Item> items = {{9, 0, -1}, {7, 1, -1}, {8, 2, -1}};
  for (auto& item : items) Heap_insert(&H, &item, 0, &item.pos);
  EXPECT_EQ(7, H.slots);
  EXPECT_EQ(3, Heap_size(&H));
  ExpectHeapValid(H);
  EXPECT_EQ(7, static_cast<Item*>(Heap_remove(&H, 1, 0))->key);
  Heap_free(&H);
}

TEST(Heap, MoveElemRepointsWithoutReordering) {
  Heap H;
  Heap_init(&H, 4, CompareItems);
  Item a{1, 0, -1}, b{2, 1, -1};
  Heap_insert(&H, &a, 0, &a.pos);
  Heap_insert(&H, &b, 0, &b.pos);
  Item moved = b;  // the record now lives elsewhere
  // The replacement has the same key as b, so position 2 remains correct without any sifting.
  Heap_moveelem(&H, b.pos, &moved, &moved.pos);
  EXPECT_EQ(&moved, H.elements[2]);
  EXPECT_EQ(2, moved.pos);
  ExpectHeapValid(H);
  Heap_free(&H);
}

TEST(Heap, MisuseStopsOnTheNamedCondition) {
  struct Case {
    int size, index;
    const char* condition;
  } cases[] = {{0, 1, "! Heap_isempty(H)"}, {2, 0, "1 <= heapindex"}, {2, 3, "heapindex <= Heap_size(H)"}};
  for (const auto& c : cases) {
    Heap H;
    Heap_init(&H, 4, CompareItems);
    std::deque<Item> items(c.size, Item{1, 0, -1});
    for (auto& item : items) Heap_insert(&H, &item, 0, &item.pos);
    testing::internal::CaptureStderr();
    EXPECT_THROW(Heap_remove(&H, c.index, 0), ExitException) << c.condition;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(std::string("`") + c.condition + "'")) << err;
    Heap_free(&H);
  }
  Heap H;
  testing::internal::CaptureStderr();
  EXPECT_THROW(Heap_init(&H, -1, CompareItems), ExitException);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("0 <= allocatedsize"));
}

// Random inserts, removals from anywhere and key changes, checked after
// every step against a sorted multiset of (key, id).
TEST(Heap, AgreesWithASortedReferenceUnderRandomOperations) {
  setrangen2(12345, 678);
  Heap H;
  Heap_init(&H, 1, CompareItems);  // small, so it grows several times
  // push_back on a deque leaves existing elements where they are, so the item and pos pointers
  // held by the heap and by live stay valid; a growing vector would move them.
  std::deque<Item> pool;
  std::vector<Item*> live;
  std::multiset<std::pair<int, int>> reference;
  for (int step = 0; step < 3000; step++) {
    int op = irand(0, 9);
    if (live.empty() || op < 4) {
      // Nothing leaves the pool, so its size is a fresh id and each (key, id) pair is unique even
      // when keys repeat.
      pool.push_back({irand(0, 50), static_cast<int>(pool.size()), -1});
      Item* item = &pool.back();
      Heap_insert(&H, item, 0, &item->pos);
      live.push_back(item);
      reference.insert({item->key, item->id});
    } else if (op < 7) {
      int k = irand(0, static_cast<int>(live.size()) - 1);
      Item* item = live[k];
      // Of the removal draws 4, 5 and 6, only 4 takes the top; the others remove a random live
      // item through its position field.
      bool top = (op == 4);
      int index = top ? 1 : item->pos;
      auto* removed = static_cast<Item*>(Heap_remove(&H, index, 0));
      if (top) {
        // Only keys are compared, because among equal keys the heap may return a different id than
        // the multiset's first.
        EXPECT_EQ(reference.begin()->first, removed->key);
        item = removed;
      } else {
        EXPECT_EQ(item, removed);
      }
      EXPECT_EQ(0, removed->pos);
      reference.erase(reference.find({removed->key, removed->id}));
      live.erase(std::find(live.begin(), live.end(), removed));
    } else {
      Item* item = live[irand(0, static_cast<int>(live.size()) - 1)];
      // The old pair must be erased before the key changes, since the lookup needs the old key.
      // The heap is told afterwards, so that it sifts by the new one.
      reference.erase(reference.find({item->key, item->id}));
      item->key = irand(0, 50);
      reference.insert({item->key, item->id});
      Heap_update(&H, item->pos, 0);
    }
    ASSERT_EQ(static_cast<int>(reference.size()), Heap_size(&H));
    if (!reference.empty()) {
      ASSERT_EQ(reference.begin()->first, static_cast<Item*>(H.elements[1])->key);
    }
    ExpectHeapValid(H);
    // Failed EXPECT checks don't end the loop, so this stops at the first bad step instead of
    // repeating its errors.
    if (HasFailure()) break;
  }
  Heap_free(&H);
}

}  // namespace
