// random.cpp - the combined Tausworthe generator, components (31, 13, 12)
// and (29, 2, 17), and the draws built on it.

#include "base/random.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "base/interfc.h"
#include "base/runcontext.h"

namespace {

// The generator of the calling thread's run. A chunk of a parallel loop
// has none: its draws would come in an order that depends on the threads.
RandomState& Generator() {
  RandomState* state = CurrentRunContext().Random;
  INVARIANT(state != nullptr);
  return *state;
}

// One step of the first component (31 bits) and of the second (29 bits).
uint32_t StepFirst(uint32_t i1) {
  uint32_t b = (((i1 << 13) ^ i1) & 0x7FFFFFFFu) >> 19;
  return ((i1 << 12) ^ b) & 0x7FFFFFFFu;
}

uint32_t StepSecond(uint32_t i2) {
  uint32_t c = (((i2 << 2) ^ i2) & 0x1FFFFFFFu) >> 12;
  return ((i2 << 17) ^ c) & 0x1FFFFFFFu;
}

// One step of both components; returns the raw value.
inline uint32_t Step(uint32_t* i1, uint32_t* i2) {
  *i1 = StepFirst(*i1);
  *i2 = StepSecond(*i2);
  return *i1 ^ (*i2 << 2);
}

}  // namespace

// One raw value of the generator g.
static int NextRaw(RandomState& g) {
  uint32_t i1 = static_cast<uint32_t>(g.I1);
  uint32_t i2 = static_cast<uint32_t>(g.I2);
  uint32_t r = Step(&i1, &i2);
  g.I1 = static_cast<int>(i1);
  g.I2 = static_cast<int>(i2);
  return static_cast<int>(r);
}

int CombTaus() { return NextRaw(Generator()); }

// 0 .. n-1 by rejection, n >= 1 (n = 0 stands for 2^32). A range wider
// than the raw values (n above 2^31 - 1) would make the divisor 0; the raw
// value is then taken as it stands.
static uint32_t DrawDivisor(uint32_t n) { return (n == 0 || n > 2147483647u) ? 1u : 2147483647u / n; }

static uint32_t DrawBelow(RandomState& g, uint32_t n) {
  const uint32_t d = DrawDivisor(n);
  for (;;) {
    uint32_t c = static_cast<uint32_t>(NextRaw(g)) / d;
    if (n == 0 || c < n) return c;
  }
}

int irand(int low, int high) {
  uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(high) - low + 1);
  return static_cast<int>(static_cast<int64_t>(low) + DrawBelow(Generator(), n));
}

// ---------------------------------------------------------------------------
// Running ahead until a raw value lands in given ranges.
//
// Both components are linear maps of their state words over GF(2) (shifts,
// exclusive or, masks), so the state k steps ahead is a fixed linear map of
// the state now. That lets several lanes walk consecutive blocks of the
// sequence side by side: lane l starts Block x l steps ahead and steps
// Block times, and the first hit of the lowest lane that has one is the
// first hit of the sequence.

