#pragma once
// How a block that is heard moves to a new set of values: whatever holds state under the old set
// (a read from a line, a filter section) is not given the new values in one sample, where it
// would answer with a step or, a filter whose state means something else under new coefficients,
// with a burst. The old set plays on beside the new one and the output crossfades from the one to
// the other over kSamples; a set that arrives meanwhile waits for the hand-over to end. Before the
// first buffer was heard, a set is simply taken: there is nothing to hand over from.
//
// This is only the hand-over's progress and its weights; the block keeps both sets and runs them
// (audio thread only, nothing allocates).
class HandOver {
 public:
  static constexpr int kFrames = 16;
  // 5.3 ms at 48000 Hz: long enough that the crossfade itself makes no step, short enough that a
  // control turned feels immediate, and over before a preset change's fade-in is.
  static constexpr int kSamples = 256;

  // A buffer was heard: from now on a new set is handed over to.
  bool heard() const { return heard_; }
  // A hand-over is under way; a new set waits until it ends.
  bool running() const { return done_ < kSamples; }
  // Starts a hand-over with the next buffer.
  void start() { done_ = 0; }
  // Ends a hand-over at once (a block cleared to silence has nothing left to hand over).
  void end() { done_ = kSamples; }

  // The new set's weight at each sample of the next buffer: rising by 1/kSamples a sample, 1 at
  // the last sample of the hand-over.
  void weights(float* weight) const {
    for (int k = 0; k < kFrames; ++k) weight[k] = static_cast<float>(done_ + k + 1) * (1.0f / kSamples);
  }
  // to[k] = w to[k] + (1 - w) from[k] over the next buffer, `to` the new set's output.
  void mix(float* to, const float* from) const {
    float weight[kFrames];
    weights(weight);
    for (int k = 0; k < kFrames; ++k) to[k] = weight[k] * to[k] + (1.0f - weight[k]) * from[k];
  }
  // One buffer played.
  void advance() {
    heard_ = true;
    if (running()) done_ += kFrames;
  }

 private:
  int done_ = kSamples;  // samples of the running hand-over played
  bool heard_ = false;
};
