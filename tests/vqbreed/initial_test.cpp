// initial_test.cpp - vqbreed's initial generation: every method builds
// consistent solutions with their true distortions, the methods without
// their noise or GLA match their base, the random codebook, and the check
// that refuses a run whose random draws cannot succeed.

#include "vqbreed/initial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "breedcheck.h"
#include "model/codebook.h"
#include "testutil.h"
#include "vqbreed/sa.h"

using namespace vqbreed;

// Fixture that builds initial generations directly, without Initialize, over a training set of 120
// vectors. Build may be called several times in a test: each call replaces gen, slots and
// distortion and seeds the generator again, so two calls can be compared when they differ in one
// setting. gen owns the solutions and slots points into it.
class InitialGenerationTest : public testing::Test {
 protected:
  void SetUp() override { MakeClusters(&TS, 120, 4, 15, 11); }
  // Builds the Z solutions of the settings from the given seed.
  void Build(const BreedSettings& settings, int seed) {
    const int Z = settings.GenerationSize, S = settings.CodebookSize;
    // Both lists are emptied together, because the pointers in slots are no longer valid once gen
    // has destroyed its solutions.
    gen.clear();
    slots.clear();
    for (int i = 0; i < Z; i++) {
      gen.push_back(std::make_unique<Solution>());
      // Twice the codebook size, the same room that Initialize gives the solutions of a real run.
      CreateNewSolution(&TS, gen.back().get(), 2 * S);
      slots.push_back(gen.back().get());
    }
    // A distortion cannot be negative, so an entry that the generation step failed to write still
    // holds -1 and fails the comparison with the true value.
    distortion.assign(Z, -1);
    SASchedule schedule{};
    const int randomize = settings.Randomizing;
    // Turns the settings into a schedule as option R does: values 1 and 3 put noise on the
    // centroids, 2 and 3 on the training set, and the temperature is a percentage of 255. The two
    // cooling arguments have no effect here, as Build does not lower the temperature.
    InitializeSASchedule(settings.Distribution, 1, 1, 255 * settings.InitialTemperature / 100.0,
                         randomize == 1 || randomize == 3, randomize >= 2, &schedule);
    // Seeding is the last step before the generation, so the draws depend on the seed and the
    // settings and not on what an earlier Build used up.
    setrangen2(seed, seed + 1);
    GenerateInitialGeneration(&TS, settings, slots.data(), &schedule, distortion.data());
  }
  Codebook TS;
  std::vector<std::unique_ptr<Solution>> gen;
  std::vector<Solution*> slots;
  std::vector<double> distortion;
};

TEST_F(InitialGenerationTest, EveryMethodBuildsConsistentSolutionsWithTrueDistortions) {
  std::set<std::vector<int32_t>> training = VectorSet(&TS);
  for (int method = 0; method <= 5; method++) {
    for (int randomize : {0, 1}) {
      Build(Settings({{INITIAL, method}, {GENSIZE, 3}, {CBSIZE, 6}, {GLAITERATIONS, 2}, {RANDOMIZE, randomize}}),
            40 + method);
      for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("method " + std::to_string(method) + " R" + std::to_string(randomize) + " solution " +
                     std::to_string(i));
        const Solution* X = gen[i].get();
        ExpectPartitioningConsistent(&TS, X, 6);
        EXPECT_EQ("vqbreedVersion 0.08a", X->CB.GenerationMethod);
        EXPECT_NEAR(BruteDistortion(&TS, X), distortion[i], 1e-9);
        // The random codebook must consist of six different training vectors. Its distortion must
        // also equal the optimal one for that codebook, which means each training vector is mapped
        // to a nearest code vector.
        if (method == 0) {
          EXPECT_EQ(6u, VectorSet(&X->CB).size()) << "duplicate in a random codebook";
          for (int e = 0; e < 6; e++) EXPECT_TRUE(training.count(Vec(&X->CB, e)));
          EXPECT_NEAR(BruteOptimalDistortion(&TS, &X->CB), distortion[i], 1e-9);
        }
        if (method == 1 || method == 2) {
          for (int p = 0; p < 6; p++) EXPECT_GT(X->P.CCSize[p], 0) << "empty partition " << p;
        }
        // Methods 0 to 2 must leave the mark at OPT_NONE, even though the check above finds the
        // mapping of method 0 to be optimal already.
        if (method <= 2) {
          EXPECT_EQ(OPT_NONE, X->Optimality);
        }
      }
      // Compared as sets, so two solutions with the same code vectors in another order would count
      // as alike.
      EXPECT_NE(VectorSet(&gen[0]->CB), VectorSet(&gen[1]->CB)) << "two solutions alike, method " << method;
    }
  }
}