namespace {

// Column b: the image of state bit b.
struct LinearMap {
  uint32_t Column[32] = {};
};

uint32_t Apply(const LinearMap& m, uint32_t x) {
  uint32_t r = 0;
  for (int b = 0; b < 32; b++) r ^= m.Column[b] & (0u - ((x >> b) & 1u));
  return r;
}

// a after b.
LinearMap Compose(const LinearMap& a, const LinearMap& b) {
  LinearMap r;
  for (int k = 0; k < 32; k++) r.Column[k] = Apply(a, b.Column[k]);
  return r;
}

LinearMap Power(uint32_t (*step)(uint32_t), uint64_t k) {
  LinearMap base, result;
  for (int b = 0; b < 32; b++) {
    base.Column[b] = step(1u << b);
    result.Column[b] = 1u << b;
  }
  for (; k > 0; k >>= 1) {
    if (k & 1) result = Compose(base, result);
    base = Compose(base, base);
  }
  return result;
}

constexpr int Lanes = 32;
constexpr int Block = 8192;
// Raw values drawn one by one before the lanes start.
constexpr int SerialSteps = 4096;

// One round: every lane steps Block times (or until lane 0 has a hit) and
// keeps its first hit, if any, and the state just after it. Compiled for
// the wider vector units as well where the compiler makes clones of a
// function template (g++); the processor picks at load time.
#if defined(__clang__)
#define VQ_LANE_CLONES
#else
#define VQ_LANE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
template <class Hit>
VQ_LANE_CLONES void RunLanes(uint32_t* x, uint32_t* y, uint32_t low, uint32_t span, const Hit& hit, int* first,
                             uint32_t* hitX, uint32_t* hitY, uint32_t* hitR) {
  // The states stay in locals (registers) through the round.
  uint32_t lx[Lanes], ly[Lanes];
  for (int l = 0; l < Lanes; l++) {
    lx[l] = x[l];
    ly[l] = y[l];
    first[l] = -1;
  }
  for (int j = 0; j < Block && first[0] < 0; j++) {
    uint32_t raw[Lanes];
    unsigned near = 0;
    for (int l = 0; l < Lanes; l++) {
      lx[l] = StepFirst(lx[l]);
      ly[l] = StepSecond(ly[l]);
      raw[l] = lx[l] ^ (ly[l] << 2);
      near |= (raw[l] - low < span) ? 1u : 0u;
    }
    if (near == 0) continue;
    for (int l = 0; l < Lanes; l++)
      if (first[l] < 0 && hit(raw[l])) {
        first[l] = j;
        hitX[l] = lx[l];
        hitY[l] = ly[l];
        hitR[l] = raw[l];
      }
  }
  for (int l = 0; l < Lanes; l++) {
    x[l] = lx[l];
    y[l] = ly[l];
  }
}

}  // namespace

int irandInRanges(int n, const int64_t* from, const int64_t* to, int count) {
  // irand(0, n-1) takes c = raw / d and keeps it when c < n; c lies in
  // [from, to) exactly when raw lies in [from d, to d), and to d <= n d
  // <= 2^31 - 1, so the ranges hold in raw values.
  const uint32_t d = DrawDivisor(static_cast<uint32_t>(n));
  std::vector<uint32_t> rawFrom(static_cast<size_t>(count)), rawTo(static_cast<size_t>(count));
  for (int k = 0; k < count; k++) {
    rawFrom[k] = static_cast<uint32_t>(from[k]) * d;
    rawTo[k] = static_cast<uint32_t>(to[k]) * d;
  }
  const uint32_t low = rawFrom[0], span = rawTo[count - 1] - low;
  auto hit = [&](uint32_t r) {
    if (r - low >= span) return false;
    size_t k = static_cast<size_t>(std::upper_bound(rawFrom.begin(), rawFrom.end(), r) - rawFrom.begin()) - 1;
    return r < rawTo[k];
  };
  RandomState& g = Generator();
  uint32_t i1 = static_cast<uint32_t>(g.I1), i2 = static_cast<uint32_t>(g.I2), r = 0;
  bool found = false;
  for (int s = 0; s < SerialSteps && !found; s++) {
    r = Step(&i1, &i2);
    found = hit(r);
  }
  if (!found) {
    const LinearMap block1 = Power(StepFirst, Block), block2 = Power(StepSecond, Block);
    const LinearMap skip1 = Power(StepFirst, static_cast<uint64_t>(Lanes - 1) * Block);
    const LinearMap skip2 = Power(StepSecond, static_cast<uint64_t>(Lanes - 1) * Block);
    uint32_t x[Lanes], y[Lanes];
    x[0] = i1;
    y[0] = i2;
    for (int l = 1; l < Lanes; l++) {
      x[l] = Apply(block1, x[l - 1]);
      y[l] = Apply(block2, y[l - 1]);
    }
    while (!found) {
      // Each lane's first hit in this round and the state just after it.
      int first[Lanes];
      uint32_t hitX[Lanes], hitY[Lanes], hitR[Lanes];
      RunLanes(x, y, low, span, hit, first, hitX, hitY, hitR);
      for (int l = 0; l < Lanes && !found; l++)
        if (first[l] >= 0) {
          found = true;
          i1 = hitX[l];
          i2 = hitY[l];
          r = hitR[l];
        }
      if (found) break;
      // Lane l has reached where lane l + 1 began; the next round starts
      // every lane Lanes blocks after this round's start.
      for (int l = 0; l < Lanes; l++) {
        x[l] = Apply(skip1, x[l]);
        y[l] = Apply(skip2, y[l]);
      }
    }
  }
  g.I1 = static_cast<int>(i1);
  g.I2 = static_cast<int>(i2);
  return static_cast<int>(r / d);
}

