// cb_test.cpp - vectors, the Codebook record and the distance kernel.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/interfc.h"
#include "kernel/distance.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "testutil.h"

namespace {

// The storage invariant, recomputed from scratch: every allocated entry's
// vector sits at its own slot of the one contiguous array.
void ExpectContiguous(const Codebook& cb) {
  // The assertions below leave only this helper when they fail, so the calling test runs on. The
  // sizes are asserted before the loop because it indexes Book and offsets Storage by them.
  size_t n = static_cast<size_t>(cb.AllocatedSize);
  size_t vs = static_cast<size_t>(VectorSize(&cb));
  // BookSize counts the entries in use and AllocatedSize the slots that exist. The loop runs over
  // the latter, so spare slots beyond the count must also point at their place in Storage.
  ASSERT_GE(cb.AllocatedSize, cb.BookSize);
  ASSERT_EQ(n, cb.Book.size());
  ASSERT_EQ(n * vs, cb.Storage.size());
  for (size_t i = 0; i < n; i++) ASSERT_EQ(cb.Storage.data() + i * vs, cb.Book[i].Vector) << "entry " << i;
}

// Returns a copy, so a later change to the record does not alter it. The index is not checked
// against BookSize, which lets tests read an allocated slot beyond the count, as the copy and
// shrink tests do.
std::vector<int32_t> Entry(const Codebook& cb, int i) {
  return std::vector<int32_t>(cb.Book[i].Vector, cb.Book[i].Vector + VectorSize(&cb));
}

// Exact squared distance with the limit rule, in 128 bits, saturated at the
// int64 maximum.
int64_t ReferenceMSE(const std::vector<int32_t>& c, const std::vector<int32_t>& t, int64_t limit) {
  // One difference of two int32 values can reach 2^32 - 1, and its square already exceeds int64,
  // so both the difference and the sum are kept in 128 bits.
  __int128 sum = 0;
  for (size_t i = 0; i < c.size(); i++) {
    __int128 d = static_cast<__int128>(c[i]) - t[i];
    sum += d * d;
    // Saturation is tested before the limit, so a sum that passes both gives MAXDIST, and a sum
    // that leaves the loop at the limit still fits the int64 returned below. Both tests follow the
    // addition, so one element is counted even with limit 0: {1, 2, 3} against {4, 6, 3} then
    // gives 9, not 0.
    if (sum >= MAXDIST) return MAXDIST;
    if (sum >= limit) break;
  }
  return static_cast<int64_t>(sum);
}

}  // namespace

// The expected values of JACCARD, DICE and SC are in millionths. With d differing positions and s
// positions that are equal and not zero, JACCARD is d / (d + s) and DICE is d / (d + 2s): {1, 0,
// 1, 1} against {1, 1, 0, 1} has d 2 and s 2, hence 2/4 and 2/6. SC adds up -log2 of the
// probability given to each training bit, so 500000 costs one bit and a probability clipped at
// 0.001 costs log2(1000) = 9.965784 bits.
TEST(VectorDistance, KnownValuesOfEveryType) {
  struct Case {
    std::vector<int32_t> c, t;
    // Once the running sum is at or above this, MSE and SC stop and return the partial sum. A
    // limit of 10 lets the first 9 pass and yields 25, while a limit of 9 stops there.
    int64_t limit;
    int type;
    int64_t want;
  } cases[] = {
      {{1, 2, 3}, {4, 6, 3}, MAXDIST, MSE, 25},
      {{1, 2, 3}, {4, 6, 3}, 10, MSE, 25},
      {{1, 2, 3}, {4, 6, 3}, 9, MSE, 9},  // stops after the first element
      {{1, 2, 3}, {4, 6, 3}, 0, MSE, 9},  // at least one element is examined
      {{1, 2, 3}, {1, 2, 3}, MAXDIST, MSE, 0},
      {{-5}, {7}, MAXDIST, MSE, 144},
      {{1, 0, 1, 1}, {1, 1, 0, 1}, MAXDIST, JACCARD, 500000},
      {{1, 0, 1, 1}, {1, 1, 0, 1}, MAXDIST, DICE, 333333},
      {{1, 0, 1, 1}, {1, 1, 0, 1}, 1, JACCARD, 500000},  // the limit does not apply
      {{0, 0, 0}, {0, 0, 0}, MAXDIST, JACCARD, 0},       // nothing shared, nothing differs
      {{0, 0, 0}, {0, 0, 0}, MAXDIST, DICE, 0},
      {{0, 0}, {3, 4}, MAXDIST, JACCARD, 1000000},
      {{7, 7, 2}, {7, 7, 2}, MAXDIST, DICE, 0},
      {{1, 2, 3}, {1, 5, 0}, MAXDIST, DICE, 500000},  // d 2, s 1: 2 / 4
      {{500000}, {1000000}, MAXDIST, SC, 1000000},    // one bit
      {{0}, {1000000}, MAXDIST, SC, 9965784},         // clipped at 0.001
      {{1000000}, {0}, MAXDIST, SC, 9965784},
      {{500000, 500000}, {0, 1000000}, MAXDIST, SC, 2000000},
      {{500000, 500000, 500000}, {0, 1000000, 0}, 1500000, SC, 2000000},  // stops after two bits
      {{1000000}, {1000000}, MAXDIST, SC, 0},
  };
  // Only the size of c is passed on, so both vectors of a case must have the same length.
  for (const auto& k : cases)
    EXPECT_EQ(k.want, VectorDistance(k.c.data(), k.t.data(), static_cast<int>(k.c.size()), k.limit, k.type))
        << "type " << k.type << " limit " << k.limit << " first elements " << k.c[0] << ", " << k.t[0];
}

