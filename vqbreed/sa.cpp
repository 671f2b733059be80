// sa.cpp - the annealing schedule and the noisy copy of a vector.

#include "sa.h"

#include <cmath>

#include "base/methodtable.h"
#include "base/random.h"

namespace vqbreed {

const RandomizingMethodRow RandomizingMethods[4] = {
    {RANDOMIZE_NONE, "No Randomizing", 0, 0},
    {RANDOMIZE_CENTROIDS, "Random Centroid", 1, 0},
    {RANDOMIZE_TRAINING_SET, "Random Training Set", 0, 1},
    {RANDOMIZE_BOTH, "Random Both", 1, 1},
};

const NoiseDistributionRow NoiseDistributions[2] = {
    {NOISE_EVEN, "Even Temper.", [] { return 2 * drand() - 1; }},
    {NOISE_GAUSSIAN, "Gaussian Temper.", [] { return dgauss(); }},
};

// The divisor of the logarithmic decrease is 10000: option R(5) = 1 lowers
// the temperature by a hundredth of a percent per generation.
const TemperatureDecreaseRow TemperatureDecreases[2] = {
    {DECREASE_LINEAR, "Linear Temper.", [](double t, double change) { return t - change; }},
    {DECREASE_LOGARITHMIC, "Logarithmical Temper.",
     [](double t, double change) { return t - change * t / 10000; }},
};

SASchedule* InitializeSASchedule(int distribution, int decreaseFunction, double change, double temperature,
                                 int randomizeCentroids, int randomizeTrainingSet, SASchedule* schedule) {
  if (schedule == nullptr) return nullptr;
  schedule->Distribution = distribution;
  schedule->DecreaseFunction = decreaseFunction;
  schedule->Change = change;
  schedule->Temperature = temperature;
  schedule->RandomizeCentroids = randomizeCentroids;
  schedule->RandomizeTrainingSet = randomizeTrainingSet;
  return schedule;
}

void DecreaseTemperature(SASchedule* schedule) {
  if (schedule == nullptr) return;
  if (const auto* decrease = FindMethod(TemperatureDecreases, schedule->DecreaseFunction))
    schedule->Temperature = decrease->Next(schedule->Temperature, schedule->Change);
  if (schedule->Temperature < 0) schedule->Temperature = 0;
}

// The clamping is done on the real value, so that noise of any size cannot
// overflow the integer conversion.
int32_t NoisyElement(int32_t element, double noise, int maxValue) {
  double v = std::trunc(static_cast<double>(element) + noise + 0.5);
  if (!(v >= 0)) return 0;  // negative (or not a number)
  if (v > maxValue) return maxValue;
  return static_cast<int32_t>(v);
}

BookNode* RandomizeVectorBySA(const SASchedule* schedule, const BookNode* source, BookNode* destination, int n,
                              int maxValue) {
  if (schedule == nullptr) {
    CopyNode(source, destination, n);
    return destination;
  }
  const double temperature = schedule->Temperature;
  const auto* distribution = FindMethod(NoiseDistributions, schedule->Distribution);
  for (int k = 0; k < n; k++) {
    const double noise = distribution != nullptr ? distribution->Draw() * temperature : 0;
    destination->Vector[k] = NoisyElement(source->Vector[k], noise, maxValue);
  }
  destination->Freq = source->Freq;
  return destination;
}

}  // namespace vqbreed