TEST_F(InitialGenerationTest, MethodsWithoutNoiseOrGlaMatchTheirBase) {
  // Each case switches off what sets the method apart from its base. Method 3 with no GLA
  // iterations must equal method 0; methods 2 and 4 without centroid noise must equal 1 and 3.
  // Randomize 2 puts noise on the training set alone, so it must change nothing here either.
  struct {
    int method, base, gla, randomize;
  } cases[] = {{3, 0, 0, 0}, {2, 1, 0, 0}, {2, 1, 3, 2}, {4, 3, 2, 0}, {4, 3, 2, 2}};
  for (const auto& k : cases) {
    BreedSettings settings =
        Settings({{INITIAL, k.base}, {GENSIZE, 2}, {CBSIZE, 5}, {GLAITERATIONS, k.gla}, {RANDOMIZE, k.randomize}});
    Build(settings, 7);
    std::vector<std::vector<int32_t>> base;
    // The vectors are collected in order, not as a set, so the two builds must agree on the
    // position of every code vector too.
    for (int i = 0; i < 2; i++)
      for (int e = 0; e < 5; e++) base.push_back(Vec(&gen[i]->CB, e));
    // Both builds start from the same seeds, so equal seeds at the end show that the method took
    // no additional draws, even ones whose values it ignored.
    auto baseSeeds = Seeds();
    settings.Initial = static_cast<InitialMethod>(k.method);
    Build(settings, 7);
    std::vector<std::vector<int32_t>> other;
    for (int i = 0; i < 2; i++)
      for (int e = 0; e < 5; e++) other.push_back(Vec(&gen[i]->CB, e));
    EXPECT_EQ(base, other) << "method " << k.method << " vs " << k.base;
    EXPECT_EQ(baseSeeds, Seeds()) << "method " << k.method << " drew extra numbers";
  }
}

TEST_F(InitialGenerationTest, NoiseChangesTheCodebookOfTheNoisyMethods) {
  for (int method : {2, 4, 5}) {
    Build(Settings({{INITIAL, method}, {GENSIZE, 1}, {CBSIZE, 5}, {RANDOMIZE, 0}}), 3);
    auto quiet = VectorSet(&gen[0]->CB);
    // Same seed and settings as before, except for centroid noise at 20 percent of 255, a
    // temperature of 51; a different codebook must therefore come from the noise.
    Build(Settings({{INITIAL, method}, {GENSIZE, 1}, {CBSIZE, 5}, {RANDOMIZE, 1}, {TEMPINITIAL, 20}}), 3);
    EXPECT_NE(quiet, VectorSet(&gen[0]->CB)) << "method " << method;
  }
}

// Regression: a fresh codebook compared with its unfilled (zeroed)
// entries, so that an all-zero training vector can never be drawn and a
// training set with exactly S distinct vectors, one of them zero, makes the
// draw loop for ever.
TEST(GenerateRandomCodebook, ComparesOnlyWithTheEntriesAlreadyFilled) {
  Codebook TS;
  // Seven entries but five distinct vectors, exactly as many as are requested below. Each of them
  // must be drawn, the zero vector included, so the result has to equal the whole set for every
  // seed.
  MakeTrainingSet(&TS, 2, 1, {{0, 0}, {1, 2}, {0, 0}, {3, 4}, {5, 6}, {1, 2}, {7, 8}});
  for (int seed = 1; seed <= 20; seed++) {
    Codebook CB;
    // Room for 10 entries while 5 are requested: BookSize must end up as the number filled, not
    // the number allocated.
    CreateNewCodebook(&CB, 10, &TS);
    setrangen2(seed, 3 * seed);
    GenerateRandomCodebook(&TS, &CB, 5, false);
    EXPECT_EQ(5, CB.BookSize);
    EXPECT_EQ(VectorSet(&TS), VectorSet(&CB)) << "seed " << seed;
  }
}

