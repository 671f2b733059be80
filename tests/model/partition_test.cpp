// partition_test.cpp - partitionings: member lists, running sums, moving and
// merging, centroids, refilling empty partitions and the partitioning file.
// After every operation an invariant checker recomputes lists, sums,
// frequencies and sizes from scratch; a literal model of the list rules
// checks the exact member orders.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "base/interfc.h"
#include "base/parallel.h"
#include "base/random.h"
#include "kernel/distance.h"
#include "model/codebook.h"
#include "model/moves.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"

namespace {

std::vector<int> Members(const Partitioning& P, int p) {
  std::vector<int> list;
  for (int v = P.FirstVector[p]; v != -1 && list.size() <= static_cast<size_t>(P.TSSize); v = P.NextVector[v])
    list.push_back(v);
  return list;
}

// Recomputes every list, sum, frequency and size from the training set.
testing::AssertionResult Consistent(const Codebook& TS, const Partitioning& P) {
  const std::string problem = PartitioningProblem(&TS, &P);
  if (problem.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << problem;
}

// The list rules read literally: head insertion, appending, and moving the
// last partition one head at a time.
struct ListModel {
  std::vector<std::deque<int>> Lists;
  std::vector<int> Index;

  ListModel(int ts, int n) : Lists(n), Index(ts, 0) {
    for (int i = 0; i < ts; i++) Lists[0].push_back(i);
  }
  void Change(int t, int v) {
    if (Index[v] != -1) {
      auto& l = Lists[Index[v]];
      l.erase(std::find(l.begin(), l.end(), v));
    }
    Index[v] = t;
    if (t != -1) Lists[t].push_front(v);
  }
  void Join(int a, int b) {
    for (int v : Lists[b]) {
      Lists[a].push_back(v);
      Index[v] = a;
    }
    Lists[b].clear();
    int last = static_cast<int>(Lists.size()) - 1;
    if (b != last)
      while (!Lists[last].empty()) Change(b, Lists[last].front());
    Lists.pop_back();
  }
};

testing::AssertionResult SameLists(const ListModel& m, const Partitioning& P) {
  if (static_cast<int>(m.Lists.size()) != P.PartitionCount)
    return testing::AssertionFailure() << "count " << P.PartitionCount << ", model " << m.Lists.size();
  for (int p = 0; p < P.PartitionCount; p++) {
    std::vector<int> want(m.Lists[p].begin(), m.Lists[p].end());
    if (Members(P, p) != want) return testing::AssertionFailure() << "member order of partition " << p;
  }
  if (m.Index != P.PartitionIndex) return testing::AssertionFailure() << "PartitionIndex";
  return testing::AssertionSuccess();
}

void RandomTrainingSet(Codebook* TS, int count, int dimX, int dimY, int maxValue) {
  std::vector<std::vector<int32_t>> vectors(count);
  std::vector<int32_t> freqs(count);
  for (int i = 0; i < count; i++) {
    for (int k = 0; k < dimX * dimY; k++) vectors[i].push_back(irand(0, maxValue));
    freqs[i] = irand(1, 5);
  }
  MakeTrainingSet(TS, dimX, dimY, vectors, freqs);
}

TEST(Partitioning, FreshPartitioningHoldsEverythingInPartitionZero) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 2, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, {1, 2, 3, 4});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 3);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ("VQ PARTITIONING 2.0", P.VersionString);
  EXPECT_EQ(3, P.PartitionCount);
  EXPECT_EQ(10, CCFreq(&P, 0));
  EXPECT_EQ(4, P.CCSize[0]);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Members(P, 0));
  EXPECT_EQ(1 * 1 + 2 * 3 + 3 * 5 + 4 * 7, P.PartitionSums[0].VectorSum[0]);
  for (int p = 1; p < 3; p++) EXPECT_TRUE(Members(P, p).empty());
}

// The squared lengths of a fresh partitioning are exact at every width:
// small values, sums of squares just inside and beyond 64 bits, the most
// negative element, weighted.
TEST(Partitioning, FreshPartitioningSquaresAreExactAtEveryWidth) {
  const int32_t high = INT32_MAX, low = INT32_MIN;
  const std::vector<std::vector<std::vector<int32_t>>> cases = {
      {{0, 0, 0, 0}, {-3, 5, 255, -255}},
      {{high, high, high, high}, {high, -high, high, -high}},
      {{low, low, low, low}, {low, 0, 0, 0}, {1, 2, 3, 4}},
      {{65535, -65535, 65535, -65535}, {low, high, low, high}},
  };
  for (const auto& vectors : cases) {
    Codebook TS;
    MakeTrainingSet(&TS, 2, 2, vectors, std::vector<int32_t>(vectors.size(), 3));
    Partitioning P;
    CreateNewPartitioning(&P, &TS, 2);
    EXPECT_TRUE(Consistent(TS, P)) << vectors.size() << " vectors from " << vectors[0][0];
  }
}

TEST(Partitioning, ChangePartitionInsertsAtTheHead) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}, {4}}, {1, 2, 3, 4});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  std::vector<int64_t> before(P.PartitionSums[0].VectorSum, P.PartitionSums[0].VectorSum + 1);
  ChangePartition(&TS, &P, 1, 2);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ((std::vector<int>{2}), Members(P, 1));
  ChangePartition(&TS, &P, 0, 2);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ((std::vector<int>{2, 0, 1, 3}), Members(P, 0));
  EXPECT_EQ(before[0], P.PartitionSums[0].VectorSum[0]);
  EXPECT_EQ(10, CCFreq(&P, 0));

  // Out of every partition and back in, without touching the others.
  ChangePartition(&TS, &P, -1, 1);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ(-1, P.PartitionIndex[1]);
  EXPECT_EQ((std::vector<int>{2, 0, 3}), Members(P, 0));
  ChangePartition(&TS, &P, 1, 1);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ((std::vector<int>{2, 0, 3}), Members(P, 0));
  EXPECT_EQ((std::vector<int>{1}), Members(P, 1));
  // Taken out and put back into its own partition: it moves to the head.
  ChangePartition(&TS, &P, 0, 3);
  EXPECT_EQ((std::vector<int>{3, 2, 0}), Members(P, 0));
  ASSERT_TRUE(Consistent(TS, P));
}

