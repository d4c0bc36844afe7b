#include "audio/BlockPacer.h"

#include "porting/Clock.h"

bool BlockPacer::due() {
  int64_t now = esp_timer_get_time();
  if (started_) {
    int64_t dueAt = start_ + blocks_ * 1000 / 3;
    if (now < dueAt) return false;
    if (now - dueAt <= kMaxLagUs) {
      ++blocks_;
      return true;
    }
  }
  started_ = true;
  start_ = now;
  blocks_ = 1;
  return true;
}
