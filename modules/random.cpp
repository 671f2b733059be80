// random.cpp - the combined Tausworthe generator, components (31, 13, 12)
// and (29, 2, 17), and the draws built on it.

#include "random.h"

#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include "interfc.h"

// Holds the generator state in two words, which CombTaus advances together and from which all
// draws derive. Some draws repeat until a value is accepted, so the number of raw values used can
// vary. A word of 0 would stay 0 for ever.
int I1 = 12345;
int I2 = 67890;

int CombTaus() {
  uint32_t i1 = static_cast<uint32_t>(I1);
  uint32_t i2 = static_cast<uint32_t>(I2);
  uint32_t b = (((i1 << 13) ^ i1) & 0x7FFFFFFFu) >> 19;
  // The shift clears the low 12 bits, and b has exactly 12 bits to fill them; the second word does
  // the same with 17.
  i1 = ((i1 << 12) ^ b) & 0x7FFFFFFFu;
  uint32_t c = (((i2 << 2) ^ i2) & 0x1FFFFFFFu) >> 12;
  i2 = ((i2 << 17) ^ c) & 0x1FFFFFFFu;
  I1 = static_cast<int>(i1);
  I2 = static_cast<int>(i2);
  // The 29-bit word moves up two places, so the result stays within 31 bits and is never negative.
  return static_cast<int>(i1 ^ (i2 << 2));
}

// 0 .. n-1 by rejection, n >= 1 (n = 0 stands for 2^32). A range wider
// than the raw values (n above 2^31 - 1) would make the divisor 0; the raw
// value is then taken as it stands.
static uint32_t DrawBelow(uint32_t n) {
  // For n = 6 the divisor is 357913941, so raw values 2147483646 and 2147483647 give 6 and are
  // drawn again.
  uint32_t d = (n == 0 || n > 2147483647u) ? 1u : 2147483647u / n;
  for (;;) {
    uint32_t c = static_cast<uint32_t>(CombTaus()) / d;
    if (n == 0 || c < n) return c;
  }
}

int irand(int low, int high) {
  // Computed in 64 bits; the full int range gives 2^32, which wraps to the 0 that DrawBelow
  // expects.
  uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(high) - low + 1);
  return static_cast<int>(static_cast<int64_t>(low) + DrawBelow(n));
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
  // The matching sine variate is discarded, so no hidden state exists beyond the two words.
  return s * std::cos(u2 * 6.283185307);
}

void setrangen2(int seed1, int seed2) {
  I1 = seed1 & 0x7FFFFFFF;
  I2 = seed2 & 0x1FFFFFFF;
}

void getseeds2(int* seed1, int* seed2) {
  *seed1 = I1;
  *seed2 = I2;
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
    seed = static_cast<int>(static_cast<uint32_t>(time(nullptr)) ^
                            (static_cast<uint32_t>(getpid()) << 2));
  }
  I1 = seed & 0x7FFFFFFF;
  // The complement makes the second word differ from the first.
  I2 = ~seed & 0x1FFFFFFF;
}

// Mixes the seed so that neighbouring seeds give very different words, and replaces a zero word by
// 1.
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
  // strtoll sets errno on overflow but does not clear it on success.
  errno = 0;
  long long seed = strtoll(text, &end, 10);
  // Rejects empty text, trailing characters, overflow and leading blanks, which strtoll would
  // skip.
  if (end == text || *end != '\0' || errno == ERANGE || isspace(static_cast<unsigned char>(*text))) {
    ErrorMessage("ERROR: VQ_SEED is not an integer: '%s'\n", text);
    ExitProcessing(-1);
  }
  int seed1, seed2;
  SeedWordsFromInteger(seed, &seed1, &seed2);
  setrangen2(seed1, seed2);
}

void ShuffleMemory(void* base, int count, int size) {
  unsigned char* bytes = static_cast<unsigned char*>(base);
  for (int i = 0; i + 1 < count; i++) {
    // The range includes i itself, so an element may stay in place; counts below 2 draw nothing.
    int j = i + static_cast<int>(DrawBelow(static_cast<uint32_t>(count - i)));
    unsigned char* a = bytes + static_cast<size_t>(i) * size;
    unsigned char* b = bytes + static_cast<size_t>(j) * size;
    for (int k = 0; k < size; k++) {
      unsigned char t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }
}
