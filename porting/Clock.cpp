/*
 * Implements the clocks with clock_gettime; only the microsecond monotonic clock can be replaced
 * by a test source.
 */
#include "porting/Clock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<TimeSource> timeSource{nullptr};

int64_t readClock(clockid_t id, int64_t divisor) {
  timespec ts{};
  clock_gettime(id, &ts);
  // Seconds scaled by one billion over the divisor, plus the scaled nanoseconds: 2 s and 500000000
  // ns with divisor 1000 give 2500000 µs.
  return static_cast<int64_t>(ts.tv_sec) * (1000000000 / divisor) + ts.tv_nsec / divisor;
}
}  // namespace

int64_t esp_timer_get_time() {
  TimeSource source = timeSource.load(std::memory_order_relaxed);
  if (source != nullptr) return source();
  return readClock(CLOCK_MONOTONIC, 1000);
}

uint64_t xthal_get_ccount() { return static_cast<uint64_t>(readClock(CLOCK_MONOTONIC, 1)); }

int64_t wall_time_us() { return readClock(CLOCK_REALTIME, 1000); }

void setTimeSource(TimeSource source) { timeSource.store(source, std::memory_order_relaxed); }
