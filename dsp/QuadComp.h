#pragma once
// Feed-forward compressor core: a per-sample level detector in dB, a static curve with threshold,
// ratio and soft knee, attack/release smoothing of the gain change in dB, make-up gain and the
// processor's fade gain at the output. load() runs on the compile thread, exec() on the audio
// thread; every field the two share is a relaxed atomic word.
#include <atomic>

#include "dsp/AlignedNew.h"

class QuadComp {
 public:
  PEDALYARD_ALIGNED_NEW(QuadComp)

  // Reader of the processor's fade gain, applied to every output sample. The audio layer installs
  // its own (AudioProcessor::getDebounceVolume) once at start; until then the gain is 1.0. Null
  // restores that default.
  using FadeVolumeReader = float (*)();
  static void setFadeVolumeReader(FadeVolumeReader reader);

  QuadComp();
  QuadComp(const QuadComp&) = delete;
  QuadComp& operator=(const QuadComp&) = delete;

  // threshold, makeup and knee in dB, ratio as R (R:1), attack and release in ms. Invalid values
  // print an error and fall back as documented in the .cpp; envelope and actual gain are kept.
  void load(float threshold, float ratio, float attack, float release, float makeup, float knee);
  // Compresses n samples in groups of four; in and out may be the same array; n below 1 does
  // nothing.
  void exec(const float* in, float* out, int n);
  // Runs only the detector over n samples, as exec would, and sets the actual gain it would apply
  // (audio thread): a compressor that is switched off keeps listening, so it starts with the gain
  // the playing level asks for.
  void listen(const float* in, int n);
  // Back to rest: no gain change, actual gain 1 (audio thread).
  void reset();
  // Linear gain of the last sample processed, without make-up (the block's gain meter).
  float getActualGain() const { return actualGain_.load(std::memory_order_relaxed); }

  // Fills LUT_log and LUT_exp2: (slope, intercept) chords of ln x for x in [2^k, 2^(k+1)] and of
  // exp2 x for x in [k, k+1], k = -64 .. 63, in that order. exec does not use them.
  static void createLUT();
  static constexpr int kLutSegments = 128;
  static float LUT_log[2 * kLutSegments];
  static float LUT_exp2[2 * kLutSegments];

  // Coefficients as load() left them (tests, inspection).
  float threshold() const { return threshold_.load(std::memory_order_relaxed); }
  float kneeLow() const { return kneeLow_.load(std::memory_order_relaxed); }
  float kneeHigh() const { return kneeHigh_.load(std::memory_order_relaxed); }
  float slope() const { return slope_.load(std::memory_order_relaxed); }
  float offset() const { return offset_.load(std::memory_order_relaxed); }
  float kneeCurvature() const { return kneeCurvature_.load(std::memory_order_relaxed); }
  float envelope() const { return envelope_.load(std::memory_order_relaxed); }
  float attackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
  float releaseCoefficient() const { return release_.load(std::memory_order_relaxed); }
  float attackComplement() const { return attackComplement_.load(std::memory_order_relaxed); }
  float releaseComplement() const { return releaseComplement_.load(std::memory_order_relaxed); }
  float makeupGain() const { return makeup_.load(std::memory_order_relaxed); }

 private:
  // The smoothed gain change (dB) of m samples (at most 4) from `envelope`; returns the last.
  float detect(const float* in, int m, float envelope, float* smooth) const;

  std::atomic<float> threshold_{-40.0f};
  std::atomic<float> kneeLow_{0.0f};
  std::atomic<float> kneeHigh_{0.0f};
  std::atomic<float> slope_{1.0f};
  std::atomic<float> offset_{0.0f};
  std::atomic<float> kneeCurvature_{0.0f};
  std::atomic<float> envelope_{0.0f};
  std::atomic<float> attack_{0.0f};
  std::atomic<float> release_{0.0f};
  std::atomic<float> attackComplement_{1.0f};
  std::atomic<float> releaseComplement_{1.0f};
  std::atomic<float> makeup_{1.0f};
  std::atomic<float> actualGain_{1.0f};
};