// PartitionMembers follows the list where there is one and the indices in
// ascending order where there is none; a copy keeps lists exactly when
// its source does.
TEST(Partitioning, MembersFollowTheListOrElseTheIndices) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}, {4}}, {1, 2, 3, 4});
  Partitioning P, Bare;
  CreateNewPartitioning(&P, &TS, 2);
  CreateNewPartitioning(&Bare, &TS, 2);
  DropMemberLists(&Bare);
  for (Partitioning* R : {&P, &Bare}) {
    ChangePartition(&TS, R, 1, 2);
    ChangePartition(&TS, R, 0, 2);
    ChangePartition(&TS, R, 1, 0);
  }
  std::vector<int> members;
  PartitionMembers(&P, 0, &members);
  EXPECT_EQ((std::vector<int>{2, 1, 3}), members);
  PartitionMembers(&Bare, 0, &members);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), members);
  PartitionMembers(&Bare, 1, &members);
  EXPECT_EQ((std::vector<int>{0}), members);
  ExpectSamePartitioning(P, Bare);

  Partitioning Q;
  CreateNewPartitioning(&Q, &TS, 3);
  CopyPartitioning(&Bare, &Q);
  EXPECT_FALSE(Q.MemberLists);
  ASSERT_TRUE(Consistent(TS, Q));
  CopyPartitioning(&P, &Q);
  EXPECT_TRUE(Q.MemberLists);
  ASSERT_TRUE(Consistent(TS, Q));
  EXPECT_EQ((std::vector<int>{2, 1, 3}), Members(Q, 0));
  // A new record has lists again.
  CreateNewPartitioning(&Bare, &TS, 2);
  EXPECT_TRUE(Bare.MemberLists);
  ASSERT_TRUE(Consistent(TS, Bare));
}

TEST(Partitioning, JoinPartitionsKeepsPartitionsDense) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{0}, {1}, {2}, {3}, {4}, {5}, {6}});
  struct Case {
    int a, b;
    std::vector<std::vector<int>> want;  // member lists afterwards
  };
  // Start: partition 0 = {3, 0}, 1 = {4, 1}, 2 = {6, 5, 2}.
  const Case cases[] = {
      {0, 1, {{3, 0, 4, 1}, {2, 5, 6}}},  // the last partition lands in slot 1, reversed
      {0, 2, {{3, 0, 6, 5, 2}, {4, 1}}},  // b is the last: nothing moves afterwards
      {2, 0, {{0, 3, 2, 5, 6}, {4, 1}}},  // a is the last: the merged cluster, reversed, in b
      {2, 1, {{3, 0}, {1, 4, 2, 5, 6}}}, {1, 0, {{2, 5, 6}, {4, 1, 3, 0}}},
  };
  for (const Case& c : cases) {
    Partitioning P;
    CreateNewPartitioning(&P, &TS, 3);
    int start[] = {0, 1, 2, 0, 1, 2, 2};
    for (int v = 0; v < 7; v++) ChangePartition(&TS, &P, start[v], v);
    ChangePartition(&TS, &P, 2, 5);
    ChangePartition(&TS, &P, 2, 6);
    ASSERT_EQ((std::vector<int>{6, 5, 2}), Members(P, 2));
    // One join by itself, and the same join through a run of joins put in
    // place at its end.
    Partitioning Q;
    CreateNewPartitioning(&Q, &TS, 3);
    CopyPartitioning(&P, &Q);
    JoinPartitions(&TS, &P, c.a, c.b);
    PartitionJoins joins(&TS, &Q);
    joins.Join(c.a, c.b);
    joins.Finish();
    for (const Partitioning* R : {&P, &Q}) {
      ASSERT_TRUE(Consistent(TS, *R)) << "join " << c.a << " " << c.b;
      ASSERT_EQ(2, R->PartitionCount);
      for (int p = 0; p < 2; p++)
        EXPECT_EQ(c.want[p], Members(*R, p)) << "join " << c.a << " " << c.b << " slot " << p;
    }
  }
}

// A run of joins put in place at its end leaves the lists, indices, sums
// and counts of the joins one at a time, on any number of threads: joins
// of empty partitions, of the last partition, chains that join merged
// partitions again and move them (reversed) more than once.
TEST(Partitioning, RunOfJoinsMatchesTheJoinsOneAtATime) {
  setrangen2(99, 101);
  const int count = 40000, partitions = 300;
  Codebook TS;
  RandomTrainingSet(&TS, count, 2, 2, 255);
  Partitioning start;
  CreateNewPartitioning(&start, &TS, partitions);
  for (int v = 0; v < count; v++) {
    int r = irand(0, 99);
    // Partition 0 keeps some members; partitions 200 and up stay empty.
    if (r >= 10) ChangePartition(&TS, &start, irand(0, 199), v);
  }
  std::vector<std::pair<int, int>> pairs;
  for (int n = partitions; n > 20; n--) {
    int a = irand(0, n - 1), b;
    do b = irand(0, n - 1);
    while (b == a);
    pairs.push_back({a, b});
  }
  Partitioning want;
  CreateNewPartitioning(&want, &TS, partitions);
  CopyPartitioning(&start, &want);
  for (auto [a, b] : pairs) JoinPartitions(&TS, &want, a, b);
  // Lists kept, without their back links, or not kept at all; the run of
  // joins, and without lists also the joins one at a time.
  enum Kind { Lists, Trimmed, NoLists, NoListsOneAtATime };
  for (int threads : {1, 2, 8})
    for (Kind kind : {Lists, Trimmed, NoLists, NoListsOneAtATime}) {
      SetThreadCount(threads);
      Partitioning got;
      CreateNewPartitioning(&got, &TS, partitions);
      CopyPartitioning(&start, &got);
      if (kind == Trimmed) TrimPartitioning(&got);
      if (kind >= NoLists) DropMemberLists(&got);
      if (kind == NoListsOneAtATime) {
        for (auto [a, b] : pairs) JoinPartitions(&TS, &got, a, b);
      } else {
        PartitionJoins joins(&TS, &got);
        for (auto [a, b] : pairs) joins.Join(a, b);
        joins.Finish();
      }
      const std::string what = "threads " + std::to_string(threads) + " kind " + std::to_string(kind);
      ASSERT_TRUE(Consistent(TS, got)) << what;
      ExpectSamePartitioning(want, got, what);
      EXPECT_EQ(kind != Lists, got.PrevVector.empty()) << what;
      EXPECT_EQ(kind < NoLists, got.MemberLists) << what;
    }
  SetThreadCount(0);
  // A join that JoinPartitions refuses is refused with its message.
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 3);
  PartitionJoins joins(&TS, &P);
  std::string err = FatalMessage([&] { joins.Join(1, 3); });
  EXPECT_NE(std::string::npos, err.find("ERROR: JoinPartitions: cannot join partitions 1 and 3 of 3.")) << err;
}

