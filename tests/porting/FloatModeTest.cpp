#include <gtest/gtest.h>

#include <cfloat>
#include <thread>

#include "porting/FloatMode.h"

namespace {
// Kept out of line so the product is computed at run time, in the calling thread's mode.
[[gnu::noinline]] float halve(float x) {
  volatile float v = x;
  return v * 0.5f;
}
}  // namespace

TEST(FloatMode, FlushToZeroOnlyOnTheCallingThread) {
  float flushed = -1.0f;
  std::thread worker([&] {
    enableFlushToZero();
    flushed = halve(FLT_MIN);  // the exact result would be a denormal
  });
  worker.join();
  EXPECT_EQ(flushed, 0.0f);
  EXPECT_GT(halve(FLT_MIN), 0.0f) << "other threads keep gradual underflow";
}
