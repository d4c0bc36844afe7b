#pragma once
// The unit's two clocks. Change stamps, time-outs and periods all use esp_timer_get_time, which is
// monotonic so that a wall-clock step never reorders stamps; wall time is Time::getTime's business.
#include <cstdint>

// Monotonic microseconds.
int64_t esp_timer_get_time();

// Monotonic nanoseconds (the cycle statistics count in these ticks).
uint64_t xthal_get_ccount();

// Wall-clock microseconds since the epoch.
int64_t wall_time_us();

// Replaces the microsecond clock (tests); null restores the real one.
using TimeSource = int64_t (*)();
void setTimeSource(TimeSource source);