double drand() { return CombTaus() * 4.656612873e-10; }

float FrandOf(int raw) { return static_cast<float>(raw * 4.656612e-10f); }

float frand() { return FrandOf(CombTaus()); }

double dgauss() {
  // A raw value of 0 would take the logarithm of 0; it is drawn again.
  double u1;
  do {
    u1 = drand();
  } while (u1 == 0.0);
  double s = std::sqrt(-2.0 * std::log(u1));
  double u2 = drand();
  return s * std::cos(u2 * 6.283185307);
}

void setrangen2(int seed1, int seed2) {
  RandomState& g = Generator();
  g.I1 = seed1 & 0x7FFFFFFF;
  g.I2 = seed2 & 0x1FFFFFFF;
}

void getseeds2(int* seed1, int* seed2) {
  const RandomState& g = Generator();
  *seed1 = g.I1;
  *seed2 = g.I2;
}

// Set by SetFixedSeedForTests: the state that initrandom(0) takes.
static bool FixedSeedSet = false;
static int FixedSeed1 = 0, FixedSeed2 = 0;

void SetFixedSeedForTests(int seed1, int seed2) {
  FixedSeedSet = true;
  FixedSeed1 = seed1;
  FixedSeed2 = seed2;
}

void ClearFixedSeedForTests() { FixedSeedSet = false; }

void initrandom(int seed) {
  if (seed == 0 && FixedSeedSet) {
    setrangen2(FixedSeed1, FixedSeed2);
    return;
  }
  if (seed == 0) {
    seed = static_cast<int>(static_cast<uint32_t>(time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 2));
  }
  setrangen2(seed, ~seed);
}

void SeedWordsFromInteger(long long seed, int* seed1, int* seed2) {
  uint64_t z = static_cast<uint64_t>(seed) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  int s1 = static_cast<int>(z & 0x7FFFFFFFu);
  int s2 = static_cast<int>((z >> 32) & 0x1FFFFFFFu);
  *seed1 = s1 != 0 ? s1 : 1;
  *seed2 = s2 != 0 ? s2 : 1;
}

void InitRandomForRun() {
  const char* text = getenv("VQ_SEED");
  if (text == nullptr) {
    initrandom(0);
    return;
  }
  char* end = nullptr;
  errno = 0;
  long long seed = strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || isspace(static_cast<unsigned char>(*text))) {
    ErrorMessage("ERROR: VQ_SEED is not an integer: '%s'\n", PrintableText(text).c_str());
    ExitProcessing(-1);
  }
  int seed1, seed2;
  SeedWordsFromInteger(seed, &seed1, &seed2);
  setrangen2(seed1, seed2);
}

void ShuffleMemory(void* base, int count, int size) {
  RandomState& g = Generator();
  unsigned char* bytes = static_cast<unsigned char*>(base);
  for (int i = 0; i + 1 < count; i++) {
    int j = i + static_cast<int>(DrawBelow(g, static_cast<uint32_t>(count - i)));
    unsigned char* a = bytes + static_cast<size_t>(i) * size;
    unsigned char* b = bytes + static_cast<size_t>(j) * size;
    for (int k = 0; k < size; k++) {
      unsigned char t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }
}
