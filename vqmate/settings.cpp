// settings.cpp - a vqmate run's settings from the option values.

#include "settings.h"

namespace vqmate {

CrossOptions DefaultCrossOptions() {
  CrossOptions options;
  // Starts at 1 because the rows do; Value[0] keeps its initial 0.
  for (int row = 1; row <= GLAITERATIONS; row++) options[row] = DefaultValue(row);
  return options;
}

CrossOptions CurrentCrossOptions() {
  CrossOptions options;
  for (int row = 1; row <= GLAITERATIONS; row++) options[row] = Value_(row);
  return options;
}

CrossSettings MakeCrossSettings(const CrossOptions& options, bool console) {
  // Checked before any field is set, so the cast to CrossingMethod below sees only accepted
  // values, and an out-of-range Quiet is refused even without console.
  CheckParameterValues(VqmateTable(), options.Value);
  CrossSettings s;
  s.Quiet = console ? options[QUIET] : 0;
  s.Mutations = options[MUTATIONS];
  s.Crossing = static_cast<CrossingMethod>(options[CROSSING]);
  s.GLAIterations = options[GLAITERATIONS];
  return s;
}

}  // namespace vqmate
