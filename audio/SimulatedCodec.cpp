/*
 * Fills Codec's shared audio buffer either from the generated guitar signal or from captured
 * blocks, scaled by `gain`. Writes count every buffer and copy only the first keepBlocks.
 * position_ and written_ are stored with release, so acquire readers of inputEnded() and
 * blocksWritten() see the finished copy.
 */
#include "audio/SimulatedCodec.h"

#include <algorithm>
#include <sched.h>

SimulatedCodec::SimulatedCodec(bool paced, size_t keepBlocks)
    : CodecInterface("SimulatedCodec"),
      generated_(true),
      paced_(paced),
      kept_(new CodecBlock[keepBlocks]),
      keepBlocks_(keepBlocks) {}

SimulatedCodec::SimulatedCodec(std::vector<CodecBlock> captured, bool paced, size_t keepBlocks)
    : CodecInterface("SimulatedCodec"),
      generated_(false),
      paced_(paced),
      captured_(std::move(captured)),
      kept_(new CodecBlock[keepBlocks]),
      keepBlocks_(keepBlocks) {}

bool SimulatedCodec::inputEnded() const {
  // The generated source never ends.
  return !generated_ && position_.load(std::memory_order_acquire) >= captured_.size();
}

bool SimulatedCodec::start(void (*)()) {
  if (paced_) BlockPacer::sleepPrecisely();
  // This always returns false. Paced, it first prepares the sleep that pacer_ relies on.
  return false;
}

bool SimulatedCodec::audioRead(float gain) {
  if (inputEnded()) {
    // The yield keeps a caller that polls after the end from hogging a processor.
    sched_yield();
    return false;
  }
  if (paced_ && !pacer_.wait()) return false;
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  if (generated_) {
    signal_.render(audio[0], Codec::kFrames);
    for (int f = 0; f < Codec::kFrames; ++f) {
      audio[0][f] *= gain;
      // Input 2 is zeroed on every buffer.
      audio[1][f] = 0.0f;
    }
  } else {
    // The relaxed load works because audioRead is the only code shown that writes position_.
    size_t position = position_.load(std::memory_order_relaxed);
    const CodecBlock& block = captured_[position];
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) audio[c][f] = block.samples[c][f] * gain;
    position_.store(position + 1, std::memory_order_release);
  }
  return true;
}

bool SimulatedCodec::audioWrite(float gain) {
  size_t written = written_.load(std::memory_order_relaxed);
  // Past capacity a buffer is only counted. With keepBlocks 0 nothing is kept, but written_ still
  // grows.
  if (written < keepBlocks_) {
    float(*audio)[Codec::kFrames] = Codec::getAudio();
    CodecBlock& block = kept_[written];
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) block.samples[c][f] = audio[c][f] * gain;
  }
  written_.store(written + 1, std::memory_order_release);
  return true;
}

// For example, 5 buffers written with 3 kept slots gives 3.
size_t SimulatedCodec::keptCount() const { return std::min(blocksWritten(), keepBlocks_); }
