// sort_test.cpp - the record sorts (quicksort on its range stack, insertion
// sort) and the codebook sort in its five orders with its check.

#include "base/sort.h"
#include "model/sortcb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/interfc.h"
#include "base/random.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

// A record of an odd size, so that the byte-wise exchange is exercised
// over a whole record and not just its key: key, id, a tag derived from id.
constexpr int kRecordSize = 9;
// The id is the record's original position, so equal keys can still be told apart after a sort. In
// memory a Record takes 8 bytes; Pack lays it out in 9 with the tag at the end.
struct Record {
  int32_t key, id;
};

// Copies field by field with memcpy, because a packed record may start at an odd address: record 1
// begins at byte 9, where an int32_t could not be accessed directly.
std::vector<unsigned char> Pack(const std::vector<Record>& records) {
  std::vector<unsigned char> bytes(records.size() * kRecordSize);
  for (size_t i = 0; i < records.size(); i++) {
    memcpy(&bytes[i * kRecordSize], &records[i].key, 4);
    memcpy(&bytes[i * kRecordSize + 4], &records[i].id, 4);
    // Keeps only the low byte: id 40 gives 280, stored as 24. As 7 is odd, ids that differ in
    // their low byte have different tags, so a tag left behind by an exchange shows up in Unpack.
    bytes[i * kRecordSize + 8] = static_cast<unsigned char>(records[i].id * 7);
  }
  return bytes;
}

// Inverse of Pack. It also recomputes each tag from the id, so a record whose last byte did not
// travel with the rest is reported; EXPECT lets the remaining records be unpacked still.
std::vector<Record> Unpack(const std::vector<unsigned char>& bytes) {
  std::vector<Record> records(bytes.size() / kRecordSize);
  for (size_t i = 0; i < records.size(); i++) {
    memcpy(&records[i].key, &bytes[i * kRecordSize], 4);
    memcpy(&records[i].id, &bytes[i * kRecordSize + 4], 4);
    EXPECT_EQ(static_cast<unsigned char>(records[i].id * 7), bytes[i * kRecordSize + 8]) << "torn record";
  }
  return records;
}

// Reads the key from the first four bytes by memcpy, since packed records need not be aligned.
int32_t KeyOf(const void* record) {
  int32_t key;
  memcpy(&key, record, 4);
  return key;
}

// Nonzero means that a must come strictly before b; equal keys give 0 both ways round. The context
// pointer must point to a long, which counts the comparisons.
int Ascending(const void* a, const void* b, void* calls) {
  ++*static_cast<long*>(calls);
  return KeyOf(a) < KeyOf(b);
}
int Descending(const void* a, const void* b, void* calls) {
  ++*static_cast<long*>(calls);
  return KeyOf(a) > KeyOf(b);
}
// Always and AtMost hold for equal keys too, so neither is a strict order. They ignore the
// context, which lets FatalConditions pass a null one.
int Always(const void*, const void*, void*) { return 1; }
int AtMost(const void* a, const void* b, void*) { return KeyOf(a) <= KeyOf(b); }

// Ids are dealt in drawing order before the pattern is applied. Pattern 0 leaves the keys random,
// 1 sorts them ascending, 2 descending. With keys 1 the range is 0 to 0, so all keys are equal.
std::vector<Record> RandomRecords(int count, int keys, int pattern) {
  std::vector<Record> records(count);
  for (int i = 0; i < count; i++) records[i] = {irand(0, keys - 1), i};
  auto byKey = [](const Record& a, const Record& b) { return a.key < b.key; };
  if (pattern == 1) std::sort(records.begin(), records.end(), byKey);
  // Swapping the arguments reverses the order and keeps it strict, as std::sort requires; negating
  // byKey would be true for equal keys.
  if (pattern == 2) std::sort(records.begin(), records.end(), [&](auto& a, auto& b) { return byKey(b, a); });
  return records;
}

}  // namespace