TEST(Partitioning, JoinPartitionsRefusesInvalidPairs) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{0}, {1}});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {-1, 1}}) {
    std::string err = FatalMessage([&] { JoinPartitions(&TS, &P, a, b); });
    EXPECT_NE(std::string::npos, err.find("ERROR: JoinPartitions")) << err;
  }
  EXPECT_TRUE(Consistent(TS, P));
}

TEST(Partitioning, RandomOperationsKeepInvariantsAndListOrders) {
  setrangen2(1234, 5678);
  Codebook TS;
  RandomTrainingSet(&TS, 60, 2, 2, 255);
  // Bare undergoes every operation too, without member lists: its
  // indices, sums and counts follow P's.
  Partitioning P, Bare;
  CreateNewPartitioning(&P, &TS, 5);
  CreateNewPartitioning(&Bare, &TS, 5);
  DropMemberLists(&Bare);
  ListModel model(60, 5);
  for (int step = 0; step < 3000; step++) {
    // Now and then the back links are dropped; the next unlinking move
    // makes them again from the lists.
    if (irand(0, 19) == 0) TrimPartitioning(&P);
    int op = irand(0, 99);
    if (op < 70) {
      int t = irand(-1, P.PartitionCount - 1), v = irand(0, 59);
      ChangePartition(&TS, &P, t, v);
      ChangePartition(&TS, &Bare, t, v);
      model.Change(t, v);
    } else if (op < 85 && P.PartitionCount >= 2) {
      int a = irand(0, P.PartitionCount - 1), b;
      do b = irand(0, P.PartitionCount - 1);
      while (b == a);
      JoinPartitions(&TS, &P, a, b);
      JoinPartitions(&TS, &Bare, a, b);
      model.Join(a, b);
    } else if (op < 95) {
      int n = P.PartitionCount + irand(1, 3);
      IncreaseNumberOfPartitions(&P, n);
      IncreaseNumberOfPartitions(&Bare, n);
      model.Lists.resize(n);
    } else if (op < 99) {
      // Continue on a copy in a larger record with stale spare partitions
      // (and, for Bare, with lists that the copy drops).
      for (Partitioning* R : {&P, &Bare}) {
        Partitioning Q;
        CreateNewPartitioning(&Q, &TS, R->PartitionCount + 4);
        ChangePartition(&TS, &Q, R->PartitionCount + 2, 0);
        CopyPartitioning(R, &Q);
        *R = std::move(Q);
      }
    } else {
      PutAllInOwnPartition(&TS, &P);
      PutAllInOwnPartition(&TS, &Bare);
      model.Lists.assign(60, {});
      for (int i = 0; i < 60; i++) model.Lists[i].push_back(i), model.Index[i] = i;
    }
    ASSERT_TRUE(Consistent(TS, P)) << "step " << step << " op " << op;
    ASSERT_TRUE(SameLists(model, P)) << "step " << step << " op " << op;
    ASSERT_TRUE(Consistent(TS, Bare)) << "step " << step << " op " << op;
    ASSERT_FALSE(Bare.MemberLists);
    ExpectSamePartitioning(P, Bare, "step " + std::to_string(step));
  }
}

// A batch of moves gives what its moves one at a time give, in the order
// they were made and on any number of threads: big batches run on all
// threads, with runs of moving neighbours in a list, vectors leaving every
// partition or coming from none, moves back into the own partition, and
// partitions that only lose or only gain members.
TEST(Partitioning, BatchOfMovesMatchesTheMovesOneAtATime) {
  setrangen2(4242, 77);
  const int count = 60000, partitions = 40;
  Codebook TS;
  RandomTrainingSet(&TS, count, 4, 1, 255);
  Partitioning start;
  CreateNewPartitioning(&start, &TS, partitions + 3);
  // Partition 0 keeps long stretches of its first members in index order.
  for (int v = 0; v < count; v++) {
    int r = irand(0, 99);
    if (r < 40) continue;
    ChangePartition(&TS, &start, r < 45 ? -1 : irand(0, partitions - 1), v);
  }
  for (auto [batch, ascending] : std::vector<std::pair<int, bool>>{{20, false}, {50000, false}, {50000, true}}) {
    // Distinct vectors in a random or in ascending order (as the passes
    // make them); partition 7 gains nothing, partition 9 loses nothing.
    std::vector<int> order(count);
    for (int v = 0; v < count; v++) order[v] = v;
    if (!ascending)
      for (int v = count - 1; v > 0; v--) std::swap(order[v], order[irand(0, v)]);
    std::vector<std::pair<int, int>> moves;  // vector, target
    for (int v : order) {
      if (static_cast<int>(moves.size()) == batch) break;
      if (start.PartitionIndex[v] == 9) continue;
      int r = irand(0, 99), t;
      if (r < 5)
        t = -1;
      else if (r < 10)
        t = start.PartitionIndex[v];
      else if (r < 40)
        t = 0;
      else
        do t = irand(0, partitions - 1);
        while (t == 7);
      moves.push_back({v, t});
    }
    Partitioning want;
    CreateNewPartitioning(&want, &TS, partitions + 3);
    CopyPartitioning(&start, &want);
    for (auto [v, t] : moves) ChangePartition(&TS, &want, t, v);
    PartitionMoves batchMoves;
    for (auto [v, t] : moves) batchMoves.Add(v, t);
    // With lists, with lists but no back links (the batch makes them
    // first), without lists.
    for (int threads : {1, 2, 8})
      for (int kind : {0, 1, 2}) {
        SetThreadCount(threads);
        Partitioning got;
        CreateNewPartitioning(&got, &TS, partitions + 3);
        CopyPartitioning(&start, &got);
        if (kind == 1) TrimPartitioning(&got);
        if (kind == 2) DropMemberLists(&got);
        ChangePartitions(&TS, &got, batchMoves);
        const std::string what = "batch " + std::to_string(batch) + (ascending ? " ascending" : "") + " threads " +
                                 std::to_string(threads) + " kind " + std::to_string(kind);
        ASSERT_TRUE(Consistent(TS, got)) << what;
        ExpectSamePartitioning(want, got, what);
        EXPECT_EQ(kind == 2 ? 0u : static_cast<size_t>(count), got.PrevVector.size()) << what;
      }
    SetThreadCount(0);
  }
}

