// scanvariant.h - a test fixture that runs each of its tests once per scan
// variant of the distance kernel, with that variant active; a variant the
// processor (or build) cannot run is skipped, saying so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/distance.h"

class ScanVariant : public ::testing::TestWithParam<ScanKernel> {
 protected:
  void SetUp() override {
    if (!ScanKernelSupported(GetParam()))
      GTEST_SKIP() << "this processor (or build) cannot run the " << ScanKernelName(GetParam()) << " scan";
    saved_ = ActiveScanKernel();
    ASSERT_TRUE(SetScanKernel(GetParam()));
  }
  void TearDown() override { SetScanKernel(saved_); }

 private:
  ScanKernel saved_ = ActiveScanKernel();
};

// The instantiation's names: the variants' own.
inline std::string ScanVariantName(const ::testing::TestParamInfo<ScanKernel>& info) {
  return ScanKernelName(info.param);
}
