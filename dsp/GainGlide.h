#pragma once
// Output gains that reach a new value over a few milliseconds instead of in one sample. The
// preset-change fade silences the blocks' inputs, not what rings on inside them: a delay's repeats
// or a reverb's tail pass through the change, and a gain applied after them (a block's wet and dry
// gains, its panning, the output level) that jumped would cut a step into that tail. The compile
// side only prepares the values; the audio thread aims at them once per buffer and takes the gains
// of each sample from here, without allocating.
//
// Until the first buffer was heard, a value is taken at once: there is nothing to glide from.
#include <cstring>

template <int N>
class GainGlide {
 public:
  static constexpr int kFrames = 16;
  // 256 samples, 5.3 ms at 48000 Hz: no step a tail could show, and over before a fade-in is.
  static constexpr int kSamples = 256;

  explicit GainGlide(const float (&start)[N]) {
    std::memcpy(target_, start, sizeof target_);
    settle();
  }

  // The values to reach (audio thread, before next()). Values that differ from the last aimed at
  // (bit for bit) start a glide from the gains heard now.
  void aim(const float* target) {
    if (std::memcmp(target, target_, sizeof target_) == 0) return;
    std::memcpy(target_, target, sizeof target_);
    if (!heard_) {
      settle();
      return;
    }
    std::memcpy(from_, now_, sizeof from_);
    done_ = 0;
  }

  // The gains of the next kFrames samples, gains[i][k] for value i at sample k.
  void next(float (*gains)[kFrames]) {
    heard_ = true;
    if (done_ == kSamples) {
      for (int i = 0; i < N; ++i)
        for (int k = 0; k < kFrames; ++k) gains[i][k] = now_[i];
      return;
    }
    for (int k = 0; k < kFrames; ++k) {
      if (done_ < kSamples) ++done_;
      const float t = static_cast<float>(done_) * (1.0f / kSamples);
      for (int i = 0; i < N; ++i) gains[i][k] = done_ == kSamples ? target_[i] : from_[i] + (target_[i] - from_[i]) * t;
    }
    for (int i = 0; i < N; ++i) now_[i] = gains[i][kFrames - 1];
  }

  // At `target` from now on, without a glide (a block not heard, which has nothing to glide from).
  void take(const float* target) {
    std::memcpy(target_, target, sizeof target_);
    settle();
  }

  // At the values aimed at from now on (a cleared block, which has nothing left to glide).
  void settle() {
    std::memcpy(now_, target_, sizeof now_);
    std::memcpy(from_, target_, sizeof from_);
    done_ = kSamples;
  }

  bool gliding() const { return done_ < kSamples; }
  // The gains of the last sample given out.
  float heard(int i) const { return now_[i]; }

 private:
  float target_[N];
  float from_[N];
  float now_[N];
  int done_ = kSamples;
  bool heard_ = false;
};
