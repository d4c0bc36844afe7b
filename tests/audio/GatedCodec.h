#pragma once
// A codec for the threaded tests: one buffer of a constant every 333.3 us while its gate is open,
// nothing while it is closed. It can arm the allocation count from the end of each read to the
// start of the following write, so the whole per-buffer function in between is watched.
#include <atomic>
#include <sched.h>

#include "audio/BlockPacer.h"
#include "audio/Codec.h"
#include "audio/CodecInterface.h"
#include "tests/audio/AllocationHook.h"

class GatedCodec : public CodecInterface {
 public:
  GatedCodec() : CodecInterface("GatedCodec") {}

  bool initialize() override { return true; }
  bool audioRead(float) override {
    if (!open.load(std::memory_order_acquire) || !pacer_.due()) {
      sched_yield();
      return false;
    }
    float(*audio)[Codec::kFrames] = Codec::getAudio();
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) audio[c][f] = 0.5f;
    reads.fetch_add(1, std::memory_order_acq_rel);
    if (armAllocations) allocation_hook::arm();
    return true;
  }
  bool audioWrite(float) override {
    allocation_hook::disarm();
    writes.fetch_add(1, std::memory_order_acq_rel);
    return true;
  }
  void setInputGain(int, int) override {}

  std::atomic<bool> open{true};
  std::atomic<long> reads{0};
  std::atomic<long> writes{0};
  bool armAllocations = false;  // set before the audio thread starts

 private:
  BlockPacer pacer_;
};