// A move out of range ends a batch as it ends the moves one at a time: the
// moves before it are made, and the partitioning stays whole.
TEST(Partitioning, BatchOfMovesStopsAtAMoveOutOfRangeAsTheMovesOneAtATime) {
  setrangen2(4243, 78);
  const int count = 30000, partitions = 8;
  Codebook TS;
  RandomTrainingSet(&TS, count, 4, 1, 255);
  for (auto [v, t] : std::vector<std::pair<int, int>>{{0, partitions}, {count, 1}}) {
    PartitionMoves batchMoves;
    for (int u = 1; u < count; u++) batchMoves.Add(u, irand(0, partitions - 1));
    batchMoves.Add(v, t);
    batchMoves.Add(0, 1);
    Partitioning want, got;
    CreateNewPartitioning(&want, &TS, partitions);
    CreateNewPartitioning(&got, &TS, partitions);
    testing::internal::CaptureStderr();
    EXPECT_THROW(for (int k = 0; k < batchMoves.Size(); k++)
                     ChangePartition(&TS, &want, batchMoves.Targets[k], batchMoves.Vectors[k]),
                 ExitException);
    EXPECT_THROW(ChangePartitions(&TS, &got, batchMoves), ExitException);
    const std::string message = testing::internal::GetCapturedStderr();
    const std::string one = "ERROR: ChangePartition: training vector " + std::to_string(v) + " or partition " +
                            std::to_string(t) + " out of range.\n";
    EXPECT_EQ(one + one, message);
    ASSERT_TRUE(Consistent(TS, got));
    ExpectSamePartitioning(want, got);
  }
}

// A pass's moves go to ChangePartitions in batches of at most MoveBatch:
// several batches, and a move out of range after whole batches, end as the
// moves one at a time do.
TEST(Partitioning, PassOfMovesInSeveralBatchesMatchesTheMovesOneAtATime) {
  setrangen2(515, 9);
  const int count = 2 * MoveBatch + MoveBatch / 2, partitions = 30;
  Codebook TS;
  RandomTrainingSet(&TS, count, 1, 1, 255);
  Partitioning start;
  CreateNewPartitioning(&start, &TS, partitions);
  for (int v = 0; v < count; v += 3) ChangePartition(&TS, &start, irand(0, partitions - 1), v);
  SearchResults results(count, partitions + 1);
  int moving = 0, last = -1;
  for (int v = 0; v < count; v++) {
    if (irand(0, 9) == 0) continue;
    results.Set(v, irand(0, partitions - 1));
    moving++;
    if (moving == MoveBatch + 17) last = v;
  }
  ASSERT_GT(moving, 2 * MoveBatch);
  for (bool outOfRange : {false, true})
    for (bool lists : {true, false}) {
      // Out of range: the entry of the move after a whole batch and more is
      // partition `partitions` (the codebook has one more entry).
      if (outOfRange) results.Set(last, partitions);
      Partitioning want, got;
      CreateNewPartitioning(&want, &TS, partitions);
      CreateNewPartitioning(&got, &TS, partitions);
      CopyPartitioning(&start, &want);
      CopyPartitioning(&start, &got);
      if (!lists) DropMemberLists(&got);
      std::string wantMessage, gotMessage;
      auto oneByOne = [&] { results.ForEachMove([&](int i, int j) { ChangePartition(&TS, &want, j, i); }); };
      auto pass = [&] { ApplyMoves(&TS, &got, results, [](int i) { return i; }); };
      if (outOfRange) {
        wantMessage = FatalMessage(oneByOne);
        gotMessage = FatalMessage(pass);
        EXPECT_NE(std::string::npos, gotMessage.find("ERROR: ChangePartition"));
      } else {
        oneByOne();
        pass();
      }
      const std::string what = std::string(outOfRange ? "out of range" : "in range") + (lists ? "" : " no lists");
      EXPECT_EQ(wantMessage, gotMessage) << what;
      ASSERT_TRUE(Consistent(TS, got)) << what;
      ExpectSamePartitioning(want, got, what);
    }
}

// A pass whose searches move their vectors as they go (MovePass) ends as
// the moves one at a time in ascending order, on any number of threads,
// with lists (gathered, then applied) and without (made at once, sums
// kept per chunk); a target beyond the record is refused as ApplyMoves
// refuses it; a search that fails in the middle leaves a whole record.
TEST(Partitioning, MovesMadeAsTheSearchesGoMatchTheMovesOneAtATime) {
  setrangen2(616, 10);
  const int count = 100000, partitions = 30;
  Codebook TS;
  RandomTrainingSet(&TS, count, 3, 1, 255);
  Partitioning start;
  CreateNewPartitioning(&start, &TS, partitions);
  for (int v = 0; v < count; v += 3) ChangePartition(&TS, &start, irand(0, partitions - 1), v);
  std::vector<int> target(count, -1);
  for (int v = 0; v < count; v++)
    if (irand(0, 3) != 0) target[v] = irand(0, partitions - 1);
  target[count / 2] = partitions;  // beyond the record: the pass's last entry
  auto pass = [&](Partitioning* P, int entries, int failAt) {
    MovePass moves(&TS, P, count, entries);
    ParallelFor(count, 64, [&](int begin, int end) {
      MovePass::Chunk chunk(&moves);
      for (int v = begin; v < end; v++) {
        if (v == failAt) throw std::runtime_error("search failed");
        if (target[v] >= 0 && target[v] < entries) chunk.Move(v, v, target[v]);
      }
    });
    moves.Finish([](int i) { return i; });
  };
  for (int entries : {partitions, partitions + 1})
    for (int threads : {1, 8})
      for (bool lists : {true, false}) {
        SetThreadCount(threads);
        const std::string what = "entries " + std::to_string(entries) + " threads " + std::to_string(threads) +
                                 (lists ? "" : " no lists");
        Partitioning want, got;
        CreateNewPartitioning(&want, &TS, partitions);
        CreateNewPartitioning(&got, &TS, partitions);
        CopyPartitioning(&start, &want);
        CopyPartitioning(&start, &got);
        if (!lists) DropMemberLists(&got);
        auto oneByOne = [&] {
          for (int v = 0; v < count; v++)
            if (target[v] >= 0 && target[v] < entries) ChangePartition(&TS, &want, target[v], v);
        };
        if (entries > partitions) {
          const std::string wantMessage = FatalMessage(oneByOne);
          EXPECT_EQ(wantMessage, FatalMessage([&] { pass(&got, entries, -1); })) << what;
        } else {
          oneByOne();
          pass(&got, entries, -1);
        }
        ASSERT_TRUE(Consistent(TS, got)) << what;
        ExpectSamePartitioning(want, got, what);
        if (lists || entries > partitions) continue;
        EXPECT_THROW(pass(&got, entries, 7 * count / 8), std::runtime_error) << what;
        ASSERT_TRUE(Consistent(TS, got)) << what;
      }
  SetThreadCount(0);
}