TEST_F(InitialGenerationTest, TrainingSetSmallerThanTheCodebookIsFatal) {
  testing::internal::CaptureStdout();
  // Build skips Initialize and its size check, so this reaches the separate check inside the
  // initial generation, at one vector more than the 120 available.
  EXPECT_THROW(Build(Settings({{CBSIZE, 121}, {GENSIZE, 1}}), 1), ExitException);
  EXPECT_EQ("ERROR: Training set size (120) < requested codebook size (121).\n",
            testing::internal::GetCapturedStdout());
}

// ---------------------------------------------------------------------------
// Hopeless runs.

TEST(CheckDistinctVectors, StopsWhenTheRandomDrawsCannotSucceed) {
  // Nine entries, five distinct vectors; with frequency weighting two of
  // them cannot be drawn.
  Codebook TS;
  MakeTrainingSet(&TS, 1, 1, {{1}, {2}, {3}, {4}, {5}, {1}, {2}, {1}, {3}}, {1, 1, 1, 0, 0, 1, 1, 1, 1});
  // needed follows from the settings alone. Method 0 needs S distinct vectors and method 5 twice
  // as many: S 2 needs 4 and passes with five available, S 3 needs 6 and is refused. Methods 1 and
  // 2 draw none and need 0. Mutations raise the need to S + 1 however many there are, so S 3 with
  // M 2 needs 4. Weighting lowers what is available from 5 to 3.
  struct {
    int I, S, M, weighted;
    bool fatal;
    int needed;
  } cases[] = {
      {0, 5, 0, 0, false, 5}, {0, 6, 0, 0, true, 6},  {3, 6, 0, 0, true, 6},  {4, 6, 0, 0, true, 6},
      {1, 8, 0, 0, false, 0}, {2, 8, 0, 0, false, 0}, {1, 4, 1, 0, false, 5}, {1, 5, 1, 0, true, 6},
      {5, 2, 0, 0, false, 4}, {5, 3, 0, 0, true, 6},  {0, 3, 0, 1, false, 3}, {0, 4, 0, 1, true, 4},
      {1, 3, 2, 1, true, 4},
  };
  for (const auto& k : cases) {
    const BreedSettings settings =
        Settings({{INITIAL, k.I}, {CBSIZE, k.S}, {MUTATIONS, k.M}, {RANDOMVECTOR, k.weighted}});
    const char* purpose;
    EXPECT_EQ(k.needed, DistinctVectorsNeeded(settings, &purpose)) << "I" << k.I << " S" << k.S << " M" << k.M;
    testing::internal::CaptureStdout();
    bool fatal = false;
    // Caught by hand rather than with EXPECT_THROW, so that the exit status and the printed text
    // can be checked as well, and passing cases go through the same code.
    try {
      CheckDistinctVectors(&TS, settings);
    } catch (const ExitException& e) {
      fatal = true;
      EXPECT_EQ(-1, e.Status);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(k.fatal, fatal) << "I" << k.I << " S" << k.S << " M" << k.M << " weighted " << k.weighted;
    if (k.fatal) {
      std::string available = k.weighted ? "3" : "5";
      EXPECT_TRUE(out.rfind("ERROR: ", 0) == 0) << out;
      // The leading space stops a longer number from matching: "13 distinct" must not pass for "3
      // distinct".
      EXPECT_NE(std::string::npos, out.find(" " + available + " distinct")) << out;
      EXPECT_NE(std::string::npos, out.find("needs " + std::to_string(k.needed))) << out;
    } else {
      EXPECT_EQ("", out);
    }
  }
}
