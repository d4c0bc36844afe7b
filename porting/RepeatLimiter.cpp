#include "porting/RepeatLimiter.h"

uint32_t RepeatLimiter::take(uint32_t count, int64_t nowUs) {
  pending_ += count;
  if (pending_ == 0) return 0;
  if (lastLineUs_ != kNever && nowUs - lastLineUs_ < periodUs_) return 0;
  lastLineUs_ = nowUs;
  const uint32_t told = pending_;
  pending_ = 0;
  return told;
}
