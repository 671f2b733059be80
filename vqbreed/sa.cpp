// sa.cpp - the annealing schedule and the noisy copy of a vector.

#include "sa.h"

#include <cmath>

#include "base/random.h"

namespace vqbreed {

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
  switch (schedule->DecreaseFunction) {
    case 0:
      schedule->Temperature -= schedule->Change;
      break;
    case 1:
      // The divisor is 10000: option R(5) = 1 lowers the temperature by
      // a hundredth of a percent per generation.
      schedule->Temperature -= schedule->Change * schedule->Temperature / 10000;
      break;
    default:
      break;
  }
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
  for (int k = 0; k < n; k++) {
    double noise = 0;
    if (schedule->Distribution == 0) {
      noise = (2 * drand() - 1) * temperature;
    } else if (schedule->Distribution == 1) {
      noise = dgauss() * temperature;
    }
    destination->Vector[k] = NoisyElement(source->Vector[k], noise, maxValue);
  }
  destination->Freq = source->Freq;
  return destination;
}

}  // namespace vqbreed
