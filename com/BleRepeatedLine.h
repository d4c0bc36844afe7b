#pragma once
// A log line of the Bluetooth layer for an event a peer can make happen thousands of times a
// second (requests dropped from a flood, notifications to a bus that went away): the first
// occurrence is told at once, later ones at most once per period in one line with their count.
// Not thread-safe: one thread tells and flushes.
#include <cstdint>
#include <string>

#include "porting/RepeatLimiter.h"

class BleRepeatedLine {
 public:
  BleRepeatedLine(int level, const char* tag, int64_t periodUs = 1000000);

  // One more occurrence; `text` is what the line says (the latest one is told).
  void occurred(const std::string& text);
  // Tells the occurrences held back, once the period since the last line is over. Called now and
  // then, so that the count of a burst that has ended is not kept back for ever.
  void flush();
  // Forgets the occurrences and the last line (a new start).
  void reset();

 private:
  void tell(uint32_t count);

  const int level_;
  const char* const tag_;
  const int64_t periodUs_;
  RepeatLimiter limiter_;
  std::string text_;
};
