#include <gtest/gtest.h>

#include "porting/Clock.h"

namespace {
int64_t fixedTime() { return 123456789; }
}  // namespace

TEST(Clock, MonotonicClocksNeverGoBack) {
  int64_t us = esp_timer_get_time();
  uint64_t ns = xthal_get_ccount();
  for (int i = 0; i < 10000; ++i) {
    int64_t nextUs = esp_timer_get_time();
    uint64_t nextNs = xthal_get_ccount();
    ASSERT_GE(nextUs, us);
    ASSERT_GE(nextNs, ns);
    us = nextUs;
    ns = nextNs;
  }
  // The microsecond and nanosecond clocks are the same clock.
  int64_t diff = static_cast<int64_t>(xthal_get_ccount() / 1000) - esp_timer_get_time();
  EXPECT_LT(std::llabs(diff), 1000);
  EXPECT_GT(wall_time_us(), 1600000000LL * 1000000);
}

TEST(Clock, TimeSourceCanBeReplaced) {
  setTimeSource(fixedTime);
  EXPECT_EQ(esp_timer_get_time(), 123456789);
  setTimeSource(nullptr);
  EXPECT_NE(esp_timer_get_time(), 123456789);
}
