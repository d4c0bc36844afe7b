/*
 * Drives the codec and the processor from one thread. The constructor registers the codec as the
 * only one. step() puts compile passes between buffers, and run() repeats step().
 */
#include "audio/OfflineRunner.h"

#include "audio/AudioProcessor.h"
#include "audio/Codec.h"

OfflineRunner::OfflineRunner(CodecInterface& codec) {
  Codec::reset();
  Codec::addInterface(&codec);
  Codec::search();
  // ready_ is false when search() made some other codec, or none, the active one.
  ready_ = Codec::getActiveCodec() == &codec;
  AudioProcessor::attachOfflineCompiler();
}

bool OfflineRunner::step() {
  // compileDue_ starts true, so the first step compiles before the first buffer. A pass that
  // returns false stays due and is tried again on the next step.
  if (compileDue_ && AudioProcessor::compileStep()) {
    compileDue_ = false;
    ++passes_;
  }
  if (!Codec::audioRead(1.0f)) return false;
  AudioProcessor::processAudio();
  ++blocks_;
  if (blocks_ % kBlocksPerCompilePass == 0) compileDue_ = true;
  // The compile thread is woken the moment the fade-out ends; that pass stands for the period's.
  if (AudioProcessor::fadeStatus() == AudioProcessor::kCompileRequested &&
      AudioProcessor::compileStep()) {
    ++passes_;
    compileDue_ = false;
  }
  return true;
}

size_t OfflineRunner::run(size_t maxBlocks, const std::function<bool()>& ended) {
  const size_t first = blocks_;
  while (blocks_ - first < maxBlocks) {
    // With `ended` given and returning false, the loop keeps polling a codec that has no buffer
    // yet.
    if (!step() && (!ended || ended())) break;
  }
  return blocks_ - first;
}
