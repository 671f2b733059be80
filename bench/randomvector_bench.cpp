// randomvector_bench.cpp - frequency-weighted draws of a vector the codebook
// lacks, when one training vector carries almost all the frequency and the
// codebook already holds it: four vectors, the heavy one of frequency F and
// three of frequency 1, a codebook holding the heavy one and one other, so
// that a draw is rejected about F / 2 times before it lands. Draw measures
// GenerateRandomVector; PlainLoop the redraw loop written out (a walk and a
// comparison per draw) for the same draws. The label "draws" is the mean
// number of raw generator values per vector drawn.
// Run: build/bench/randomvector_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/random.h"
#include "ga/randomvector.h"
#include "model/codebook.h"

namespace {

struct Source {
  Codebook TS, CB;
  explicit Source(int heavy) {
    CreateNewTrainingSet(&TS, 4, 1, 1, 1, 0, 3, 0, "");
    IncreaseCodebookSize(&TS, 4);
    for (int t = 0; t < 4; t++) {
      TS.Book[t].Vector[0] = t;
      TS.Book[t].Freq = t == 0 ? heavy : 1;
    }
    TS.TotalFreq = heavy + 3;
    CreateNewCodebook(&CB, 2, &TS);
    CB.Book[0].Vector[0] = 0;
  }
  ~Source() {
    FreeCodebook(&CB);
    FreeCodebook(&TS);
  }
};

// The raw values since the state (s1, s2), counted by stepping a copy.
int64_t StepsBetween(int s1, int s2) {
  int e1, e2;
  getseeds2(&e1, &e2);
  setrangen2(s1, s2);
  int64_t steps = 0;
  for (int a = s1, b = s2; a != e1 || b != e2; getseeds2(&a, &b)) CombTaus(), steps++;
  return steps;
}

int PlainDraw(const Codebook* TS, const Codebook* CB) {
  int64_t sum = 0;
  for (int t = 0; t < TS->BookSize; t++) sum += TS->Book[t].Freq;
  for (;;) {
    int a = irand(1, static_cast<int>(sum)), t = 0;
    for (int64_t running = 0; t < TS->BookSize; t++)
      if ((running += TS->Book[t].Freq) >= a) break;
    bool held = false;
    for (int i = 0; i < CB->BookSize; i++) held |= CompareVectors(TS->Book[t].Vector, CB->Book[i].Vector, 1) == 0;
    if (!held) return t;
  }
}

template <bool Plain>
void Draws(benchmark::State& state) {
  Source s(static_cast<int>(state.range(0)));
  setrangen2(20241224, 1225);
  int64_t raw = 0, made = 0;
  for (auto _ : state) {
    int s1, s2;
    getseeds2(&s1, &s2);
    // The second entry takes the place of a light vector each time.
    s.CB.Book[1].Vector[0] = 1 + static_cast<int>(made % 3);
    int t =
        Plain ? PlainDraw(&s.TS, &s.CB) : (GenerateRandomVector(&s.TS, &s.CB, 1, true), s.CB.Book[1].Vector[0]);
    benchmark::DoNotOptimize(t);
    state.PauseTiming();
    int e1, e2;
    getseeds2(&e1, &e2);
    raw += StepsBetween(s1, s2);
    setrangen2(e1, e2);
    state.ResumeTiming();
    made++;
  }
  state.counters["draws"] = static_cast<double>(raw) / static_cast<double>(std::max<int64_t>(made, 1));
}

}  // namespace

BENCHMARK_TEMPLATE(Draws, false)->Arg(1 << 20)->Arg(1 << 26)->Arg(2147483644)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Draws, true)->Arg(1 << 20)->Arg(1 << 26)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