// Indices take 16 bits while the record has room for at most 32768
// partitions and 32 bits beyond; growing past that, and copying between
// records of either width, keeps every index.
TEST(Partitioning, IndicesKeepTheirValuesInEitherWidth) {
  setrangen2(31, 41);
  const int count = 40000, narrow = PartitionIndexArray::NarrowPartitions;
  Codebook TS;
  RandomTrainingSet(&TS, count, 1, 1, 255);
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 8);
  EXPECT_FALSE(P.PartitionIndex.Wide());
  for (int v = 0; v < count; v += 3) ChangePartition(&TS, &P, v % 9 - 1, v);
  const std::vector<int32_t> before = P.PartitionIndex;
  IncreaseNumberOfPartitions(&P, narrow + 1);
  EXPECT_TRUE(P.PartitionIndex.Wide());
  EXPECT_EQ(before, P.PartitionIndex);
  ChangePartition(&TS, &P, narrow, 5);
  EXPECT_EQ(narrow, P.PartitionIndex[5]);
  ASSERT_TRUE(Consistent(TS, P));

  // Into a record of 16 bits, whose largest index still fits.
  ChangePartition(&TS, &P, narrow - 1, 5);
  IncreaseNumberOfPartitions(&P, narrow);
  Partitioning Q;
  CreateNewPartitioning(&Q, &TS, narrow);
  EXPECT_FALSE(Q.PartitionIndex.Wide());
  CopyPartitioning(&P, &Q);
  ASSERT_TRUE(Consistent(TS, Q));
  EXPECT_EQ(P.PartitionIndex, Q.PartitionIndex);
  EXPECT_EQ(P.NextVector, Q.NextVector);
  EXPECT_EQ(narrow - 1, Q.PartitionIndex[5]);
  // And back into one of 32 bits.
  Partitioning R;
  CreateNewPartitioning(&R, &TS, count);
  EXPECT_TRUE(R.PartitionIndex.Wide());
  CopyPartitioning(&Q, &R);
  ASSERT_TRUE(Consistent(TS, R));
  EXPECT_EQ(Q.PartitionIndex, R.PartitionIndex);
}

TEST(Partitioning, PutAllInOwnPartitionEmptiesPartitionsBeyondTheTrainingSet) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{5}, {6}, {7}}, {2, 1, 1});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 5);
  ChangePartition(&TS, &P, 4, 1);  // partition 4 holds a member before the call
  PutAllInOwnPartition(&TS, &P);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ(3, P.PartitionCount);
  for (int i = 0; i < 3; i++) EXPECT_EQ((std::vector<int>{i}), Members(P, i));
  EXPECT_EQ(10, P.PartitionSums[0].VectorSum[0]);
  EXPECT_EQ(-1, P.FirstVector[4]);
}

TEST(Partitioning, GrowingKeepsSumsAndAddsEmptyPartitions) {
  setrangen2(11, 22);
  Codebook TS;
  RandomTrainingSet(&TS, 20, 3, 1, 100);
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  for (int v = 0; v < 20; v += 2) ChangePartition(&TS, &P, 1, v);
  std::vector<int> members1 = Members(P, 1);
  IncreaseNumberOfPartitions(&P, 1000);  // reallocates the sums
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ(1000, P.AllocatedSize);
  EXPECT_EQ(members1, Members(P, 1));
  IncreaseNumberOfPartitions(&P, 2);  // only the count
  EXPECT_EQ(1000, P.AllocatedSize);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_NE(std::string::npos, FatalMessage([&] { IncreaseNumberOfPartitions(&P, -1); }).find("ERROR: "));
}

TEST(Partitioning, CopyPartitioningChecksTheDestination) {
  Codebook TS, other;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  MakeTrainingSet(&other, 1, 1, {{1}, {2}});
  Partitioning P, small, foreign;
  CreateNewPartitioning(&P, &TS, 3);
  CreateNewPartitioning(&small, &TS, 2);
  CreateNewPartitioning(&foreign, &other, 3);
  EXPECT_EQ("ERROR: Destination partitioning is too small (3 -> 2).\n",
            FatalMessage([&] { CopyPartitioning(&P, &small); }));
  EXPECT_EQ("ERROR: Partitionings are not for same training set.\n",
            FatalMessage([&] { CopyPartitioning(&P, &foreign); }));
}

TEST(Partitioning, CreationRefusesWhatCannotBePartitioned) {
  Codebook TS, empty;
  MakeTrainingSet(&TS, 1, 1, {{1}});
  MakeTrainingSet(&empty, 1, 1, {});
  Partitioning P;
  EXPECT_EQ("ERROR: Number of partitions must be at least 1 (was 0).\n",
            FatalMessage([&] { CreateNewPartitioning(&P, &TS, 0); }));
  EXPECT_EQ("ERROR: The training set has no vectors to partition.\n",
            FatalMessage([&] { CreateNewPartitioning(&P, &empty, 1); }));
  EXPECT_EQ(0, P.AllocatedSize);
}

