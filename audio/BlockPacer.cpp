#include "audio/BlockPacer.h"

#include <algorithm>
#include <ctime>
#include <sys/prctl.h>

#include "porting/Clock.h"

int64_t BlockPacer::nextAllowed() const { return std::max(nextDue(), last_ + kMinGapUs); }

bool BlockPacer::due() {
  int64_t now = esp_timer_get_time();
  if (started_ && now - nextDue() <= kMaxLagUs) {
    if (now < nextAllowed()) return false;
    ++blocks_;
    last_ = now;
    return true;
  }
  started_ = true;
  start_ = now;
  blocks_ = 1;
  last_ = now;
  return true;
}

bool BlockPacer::wait() {
  if (due()) return true;
  // Never more than one block: the deadline is at most that far away, whatever clock runs.
  int64_t left = std::min<int64_t>(nextAllowed() - esp_timer_get_time(), 334);
  if (left > 0) {
    timespec pause{0, static_cast<long>(left * 1000)};
    // A signal ending the sleep early only makes the check below come sooner.
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
  }
  return due();
}

void BlockPacer::sleepPrecisely() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }
