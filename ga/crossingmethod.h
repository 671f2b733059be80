// crossingmethod.h - the numbers of the crossing methods and the row of a
// program's table of them; what a run's settings name, without the
// operators of crossover.h.
#pragma once

struct Solution;

// The crossing methods, by the number that selects them.
enum CrossingMethod {
  CROSS_COPY = 0,
  CROSS_RANDOM = 1,
  CROSS_CENTROID_DISTANCE = 2,
  CROSS_LARGEST_PARTITIONS = 3,
  CROSS_PAIRWISE_RANDOM = 4,
  CROSS_PAIRWISE_ADAPTIVE = 5,
  CROSS_PNN_OLD = 6,
  CROSS_PNN_NEW = 7,
  CROSS_ADOPTION_SWAP = 8,
};

// One row of a program's table of crossing methods (a method table,
// base/methodtable.h): the method's number, its name in the program's option table,
// whether making a child draws from the random generator, and the operator,
// called with what the program passes every operator (Call).
template <class Call>
struct CrossingMethodRow {
  CrossingMethod Method;
  const char* Text;
  bool DrawsRandomNumbers;
  void (*Cross)(const Call& call, Solution* p1, Solution* p2, Solution* child);
};
