#pragma once
// Holds the microsecond clock still for a scope, so that what a test checks against "a moment ago"
// does not depend on how fast a loaded or emulated machine runs the steps in between.
#include <cstdint>

#include "porting/Clock.h"

class FrozenClock {
 public:
  FrozenClock() {
    now_ = esp_timer_get_time();
    setTimeSource([] { return now_; });
  }
  ~FrozenClock() { setTimeSource(nullptr); }
  FrozenClock(const FrozenClock&) = delete;
  FrozenClock& operator=(const FrozenClock&) = delete;

 private:
  static inline int64_t now_ = 0;
};