TEST(VectorDistance, SquaredDistanceSaturatesInsteadOfOverflowing) {
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // (2^32 - 1)^2 is above the int64 range on its own.
  int32_t a[] = {lo}, b[] = {hi};
  EXPECT_EQ(MAXDIST, VectorDistance(a, b, 1, MAXDIST, MSE));
  // 3037000499^2 fits; two of them do not.
  int32_t c[] = {-1518500250, -1518500250}, t[] = {1518500249, 1518500249};
  // The difference is -3037000499, whose square is just below 2^63. This pins the largest single
  // term that must come back exact, before the second element pushes the sum over the edge.
  EXPECT_EQ(int64_t{3037000499} * 3037000499, VectorDistance(c, t, 1, MAXDIST, MSE));
  EXPECT_EQ(MAXDIST, VectorDistance(c, t, 2, MAXDIST, MSE));
  // The largest representable sums stay exact.
  int32_t z[] = {0, 0, 0};
  int32_t big[] = {hi, hi, 1};
  // The product is widened to int64 before hi is multiplied in, since hi * hi would overflow
  // int32. The result is 2^63 - 2^33 + 3, which is near the maximum but must not be taken for
  // saturation.
  int64_t want = 2 * int64_t{hi} * hi + 1;
  EXPECT_EQ(want, VectorDistance(z, big, 3, MAXDIST, MSE));
}

TEST(VectorDistance, MatchesExactReferenceOnRandomVectors) {
  // A fixed seed repeats the same vectors in every run, so a round number in a failure message is
  // enough to find the case again.
  std::mt19937 gen(12345);
  // The rounds take these in turn, 1000 rounds each. Small ranges give many equal elements and
  // zero distances, while the last gives differences up to 2^32 - 2, so that saturation is reached
  // as well.
  const int32_t ranges[] = {3, 255, 70000, std::numeric_limits<int32_t>::max()};
  for (int round = 0; round < 4000; round++) {
    int32_t range = ranges[round % 4];
    std::uniform_int_distribution<int32_t> value(-range, range);
    int n = 1 + static_cast<int>(gen() % 9);
    std::vector<int32_t> c(n), t(n);
    for (int i = 0; i < n; i++) c[i] = value(gen), t[i] = value(gen);
    int64_t full = ReferenceMSE(c, t, MAXDIST);
    // These sit around the points where the early stop changes: reached exactly by the full sum,
    // reached part of the way, never reached, and reached by the first element. A saturated sum is
    // not raised by one, because that would overflow int64.
    int64_t limits[] = {MAXDIST, full, full / 2, full == MAXDIST ? full : full + 1, 0};
    for (int64_t limit : limits)
      ASSERT_EQ(ReferenceMSE(c, t, limit), VectorDistance(c.data(), t.data(), n, limit, MSE))
          << "round " << round << " limit " << limit;
  }
}