// Against std::sort: the keys end in order and every record arrives whole.
TEST(QuickSort, SortsLikeStdSortOnRandomData) {
  setrangen2(17, 29);
  // Counts 5 and 6 lie on either side of the limit up to which QuickSort uses insertion sort
  // alone. Zero is left out because QuickSort treats it as fatal.
  for (int count : {1, 2, 3, 5, 6, 7, 11, 64, 1000, 20000}) {
    for (int keys : {1, 2, 10, 1000000000}) {
      for (int pattern : {0, 1, 2}) {
        for (bool descending : {false, true}) {
          std::vector<Record> input = RandomRecords(count, keys, pattern);
          std::vector<unsigned char> bytes = Pack(input);
          long calls = 0;
          QuickSort(bytes.data(), count, kRecordSize, &calls, descending ? Descending : Ascending);
          std::vector<Record> output = Unpack(bytes);

          std::vector<int32_t> wantKeys, gotKeys;
          for (const Record& r : input) wantKeys.push_back(r.key);
          std::sort(wantKeys.begin(), wantKeys.end());
          // Reversing is enough for the descending case, since only key values are compared here
          // and equal ones are interchangeable.
          if (descending) std::reverse(wantKeys.begin(), wantKeys.end());
          for (const Record& r : output) gotKeys.push_back(r.key);
          SCOPED_TRACE(testing::Message() << "count " << count << " keys " << keys << " pattern " << pattern
                                          << " descending " << descending);
          ASSERT_EQ(wantKeys, gotKeys);
          auto byId = [](const Record& a, const Record& b) { return a.id < b.id; };
          // Ids are unique, so with both sides ordered by id, index i must hold the same record. A
          // lost or doubled record shows as a differing id, a key parted from its record as a
          // differing key.
          std::sort(output.begin(), output.end(), byId);
          std::sort(input.begin(), input.end(), byId);
          for (int i = 0; i < count; i++) {
            ASSERT_EQ(input[i].id, output[i].id);
            ASSERT_EQ(input[i].key, output[i].key) << "record " << input[i].id << " changed";
          }
          // For 20000 records the limit is 800040 calls. n log2 n is about 286000, while n squared
          // would be 400 million, so sorted and all-equal inputs must not degrade.
          EXPECT_LT(calls, 40L * count + 40) << "quadratic behaviour";
        }
      }
    }
  }
}