TEST(Partitioning, AllocationFailureIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on impossible allocations instead of failing them";
#else
  // 2^20 partitions of 2^30 sums each: more bytes than any address space.
  Codebook huge;
  huge.DimensionX = huge.DimensionY = 1 << 15;
  huge.BookSize = 1;
  huge.Book.resize(1);
  Partitioning P;
  std::string err = FatalMessage([&] { CreateNewPartitioning(&P, &huge, 1 << 20); });
  EXPECT_EQ(0u, err.find("ERROR: Not enough memory for a partitioning")) << err;
  EXPECT_TRUE(P.SumStorage.empty());
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}});
  CreateNewPartitioning(&P, &TS, 1);
  P.VectorSize = 1 << 30;  // growing would need 2^50 sums
  err = FatalMessage([&] { IncreaseNumberOfPartitions(&P, 1 << 20); });
  EXPECT_EQ(0u, err.find("ERROR: Not enough memory for a partitioning")) << err;
#endif
}

TEST(Partitioning, ChangePartitionRefusesIndicesOutOfRange) {
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  for (auto [t, v] : std::vector<std::pair<int, int>>{{2, 0}, {-2, 0}, {0, 2}, {0, -1}})
    EXPECT_NE(std::string::npos,
              FatalMessage([&] { ChangePartition(&TS, &P, t, v); }).find("ERROR: ChangePartition"));
  EXPECT_TRUE(Consistent(TS, P));
}

TEST(Partitioning, CentroidRoundsHalfUp) {
  Codebook TS;
  MakeTrainingSet(&TS, 2, 1, {{1, 2}, {2, 4}}, {1, 2});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  OwnedNode node = CreateEmptyNode(2);
  PartitionCentroid(&P, 0, &node.Node);
  EXPECT_EQ(2, node.Node.Vector[0]);  // 5 / 3
  EXPECT_EQ(3, node.Node.Vector[1]);  // 10 / 3
  EXPECT_EQ(3, node.Node.Freq);
  EXPECT_EQ(3, node.Node.VectorMean);  // 2.5
  EXPECT_EQ("ERROR: PartitionCentroid Pindex=1 CCFreq=0\n",
            FatalMessage([&] { PartitionCentroid(&P, 1, &node.Node); }));

  // Negative sums round to the nearest integer, halves up, as positive
  // ones do (a half added and cut toward zero moved them toward zero).
  struct {
    std::vector<std::vector<int32_t>> members;
    std::vector<int32_t> freqs;
    std::vector<int32_t> want;
    int32_t mean;
  } negative[] = {
      {{{-1000, -3}}, {1}, {-1000, -3}, -501},       // a lone vector; mean -501.5
      {{{-2, -1}, {-3, -8}}, {1, 1}, {-2, -4}, -3},  // -2.5, -4.5; mean -3
      {{{-1, -8}, {-2, -7}}, {1, 2}, {-2, -7}, -4},  // -5/3, -22/3; mean -4.5
  };
  for (const auto& k : negative) {
    Codebook members;
    MakeTrainingSet(&members, 2, 1, k.members, k.freqs);
    Partitioning all;
    CreateNewPartitioning(&all, &members, 1);
    OwnedNode centroid = CreateEmptyNode(2);
    PartitionCentroid(&all, 0, &centroid.Node);
    EXPECT_EQ(k.want, std::vector<int32_t>(centroid.Node.Vector, centroid.Node.Vector + 2)) << k.members[0][0];
    EXPECT_EQ(k.mean, centroid.Node.VectorMean) << k.members[0][0];
    FreeNode(&centroid);
  }
}

// ---------------------------------------------------------------------------
// FillEmptyPartitions.

struct FillFixture {
  Codebook TS, CB;
  Partitioning P;
  // One-element vectors; partition[i] is the partition of training vector i.
  FillFixture(const std::vector<int32_t>& values, const std::vector<int32_t>& freqs,
              const std::vector<int32_t>& code, const std::vector<int>& partition) {
    std::vector<std::vector<int32_t>> vectors;
    for (int32_t v : values) vectors.push_back({v});
    MakeTrainingSet(&TS, 1, 1, vectors, freqs);
    CreateNewCodebook(&CB, static_cast<int>(code.size()), &TS);
    for (size_t j = 0; j < code.size(); j++) CB.Book[j].Vector[0] = code[j], CB.Book[j].Freq = 1;
    CreateNewPartitioning(&P, &TS, static_cast<int>(code.size()));
    for (size_t i = 0; i < partition.size(); i++) ChangePartition(&TS, &P, partition[i], static_cast<int>(i));
  }
};

