#include "dsp/QuadComp.h"

#include <cmath>
#include <cstdio>

#include "dsp/Vec4.h"

namespace {

constexpr const char* TAG = "QuadComp";
// ln(9)/48: at 48 samples per ms the smoothing covers 10 % to 90 % of a step in the given time.
constexpr float kTimeConstant = 0.04577551f;
constexpr float kOneMs = 0.9552564f;
constexpr float kOneMsComplement = 0.044743598f;
// Decibels from the natural logarithm; slightly above 20/ln 10, kept because presets were tuned
// against it.
constexpr float kDbPerNeper = 8.6862f;
constexpr float kLog2Of10Over20 = 0.166095f;

float unityFade() { return 1.0f; }

std::atomic<QuadComp::FadeVolumeReader> fadeReader{&unityFade};

}  // namespace

float QuadComp::LUT_log[2 * QuadComp::kLutSegments];
float QuadComp::LUT_exp2[2 * QuadComp::kLutSegments];

void QuadComp::setFadeVolumeReader(FadeVolumeReader reader) {
  fadeReader.store(reader ? reader : &unityFade, std::memory_order_relaxed);
}

QuadComp::QuadComp() = default;

void QuadComp::load(float threshold, float ratio, float attack, float release, float makeup, float knee) {
  constexpr auto relaxed = std::memory_order_relaxed;
  if (knee < 0) {
    printf("ERROR (%s): Knee must be > 0\n", TAG);
    knee = 0;
  }
  const float kneeLow = threshold - knee * 0.5f;
  const float kneeHigh = threshold + knee * 0.5f;

  // With no knee the curvature is never reached (knee low equals knee high); it is kept at 0
  // instead of the infinity or NaN that a division by the zero width would store.
  float slope = 1.0f;
  float offset = 0.0f;
  float curvature = 0.0f;
  if (ratio < 1) {
    printf("ERROR (%s): Ratio must be >= 1\n", TAG);
  } else {
    slope = 1.0f / ratio;
    offset = (1.0f - slope) * threshold;
    curvature = knee > 0 ? (slope - 1.0f) * 0.5f / knee : 0.0f;
  }
  const bool curveChanged = kneeLow != kneeLow_.load(relaxed) || kneeHigh != kneeHigh_.load(relaxed) ||
                            slope != slope_.load(relaxed) || offset != offset_.load(relaxed) ||
                            curvature != kneeCurvature_.load(relaxed);
  threshold_.store(threshold, relaxed);
  kneeLow_.store(kneeLow, relaxed);
  kneeHigh_.store(kneeHigh, relaxed);
  slope_.store(slope, relaxed);
  offset_.store(offset, relaxed);
  kneeCurvature_.store(curvature, relaxed);

  float a;
  if (attack < 1) {
    printf("ERROR (%s): Attack time must be >= 1\n", TAG);
    a = kOneMs;
  } else {
    a = std::exp(-kTimeConstant / attack);
  }
  float r;
  float rComplement;
  if (release < 1) {
    printf("ERROR (%s): Release time must be >= 1\n", TAG);
    r = kOneMs;
    rComplement = kOneMsComplement;
  } else {
    r = std::exp(-kTimeConstant / release);
    rComplement = 1.0f - r;
  }
  attack_.store(a, relaxed);
  release_.store(r, relaxed);
  attackComplement_.store(1.0f - a, relaxed);
  releaseComplement_.store(rComplement, relaxed);
  makeup_.store(std::exp(makeup * 0.115129255f), relaxed);
  // After the curve, so that the audio thread taking the flag settles on the new curve.
  if (curveChanged) curveChanged_.store(true, std::memory_order_release);
}

float QuadComp::curve(float level) const {
  constexpr auto relaxed = std::memory_order_relaxed;
  if (level > kneeHigh_.load(relaxed)) return level * (slope_.load(relaxed) - 1.0f) + offset_.load(relaxed);
  const float kneeLow = kneeLow_.load(relaxed);
  if (level <= kneeLow) return 0.0f;
  const float d = level - kneeLow;
  return d * d * kneeCurvature_.load(relaxed);
}

float QuadComp::detect(const float* in, int m, float envelope, float* smooth) {
  constexpr auto relaxed = std::memory_order_relaxed;
  const float kneeLow = kneeLow_.load(relaxed);
  const float kneeHigh = kneeHigh_.load(relaxed);
  const float slope = slope_.load(relaxed);
  const float offset = offset_.load(relaxed);
  const float curvature = kneeCurvature_.load(relaxed);
  const float a = attack_.load(relaxed);
  const float r = release_.load(relaxed);
  const float ac = attackComplement_.load(relaxed);
  const float rc = releaseComplement_.load(relaxed);

  float level[4];
  for (int i = 0; i < m; ++i) level[i] = kDbPerNeper * std::log(std::fabs(in[i]));
  float target[4];
  for (int i = 0; i < m; ++i) {
    if (level[i] > kneeHigh) {
      target[i] = level[i] * (slope - 1.0f) + offset;
    } else if (level[i] <= kneeLow) {
      target[i] = 0.0f;
    } else {
      float d = level[i] - kneeLow;
      target[i] = d * d * curvature;
    }
  }
  float p = envelope;
  for (int i = 0; i < m; ++i) {
    float g = target[i];
    p = p > g ? ac * g + a * p : rc * g + r * p;
    smooth[i] = p;
  }
  // The same smoothing on the level itself, a rising level taking the attack: above the knee the
  // gain change is an affine, falling function of the level, so the curve applied to this level
  // is where the smoothed gain change of that curve would be.
  // Four floors to a vector, the same arithmetic in each lane.
  static_assert(kFloors == 8);
  using dsp::v4sf;
  const v4sf floorsLow = dsp::load4(kLevelFloors), floorsHigh = dsp::load4(kLevelFloors + 4);
  v4sf low = dsp::load4(heardLevel_), high = dsp::load4(heardLevel_ + 4);
  const v4sf va = dsp::splat(a), vr = dsp::splat(r), vac = dsp::splat(ac), vrc = dsp::splat(rc);
  for (int i = 0; i < m; ++i) {
    const v4sf x = dsp::splat(level[i]);
    const v4sf xl = x > floorsLow ? x : floorsLow, xh = x > floorsHigh ? x : floorsHigh;
    low = xl > low ? vac * xl + va * low : vrc * xl + vr * low;
    high = xh > high ? vac * xh + va * high : vrc * xh + vr * high;
  }
  dsp::store4(heardLevel_, low);
  dsp::store4(heardLevel_ + 4, high);
  return p;
}