// Insertion sort only moves a record past strictly greater ones, so it is
// stable; QuickSort hands ranges of up to five records to the same loop.
TEST(InsertSort, IsStableAndSoIsQuickSortOnFiveRecordsOrFewer) {
  setrangen2(3, 4);
  for (int count : {0, 1, 2, 3, 4, 5, 9, 40}) {
    for (int keys : {1, 3, 100}) {
      // Pattern 0 leaves the ids ascending from 0, so among equal keys a stable sort must keep
      // them ascending.
      std::vector<Record> input = RandomRecords(count, keys, 0);
      std::vector<Record> want = input;
      std::stable_sort(want.begin(), want.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
      auto ids = [](const std::vector<Record>& r) {
        std::vector<int> v;
        for (const Record& x : r) v.push_back(x.id);
        return v;
      };
      std::vector<unsigned char> bytes = Pack(input);
      long calls = 0;
      InsertSort(bytes.data(), count, kRecordSize, &calls, Ascending);
      EXPECT_EQ(ids(want), ids(Unpack(bytes))) << "InsertSort count " << count << " keys " << keys;
      // Count 0 is fine for InsertSort but fatal for QuickSort, and above five records QuickSort
      // partitions and gives no stable order.
      if (count >= 1 && count <= 5) {
        // InsertSort worked in place, so the unsorted input is packed again.
        bytes = Pack(input);
        QuickSort(bytes.data(), count, kRecordSize, &calls, Ascending);
        EXPECT_EQ(ids(want), ids(Unpack(bytes))) << "QuickSort count " << count << " keys " << keys;
      }
    }
  }
}

// Traced by hand: a partition around a copy of the middle record (the
// lower middle for an even count), then insertion sort of the short ranges.
TEST(QuickSort, EqualKeysEndInTheOrderOfThePartitionSteps) {
  // The ids are the expected original positions after sorting. Both cases exceed five records, so
  // at least one partition step runs and the result is not the stable one: for seven records a
  // stable sort would give 1, 3, 5, 0, 2, 4, 6. A change to the partitioning that still sorts
  // correctly will fail here.
  struct {
    std::vector<int32_t> keys;
    std::vector<int> ids;
  } cases[] = {
      {{2, 1, 2, 1, 2, 1, 2}, {5, 3, 1, 2, 4, 0, 6}},
      {{1, 2, 1, 2, 1, 2, 1, 2}, {4, 6, 2, 0, 7, 5, 3, 1}},
  };
  for (const auto& k : cases) {
    std::vector<Record> input;
    for (size_t i = 0; i < k.keys.size(); i++) input.push_back({k.keys[i], static_cast<int32_t>(i)});
    std::vector<unsigned char> bytes = Pack(input);
    long calls = 0;
    QuickSort(bytes.data(), static_cast<int>(input.size()), kRecordSize, &calls, Ascending);
    std::vector<int> ids;
    for (const Record& r : Unpack(bytes)) ids.push_back(r.id);
    EXPECT_EQ(k.ids, ids) << input.size() << " records";
  }
}

TEST(QuickSort, FatalConditions) {
  // The first two messages show the index of the last record, count - 1: 0 gives -1 and -3 gives
  // -4.
  struct {
    const char* what;
    int count;
    SortPredicate before;
    std::string message;
  } cases[] = {
      {"no records", 0, Always, "ERROR: SORT; first>last (0>-1)\n"},
      {"negative count", -3, Always, "ERROR: SORT; first>last (0>-4)\n"},
      // Predicates that are no strict order stop before any record outside
      // the array is read (the sanitizer build checks that).
      {"always before", 10, Always, "ERROR: left=10 right=10 when left++\n"},
      {"at most", 10, AtMost, "ERROR: left=10 right=10 when left++\n"},
  };
  for (const auto& k : cases) {
    // A vector cannot have a negative size, so a negative count gets an empty array and only the
    // count passed to QuickSort is negative.
    std::vector<Record> input(std::max(k.count, 0));
    // All keys are equal, so AtMost holds for every pair just as Always does. Both therefore stop
    // at the same place, index 10, one past the last record.
    for (int i = 0; i < k.count; i++) input[i] = {5, i};
    std::vector<unsigned char> bytes = Pack(input);
    testing::internal::CaptureStderr();
    try {
      QuickSort(bytes.data(), k.count, kRecordSize, nullptr, k.before);
      // Reached only when QuickSort returns, which is the failure here: each case must leave by
      // ExitException with status -1.
      ADD_FAILURE() << "no exit: " << k.what;
    } catch (const ExitException& e) {
      EXPECT_EQ(-1, e.Status) << k.what;
    }
    // Fetching the text also ends the capture, so it stands after the try block, where both
    // outcomes pass, before the next case starts a new capture.
    EXPECT_EQ(k.message, testing::internal::GetCapturedStderr()) << k.what;
  }
}

// ---------------------------------------------------------------------------
// Codebooks.

namespace {

constexpr int kDim = 3;

// An entry as plain data, so that the records themselves can be sorted by
// the system's quicksort as a reference for the order of equal keys.
struct Plain {
  // Holds kDim elements, matching the 3 x 1 blocks that MakeTiedCodebook creates. The id is the
  // number in the entry's original name.
  int32_t v[kDim];
  int32_t freq, mean, id;
};

// The first differing element decides: {1, 2, 0} against {1, -1, 1} gives 1, because 2 > -1.
// Identical vectors give 0.
int Lexicographic(const int32_t* a, const int32_t* b) {
  for (int k = 0; k < kDim; k++) {
    if (a[k] != b[k]) return a[k] > b[k] ? 1 : -1;
  }
  return 0;
}

// The reference order for each mode: 1 vector descending, 2 frequency descending, 3 vector
// ascending, 4 frequency ascending, otherwise mean ascending. Ties return 0, so the predicate is
// strict. The context must point to an int holding the mode.
int PlainBefore(const void* pa, const void* pb, void* pmode) {
  const Plain& a = *static_cast<const Plain*>(pa);
  const Plain& b = *static_cast<const Plain*>(pb);
  switch (*static_cast<int*>(pmode)) {
    case 1:
      return Lexicographic(a.v, b.v) > 0;
    case 2:
      return a.freq > b.freq;
    case 3:
      return Lexicographic(a.v, b.v) < 0;
    case 4:
      return a.freq < b.freq;
    default:
      return a.mean < b.mean;
  }
}

// A codebook with many equal keys in every order: small signed elements
// (shared prefixes, duplicates) and few frequencies. Entry i is named "e<i>".
void MakeTiedCodebook(Codebook* cb, int n, unsigned seed) {
  setrangen2(static_cast<int>(seed), 11);
  std::vector<std::vector<int32_t>> vectors;
  std::vector<int32_t> freqs;
  for (int i = 0; i < n; i++) {
    // At most 5 * 5 * 2 = 50 different vectors exist, so a codebook of 80 entries must contain
    // duplicates.
    vectors.push_back({irand(-2, 2), irand(-2, 2), irand(0, 1)});
    freqs.push_back(irand(1, 4));
  }
  MakeTrainingSet(cb, kDim, 1, vectors, freqs);
  for (int i = 0; i < n; i++) ChangeVectorName(&cb->Book[i], std::string("e").append(std::to_string(i)).c_str());
}

// Copies the values out, so a snapshot taken before a sort is not altered by it.
std::vector<Plain> Snapshot(const Codebook& cb, int n) {
  std::vector<Plain> entries(n);
  for (int i = 0; i < n; i++) {
    const BookNode& node = cb.Book[i];
    std::copy(node.Vector, node.Vector + kDim, entries[i].v);
    entries[i].freq = node.Freq;
    entries[i].mean = node.VectorMean;
    // The name "e12" gives 12, the entry's original index. An unnamed entry gives -1, which
    // matches no original index.
    entries[i].id = node.Name.empty() ? -1 : std::stoi(node.Name.str().substr(1));
  }
  return entries;
}

}  // namespace

TEST(SortCodebook, EveryModeGivesTheQuickSortOrderOfTheEntries) {
  for (int mode = 1; mode <= 5; mode++) {
    for (unsigned seed : {1u, 2u, 3u}) {
      // Ten entries lie beyond the part in use, to show that the sort stops at BookSize.
      const int allocated = 80, used = 70;
      Codebook cb;
      // Each pair of seed and mode gets its own data: seed 2 with mode 3 uses 203.
      MakeTiedCodebook(&cb, allocated, seed * 100 + static_cast<unsigned>(mode));
      cb.BookSize = used;  // the entries beyond are not in use and stay
      std::vector<Plain> before = Snapshot(cb, allocated);

      std::vector<Plain> want(before.begin(), before.begin() + used);
      // Sorts plain copies from the same starting order with the same strict comparison. The
      // result fixes the order of ties as well, so SortCodebook must match QuickSort entry for
      // entry.
      QuickSort(want.data(), used, sizeof(Plain), &mode, PlainBefore);

      testing::internal::CaptureStderr();
      SortCodebook(&cb, mode);
      EXPECT_EQ("", testing::internal::GetCapturedStderr());

      SCOPED_TRACE(testing::Message() << "mode " << SortModeStr[mode - 1] << " seed " << seed);
      std::vector<Plain> after = Snapshot(cb, allocated);
      for (int i = 0; i < allocated; i++) {
        const Plain& w = i < used ? want[i] : before[i];
        ASSERT_EQ(w.id, after[i].id) << "position " << i;
        // Vector, frequency and mean moved with the name.
        ASSERT_EQ(0, Lexicographic(w.v, after[i].v)) << "position " << i;
        ASSERT_EQ(w.freq, after[i].freq) << "position " << i;
        ASSERT_EQ(w.mean, after[i].mean) << "position " << i;
        // Storage stays contiguous: entry i still sits in slot i.
        ASSERT_EQ(cb.Storage.data() + static_cast<ptrdiff_t>(i) * kDim, cb.Book[i].Vector);
      }
      // Checks the order without relying on the reference sort: no entry may belong strictly
      // before its predecessor, and ties pass.
      for (int i = 0; i + 1 < used; i++) ASSERT_FALSE(PlainBefore(&after[i + 1], &after[i], &mode)) << i;
      FreeCodebook(&cb);
    }
  }
}

TEST(SortCodebook, DataDescendingOrdersByTheFirstDifferingElement) {
  Codebook cb;
  MakeTrainingSet(&cb, 2, 2,
                  {{1, 2, 3, 4}, {1, 2, 3, 5}, {-1, 9, 9, 9}, {1, 2, 3, 4}, {1, 3, 0, 0}, {1, 2, -7, 8}});
  for (int i = 0; i < 6; i++) cb.Book[i].Freq = i;  // tells the two identical vectors apart
  SortCodebook(&cb, DATA_DESCENDING);
  std::vector<std::vector<int32_t>> got;
  std::vector<int32_t> order;
  for (int i = 0; i < 6; i++) {
    got.emplace_back(cb.Book[i].Vector, cb.Book[i].Vector + 4);
    order.push_back(cb.Book[i].Freq);
  }
  EXPECT_EQ((std::vector<std::vector<int32_t>>{
                {1, 3, 0, 0}, {1, 2, 3, 5}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, -7, 8}, {-1, 9, 9, 9}}),
            got);
  // Entry 4 leads because its second element, 3, beats 2; entry 1 follows because its last
  // element, 5, beats 4. The order of the identical entries 0 and 3 is left open.
  EXPECT_EQ(4, order[0]);
  EXPECT_EQ(1, order[1]);
  FreeCodebook(&cb);
}

