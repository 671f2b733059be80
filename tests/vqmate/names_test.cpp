// names_test.cpp - the two file names that a vqmate solution name stands
// for.

#include "vqmate/names.h"

#include <gtest/gtest.h>

#include <string>

// Only points after the last slash count: "sol1.x.y" is cut to "sol1", while "run.7/sol1" keeps
// its directory whole. An empty last component is allowed, so "runs/" gives "runs/.cb".
TEST(SolutionFileNames, BaseUpToTheFirstPointOfTheLastComponent) {
  struct Case {
    const char* solution;
    const char* codebook;
    const char* partitioning;
  } cases[] = {
      {"newsolution", "newsolution.cb", "newsolution.pa"},
      {"sol1.cb", "sol1.cb", "sol1.pa"},
      {"sol1.pa", "sol1.cb", "sol1.pa"},
      {"sol1.x.y", "sol1.cb", "sol1.pa"},
      {"a.b.c", "a.cb", "a.pa"},
      {"run.7/sol1", "run.7/sol1.cb", "run.7/sol1.pa"},
      {"results.d/child", "results.d/child.cb", "results.d/child.pa"},
      {"dir.old/set.ts", "dir.old/set.cb", "dir.old/set.pa"},
      {"runs/sol1", "runs/sol1.cb", "runs/sol1.pa"},
      {"runs/", "runs/.cb", "runs/.pa"},
  };
  for (const Case& c : cases) {
    // Both strings start non-empty to show that the call replaces their contents instead of
    // appending.
    std::string codebook = "stale", partitioning = "stale";
    SolutionFileNames(c.solution, codebook, partitioning);
    EXPECT_EQ(c.codebook, codebook) << c.solution;
    EXPECT_EQ(c.partitioning, partitioning) << c.solution;
  }
}

TEST(SolutionFileNames, LongNamesAreKeptWhole) {
  // The base is 300 + 1 + 300 = 601 characters without a point, so only the final ".cb" may be cut
  // off.
  const std::string base = std::string(300, 'q') + "/" + std::string(300, 'r');
  std::string codebook, partitioning;
  SolutionFileNames(base + ".cb", codebook, partitioning);
  EXPECT_EQ(base + ".cb", codebook);
  EXPECT_EQ(base + ".pa", partitioning);
}