TEST(VectorDistance, RefusesUnknownTypesAndNonBinaryTrainingVectors) {
  int32_t c[] = {1, 2}, t[] = {1, 2};
  EXPECT_EQ("ERROR: unsupported vector distance metric 5\n",
            FatalMessage([&] { VectorDistance(c, t, 2, MAXDIST, 5); }));
  EXPECT_EQ("ERROR: unsupported vector distance metric -1\n",
            FatalMessage([&] { VectorDistance(c, t, 2, MAXDIST, -1); }));
  // The first training element is valid and adds one bit, far below the limit, so the scan goes on
  // and the bad value is met at the second element.
  int32_t code[] = {500000, 500000}, train[] = {1000000, 1};
  EXPECT_EQ("ERROR: input vector elements should be either 0 or 1000000 (was 1).\n",
            FatalMessage([&] { VectorDistance(code, train, 2, MAXDIST, SC); }));
}

// The first element that differs decides and later ones are ignored, as in {-1, 9} against {0,
// -9}. The results are compared with exactly -1, 0 and 1, so a function that returned a plain
// difference would fail.
TEST(CompareVectors, LexicographicOrder) {
  struct Case {
    std::vector<int32_t> a, b;
    int want;
  } cases[] = {
      {{1, 2, 3}, {1, 3, 0}, -1},
      {{1, 3, 0}, {1, 2, 3}, 1},
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{-1, 9}, {0, -9}, -1},
      {{5}, {4}, 1},
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.want, CompareVectors(k.a.data(), k.b.data(), static_cast<int>(k.a.size())))
        << k.a[0] << " vs " << k.b[0];
}

TEST(CodebookRecord, CreationFollowsTheTrainingSet) {
  Codebook ts;
  CreateNewTrainingSet(&ts, 3, 2, 2, 2, 6, 999, 8, "made by hand");
  EXPECT_EQ("VQ TRAINING SET 2.0", ts.VersionString);
  EXPECT_EQ("made by hand", ts.GenerationMethod);
  EXPECT_EQ(3, ts.BookSize);
  EXPECT_EQ(0, ts.TotalFreq);
  ExpectContiguous(ts);
  // Set by hand so that the value taken over by the new codebook differs from the sum of its own
  // entries' frequencies, which are all 0.
  ts.TotalFreq = 17;

  Codebook cb;
  CreateNewCodebook(&cb, 5, &ts);
  EXPECT_EQ("VQ CODEBOOK 2.0", cb.VersionString);
  // The generation method is the exception among the fields taken from the training set: the new
  // codebook starts without one, although the set has "made by hand".
  EXPECT_EQ("", cb.GenerationMethod);
  EXPECT_EQ(2, cb.DimensionX);
  EXPECT_EQ(2, cb.DimensionY);
  EXPECT_EQ(2, cb.BytesPerElement);
  EXPECT_EQ(6, cb.HeaderInt6);
  EXPECT_EQ(999, cb.MaxValue);
  EXPECT_EQ(8, cb.HeaderInt8);
  EXPECT_EQ(17, cb.TotalFreq);
  EXPECT_EQ(5, cb.BookSize);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(0, cb.Book[i].Freq);
    EXPECT_EQ(0, cb.Book[i].VectorMean);
    EXPECT_TRUE(cb.Book[i].Name.empty());
  }
  ExpectContiguous(cb);
  // A record moved elsewhere keeps valid vector pointers.
  Codebook moved = std::move(cb);
  // The pointers are compared with the storage that the new record now holds, so a move that left
  // them aimed at the old record's array would fail here.
  ExpectContiguous(moved);
  FreeCodebook(&moved);
  EXPECT_EQ(0, moved.AllocatedSize);
  EXPECT_TRUE(moved.Book.empty());
}

