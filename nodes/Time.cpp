/*
 * Wall-clock reads for display; tasks sets the initialized flag on its first pass if initialize
 * was not called.
 */
#include "nodes/Time.h"

#include <atomic>

#include "porting/Clock.h"

namespace {
std::atomic<bool> initialized{false};
std::atomic<bool> sync_status{false};
}  // namespace

void Time::initialize() { initialized.store(true, std::memory_order_relaxed); }

void Time::tasks() {
  if (!initialized.load(std::memory_order_relaxed)) initialize();
}

int64_t Time::getTime() { return wall_time_us(); }

bool Time::hasTime() { return sync_status.load(std::memory_order_relaxed); }
