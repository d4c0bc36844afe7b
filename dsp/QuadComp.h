#pragma once
// Feed-forward compressor core: a per-sample level detector in dB, a static curve with threshold,
// ratio and soft knee, attack/release smoothing of the gain change in dB, make-up gain and the
// processor's fade gain at the output. load() runs on the compile thread, exec() on the audio
// thread; every field the two share is a relaxed atomic word. A new make-up acts at once on a
// level the detector has smoothed: heard, it glides there (GainGlide), taken at once otherwise.
//
// Beside the gain change, the detector follows the level it hears on its own (smoothed with the
// same attack and release, independent of ratio and knee, at a few floors). A new static curve
// takes effect at once while the output is not heard in full (listen(), or a preset-change fade
// running): the gain change starts where the new curve puts it for that level instead of gliding
// there from the one the old curve had reached, while the fade hides the step. Heard at full
// volume (a knob turned), a new curve is reached at the attack or release speed. While the fade
// gain is below 1 the detector holds: the chain's input is faded with it, and a fade must not read
// as the playing growing softer.
#include <atomic>

#include "dsp/AlignedNew.h"
#include "dsp/GainGlide.h"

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
  // print an error and fall back as documented in the .cpp; envelope and actual gain are kept
  // (see above for when a new static curve moves them at once).
  void load(float threshold, float ratio, float attack, float release, float makeup, float knee);
  // Compresses n samples in groups of four; in and out may be the same array; n below 1 does
  // nothing.
  void exec(const float* in, float* out, int n);
  // Runs only the detector over n samples, as exec would, and sets the actual gain it would apply
  // (audio thread): a compressor that is switched off keeps listening, so it starts with the gain
  // the playing level asks for.
  void listen(const float* in, int n);
  // Back to rest: no gain change, actual gain 1, nothing heard (audio thread).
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
  // Follows the heard level on the way.
  float detect(const float* in, int m, float envelope, float* smooth);
  // The static curve's gain change (dB) at a level (dB).
  float curve(float level) const;
  // A new static curve settles the gain change while the output is faded (fade below 1), or is
  // taken as it is while the output is heard in full (audio thread).
  void followCurveChange(float fade);
  // The gain change where the static curve puts it for the heard level (audio thread).
  void settle();
  // The make-up of the next sample exec gives out, on the way to the one loaded (audio thread).
  float nextMakeup();
  // The make-up loaded, at once (audio thread).
  void takeMakeup();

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
  // The make-up heard, taken from the glide a buffer's length at a time (audio thread).
  GainGlide<1> makeupGlide_{{1.0f}};
  float makeupGains_[1][GainGlide<1>::kFrames] = {};
  int makeupNext_ = GainGlide<1>::kFrames;
  std::atomic<float> actualGain_{1.0f};
  // Set by load() after it changed the static curve, taken by the audio thread.
  std::atomic<bool> curveChanged_{false};
  // The heard level is followed above each of these floors (dB), the lowest below every threshold
  // a compressor is set to. Below a curve's knee every level asks for the same gain change, so the
  // follower whose floor is closest to the knee's lower end (from below) settles nearest to where
  // the smoothed gain change of that curve would be, erring towards less reduction.
  static constexpr int kFloors = 8;
  static constexpr float kLevelFloors[kFloors] = {-100.0f, -70.0f, -60.0f, -50.0f, -40.0f, -30.0f, -20.0f, -10.0f};
  // The highest floor at or below `kneeLow` (the lowest when none is).
  static int floorBelow(float kneeLow);
  // Smoothed levels in dB of the samples heard, each never below its floor (audio thread).
  float heardLevel_[kFloors] = {-100.0f, -70.0f, -60.0f, -50.0f, -40.0f, -30.0f, -20.0f, -10.0f};
};