TEST(FillEmptyPartitions, TakesTheWorstServedVectors) {
  struct Case {
    const char* what;
    std::vector<int32_t> values, freqs, code;
    std::vector<int> partition;
    std::vector<int> want;  // partition of every training vector afterwards
  };
  Case cases[] = {
      // errors 0, 100, 200, 0: vector 2 goes to the empty partition 1
      {"largest error", {0, 10, 20, 30}, {1, 1, 2, 1}, {0, 99, 30}, {0, 0, 2, 2}, {0, 0, 1, 2}},
      // errors 0, 200, 200, 0: equal errors, the lower index wins
      {"tie", {0, 10, 20, 30}, {1, 2, 2, 1}, {0, 99, 30}, {0, 0, 2, 2}, {0, 1, 2, 2}},
      // frequency weighs in: 3 x 4 beats 1 x 9
      {"weighted", {0, 2, 3, 10}, {1, 3, 1, 1}, {0, 99, 10}, {0, 0, 0, 2}, {0, 1, 0, 2}},
      // empties 1 and 3: the worst (vector 3, 900) to 1, the second (vector 1, 400) to 3
      {"two", {0, 20, 5, 30}, {1, 1, 1, 1}, {0, 99, 0, 99}, {0, 0, 2, 2}, {0, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    FillFixture f(c.values, c.freqs, c.code, c.partition);
    FillEmptyPartitions(&f.TS, &f.CB, &f.P);
    ASSERT_TRUE(Consistent(f.TS, f.P)) << c.what;
    EXPECT_EQ(c.want, f.P.PartitionIndex) << c.what;
    // Each filled partition's code vector is its only member.
    for (int p = 0; p < f.P.PartitionCount; p++) {
      if (f.P.CCSize[p] == 0) continue;
      std::vector<int> m = Members(f.P, p);
      if (m.size() == 1 && c.code[p] == 99) {
        EXPECT_EQ(c.values[m[0]], f.CB.Book[p].Vector[0]) << c.what;
        EXPECT_EQ(c.freqs[m[0]], f.CB.Book[p].Freq) << c.what;
      }
    }
  }
}

TEST(FillEmptyPartitions, UpdatesTheSourcePartitionsAndFillsLaterEmptiedOnes) {
  // Partition 1 = {100} at code 50 (error 2500), partition 2 = {0, 5, 7} at
  // code 6 (errors 36, 1, 1); 0 and 3 are empty, so two candidates: vector 1
  // and vector 0.
  FillFixture f({0, 100, 5, 7}, {1, 1, 1, 1}, {99, 50, 6, 99}, {2, 1, 2, 2});
  f.TS.Book[1].Name = "far";
  FillEmptyPartitions(&f.TS, &f.CB, &f.P);
  ASSERT_TRUE(Consistent(f.TS, f.P));
  // Vector 1 fills 0 and empties 1; the walk reaches 1 with a candidate left.
  EXPECT_EQ((std::vector<int>{1, 0, 2, 2}), f.P.PartitionIndex);
  EXPECT_EQ(100, f.CB.Book[0].Vector[0]);
  EXPECT_EQ("far", f.CB.Book[0].Name);
  EXPECT_EQ(0, f.CB.Book[1].Vector[0]);
  // Partition 2 lost vector 0: its code vector is the centroid of {5, 7}.
  EXPECT_EQ(6, f.CB.Book[2].Vector[0]);
  EXPECT_EQ(2, f.CB.Book[2].Freq);
  // No candidate was left for partition 3.
  EXPECT_EQ(0, CCFreq(&f.P, 3));

  // With one empty partition only, the emptied source stays empty, its code
  // vector unchanged and its frequency 0.
  FillFixture h({0, 100, 5, 7}, {1, 1, 1, 1}, {99, 50, 6}, {2, 1, 2});
  ChangePartition(&h.TS, &h.P, 2, 3);
  FillEmptyPartitions(&h.TS, &h.CB, &h.P);
  ASSERT_TRUE(Consistent(h.TS, h.P));
  EXPECT_EQ((std::vector<int>{2, 0, 2, 2}), h.P.PartitionIndex);
  EXPECT_EQ(0, CCFreq(&h.P, 1));
  EXPECT_EQ(50, h.CB.Book[1].Vector[0]);
  EXPECT_EQ(0, h.CB.Book[1].Freq);
}

TEST(FillEmptyPartitions, NothingHappensWithoutEmptyPartitions) {
  FillFixture f({0, 10, 20}, {1, 1, 1}, {3, 18}, {0, 0, 1});
  std::vector<int32_t> index = f.P.PartitionIndex;
  std::vector<int> m0 = Members(f.P, 0);
  FillEmptyPartitions(&f.TS, &f.CB, &f.P);
  EXPECT_EQ(index, f.P.PartitionIndex);
  EXPECT_EQ(m0, Members(f.P, 0));
  EXPECT_EQ(3, f.CB.Book[0].Vector[0]);
  EXPECT_EQ(1, f.CB.Book[0].Freq);
}

// ---------------------------------------------------------------------------
// The partitioning file.

const std::string Header = "VQ PARTITIONING 2.0\n";
const std::string Hyphens = "-------------------------------------\n";

TEST(PartitioningFile, ExampleIsWrittenByteForByte) {
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  TS.Book[1].Name = "x";
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  ChangePartition(&TS, &P, 1, 1);
  WritePartitioning((dir / "a.pa").c_str(), &P, &TS, 0);
  EXPECT_EQ(Header + "2\n3\n" + Hyphens + "1\n2 x\n1\n", ReadFileBytes(dir / "a.pa"));

  P.GenerationMethod = "GLA";
  WritePartitioning((dir / "b.pa").c_str(), &P, &TS, 0);
  EXPECT_EQ(Header + "2\n3\nGLA\n" + Hyphens + "1\n2 x\n1\n", ReadFileBytes(dir / "b.pa"));
  // A method beginning with a hyphen would read as the separator.
  P.GenerationMethod = "-x";
  WritePartitioning((dir / "c.pa").c_str(), &P, &TS, 0);
  EXPECT_EQ(Header + "2\n3\n" + Hyphens + "1\n2 x\n1\n", ReadFileBytes(dir / "c.pa"));
}

TEST(PartitioningFile, RoundTripKeepsPartitionsAndSums) {
  setrangen2(77, 88);
  TempDir dir;
  Codebook TS;
  RandomTrainingSet(&TS, 50, 2, 2, 255);
  for (int i = 0; i < 50; i += 7) TS.Book[i].Name = std::string("v").append(std::to_string(i));
  TS.Book[3].Name = "two\nlines";  // a line break in a name must not break the file
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 6);
  for (int i = 0; i < 50; i++) ChangePartition(&TS, &P, irand(0, 5), i);
  P.GenerationMethod = "random";
  std::string name = dir / "r.pa";
  WritePartitioning(name.c_str(), &P, &TS, 0);
  Partitioning Q;
  ReadPartitioning(name.c_str(), &Q, &TS);
  ASSERT_TRUE(Consistent(TS, Q));
  EXPECT_EQ(P.PartitionIndex, Q.PartitionIndex);
  EXPECT_EQ(P.PartitionCount, Q.PartitionCount);
  EXPECT_EQ("random", Q.GenerationMethod);
  for (int p = 0; p < 6; p++) {
    EXPECT_EQ(CCFreq(&P, p), CCFreq(&Q, p));
    std::vector<int> m = Members(Q, p);
    EXPECT_TRUE(std::is_sorted(m.rbegin(), m.rend())) << "partition " << p << " not in reverse index order";
    for (int k = 0; k < 4; k++) EXPECT_EQ(P.PartitionSums[p].VectorSum[k], Q.PartitionSums[p].VectorSum[k]);
  }
}

TEST(PartitioningFile, ReaderAcceptsCNotationAndIgnoresNames) {
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  std::string name = dir / "n.pa";
  WriteFileBytes(name, "VQ PARTITIONING 2.0\n0x3\n03\nmade by hand\n" + Hyphens + "0x3 name 1\r\n  2\n\n1 x");
  Partitioning P;
  ReadPartitioning(name.c_str(), &P, &TS);
  ASSERT_TRUE(Consistent(TS, P));
  EXPECT_EQ(3, P.PartitionCount);
  EXPECT_EQ("made by hand", P.GenerationMethod);
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), P.PartitionIndex);
}