TEST(SortCodebook, NoSortingLeavesTheCodebookAsItIs) {
  // Modes of zero or below ask for no sorting, and a book of 0 or 1 entries has nothing to sort.
  // An empty book must also stay silent, although QuickSort itself is fatal for zero records.
  struct {
    int bookSize, mode;
  } cases[] = {{10, 0}, {10, -2}, {0, 1}, {0, 5}, {1, 1}, {1, 4}};
  for (const auto& k : cases) {
    Codebook cb;
    MakeTiedCodebook(&cb, 10, 5);
    std::vector<Plain> before = Snapshot(cb, 10);
    // Set after the snapshot, which covers all ten entries, so entries beyond the reduced size are
    // checked too.
    cb.BookSize = k.bookSize;
    testing::internal::CaptureStderr();
    SortCodebook(&cb, k.mode);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    std::vector<Plain> after = Snapshot(cb, 10);
    for (int i = 0; i < 10; i++) {
      EXPECT_EQ(before[i].id, after[i].id) << "size " << k.bookSize << " mode " << k.mode;
      EXPECT_EQ(0, Lexicographic(before[i].v, after[i].v));
    }
    FreeCodebook(&cb);
  }
}

TEST(SortCodebook, ModeAboveFiveIsFatal) {
  // 6 is the first mode past the last valid one; unlike modes below 1, these must not pass
  // silently.
  for (int mode : {6, 99}) {
    Codebook cb;
    MakeTiedCodebook(&cb, 4, 9);
    testing::internal::CaptureStderr();
    EXPECT_THROW(SortCodebook(&cb, mode), ExitException);
    EXPECT_EQ("ERROR: SortCodebook Mode=" + std::to_string(mode) + "\n", testing::internal::GetCapturedStderr());
    FreeCodebook(&cb);
  }
}

