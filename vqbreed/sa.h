// sa.h - annealing noise for code vectors: a temperature schedule that falls
// from generation to generation, and the noisy copy of a vector within the
// current temperature. A null schedule means that no noise is added.
#pragma once

#include "model/codebook.h"
#include "options.h"

namespace vqbreed {

// The values of option R(1), one row each in number order: which vectors
// get noise, as the schedule's flags RandomizeCentroids and
// RandomizeTrainingSet.
struct RandomizingMethodRow {
  RandomizingMethod Method;
  const char* Text;  // the value's name in the option table
  int Centroids;
  int TrainingSet;
};
extern const RandomizingMethodRow RandomizingMethods[4];

// The noise distributions of option R(2), one row each in number order:
// Draw gives the noise of one element at temperature 1 (the noise is that
// times the temperature), even in [-1, 1) from one drand, or Gaussian of
// deviation 1 from one dgauss.
struct NoiseDistributionRow {
  NoiseDistribution Method;
  const char* Text;
  double (*Draw)();
};
extern const NoiseDistributionRow NoiseDistributions[2];

// The decrease functions of option R(3), one row each in number order:
// Next gives the temperature after one generation, before it is kept from
// falling below 0.
struct TemperatureDecreaseRow {
  TemperatureDecrease Method;
  const char* Text;
  double (*Next)(double temperature, double change);
};
extern const TemperatureDecreaseRow TemperatureDecreases[2];

struct SASchedule {
  int Distribution;          // a row of NoiseDistributions; no noise for other values
  int DecreaseFunction;      // a row of TemperatureDecreases; the temperature stays for other values
  double Change;             // decrease per generation (option R(5))
  double Temperature;        // current temperature in element units; never negative after a decrease
  int RandomizeCentroids;    // code vectors of new solutions get noise
  int RandomizeTrainingSet;  // only shown in the progress line
};

// Stores the six values in this order into *schedule and returns schedule;
// with a null schedule stores nothing and returns null.
SASchedule* InitializeSASchedule(int distribution, int decreaseFunction, double change, double temperature,
                                 int randomizeCentroids, int randomizeTrainingSet, SASchedule* schedule);

// One step of the schedule: linear T - Change, logarithmic
// T - Change * T / 10000, other functions no change; then a negative
// temperature becomes 0. Nothing for a null schedule.
void DecreaseTemperature(SASchedule* schedule);

// One noisy element: element + noise + 0.5 truncated toward zero, clamped
// to 0 .. maxValue (noise of any size is safe).
int32_t NoisyElement(int32_t element, double noise, int maxValue);

// Writes a noisy copy of source (n elements) into destination and returns
// destination; the two may be the same node. With a null schedule the whole
// node is copied (CopyNode). Otherwise each element k in order gets
// noise (2 * drand() - 1) * T under even noise, dgauss() * T under Gaussian
// noise (one draw per element either way, even at temperature 0; any other
// distribution draws nothing and adds 0); the sum plus 0.5 is truncated
// toward zero and clamped to 0 .. maxValue. destination's Freq becomes
// source's; VectorMean and Name stay.
BookNode* RandomizeVectorBySA(const SASchedule* schedule, const BookNode* source, BookNode* destination, int n,
                              int maxValue);

}  // namespace vqbreed