TEST(CodebookRecord, IncreaseCodebookSizeKeepsEntriesAndContiguity) {
  Codebook cb;
  MakeTrainingSet(&cb, 3, 1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, {5, 6, 7, 8});
  ChangeVectorName(&cb.Book[1], "second");
  ChangeVectorName(&cb.Book[3], "fourth");

  // Shrinking only changes the count; entries beyond it keep their contents.
  IncreaseCodebookSize(&cb, 2);
  EXPECT_EQ(2, cb.BookSize);
  EXPECT_EQ(4, cb.AllocatedSize);
  // Going back to 4 stays within the allocated slots, so nothing is reallocated and the fourth
  // entry returns with its vector and name.
  IncreaseCodebookSize(&cb, 4);
  EXPECT_EQ(4, cb.AllocatedSize);
  EXPECT_EQ((std::vector<int32_t>{10, 11, 12}), Entry(cb, 3));
  EXPECT_EQ("fourth", cb.Book[3].Name);

  // Growing reallocates: the entries in use survive, the rest are fresh.
  IncreaseCodebookSize(&cb, 3);
  // Only the 3 entries in use count as contents at this point. The fourth is still allocated and
  // named, yet after growth its slot must be blank, which the second loop below checks from index
  // 3 on.
  IncreaseCodebookSize(&cb, 9);
  EXPECT_EQ(9, cb.BookSize);
  EXPECT_EQ(9, cb.AllocatedSize);
  ExpectContiguous(cb);
  const std::vector<std::vector<int32_t>> want = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(want[i], Entry(cb, i));
    EXPECT_EQ(5 + i, cb.Book[i].Freq);
    // Each vector holds three consecutive numbers, so its mean is the middle one.
    EXPECT_EQ(want[i][1], cb.Book[i].VectorMean);
  }
  EXPECT_EQ("second", cb.Book[1].Name);
  for (int i = 3; i < 9; i++) {
    EXPECT_EQ(0, cb.Book[i].Freq) << i;
    EXPECT_TRUE(cb.Book[i].Name.empty()) << i;
  }
  // The fresh slots are really usable.
  for (int i = 0; i < 9 * 3; i++) cb.Storage[i] = i;
  // Entry 8 begins at element 8 * 3 = 24. The values were written through Storage and are read
  // through the entry's Vector, so both must reach the same memory.
  EXPECT_EQ((std::vector<int32_t>{24, 25, 26}), Entry(cb, 8));
}

TEST(CodebookRecord, CopyCodebookCopiesContentsNotPointers) {
  Codebook source;
  MakeTrainingSet(&source, 2, 1, {{1, 2}, {3, 4}, {5, 6}}, {1, 2, 3});
  source.GenerationMethod = "PNN";
  source.MaxValue = 77;
  ChangeVectorName(&source.Book[2], "last");

  Codebook destination;
  // One slot more than the source has, to show that the copy keeps the destination's allocation
  // and leaves the surplus entry as it was.
  MakeTrainingSet(&destination, 2, 1, {{9, 9}, {9, 9}, {9, 9}, {8, 8}});
  ChangeVectorName(&destination.Book[0], "old");
  CopyCodebook(&source, &destination);
  ExpectContiguous(destination);
  EXPECT_EQ(3, destination.BookSize);
  EXPECT_EQ(4, destination.AllocatedSize);
  EXPECT_EQ("PNN", destination.GenerationMethod);
  EXPECT_EQ(77, destination.MaxValue);
  EXPECT_EQ(6, destination.TotalFreq);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Entry(source, i), Entry(destination, i));
    EXPECT_EQ(source.Book[i].Freq, destination.Book[i].Freq);
    EXPECT_EQ(source.Book[i].Name, destination.Book[i].Name);
  }
  EXPECT_EQ((std::vector<int32_t>{8, 8}), Entry(destination, 3));  // untouched
  // Private copies: changing the copy leaves the source alone.
  destination.Book[0].Vector[0] = 100;
  ChangeVectorName(&destination.Book[2], nullptr);
  EXPECT_EQ(1, source.Book[0].Vector[0]);
  EXPECT_EQ("last", source.Book[2].Name);

  // A destination made for shorter vectors is given room for the new size.
  Codebook wide;
  // Two vectors of 8 elements need 16 places, while the destination below is made with three
  // vectors of one element. Its entries are enough but its storage is not, so the slots have to be
  // laid out again for the new vector size.
  MakeTrainingSet(&wide, 4, 2, {{1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}});
  Codebook narrow;
  MakeTrainingSet(&narrow, 1, 1, {{0}, {0}, {0}});
  CopyCodebook(&wide, &narrow);
  ExpectContiguous(narrow);
  EXPECT_EQ(Entry(wide, 1), Entry(narrow, 1));
}