// Bytes after the last vector line are no part of the partitioning: a
// warning counts them, whichever reader takes the file.
TEST(PartitioningFile, BytesAfterTheLastLineAreAWarningWithTheirCount) {
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  std::string name = dir / "t.pa";
  WriteFileBytes(name, Header + "2\n3\n" + Hyphens + "1\n2\n1\n\n4\n");
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "ReadPartitioningFrom" : "ReadPartitioning");
    Partitioning P;
    testing::internal::CaptureStdout();
    if (opened) {
      SystemFile file;
      std::string found = name;
      ASSERT_EQ(PAFILE, OpenSystemFile(found, 3, &file));
      ReadPartitioningFrom(&file, &P, &TS);
    } else {
      ReadPartitioning(name.c_str(), &P, &TS);
    }
    EXPECT_EQ("WARNING: 3 bytes after the last record of " + name + " are ignored.\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 0}), P.PartitionIndex);
  }
}

TEST(PartitioningFile, MalformedFilesAreRefused) {
  const std::string ok = Header + "2\n3\n" + Hyphens;
  struct Case {
    std::string content;
    std::string message;
  };
  Case cases[] = {
      {"", "ERROR: empty header (NULL)\n"},
      {std::string("\0PARTITIONING\n2\n3\n", 18), "ERROR: empty header (0x00)\n"},
      {Header + "2\n4\n" + Hyphens + "1\n1\n1\n1\n",
       "ERROR: Partitioning is not for this training set (4 != 3).\n"},
      {Header + "2\n-3\n" + Hyphens, "ERROR: Partitioning is not for this training set (-3 != 3).\n"},
      {Header + "0\n3\n" + Hyphens + "1\n1\n1\n", "ERROR: Invalid number of partitions (0) in partitioning file"},
      {Header + "-2\n3\n" + Hyphens, "ERROR: Invalid number of partitions (-2) in partitioning file"},
      {Header + "2000000000\n3\n" + Hyphens, "ERROR: Invalid number of partitions (2000000000)"},
      {Header + "4\n3\n" + Hyphens,
       "ERROR: Invalid number of partitions (4) in partitioning file: 1 to 3 allowed."},
      {Header + "two\n3\n", "ERROR: Number of partitions missing"},
      {Header + "2\n\n", "ERROR: Number of training vectors missing"},
      {Header + "2\n3\n", "ERROR: empty header (NULL)\n"},
      {ok + "1\n0\n1\n", "ERROR: Invalid partition index (0) found.\n"},
      {ok + "1\n3\n1\n", "ERROR: Invalid partition index (3) found.\n"},
      {ok + "1\n-1\n1\n", "ERROR: Invalid partition index (-1) found.\n"},
      {ok + "1\n99999999999\n1\n", "ERROR: Invalid partition index (2147483647) found.\n"},
      {ok + "1\n2\n", "ERROR reading partitioning.\n"},
      {ok + "1\nx\n1\n", "ERROR reading partitioning.\n"},
      {ok, "ERROR reading partitioning.\n"},
  };
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  for (const Case& c : cases) {
    std::string name = dir / "bad.pa";
    WriteFileBytes(name, c.content);
    Partitioning P;
    std::string err = FatalMessage([&] { ReadPartitioning(name.c_str(), &P, &TS); });
    EXPECT_EQ(0u, err.find(c.message)) << "file:\n" << c.content << "\nmessage: " << err;
  }
  Partitioning P;
  EXPECT_NE(std::string::npos,
            FatalMessage([&] { ReadPartitioning((dir / "missing.pa").c_str(), &P, &TS); }).find("ERROR: "));
}

TEST(PartitioningFile, HeaderIsCheckedBeforeAnythingIsAllocated) {
  TempDir dir;
  Codebook empty;
  MakeTrainingSet(&empty, 1, 1, {});
  std::string name = dir / "e.pa";
  WriteFileBytes(name, Header + "1\n0\n" + Hyphens);
  Partitioning P;
  EXPECT_EQ("ERROR: The training set has no vectors to partition.\n",
            FatalMessage([&] { ReadPartitioning(name.c_str(), &P, &empty); }));
  EXPECT_EQ(0, P.AllocatedSize);
  EXPECT_TRUE(P.SumStorage.empty());
}

TEST(PartitioningFile, WriterRefusesAForeignTrainingSetBeforeCreatingTheFile) {
  TempDir dir;
  Codebook TS, other;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}});
  MakeTrainingSet(&other, 1, 1, {{1}, {2}, {3}, {4}});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 2);
  std::string fresh = dir / "fresh.pa", old = dir / "old.pa";
  EXPECT_EQ("ERROR: Partitioning is not for this training set (3 != 4).\n",
            FatalMessage([&] { WritePartitioning(fresh.c_str(), &P, &other, 0); }));
  EXPECT_FALSE(FileExists(fresh));
  WriteFileBytes(old, "keep me");
  FatalMessage([&] { WritePartitioning(old.c_str(), &P, &other, 1); });
  EXPECT_EQ("keep me", ReadFileBytes(old));
  // An existing file without permission to overwrite stays as it was.
  FatalMessage([&] { WritePartitioning(old.c_str(), &P, &TS, 0); });
  EXPECT_EQ("keep me", ReadFileBytes(old));
  WritePartitioning(old.c_str(), &P, &TS, 1);
  EXPECT_EQ(Header + "2\n3\n" + Hyphens + "1\n1\n1\n", ReadFileBytes(old));
}

TEST(PartitioningFile, WriterRefusesVectorsInNoPartition) {
  // Such a file could not be read back: partition numbers start at 1.
  TempDir dir;
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}});
  Partitioning P;
  CreateNewPartitioning(&P, &TS, 1);
  ChangePartition(&TS, &P, -1, 1);
  std::string name = dir / "x.pa";
  std::string err = FatalMessage([&] { WritePartitioning(name.c_str(), &P, &TS, 0); });
  EXPECT_EQ(0u, err.find("ERROR: Training vector 1 is in no partition")) << err;
  EXPECT_FALSE(FileExists(name));
}

}  // namespace