// One message per pair out of order; equal neighbours are in order.
TEST(ValidityOfCodebookSorting, ReportsEachPairOutOfOrder) {
  Codebook cb;
  MakeTrainingSet(&cb, 2, 1, {{1, 0}, {3, 0}, {3, 0}, {2, 0}, {5, 0}}, {1, 3, 3, 2, 5});
  // Vectors, frequencies and means now all run 1, 3, 3, 2, 5, so each mode judges the same
  // sequence.
  for (int i = 0; i < 5; i++) cb.Book[i].VectorMean = cb.Book[i].Vector[0];
  // The descending modes 1 and 2 are broken by the pairs 1-3 and 2-5, the ascending modes 3 to 5
  // only by 3-2. Modes 0 and 7 name no order and must report nothing.
  struct {
    int mode, violations;
  } cases[] = {{1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 1}, {0, 0}, {7, 0}};
  for (const auto& k : cases) {
    testing::internal::CaptureStderr();
    ValidityOfCodebookSorting(&cb, k.mode);
    std::string want;
    // With no violations the body does not run, so SortModeStr is not indexed for modes 0 and 7,
    // which would fall outside modes 1 to 5.
    for (int i = 0; i < k.violations; i++)
      want += std::string("ERROR: Sorting CodeBook (mode=") + SortModeStr[k.mode - 1] + ") was NOT valid.\n";
    EXPECT_EQ(want, testing::internal::GetCapturedStderr()) << "mode " << k.mode;
  }
  FreeCodebook(&cb);
}
