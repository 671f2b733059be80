// stack_test.cpp - the linked stack of the PNN module's tree walks.
#include "pnn/stack.h"

#include <gtest/gtest.h>

#include "base/interfc.h"

namespace {

TEST(Stack, PopsInReverseOrderOfPushes) {
  int values[4] = {10, 20, 30, 40};
  Stack* S = S_make();
  EXPECT_EQ(nullptr, S->top);
  for (int& v : values) S_push(S, &v);
  for (int i = 3; i >= 0; i--) EXPECT_EQ(&values[i], S_pop(S)) << i;
  EXPECT_EQ(nullptr, S->top);
  S_push(S, &values[0]);
  S_push(S, nullptr);  // a null datum is data like any other
  EXPECT_EQ(nullptr, S_pop(S));
  EXPECT_EQ(&values[0], S_pop(S));
  S_free(S);
}

TEST(Stack, FreeReleasesEveryNodeButNotTheData) {
  int value = 7;
  Stack* S = S_make();
  for (int i = 0; i < 100; i++) S_push(S, &value);
  S_free(S);  // the leak checker of the sanitizer build sees any node left
  EXPECT_EQ(7, value);
}

TEST(Stack, PoppingAnEmptyStackIsFatal) {
  Stack* S = S_make();
  testing::internal::CaptureStdout();
  EXPECT_THROW(S_pop(S), ExitException);
  EXPECT_EQ("\nERROR: Stack empty, cannot POP.\n", testing::internal::GetCapturedStdout());
  S_free(S);
}

TEST(Stack, AMissingStackIsAnAssertion) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(S_push(nullptr, nullptr), ExitException);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("`S != NULL'"));
}

}  // namespace
