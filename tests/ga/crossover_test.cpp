// Tests of the crossover operators and the step log: child sizes and
// optimality, the random draws against replays of the generator, the
// pooled-PNN crossover against an independently pooled solution, the
// fatal paths of hopeless parents, and the progress lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "ga/crossover.h"
#include "ga/pnnfast.h"
#include "ga/randomvector.h"
#include "ga/steplog.h"
#include "gacheck.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "testutil.h"

namespace {

using Vectors2 = std::vector<std::vector<int32_t>>;

// Planted walks kN entries of this list and the tests index it by cluster number, so kN below has
// to equal its length. The centres lie at least 100 apart, far more than the few units that
// members and code vectors are moved from them.
const Vectors2 kCentres = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {200, 50}, {50, 200}};
constexpr int kN = 6;

// Squared distance without a root, since the tests just compare distances. The loop runs over the
// length of a, so b must have at least as many components. The widening cast on the first factor
// keeps the product in 64 bits.
int64_t Dist(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int64_t d = 0;
  for (size_t k = 0; k < a.size(); k++) d += static_cast<int64_t>(a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// The order list picks the centres by index, so it sets both which centres are used and where each
// one lands: Shifted({3, 0}, -2, 1) gives (98, 101) and then (-2, 1).
Vectors2 Shifted(const std::vector<int>& order, int dx, int dy) {
  Vectors2 out;
  for (int c : order) out.push_back({kCentres[c][0] + dx, kCentres[c][1] + dy});
  return out;
}

// Six planted clusters of eight vectors each; parent 1 has its code
// vectors near the centres in order, parent 2 elsewhere near them in a
// permuted order.
struct Planted {
  Codebook TS;
  Solution p1, p2, child;
  Planted() {
    // Training vector 8 * c + m is member m of cluster c, which lets later tests recover the
    // cluster as v / 8. The offsets form a three by three grid without its last corner: m = 0
    // gives (-3, -2), m = 4 gives (0, 0) and m = 7 gives (0, 2). All 48 vectors therefore differ,
    // and the frequencies run from 1 to 3.
    Vectors2 vs;
    std::vector<int32_t> fs;
    for (int c = 0; c < kN; c++)
      for (int m = 0; m < 8; m++) {
        vs.push_back({kCentres[c][0] + (m % 3) * 3 - 3, kCentres[c][1] + (m / 3) * 2 - 2});
        fs.push_back(1 + (m + c) % 3);
      }
    MakeTrainingSet(&TS, 2, 1, vs, fs);
    SolutionFromVectors(&TS, &p1, 2 * kN, Shifted({0, 1, 2, 3, 4, 5}, 1, 1));
    // Entry 0 here lies near centre 3 while entry 0 of parent 1 lies near centre 0, so a crossover
    // that matched code vectors by index would be noticed. The two shifts differ as well, so the
    // parents have no code vector in common.
    SolutionFromVectors(&TS, &p2, 2 * kN, Shifted({3, 0, 5, 1, 4, 2}, -2, 1));
    CreateNewSolution(&TS, &child, 2 * kN);  // a fresh child, as vqmate makes it
  }
  ~Planted() {
    // The destructor frees whatever child holds at the end. A test that rebuilds f.child must free
    // the old contents first, and solutions that a test makes for itself are its own to free.
    FreeSolution(&child);
    FreeSolution(&p2);
    FreeSolution(&p1);
    FreeCodebook(&TS);
  }
};

// The codebook and the partitioning carry separate counts, so both are compared with n before the
// partitioning is checked against the training set. An empty string means that the check found no
// fault, otherwise its text appears in the failure.
void ExpectSound(const Codebook* TS, const Solution* S, int n, const std::string& what) {
  EXPECT_EQ(n, S->CB.BookSize) << what;
  EXPECT_EQ(n, S->P.PartitionCount) << what;
  EXPECT_EQ("", CheckPartitioning(TS, &S->P)) << what;
}

TEST(CrossCopy, ChildIsParentOneOptimalityIncluded) {
  Planted f;
  f.p1.Optimality = OPT_BOTH;
  CrossCopy(&f.p1, &f.child);
  EXPECT_EQ(Vectors(&f.p1.CB), Vectors(&f.child.CB));
  EXPECT_EQ(f.p1.P.PartitionIndex, f.child.P.PartitionIndex);
  EXPECT_EQ(OPT_BOTH, f.child.Optimality);
  ExpectSound(&f.TS, &f.child, kN, "copy");
}

TEST(CrossRandom, AlternatesParentsWithoutDuplicates) {
  for (bool reusedSlot : {false, true})
    for (int seed = 1; seed <= 25; seed++) {
      Planted f;
      if (reusedSlot) {
        // A slot that held a solution of 2n partitions, those above n each
        // one training vector at distance 0 from its code vector.
        std::vector<int> assign;
        // Vectors 0 to 5 go to partitions 6 to 11, one each, and the other 42 spread over
        // partitions 0 to 5, seven each. The child must come out the same as from a fresh slot, so
        // nothing of the upper six may survive in it.
        for (int v = 0; v < f.TS.BookSize; v++) assign.push_back(v < kN ? kN + v : v % kN);
        FreeSolution(&f.child);
        BuildSolution(&f.TS, &f.child, 2 * kN, 2 * kN, assign);
      }
      f.child.Optimality = OPT_PARTITIONING;
      // Replay: even entries from parent 1, odd from parent 2, redrawn
      // while the vector is in the child already.
      SeedFor(seed);
      Vectors2 want;
      std::vector<int> from;
      for (int i = 0; i < kN; i++) {
        const Codebook* src = (i % 2 == 0) ? &f.p1.CB : &f.p2.CB;
        int r;
        // Each parent supplies three of the six entries, so at most two of its six distinct
        // vectors are taken when it draws again, and the redraw can end.
        do r = irand(0, kN - 1);
        while (std::find(want.begin(), want.end(), Vec(src, r)) != want.end());
        want.push_back(Vec(src, r));
        from.push_back(r);
      }
      // The replay has used up draws, so the generator is put back to the same seed. The crossover
      // then has to make the same draws in the same order to produce the expected vectors.
      SeedFor(seed);
      CrossRandom(&f.TS, &f.p1, &f.p2, &f.child, kN);
      std::string what = "seed " + std::to_string(seed) + (reusedSlot ? " reused" : " fresh");
      EXPECT_EQ(want, Vectors(&f.child.CB)) << what;
      // The frequency must be the one stored with the chosen parent entry, which is why the replay
      // kept the drawn indices. It is not the frequency of the child's new partition.
      for (int i = 0; i < kN; i++) {
        const Codebook* src = (i % 2 == 0) ? &f.p1.CB : &f.p2.CB;
        EXPECT_EQ(src->Book[from[i]].Freq, f.child.CB.Book[i].Freq) << what << " entry " << i;
      }
      EXPECT_EQ(0, DuplicatesInCodebook(&f.child.CB)) << what;
      ExpectSound(&f.TS, &f.child, kN, what);
      EXPECT_EQ("", CheckNearest(&f.TS, &f.child.CB, &f.child.P)) << what;
      EXPECT_EQ(OPT_PARTITIONING, f.child.Optimality) << what;
    }
}

TEST(CrossRandom, ParentWithoutNewVectorsIsFatal) {
  // Regression: a redraw that loops for ever. Parent 1 offers a single
  // vector, and entry 2 must come from it again.
  Planted f;
  Solution same;
  // All six entries are (0, 0). Entry 0 takes that vector, entry 1 comes from parent 2, and entry
  // 2 finds nothing new in parent 1, which would need three distinct vectors for entries 0, 2 and
  // 4.
  SolutionFromVectors(&f.TS, &same, 2 * kN, Vectors2(kN, {0, 0}));
  setrangen2(1, 2);
  // Capture has to begin before the call, because the message is written on the way to the exit
  // that the test sees as ExitException.
  testing::internal::CaptureStderr();
  EXPECT_THROW(CrossRandom(&f.TS, &same, &f.p2, &f.child, kN), ExitException);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find("ERROR: Parent 1 has 1 distinct vectors, all of them already taken; 3 distinct"))
      << err;
  FreeSolution(&same);
}

TEST(SortByCentroidDistance, OrdersVectorsOnlyByDistanceToTheCentroid) {
  Planted f;
  // Training-set centroid, computed here from scratch.
  std::vector<int32_t> centre(2);
  // Each vector counts as often as its frequency says, and the mean is rounded to whole numbers.
  // The offsets below are taken from this rounded point, so their squared distances are exact.
  for (int k = 0; k < 2; k++) {
    int64_t s = 0;
    for (int v = 0; v < f.TS.BookSize; v++) s += static_cast<int64_t>(f.TS.Book[v].Freq) * f.TS.Book[v].Vector[k];
    centre[k] = RoundQuotient(static_cast<long double>(s) / f.TS.TotalFreq);
  }
  // Distances 100, 25, 0, 25, 25, 2, with three ties.
  Codebook* cb = &f.p2.CB;
  const int offsets[kN][2] = {{10, 0}, {3, 4}, {0, 0}, {0, -5}, {-4, 3}, {1, 1}};
  for (int i = 0; i < kN; i++) {
    cb->Book[i].Vector[0] = centre[0] + offsets[i][0];
    cb->Book[i].Vector[1] = centre[1] + offsets[i][1];
    cb->Book[i].Freq = 100 + i;
    ChangeVectorName(&cb->Book[i], std::to_string(i).c_str());
  }
  // Worked by hand through the exchange passes: the last vector (distance
  // 2) pulls the first 25 out of the run of ties, which it rejoins last.
  Vectors2 before = Vectors(cb), want;
  // Swapping entry i with any later entry that is strictly nearer gives this order: the first pass
  // leaves 2, 0, 1, 3, 4, 5, the second 2, 5, 0, 3, 4, 1, and the rest move 0 to the end. A stable
  // sort would give 2, 5, 1, 3, 4, 0 and fail here.
  for (int i : {2, 5, 3, 4, 1, 0}) want.push_back(before[i]);
  SortByCentroidDistance(&f.TS, cb);
  EXPECT_EQ(want, Vectors(cb));
  // Frequencies and names stay in their slots while the coordinates move. After the sort an
  // entry's frequency may therefore belong to another vector, and callers must not rely on the
  // pair.
  for (int i = 0; i < kN; i++) {
    EXPECT_EQ(100 + i, cb->Book[i].Freq);
    EXPECT_EQ(std::to_string(i), cb->Book[i].Name);
  }
}

// Sorts a temporary copy, so the parent keeps its order and the crossover still meets it unsorted.
// The order among ties is that of the function under test, which the test above pins by hand.
Vectors2 SortedCopy(const Codebook* TS, const Codebook* cb) {
  Codebook tmp;
  CreateNewCodebook(&tmp, cb->BookSize, TS);
  CopyCodebook(cb, &tmp);
  SortByCentroidDistance(TS, &tmp);
  Vectors2 out = Vectors(&tmp);
  FreeCodebook(&tmp);
  return out;
}

TEST(CrossCentroidDistance, OddSizeSplitsAtTheLowerHalf) {
  Planted f;
  // Parents of five code vectors.
  Solution a, b;
  SolutionFromVectors(&f.TS, &a, 10, Shifted({0, 1, 2, 3, 4}, 1, 1));
  SolutionFromVectors(&f.TS, &b, 10, Shifted({5, 4, 3, 2, 1}, -1, 2));
  Vectors2 sa = SortedCopy(&f.TS, &a.CB), sb = SortedCopy(&f.TS, &b.CB);
  std::set<int> firsts;
  for (int seed = 1; seed <= 8; seed++) {
    Solution pa, pb, child;
    // The crossover sorts its parents in place, so every seed gets new copies of a and b.
    CreateNewSolution(&f.TS, &pa, 10);
    CreateNewSolution(&f.TS, &pb, 10);
    CopySolution(&a, &pa);
    CopySolution(&b, &pb);
    CreateNewSolution(&f.TS, &child, 10);
    SeedFor(seed);
    // The first draw decides which parent gives the near half: 1 means parent 2, and 2 means
    // parent 1.
    int r = irand(1, 2);
    firsts.insert(r);
    SeedFor(seed);
    CrossCentroidDistance(&f.TS, &pa, &pb, &child, false);
    const Vectors2& first = (r == 1) ? sb : sa;
    const Vectors2& second = (r == 1) ? sa : sb;
    // With five vectors the split is at 5 / 2 = 2. The second parent gives its sorted places 2 to
    // 4, its farthest vectors, and not its nearest three. The parents share no vector, so no
    // repair disturbs this.
    Vectors2 want = {first[0], first[1], second[2], second[3], second[4]};
    EXPECT_EQ(want, Vectors(&child.CB)) << "seed " << seed << " r " << r;
    EXPECT_EQ(sa, Vectors(&pa.CB)) << "parent 1 is left sorted";
    ExpectSound(&f.TS, &child, 5, "centroid distance");
    // The child is measured through its own optimal partitioning.
    EXPECT_EQ("", CheckNearest(&f.TS, &child.CB, &child.P));
    FreeSolution(&child);
    FreeSolution(&pb);
    FreeSolution(&pa);
  }
  EXPECT_EQ(2u, firsts.size()) << "both parents should give the first half in some seed";
  FreeSolution(&b);
  FreeSolution(&a);
}

TEST(CrossCentroidDistance, RepairsDuplicatesFromTheFirstHalfParent) {
  Planted f;
  // Parent 1: cluster 0's vector (the nearest to the centroid of all) and
  // three far ones. Parent 2: three vectors nearer than that plus the same
  // vector, so with r = 2 the child receives it twice.
  std::vector<int32_t> shared = {30, 30};
  Vectors2 v1 = {shared, {200, 50}, {50, 200}, {0, 0}};
  Vectors2 v2 = {{80, 80}, {90, 80}, {80, 90}, shared};
  int repaired = 0;
  for (int seed = 1; seed <= 12; seed++) {
    Solution pa, pb, child;
    SolutionFromVectors(&f.TS, &pa, 8, v1);
    SolutionFromVectors(&f.TS, &pb, 8, v2);
    CreateNewSolution(&f.TS, &child, 8);
    Vectors2 sa = SortedCopy(&f.TS, &pa.CB), sb = SortedCopy(&f.TS, &pb.CB);
    SeedFor(seed);
    int r = irand(1, 2);
    const Vectors2& first = (r == 1) ? sb : sa;
    const Vectors2& second = (r == 1) ? sa : sb;
    Vectors2 want = {first[0], first[1], second[2], second[3]};
    // With r = 2 the child starts as (30, 30), (0, 0), (80, 90), (30, 30). The earlier copy, entry
    // 0, is the one replaced. Draws cover all four vectors of the first parent, and since two of
    // them are in the child already, (200, 50) or (50, 200) takes the place.
    for (int j = 0; j < 4; j++)
      for (int k = j + 1; k < 4; k++)
        if (want[j] == want[k]) {
          std::vector<int32_t> v;
          do v = first[irand(0, 3)];
          while (std::find(want.begin(), want.end(), v) != want.end());
          want[j] = v;
          repaired++;
        }
    std::pair<int, int> after;
    // The generator state after the replay is kept and compared with the state after the
    // crossover, so a draw too many or too few fails even when the vectors agree.
    getseeds2(&after.first, &after.second);
    SeedFor(seed);
    CrossCentroidDistance(&f.TS, &pa, &pb, &child, false);
    EXPECT_EQ(want, Vectors(&child.CB)) << "seed " << seed << " r " << r;
    std::pair<int, int> got;
    getseeds2(&got.first, &got.second);
    EXPECT_EQ(after, got) << "seed " << seed;
    EXPECT_EQ(0, DuplicatesInCodebook(&child.CB));
    ExpectSound(&f.TS, &child, 4, "repair");
    FreeSolution(&child);
    FreeSolution(&pb);
    FreeSolution(&pa);
  }
  // Without this check the test would pass even if no seed had reached the repair.
  EXPECT_GT(repaired, 0) << "no seed gave the duplicate";
}

TEST(CrossCentroidDistance, ParentsOfOneVectorAreFatal) {
  Planted f;
  Solution pa, pb;
  SolutionFromVectors(&f.TS, &pa, 8, Vectors2(4, {7, 7}));
  SolutionFromVectors(&f.TS, &pb, 8, Vectors2(4, {7, 7}));
  testing::internal::CaptureStderr();
  EXPECT_THROW(CrossCentroidDistance(&f.TS, &pa, &pb, &f.child, false), ExitException);
  std::string err = testing::internal::GetCapturedStderr();
  // The parent's number is left out of the expected text, because the draw decides which parent is
  // asked first.
  EXPECT_NE(std::string::npos, err.find("has 1 distinct vectors, all of them already taken; 2 distinct")) << err;
  FreeSolution(&pb);
  FreeSolution(&pa);
}

TEST(CrossPairwise, TakesParentTwosNearestVectorOnHeads) {
  for (int seed = 1; seed <= 20; seed++) {
    Planted f;
    f.child.Optimality = OPT_PARTITIONING;
    SeedFor(seed);
    Vectors2 want = Vectors(&f.p1.CB);
    // One coin is drawn for each entry, whether or not it leads to a change, and the search itself
    // draws nothing. For j = 0 the vector (1, 1) is replaced on 0 by (-2, 1), entry 1 of parent 2,
    // at squared distance 9.
    for (int j = 0; j < kN; j++)
      if (irand(0, 1) == 0) {
        // Nearest of parent 2 by a full scan; the start index wins ties.
        int g = j;
        for (int q = 0; q < kN; q++)
          if (Dist(Vec(&f.p2.CB, q), want[j]) < Dist(Vec(&f.p2.CB, g), want[j])) g = q;
        want[j] = Vec(&f.p2.CB, g);
      }
    SeedFor(seed);
    CrossPairwise(&f.TS, &f.p1, &f.p2, &f.child);
    // The planted clusters leave no partition empty, so the vectors stay.
    EXPECT_EQ(want, Vectors(&f.child.CB)) << "seed " << seed;
    // Frequencies remain those of parent 1 even where the vector was taken from parent 2.
    for (int j = 0; j < kN; j++) EXPECT_EQ(f.p1.CB.Book[j].Freq, f.child.CB.Book[j].Freq);
    ExpectSound(&f.TS, &f.child, kN, "pairwise");
    EXPECT_EQ("", CheckNearest(&f.TS, &f.child.CB, &f.child.P));
    EXPECT_EQ(OPT_PARTITIONING, f.child.Optimality);
  }
}

// The pooled solution built here from scratch: parent 2's partition n + q
// takes the training vectors that parent 2 serves strictly better.
void PoolByHand(const Codebook* TS, const Solution* p1, const Solution* p2, Solution* pooled) {
  // Both parents must have the same number of code vectors, as n serves both as the offset of
  // parent 2's partitions and as the divisor that finds an entry again.
  int n = p1->CB.BookSize;
  std::vector<int> assign;
  for (int v = 0; v < TS->BookSize; v++) {
    int q1 = p1->P.PartitionIndex[v], q2 = p2->P.PartitionIndex[v];
    // The comparison is strict, so a tie stays with parent 1. Identical parents thus leave all of
    // parent 2's pooled partitions empty.
    bool second = Dist(Vec(&p2->CB, q2), Vec(TS, v)) < Dist(Vec(&p1->CB, q1), Vec(TS, v));
    assign.push_back(second ? n + q2 : q1);
  }
  BuildSolution(TS, pooled, 2 * n, 2 * n, assign);
  // A pooled partition without members has no centroid, so it takes its parent's code vector: with
  // n = 6, entry 9 is entry 3 of parent 2. The copy length of 2 is the vector size of the planted
  // set.
  for (int i = 0; i < 2 * n; i++)
    if (pooled->CB.Book[i].Freq == 0) {
      const Codebook* src = i < n ? &p1->CB : &p2->CB;
      std::copy(src->Book[i % n].Vector, src->Book[i % n].Vector + 2, pooled->CB.Book[i].Vector);
    }
}

TEST(CrossPNNnew, MatchesTheReductionOfTheHandPooledSolution) {
  for (bool remove : {true, false})
    for (int target : {kN, 4}) {
      Planted f;
      // Parent 2 with different code vectors: some clusters split.
      Solution q;
      // The first two vectors compete for cluster 0. (60, 60) serves nothing better than parent 1
      // does, so pooled partition 9 is empty and the reduction has to cope with it.
      SolutionFromVectors(&f.TS, &q, 2 * kN, {{0, 0}, {3, 1}, {100, 100}, {60, 60}, {200, 50}, {100, 2}});
      Solution ref;
      PoolByHand(&f.TS, &f.p1, &q, &ref);
      PNNFastSettings settings{remove, 0};
      PNNFast(&f.TS, &ref.CB, &ref.P, target, settings);
      CrossPNNnew(&f.TS, &f.p1, &q, &f.child, target, settings, nullptr);
      std::string what = std::string(remove ? "remove" : "keep") + " target " + std::to_string(target);
      EXPECT_EQ(Vectors(&ref.CB), Vectors(&f.child.CB)) << what;
      for (int i = 0; i < target; i++) EXPECT_EQ(ref.CB.Book[i].Freq, f.child.CB.Book[i].Freq) << what;
      EXPECT_EQ(MemberSets(&ref.P), MemberSets(&f.child.P)) << what;
      ExpectSound(&f.TS, &f.child, target, what);
      EXPECT_EQ(OPT_CODEBOOK, f.child.Optimality);
      FreeSolution(&ref);
      FreeSolution(&q);
    }
}

TEST(CrossPNNnew, IdenticalParentsGiveParentOnesCentroids) {
  Planted f;
  // Parent 1 as centroids of its partitions.
  GenerateOptimalCodebook(&f.TS, &f.p1.CB, &f.p1.P);
  Solution twin;
  CreateNewSolution(&f.TS, &twin, 2 * kN);
  CopySolution(&f.p1, &twin);
  CrossPNNnew(&f.TS, &f.p1, &twin, &f.child, kN, PNNFastSettings{true, 0}, nullptr);
  EXPECT_EQ(Vectors(&f.p1.CB), Vectors(&f.child.CB));
  EXPECT_EQ(MemberSets(&f.p1.P), MemberSets(&f.child.P));
  for (int i = 0; i < kN; i++) EXPECT_EQ(f.p1.P.PartitionSums[i].CCFreq, f.child.CB.Book[i].Freq);
  ExpectSound(&f.TS, &f.child, kN, "twins");
  EXPECT_EQ(OPT_CODEBOOK, f.child.Optimality);
  FreeSolution(&twin);
}

TEST(CrossPNNnew, ProgressLinesCarryTheTimeOnTheSameLine) {
  // 3661 seconds is 1:01:01, and the patterns accept up to two seconds more for the run itself.
  time_t start = time(nullptr) - 3661;
  StepLog loud{5, start}, quiet{4, start};
  for (const StepLog* log : std::vector<const StepLog*>{&loud, &quiet, nullptr}) {
    Planted f;
    testing::internal::CaptureStdout();
    CrossPNNnew(&f.TS, &f.p1, &f.p2, &f.child, kN, PNNFastSettings{true, 0}, log);
    std::string out = testing::internal::GetCapturedStdout();
    if (log == &loud) {
      std::regex want(
          "--> Combining codebooks by PNN\\.Time: 1:01:0[1-3]\n"
          "--> Combining partitionings\\.Time: 1:01:0[1-3]\n"
          "--> Reducing codebook by PNN\\.Time: 1:01:0[1-3]\n"
          "--> Crossing completed\\.Time: 1:01:0[1-3]\n");
      // The whole output must match, so an extra line or a break before the time fails. Level 5
      // prints the steps, while level 4 and a null log print nothing.
      EXPECT_TRUE(std::regex_match(out, want)) << out;
    } else {
      EXPECT_EQ("", out);
    }
  }
}

TEST(CrossAdoption, IdenticalParentsLeaveParentOne) {
  Planted f;
  GenerateOptimalCodebook(&f.TS, &f.p1.CB, &f.p1.P);
  Solution twin;
  CreateNewSolution(&f.TS, &twin, 2 * kN);
  CopySolution(&f.p1, &twin);
  CrossAdoption(&f.TS, &f.p1, &twin, &f.child);
  EXPECT_EQ(Vectors(&f.p1.CB), Vectors(&f.child.CB));
  EXPECT_EQ(MemberSets(&f.p1.P), MemberSets(&f.child.P));
  ExpectSound(&f.TS, &f.child, kN, "adoption twins");
  EXPECT_EQ(OPT_CODEBOOK, f.child.Optimality);
  FreeSolution(&twin);
}

TEST(CrossAdoption, EmptyPartitionOfParentTwoIsNoHazard) {
  // Regression: an empty partition of parent 2 has no first member to take
  // the search start from (reading it indexed the training set at -1).
  Planted f;
  Solution q;
  std::vector<int> assign;
  // Cluster 2, vectors 16 to 23, joins cluster 1 in partition 1, which leaves partition 2 without
  // members.
  for (int v = 0; v < f.TS.BookSize; v++) assign.push_back((v / 8) == 2 ? 1 : v / 8);
  BuildSolution(&f.TS, &q, kN, 2 * kN, assign, {150, 150});
  // This confirms the state that the test is about; if partition 2 had a member, the rest would
  // prove nothing.
  ASSERT_EQ(-1, q.P.FirstVector[2]);
  CrossAdoption(&f.TS, &f.p1, &q, &f.child);
  ExpectSound(&f.TS, &f.child, kN, "adoption with an empty partition");
  EXPECT_EQ(OPT_CODEBOOK, f.child.Optimality);
  // Every code vector with members is the centroid of its partition.
  for (int i = 0; i < kN; i++) {
    const PartitionSum& s = f.child.P.PartitionSums[i];
    // An empty partition has no centroid, and its zero frequency would be the divisor below.
    if (s.CCFreq == 0) continue;
    for (int k = 0; k < 2; k++)
      EXPECT_EQ(RoundQuotient(static_cast<long double>(s.VectorSum[k]) / s.CCFreq), f.child.CB.Book[i].Vector[k]);
  }
  FreeSolution(&q);
}

TEST(StepLog, ElapsedTimeLineByQuietLevel) {
  time_t start = time(nullptr) - 3725;  // 1:02:05
  struct {
    int level;
    const char* want;
  } cases[] = {{0, ""},
               {1, "  1:02:0[5-7]\n"},
               {4, "  1:02:0[5-7]\n"},
               {5, "Time: 1:02:0[5-7]\n"},
               {99, "Time: 1:02:0[5-7]\n"}};
  // Level 0 must print nothing, levels 1 to 4 an indented time, and levels from 5 a labelled one.
  // The cases sit on both sides of each change.
  for (const auto& k : cases) {
    testing::internal::CaptureStdout();
    PrintElapsedTime(k.level, start);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(k.want))) << "level " << k.level << ": " << out;
  }
  StepLog log{5, start};
  testing::internal::CaptureStdout();
  LogStep(&log, "--> Step.");
  // A null log must be accepted and stay silent, since any text from this call would break the
  // match of the single line.
  LogStep(nullptr, "never");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex("--> Step\\.Time: 1:02:0[5-7]\n"))) << out;
}

}  // namespace
