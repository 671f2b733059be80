// sa_test.cpp - vqbreed's annealing noise: the temperature schedule, the
// rounding and clamping of a noisy element, and the draws of the noisy copy
// of a vector.

#include "vqbreed/sa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/random.h"
#include "model/codebook.h"

using namespace vqbreed;

namespace {

// The generator's current state as a pair. Tests start two computations from the same seeds and
// compare the pairs afterwards, which shows whether both took the same draws.
std::pair<int, int> Seeds() {
  int a, b;
  getseeds2(&a, &b);
  return {a, b};
}

}  // namespace

TEST(DecreaseTemperature, LinearLogarithmicAndConstant) {
  // Function 0 subtracts change and stops at zero: 2.5, 1.5, 0.5, then 0 and not -0.5. Function 1
  // multiplies by 1 - change / 10000, so a change of 100 takes 50 to 49.5 and then to 49.005.
  // Another number, such as 7, leaves the temperature as it is.
  struct {
    int function;
    double start, change;
    std::vector<double> want;
  } cases[] = {
      {0, 2.5, 1, {1.5, 0.5, 0, 0}}, {1, 100, 1, {99.99, 99.980001}}, {0, 10, 0, {10, 10}},
      {7, 10, 5, {10, 10}},          {1, 50, 100, {49.5, 49.005}},
  };
  for (const auto& k : cases) {
    SASchedule s{};
    ASSERT_EQ(&s, InitializeSASchedule(0, k.function, k.change, k.start, 1, 0, &s));
    for (size_t step = 0; step < k.want.size(); step++) {
      DecreaseTemperature(&s);
      EXPECT_NEAR(k.want[step], s.Temperature, 1e-9) << "function " << k.function << " step " << step;
    }
  }
  DecreaseTemperature(nullptr);  // must not touch anything
  EXPECT_EQ(nullptr, InitializeSASchedule(0, 0, 1, 1, 1, 1, nullptr));
}

TEST(NoisyElement, RoundsHalfUpAndClamps) {
  // The result is the floor of element + noise + 0.5, held between 0 and maxValue: 10 - 0.5 gives
  // 10, while 10 - 0.51 gives 9. Noise of 1e12 does not fit an int32_t, so the limit has to be
  // applied before the conversion. An element already above the limit, 300 here, is cut even
  // without noise.
  struct {
    int32_t element;
    double noise;
    int maxValue, want;
  } cases[] = {
      {250, 7.9, 255, 255}, {3, -3.6, 255, 0},  {10, -0.5, 255, 10}, {10, -0.51, 255, 9},
      {10, 0.49, 255, 10},  {10, 0.5, 255, 11}, {0, -0.4, 255, 0},   {100, 1e12, 255, 255},
      {100, -1e12, 255, 0}, {1, 0, 1, 1},       {300, 0, 255, 255},
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.want, NoisyElement(k.element, k.noise, k.maxValue)) << k.element << " + " << k.noise;
}

TEST(RandomizeVectorBySA, EvenAndGaussianNoiseDrawOncePerElementInOrder) {
  const int n = 16;
  OwnedNode source = CreateEmptyNode(n), out = CreateEmptyNode(n);
  // Elements run from 3 to 153 against a maximum of 100, so those from k = 10 on start above the
  // limit and the clamp is exercised along with the noise.
  for (int k = 0; k < n; k++) source.Node.Vector[k] = 10 * k + 3;
  source.Node.Freq = 7;
  for (int distribution : {0, 1}) {
    SASchedule s{};
    InitializeSASchedule(distribution, 1, 1, 6.5, 1, 0, &s);
    setrangen2(999, 4242);
    std::vector<int32_t> want;
    for (int k = 0; k < n; k++) {
      // The expected values are worked out with the generator itself: even noise is spread between
      // -6.5 and 6.5, Gaussian noise is a standard draw times 6.5. Drawing in element order is
      // part of the contract, since another order would give other values.
      double noise = distribution == 0 ? (2 * drand() - 1) * 6.5 : dgauss() * 6.5;
      want.push_back(NoisyElement(source.Node.Vector[k], noise, 100));
    }
    auto after = Seeds();
    // Back to the same seeds, so that RandomizeVectorBySA sees the very draws used for want.
    setrangen2(999, 4242);
    EXPECT_EQ(&out.Node, RandomizeVectorBySA(&s, &source.Node, &out.Node, n, 100));
    EXPECT_EQ(after, Seeds()) << "distribution " << distribution;
    EXPECT_EQ(want, std::vector<int32_t>(out.Node.Vector, out.Node.Vector + n)) << "distribution " << distribution;
    EXPECT_EQ(7, out.Node.Freq);
  }
}

