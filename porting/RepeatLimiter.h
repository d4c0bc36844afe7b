#pragma once
// Keeps a warning that may repeat many times a second (a late worker, a ring the event thread did
// not refill in time) from flooding the log: the first occurrence after a quiet spell is told at
// once, later ones at most once per period, each line telling how many occurrences it stands for.
// Not thread-safe: one thread counts and prints.
#include <cstdint>

class RepeatLimiter {
 public:
  explicit RepeatLimiter(int64_t periodUs) : periodUs_(periodUs) {}

  // `count` more occurrences (0 to ask only whether held-back ones may be told now) at `nowUs`.
  // Returns how many occurrences a line printed now should tell; 0: print nothing.
  uint32_t take(uint32_t count, int64_t nowUs);

 private:
  static constexpr int64_t kNever = INT64_MIN;
  int64_t periodUs_;
  int64_t lastLineUs_ = kNever;
  uint32_t pending_ = 0;
};
