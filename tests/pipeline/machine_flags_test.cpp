// The decisions behind the machine flags, at their exact boundaries.
#include <gtest/gtest.h>

#include "pipeline/machine_flags.h"

namespace zerafin::pipeline {
namespace {

TEST(MachineFlags, LowMemoryBelowSixGiB) {
  EXPECT_TRUE(low_mem_from(6442450943ULL));
  EXPECT_FALSE(low_mem_from(6442450944ULL));
  EXPECT_TRUE(low_mem_from(0));
  // Memory that cannot be read does not count as low.
  EXPECT_FALSE(low_mem_from(std::nullopt));
}

TEST(MachineFlags, LowEndIsCpuModeOrLittleVideoMemory) {
  EXPECT_TRUE(low_end_from(true, std::nullopt));
  EXPECT_TRUE(low_end_from(true, 24.0));
  EXPECT_TRUE(low_end_from(false, 5.9));
  EXPECT_FALSE(low_end_from(false, 6.0));
  EXPECT_FALSE(low_end_from(false, std::nullopt));
}

TEST(MachineFlags, SmallModelBandIsStrict) {
  EXPECT_FALSE(small_model_size(858993459ULL));
  EXPECT_TRUE(small_model_size(858993460ULL));
  EXPECT_TRUE(small_model_size(1570000000ULL));  // a 1.5B model in 8-bit quantisation
  EXPECT_TRUE(small_model_size(1932735283ULL));
  EXPECT_FALSE(small_model_size(1932735284ULL));
  EXPECT_FALSE(small_model_size(2040109465ULL));  // 1.9 GiB
}

}  // namespace
}  // namespace zerafin::pipeline
