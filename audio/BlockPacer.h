#pragma once
// Paces a codec that has no clock of its own at one buffer per 16 frames of 48000 Hz (333.3 us),
// on the monotonic clock. Block n is due n * 1000 / 3 us after the first, so the rate does not
// drift. A reader that fell behind (its thread did not run for a while: on a PC, or in a virtual
// machine whose processor the host took away) gets the missed buffers back, but never closer than
// half a buffer apart: a burst of buffers back to back would find every model worker still busy
// with the buffer before, since none of them had a chance to run in between. After a stall of more
// than 100 ms the pacer starts over instead of catching up.
#include <cstdint>

class BlockPacer {
 public:
  static constexpr int64_t kMaxLagUs = 100000;
  // The shortest time between two buffers while catching up: half a buffer's period.
  static constexpr int64_t kMinGapUs = 1000 / 6;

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
  // When the next block may go: on time, or half a period after the last one when behind.
  int64_t nextAllowed() const;

  bool started_ = false;
  int64_t start_ = 0;
  int64_t blocks_ = 0;
  int64_t last_ = 0;
};