// Unlike the vector size, the number of entries is not adjusted: the destination must already have
// a slot for each source entry. The message gives the source's count first and then the
// destination's room.
TEST(CodebookRecord, CopyCodebookIntoTooSmallDestinationIsFatal) {
  Codebook source, destination;
  MakeTrainingSet(&source, 1, 1, {{1}, {2}, {3}, {4}, {5}});
  MakeTrainingSet(&destination, 1, 1, {{1}, {2}, {3}, {4}});
  EXPECT_EQ("ERROR: Destination codebook is too small (5 -> 4).\n",
            FatalMessage([&] { CopyCodebook(&source, &destination); }));
}

TEST(CodebookRecord, CopyNodeAndCopyVector) {
  // An OwnedNode holds the elements in Storage, and Node.Vector points into it. The test writes
  // through the pointer and reads b through Storage to show that they are the same memory.
  OwnedNode a = CreateEmptyNode(3), b = CreateEmptyNode(3);
  for (int i = 0; i < 3; i++) a.Node.Vector[i] = 10 * (i + 1);
  a.Node.Freq = 4;
  a.Node.VectorMean = 20;
  ChangeVectorName(&a.Node, "node a");
  CopyNode(&a.Node, &b.Node, 3);
  EXPECT_EQ((std::vector<int32_t>{10, 20, 30}), b.Storage);
  EXPECT_EQ(4, b.Node.Freq);
  EXPECT_EQ(20, b.Node.VectorMean);
  EXPECT_EQ("node a", b.Node.Name);
  // Copying a node onto itself must not lose its name, as clearing the target's name before
  // reading the source's would do.
  CopyNode(&b.Node, &b.Node, 3);
  EXPECT_EQ("node a", b.Node.Name);
  // A moved node keeps pointing at its own storage.
  OwnedNode c = std::move(b);
  EXPECT_EQ(c.Storage.data(), c.Node.Vector);
  FreeNode(&c);
  EXPECT_EQ(nullptr, c.Node.Vector);

  BookNode empty;
  std::string err = FatalMessage([&] { CopyNode(&empty, &a.Node, 3); });
  EXPECT_EQ(0u, err.find("ERROR: CopyVector source=")) << err;
}

// An entry's name holds text only where there is a name: an empty text is
// no name, and a name is kept whole, zero bytes included, so that the
// writer still refuses it.
TEST(CodebookRecord, EntryNamesKeepTheirWholeText) {
  Codebook cb;
  MakeTrainingSet(&cb, 1, 1, {{1}, {2}});
  // The explicit length is needed because a string built from the literal alone would end at the
  // zero byte and hold just "a".
  cb.Book[0].Name = std::string("a\0b", 3);
  EXPECT_EQ(3u, cb.Book[0].Name.size());
  EXPECT_EQ(1u, cb.Book[0].Name.find('\0'));
  cb.Book[1].Name = "kept";
  cb.Book[1].Name = std::string();
  EXPECT_TRUE(cb.Book[1].Name.empty());
  EXPECT_EQ("", cb.Book[1].Name);
  BookNode copy = cb.Book[0];
  EXPECT_EQ(cb.Book[0].Name, copy.Name);
  copy.Name = "other";
  EXPECT_EQ(std::string("a\0b", 3), cb.Book[0].Name);
  TempDir dir;
  const std::string path = dir / "zero.cb";
  EXPECT_EQ("ERROR: Name of vector 0 contains a zero byte.\n",
            FatalMessage([&] { WriteCodebook(path.c_str(), &cb, 1); }));
  // The refusal must leave no file behind, not even an empty or partly written one.
  EXPECT_FALSE(FileExists(path));
}

