// crossstoredsolutions_test.cpp - vqmate's entry in process: the solution
// the program writes for the same seed and every crossing method, and the
// refusal of parents that do not fit.

#include "vqmate/crossstoredsolutions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algo/distortion.h"
#include "algo/solution.h"
#include "base/interfc.h"
#include "base/random.h"
#include "model/cbfile.h"
#include "model/codebook.h"
#include "model/partition.h"
#include "model/partitionfile.h"
#include "testutil.h"
#include "vqbreed/breed.h"

namespace {
using VectorList = std::vector<std::vector<int32_t>>;
}  // namespace

// Every 40th camera block, and two solutions of it from short GA runs.
struct StoredParents {
  Codebook TS;
  vqbreed::BreedResult A, B;
  StoredParents() {
    VectorList blocks;
    for (size_t i = 0; i < CameraBlocks().size(); i += 40) blocks.push_back(CameraBlocks()[i]);
    MakeTrainingSet(&TS, 4, 4, blocks);
    // The two fixed seeds keep A and B repeatable from run to run while giving each its own random
    // sequence, so the parents do not come from the same draws.
    for (auto [result, seed] : {std::pair{&A, 1}, std::pair{&B, 2}}) {
      vqbreed::BreedRun run;
      run.Options[vqbreed::CBSIZE] = 12;
      run.Options[vqbreed::GENERATIONS] = 1;
      run.Options[vqbreed::GENSIZE] = 3;
      run.Console = false;
      SeedWordsFromInteger(seed, &run.Seed1, &run.Seed2);
      vqbreed::Breed(&TS, run, result);
    }
  }
  // A solution as the program reads it back from its two files.
  void Load(const vqbreed::BreedResult& r, Solution* S) {
    // The target is created with the size of the stored result and then filled from it. Each
    // crossing loads its parents afresh, so nothing one case does to them reaches the next.
    CreateNewCodebook(&S->CB, r.CB.BookSize, &r.CB);
    CopyCodebook(&r.CB, &S->CB);
    CreateNewPartitioning(&S->P, &TS, r.P.PartitionCount);
    CopyPartitioning(&r.P, &S->P);
    // The optimality is set by hand because the program's parents also start as OPT_NONE after
    // reading.
    S->Optimality = OPT_NONE;
  }
};

TEST(CrossStoredSolutions, GivesTheSolutionTheProgramWritesForTheSameSeed) {
  StoredParents parents;
  TempDir dir;
  WriteCodebook((dir / "in.ts").c_str(), &parents.TS, 1);
  for (auto [r, name] : {std::pair{&parents.A, "a"}, std::pair{&parents.B, "b"}}) {
    WriteCodebook((dir / (std::string(name) + ".cb")).c_str(), &r->CB, 1);
    WritePartitioning((dir / (std::string(name) + ".pa")).c_str(), &r->P, &parents.TS, 1);
  }
  // Methods 0 to 8 each appear once, some with mutations or GLA iterations added; {7, 2, 2}
  // becomes "-C7 -M2 -G2" for the program and the same three numbers in run.Options for the call.
  struct {
    int method, mutations, gla;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 0}, {4, 1, 0}, {5, 0, 0}, {6, 0, 0}, {7, 2, 2}, {8, 0, 0}};
  for (const auto& k : cases) {
    std::string options =
        "-C" + std::to_string(k.method) + " -M" + std::to_string(k.mutations) + " -G" + std::to_string(k.gla);
    // VQ_SEED=17 has to match the 17 given to SeedWordsFromInteger below, or the two children
    // would come from different draws. -O is needed from the second case on, because every case
    // writes to the same name "program".
    RunResult r = RunCommand(std::string("VQ_SEED=17 ") + VQMATE_BIN + " -Q0 -O " + options + " " +
                             ShellQuote(dir / "in.ts") + " " + ShellQuote(dir / "a") + " " +
                             ShellQuote(dir / "b") + " " + ShellQuote(dir / "program"));
    ASSERT_EQ(0, r.status) << options << r.out << r.err;
    vqmate::CrossRun run;
    run.Options[vqmate::CROSSING] = k.method;
    run.Options[vqmate::MUTATIONS] = k.mutations;
    run.Options[vqmate::GLAITERATIONS] = k.gla;
    run.Console = false;
    SeedWordsFromInteger(17, &run.Seed1, &run.Seed2);
    Solution S1, S2;
    parents.Load(parents.A, &S1);
    parents.Load(parents.B, &S2);
    vqmate::CrossResult result;
    // With Console false the call must print nothing, so the captured output has to be empty.
    testing::internal::CaptureStdout();
    vqmate::CrossStoredSolutions(&parents.TS, &S1, &S2, run, &result);
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << options;
    WriteCodebook((dir / "entry.cb").c_str(), &result.Child.CB, 1);
    WritePartitioning((dir / "entry.pa").c_str(), &result.Child.P, &parents.TS, 1);
    // Comparing bytes covers the codebook and the partitioning in full, including the order of the
    // code vectors.
    EXPECT_EQ(ReadFileBytes(dir / "program.cb"), ReadFileBytes(dir / "entry.cb")) << options;
    EXPECT_EQ(ReadFileBytes(dir / "program.pa"), ReadFileBytes(dir / "entry.pa")) << options;
    // The reported distortion must belong to the child that is handed back, so it is computed
    // again from the child's codebook and partitioning.
    EXPECT_NEAR(AverageErrorForSolution(&parents.TS, &result.Child.CB, &result.Child.P, 0), result.Distortion,
                1e-9)
        << options;
  }
}

TEST(CrossStoredSolutions, RefusesParentsThatDoNotFit) {
  StoredParents parents;
  Solution S1, S2;
  parents.Load(parents.A, &S1);
  parents.Load(parents.B, &S2);
  // S2 now claims 11 code vectors against the 12 of S1, the two numbers the message must name in
  // parent order.
  S2.CB.BookSize = 11;
  IncreaseNumberOfPartitions(&S2.P, 11);
  vqmate::CrossRun run;
  run.Console = false;
  vqmate::CrossResult result;
  // The capture has to exist before the call, since the message is read from it after the
  // exception.
  MessageCapture capture;
  EXPECT_THROW(vqmate::CrossStoredSolutions(&parents.TS, &S1, &S2, run, &result), ExitException);
  EXPECT_EQ("ERROR: The solutions differ in size: 12 and 11 code vectors.\n", capture.Errors());
}
