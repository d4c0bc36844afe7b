#pragma once
// The displayed time of day. Nothing synchronises the clock here, so hasTime() stays false.
#include <cstdint>

class Time {
 public:
  static void initialize();
  // One event-thread pass.
  static void tasks();
  // Wall-clock microseconds since the epoch.
  static int64_t getTime();
  // True once the clock was synchronised.
  static bool hasTime();
};