TEST(CodebookRecord, AddCodebookAppendsAndMarksTheMethod) {
  Codebook a, b;
  MakeTrainingSet(&a, 2, 1, {{1, 1}, {2, 2}}, {1, 2});
  MakeTrainingSet(&b, 2, 1, {{3, 3}, {4, 4}, {5, 5}}, {3, 4, 5});
  ChangeVectorName(&b.Book[0], "from b");
  a.GenerationMethod = "PNN";
  // The total becomes 1 + 2 + 3 + 4 + 5 = 15, and the entries of b follow those of a, so b's first
  // entry and its name land at index 2.
  AddCodebook(&a, &b);
  ExpectContiguous(a);
  EXPECT_EQ(5, a.BookSize);
  EXPECT_EQ(15, a.TotalFreq);
  EXPECT_EQ("PNN++", a.GenerationMethod);
  for (int i = 0; i < 5; i++) EXPECT_EQ((std::vector<int32_t>{i + 1, i + 1}), Entry(a, i)) << i;
  EXPECT_EQ("from b", a.Book[2].Name);

  // Appending a record to itself doubles it.
  AddCodebook(&a, &a);
  ExpectContiguous(a);
  EXPECT_EQ(10, a.BookSize);
  EXPECT_EQ(30, a.TotalFreq);
  EXPECT_EQ("PNN++", a.GenerationMethod);
  for (int i = 0; i < 10; i++) EXPECT_EQ((std::vector<int32_t>{i % 5 + 1, i % 5 + 1}), Entry(a, i)) << i;

  // The mark is added only while the result stays within 79 characters: 77 + 2 fits, while 78 + 2
  // does not and leaves the text unchanged rather than cut.
  struct Case {
    std::string before, after;
  } methods[] = {
      {"", "++"},
      {std::string(77, 'x'), std::string(77, 'x') + "++"},
      {std::string(78, 'x'), std::string(78, 'x')},
  };
  for (const auto& k : methods) {
    Codebook c, d;
    MakeTrainingSet(&c, 1, 1, {{1}});
    MakeTrainingSet(&d, 1, 1, {{2}});
    c.GenerationMethod = k.before;
    AddCodebook(&c, &d);
    EXPECT_EQ(k.after, c.GenerationMethod) << k.before.size();
  }
}

TEST(CodebookRecord, DuplicatesInCodebook) {
  Codebook cb;
  MakeTrainingSet(&cb, 2, 1, {{1, 2}, {2, 1}, {1, 2}, {1, 2}}, {1, 7, 3, 9});
  // Entries 0 and 2 each have an equal entry after them and entry 3, the last of the three, has
  // none, hence 2. Frequencies play no part.
  EXPECT_EQ(2, DuplicatesInCodebook(&cb));

  // Against the plain count: entries with an equal later entry.
  std::mt19937 gen(7);
  for (int round = 0; round < 50; round++) {
    int n = 1 + static_cast<int>(gen() % 30);
    std::vector<std::vector<int32_t>> vectors(n);
    // Only 3 * 3 = 9 different vectors are possible, so any round with more than 9 entries is
    // certain to contain duplicates.
    for (auto& v : vectors) v = {static_cast<int32_t>(gen() % 3), static_cast<int32_t>(gen() % 3), 1};
    Codebook random;
    MakeTrainingSet(&random, 3, 1, vectors);
    int want = 0;
    for (int i = 0; i < n; i++) {
      for (int j = i + 1; j < n; j++) {
        if (vectors[i] == vectors[j]) {
          want++;
          // Stops at the first equal entry, so each entry counts at most once. Counting pairs
          // would give 3 instead of 2 for three equal vectors.
          break;
        }
      }
    }
    EXPECT_EQ(want, DuplicatesInCodebook(&random)) << "round " << round;
  }
}