TEST(RandomizeVectorBySA, TemperatureZeroDrawsButLeavesTheVector) {
  const int n = 8;
  OwnedNode node = CreateEmptyNode(n);
  for (int k = 0; k < n; k++) node.Node.Vector[k] = 31 * k;
  SASchedule s{};
  InitializeSASchedule(0, 0, 1, 0.0, 1, 0, &s);
  setrangen2(1, 2);
  // Uses up one draw per element to find the state expected afterwards: the draws must be taken
  // even when the noise is zero, so the random sequence does not depend on the temperature
  // reaching 0.
  for (int k = 0; k < n; k++) drand();
  auto after = Seeds();
  setrangen2(1, 2);
  // Source and destination are the same node, so the function must also work in place.
  RandomizeVectorBySA(&s, &node.Node, &node.Node, n, 255);
  EXPECT_EQ(after, Seeds());
  for (int k = 0; k < n; k++) EXPECT_EQ(31 * k, node.Node.Vector[k]);
}

TEST(RandomizeVectorBySA, GaussianNoiseHasTheTemperatureAsDeviation) {
  const int n = 20000;
  OwnedNode node = CreateEmptyNode(n);
  // The value 500 lies 50 deviations from both limits, 0 and 1000, so clamping cannot distort the
  // measured mean or deviation.
  for (int k = 0; k < n; k++) node.Node.Vector[k] = 500;
  SASchedule s{};
  InitializeSASchedule(1, 1, 1, 10.0, 1, 0, &s);
  setrangen2(77, 88);
  RandomizeVectorBySA(&s, &node.Node, &node.Node, n, 1000);
  double sum = 0, sq = 0;
  for (int k = 0; k < n; k++) {
    sum += node.Node.Vector[k] - 500;
    sq += double(node.Node.Vector[k] - 500) * (node.Node.Vector[k] - 500);
  }
  double mean = sum / n, deviation = std::sqrt(sq / n - mean * mean);
  // With 20000 samples the standard error of the mean is about 0.07, so 0.3 allows about four of
  // them.
  EXPECT_NEAR(0.0, mean, 0.3);
  EXPECT_NEAR(10.0, deviation, 0.4);  // rounding adds about 1/12 to the variance
}

TEST(RandomizeVectorBySA, OtherDistributionsOnlyClampAndNullCopiesTheNode) {
  OwnedNode node = CreateEmptyNode(3), copy = CreateEmptyNode(3);
  node.Node.Vector[0] = 300;
  node.Node.Vector[1] = 5;
  node.Node.Vector[2] = -4;
  node.Node.Freq = 9;
  node.Node.Name = "x";
  SASchedule s{};
  // Distribution 2 adds no noise and takes no draws, leaving the seeds at 3 and 4, but the clamp
  // still turns 300 into 255 and -4 into 0.
  InitializeSASchedule(2, 1, 1, 50.0, 1, 0, &s);
  setrangen2(3, 4);
  RandomizeVectorBySA(&s, &node.Node, &copy.Node, 3, 255);
  EXPECT_EQ(std::make_pair(3, 4), Seeds());
  EXPECT_EQ((std::vector<int32_t>{255, 5, 0}), std::vector<int32_t>(copy.Node.Vector, copy.Node.Vector + 3));
  OwnedNode plain = CreateEmptyNode(3);
  // Without a schedule the node is copied as it is: 300 and -4 pass unclamped, and the frequency
  // and name come along.
  RandomizeVectorBySA(nullptr, &node.Node, &plain.Node, 3, 255);
  EXPECT_EQ((std::vector<int32_t>{300, 5, -4}), std::vector<int32_t>(plain.Node.Vector, plain.Node.Vector + 3));
  EXPECT_EQ(9, plain.Node.Freq);
  EXPECT_EQ("x", plain.Node.Name);
}
