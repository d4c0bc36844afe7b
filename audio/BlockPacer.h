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

 private:
  bool started_ = false;
  int64_t start_ = 0;
  int64_t blocks_ = 0;
};