TEST(CodebookRecord, CentroidAndMeansRoundHalfUp) {
  Codebook cb;
  MakeTrainingSet(&cb, 2, 1, {{0, 10}, {3, 20}}, {1, 2});
  int32_t result[2] = {-1, -1};
  // Each vector is weighted by its frequency: 0 * 1 + 3 * 2 = 6 and 10 * 1 + 20 * 2 = 50, divided
  // by the total of 3.
  CodebookCentroid(&cb, result);
  EXPECT_EQ(2, result[0]);   // 6 / 3
  EXPECT_EQ(17, result[1]);  // 50 / 3 = 16.67
  // The divisor is the field as it stands.
  cb.TotalFreq = 4;
  CodebookCentroid(&cb, result);
  EXPECT_EQ(2, result[0]);   // 1.5
  EXPECT_EQ(13, result[1]);  // 12.5
  cb.TotalFreq = 0;
  // With a total of 0 there is no quotient, and the result must be left as the caller had it.
  // These odd values would show any write.
  int32_t kept[2] = {-7, -8};
  CodebookCentroid(&cb, kept);
  EXPECT_EQ(-7, kept[0]);
  EXPECT_EQ(-8, kept[1]);

  Codebook means;
  MakeTrainingSet(&means, 2, 1, {{5, 6}, {1, 1}, {0, 1}, {2147483647, 2147483647}});
  // The means are spoiled first, so that values already present in the record cannot pass for the
  // work of CalculateVectorMeans.
  for (int i = 0; i < 4; i++) means.Book[i].VectorMean = -1;
  CalculateVectorMeans(&means);
  EXPECT_EQ(6, means.Book[0].VectorMean);
  EXPECT_EQ(1, means.Book[1].VectorMean);
  EXPECT_EQ(1, means.Book[2].VectorMean);
  // The two elements add up to 2^32 - 2, so the sum needs more than 32 bits although the mean
  // itself fits.
  EXPECT_EQ(2147483647, means.Book[3].VectorMean);
}

// The rounded mean is floor(mean + 1/2) for negative values too: adding a
// half and cutting toward zero gave a lone -1000 the code vector -999.
TEST(CodebookRecord, CentroidAndMeansOfNegativeValuesRoundToTheNearestHalvesUp) {
  struct {
    std::vector<int32_t> a, b;
    int32_t fa, fb;
    std::vector<int32_t> centroid;
    int32_t meanA;  // VectorMean of a
  } cases[] = {
      {{-1000, -1000}, {5, 5}, 1, 0, {-1000, -1000}, -1000},  // a lone vector
      {{-2, -3}, {-3, -2}, 1, 1, {-2, -2}, -2},               // -2.5 rounds up
      {{-1, 0}, {0, 0}, 1, 1, {0, 0}, 0},                     // -0.5 rounds up to 0
      {{-1, -8}, {-2, -7}, 1, 2, {-2, -7}, -4},               // -5/3, -22/3; mean -4.5
      {{-7, 3}, {-8, -4}, 3, 1, {-7, 1}, -2},                 // -29/4, 5/4
  };
  for (const auto& k : cases) {
    Codebook cb;
    MakeTrainingSet(&cb, 2, 1, {k.a, k.b}, {k.fa, k.fb});
    // No case expects 99, so an element that was never written shows up in the comparison.
    int32_t result[2] = {99, 99};
    CodebookCentroid(&cb, result);
    EXPECT_EQ(k.centroid, std::vector<int32_t>(result, result + 2)) << k.a[0] << "x" << k.fa << " " << k.b[0];
    EXPECT_EQ(k.meanA, cb.Book[0].VectorMean) << k.a[0] << "," << k.a[1];
    FreeCodebook(&cb);
  }
}

