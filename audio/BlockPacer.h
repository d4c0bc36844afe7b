#pragma once
// Paces a codec that has no clock of its own at one buffer per 16 frames of 48000 Hz (333.3 us),
// on the monotonic clock. Block n is due n * 1000 / 3 us after the first, so the rate does not
// drift; after a stall of more than 100 ms the pacer starts over rather than bursting to catch up.
#include <cstdint>

class BlockPacer {
 public:
  static constexpr int64_t kMaxLagUs = 100000;

  // True when the next block is due (the first call starts the clock and is always due).
  bool due();
  // Sleeps until the next block is due and takes it (true), so that a waiting codec leaves the
  // processor to others instead of polling. False when the clock has not reached the deadline
  // after the sleep, which only a test's clock standing still does.
  bool wait();
  // Makes the calling thread's sleeps end as close to their deadline as the kernel allows (the
  // default lets a wake-up come 50 us late, a sixth of a block).
  static void sleepPrecisely();

 private:
  int64_t nextDue() const { return start_ + blocks_ * 1000 / 3; }

  bool started_ = false;
  int64_t start_ = 0;
  int64_t blocks_ = 0;
};