int QuadComp::floorBelow(float kneeLow) {
  int k = kFloors - 1;
  while (k > 0 && !(kLevelFloors[k] <= kneeLow)) --k;
  return k;
}

void QuadComp::settle() {
  const float change = curve(heardLevel_[floorBelow(kneeLow_.load(std::memory_order_relaxed))]);
  envelope_.store(change, std::memory_order_relaxed);
  actualGain_.store(std::exp2(change * kLog2Of10Over20), std::memory_order_relaxed);
}

void QuadComp::followCurveChange(float fade) {
  if (!curveChanged_.load(std::memory_order_relaxed)) return;
  // Faded, the gain may jump to where the new curve puts it: the fade hides the step, and the
  // rest of the preset (make-up, other blocks) changes at the same moment. Heard in full, the new
  // curve is reached at the attack or release speed.
  if (fade < 1.0f) {
    if (curveChanged_.exchange(false, std::memory_order_acquire)) settle();
  } else {
    curveChanged_.store(false, std::memory_order_relaxed);
  }
}

float QuadComp::nextMakeup() {
  if (makeupNext_ == GainGlide<1>::kFrames) {
    const float makeup = makeup_.load(std::memory_order_relaxed);
    makeupGlide_.aim(&makeup);
    makeupGlide_.next(makeupGains_);
    makeupNext_ = 0;
  }
  return makeupGains_[0][makeupNext_++];
}

void QuadComp::takeMakeup() {
  const float makeup = makeup_.load(std::memory_order_relaxed);
  makeupGlide_.take(&makeup);
  makeupNext_ = GainGlide<1>::kFrames;
}

void QuadComp::exec(const float* in, float* out, int n) {
  constexpr auto relaxed = std::memory_order_relaxed;
  FadeVolumeReader fade = fadeReader.load(relaxed);
  if (n < 1) return;
  // The processor moves its fade gain between buffers only.
  const float fadeNow = fade();
  followCurveChange(fadeNow);
  if (fadeNow < 1.0f) {
    // A fade is the unit muting itself around a recompile, not the player playing softer: the
    // detector holds, so that the gain after the fade is the one the playing level asks for.
    const float gain = actualGain_.load(relaxed);
    for (int i = 0; i < n; ++i) out[i] = nextMakeup() * fadeNow * (gain * in[i]);
    return;
  }
  float envelope = envelope_.load(relaxed);
  float gain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int last = 0;
  // Groups of four as the detector works; a trailing partial group is processed the same way
  // instead of reading past the end of the buffers.
  for (int base = 0; base < n; base += 4) {
    const int m = n - base < 4 ? n - base : 4;
    float smooth[4];
    envelope = detect(in + base, m, envelope, smooth);
    for (int i = 0; i < m; ++i) gain[i] = std::exp2(smooth[i] * kLog2Of10Over20);
    last = m - 1;
    for (int i = 0; i < m; ++i) out[base + i] = nextMakeup() * fadeNow * (gain[i] * in[base + i]);
  }
  envelope_.store(envelope, relaxed);
  actualGain_.store(gain[last], relaxed);
}

void QuadComp::listen(const float* in, int n) {
  if (n < 1) return;
  // Nothing of it is heard: a new curve and a new make-up settle at once. Through a fade it
  // holds, as exec does.
  followCurveChange(0.0f);
  takeMakeup();
  if (fadeReader.load(std::memory_order_relaxed)() < 1.0f) return;
  float envelope = envelope_.load(std::memory_order_relaxed);
  for (int base = 0; base < n; base += 4) {
    float smooth[4];
    envelope = detect(in + base, n - base < 4 ? n - base : 4, envelope, smooth);
  }
  envelope_.store(envelope, std::memory_order_relaxed);
  actualGain_.store(std::exp2(envelope * kLog2Of10Over20), std::memory_order_relaxed);
}

void QuadComp::reset() {
  takeMakeup();
  envelope_.store(0.0f, std::memory_order_relaxed);
  actualGain_.store(1.0f, std::memory_order_relaxed);
  for (int k = 0; k < kFloors; ++k) heardLevel_[k] = kLevelFloors[k];
}

void QuadComp::createLUT() {
  const float ln2 = std::log(2.0f);
  for (int i = 0; i < kLutSegments; ++i) {
    int k = i - kLutSegments / 2;
    float x0 = std::ldexp(1.0f, k);
    // ln over [2^k, 2^(k+1)]: rises by ln 2 over a width of 2^k.
    float slope = ln2 / x0;
    LUT_log[2 * i] = slope;
    LUT_log[2 * i + 1] = k * ln2 - slope * x0;
    // exp2 over [k, k+1]: rises from 2^k to 2^(k+1).
    LUT_exp2[2 * i] = x0;
    LUT_exp2[2 * i + 1] = x0 - k * x0;
  }
}