// The integer rounding of a quotient gives what the long double quotient
// rounds to, for every int64 sum and positive divisor: at half-integers,
// a unit of 2^-33 away from them (the long double's own error for the
// largest means), for negative sums, and for quotients beyond int32.
TEST(CodebookRecord, IntegerRoundingOfAQuotientIsThatOfTheLongDoubleQuotient) {
  // 2^62 makes sums that an int64 holds but a double could not always represent exactly, as with
  // 2^62 - 1.
  const int64_t big = INT64_C(1) << 62;
  struct {
    int64_t sum, n;
  } cases[] = {
      {5, 2},
      {-5, 2},
      {-3, 2},
      {7, 3},
      {5, 3},
      {-7, 3},
      {0, 9},
      {-1, 2},
      {1, 2},
      {(INT64_C(1) << 32) - 1, INT64_C(1) << 33},
      {INT64_C(1) << 32, INT64_C(1) << 33},                                            // just below, at 1/2
      {2 * (INT64_C(2147483647) * 2147483647) + 2147483647, 2 * INT64_C(2147483647)},  // mean 2^31 - 1/2
      {big - 1, INT32_MAX},
      {-big, INT32_MAX},
      {INT64_MAX, 4294967296},
      {INT64_MIN + 1, 4294967295},
      {INT64_MAX, 1},
      {INT64_MIN, 3},
      {INT64_MIN, 1},
  };
  // The long double side is a sound reference only where its significand holds at least 63 bits,
  // so that each int64 sum converts exactly. RoundedQuotient does the same with integers alone.
  for (const auto& k : cases)
    EXPECT_EQ(RoundQuotient(static_cast<long double>(k.sum) / k.n), RoundedQuotient(k.sum, k.n))
        << k.sum << " / " << k.n;
  std::mt19937_64 draw(77);
  for (int i = 0; i < 200000; i++) {
    // The random shift spreads the divisors over all magnitudes instead of leaving nearly all of
    // them huge. Setting the lowest bit rules out 0 and makes each divisor odd, so exact halves
    // never occur here and are covered by the table above.
    const int64_t n = static_cast<int64_t>(draw() >> (1 + draw() % 63)) | 1;
    // The upper 32 bits less 2^31 cover the whole int32 range, both signs included.
    const int64_t mean = static_cast<int64_t>(draw() >> 32) - (INT64_C(1) << 31);
    // Sums near n x mean (a weighted mean of int32 values), or anywhere.
    int64_t sum = static_cast<int64_t>(draw());
    // The offset runs from -n to n, which puts the quotient within 1 of the mean, on either side
    // of the rounding points. The bound on n keeps n * mean within 2^62 in magnitude, so the sum
    // cannot overflow.
    if (i % 2 == 0 && n < (INT64_C(1) << 31)) sum = n * mean + static_cast<int64_t>(draw() % (2 * n + 1)) - n;
    ASSERT_EQ(RoundQuotient(static_cast<long double>(sum) / n), RoundedQuotient(sum, n)) << sum << " / " << n;
  }
}

TEST(CodebookRecord, PrintVectorAndVectorHelpers) {
  std::vector<int32_t> v = CreateEmptyVector(4);
  ASSERT_EQ(4u, v.size());
  int32_t source[] = {1, 22, 333, 4444};
  CopyVector(source, v.data(), 4);
  ResetInterfaceState();
  testing::internal::CaptureStdout();
  PrintVector(v.data(), 2, 2);
  // Each number is padded to three places and followed by a space, so 4444 simply takes more room.
  // The 2 by 2 vector is printed on a single line.
  EXPECT_EQ("  1  22 333 4444 \n", testing::internal::GetCapturedStdout());
  FreeVector(v);
  // Capacity is checked rather than size, since clearing a vector would empty it but keep its
  // memory.
  EXPECT_EQ(0u, v.capacity());
  std::string err = FatalMessage([&] { CopyVector(nullptr, source, 4); });
  EXPECT_EQ(0u, err.find("ERROR: CopyVector source=")) << err;
}

TEST(CodebookRecord, VectorAllocationFailureIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on impossible allocations instead of failing them";
#else
  // 2^20 entries of 2^30 elements: more bytes than any address space holds.
  Codebook ts;
  // One vector's 2^30 elements still fit an int, but all entries together come to 2^50, so the
  // total has to be computed in a wider type. In 32 bits it would wrap to 0 and the allocation
  // would appear to succeed.
  std::string err = FatalMessage([&] { CreateNewTrainingSet(&ts, 1 << 20, 1 << 15, 1 << 15, 1, 0, 255, 0, ""); });
  EXPECT_EQ("ERROR: Not enough memory for new vector element.\n", err);
#endif
}
