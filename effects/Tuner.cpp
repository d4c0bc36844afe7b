#include "effects/Tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsp/Fft.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "nodes/Storage.h"

namespace {

constexpr float kCentsPerLn = 1731.234f;  // 1200 / ln 2
constexpr float kSampleRate = 48000.0f;
// Below this energy of the last 2048 samples there is nothing to measure.
constexpr float kSilence = 2.230272e-06f;
constexpr float kMinRatio = 0.92f;
constexpr float kMaxRatio = 1.0869565f;
constexpr float kMaxRoughness = 0.3f;
constexpr float kSmoothNew = 0.19f;
constexpr float kSmoothOld = 0.81f;
constexpr float kMaxJumpCents = 50.0f;
constexpr float kPeakDecay = 0.9999f;

// C0 .. B0 for A4 = 440 Hz.
constexpr float kNoteTable[12] = {16.351587f, 17.323904f, 18.354038f, 19.445427f, 20.601713f, 21.826757f,
                                  23.124645f, 24.49971f,  25.956541f, 27.5f,      29.135237f, 30.86771f};

// Positive cents folded by whole octaves into -600..600.
float foldPositive(float c) {
  c -= 1200.0f * std::trunc(c / 1200.0f);
  if (c > 600.0f) c -= 1200.0f;
  return c;
}

// Whole octaves off either way: the negative side mirrors the positive one, so a pitch several
// octaves below its reference folds as well as one above.
float fold(float c) { return c > 0.0f ? foldPositive(c) : -foldPositive(-c); }

inline float ringLoad(float* ring, int i) { return std::atomic_ref<float>(ring[i]).load(std::memory_order_relaxed); }

}  // namespace

float getCentsErrorNormalized(float f, float ref) { return fold(kCentsPerLn * std::log(f / ref)); }

Tuner::Tuner(Node* folder, bool alwaysShown)
    : AudioBlock("Tuner", folder, &Tuner::exec, kFront),
      alwaysShown_(alwaysShown),
      ring_(dsp::alignedFloats(kRing)),
      window_(dsp::alignedFloats(kWindow)),
      padded_(dsp::alignedFloats(kWindow)),
      spectrumX_(dsp::alignedFloats(2 * kWindow)),
      spectrumY_(dsp::alignedFloats(2 * kWindow)),
      correlation_(dsp::alignedFloats(2 * kWindow)),
      r_(dsp::alignedFloats(kWindow)) {
  onOff_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  module_ = new NodeItem(folder, "tuner", "Tuner", "tuner", "module");
  freq_ = new NodeFloat(module_, "_freq", "Freq", 0, 2000, 0, "", 0.5f, false);
  lvl_ = new NodeFloat(module_, "lvl", "Level", -60, 0, 0, "dB", 0.5f, false);
  ref_ = new NodeEnum(module_, "ref", "Ref", {"432", "434", "436", "438", "440", "442", "444", "446", "448"}, "440");
  Storage::addItem(ref_);

  highPass_.set_hpf_2_order(40, 0.7f);
  const float hum[8] = {50, 100, 150, 200, 60, 120, 180, 240};
  for (int i = 0; i < 8; ++i) notches_[i].set_peaking(hum[i], 20, -60, 1);
}

Tuner::~Tuner() {
  for (float* p : {ring_, window_, padded_, spectrumX_, spectrumY_, correlation_, r_}) dsp::alignedDelete(p);
}

bool Tuner::exec(void* self, float (*buf)[16]) {
  auto* tuner = static_cast<Tuner*>(self);
  if (!tuner->on_.load(std::memory_order_relaxed)) return false;

  float* x = buf[0];
  tuner->highPass_.exec(x, x, 16);
  if (tuner->deepNotches_.load(std::memory_order_relaxed) != 0) {
    for (int i = 0; i < 4; ++i) {
      tuner->notches_[i].exec(x, x, 16);
      tuner->notches_[4 + i].exec(x, x, 16);
    }
  }
  int w = tuner->writeIndex_.load(std::memory_order_relaxed);
  float peak = tuner->peak_.load(std::memory_order_relaxed);
  for (int i = 0; i < 16; ++i) {
    std::atomic_ref<float>(tuner->ring_[w]).store(x[i], std::memory_order_relaxed);
    if (++w == kRing) w = 0;
    const float a = std::fabs(x[i]);
    peak = a > peak ? a : peak * kPeakDecay;
  }
  tuner->writeIndex_.store(w, std::memory_order_release);
  tuner->peak_.store(peak, std::memory_order_relaxed);
  std::memset(buf[0], 0, 16 * sizeof(float));
  std::memset(buf[1], 0, 16 * sizeof(float));
  return true;
}

void Tuner::noPitch() {
  smoothedLag_.store(0.0f, std::memory_order_relaxed);
  previousLag_ = 0.0f;
  freq_->setValue(0.0f);
}

float Tuner::measure() {
  const float* x = window_;
  float energy = 0.0f;
  for (int n = kHalf; n < kWindow; ++n) energy += x[n] * x[n];

  // r[k] = sum over the last 2048 samples of x[n] x[n - k]: the spectrum of the half-padded window
  // times the conjugate spectrum of the whole window.
  std::memset(padded_, 0, kHalf * sizeof(float));
  std::memcpy(padded_ + kHalf, x + kHalf, kHalf * sizeof(float));
  getFft(padded_, spectrumX_, kWindow);
  getFft(x, spectrumY_, kWindow);
  for (int k = 0; k < kWindow; ++k) spectrumY_[2 * k + 1] = -spectrumY_[2 * k + 1];
  complexMultiply(kWindow, spectrumX_, spectrumY_);
  getIfft(spectrumY_, correlation_, kWindow);
  float* r = r_;
  for (int k = 0; k < kWindow; ++k) r[k] = correlation_[2 * k];

  int L = 0;
  float best = 0.0f;
  for (int k = kMinLag; k < kHalf; ++k) {
    if (r[k] > best) {
      best = r[k];
      L = k;
    }
  }
  if (L == 0) return 0.0f;
  float P = energy < kSilence ? 0.0f : static_cast<float>(L);

  const float r0 = r[0];
  if (!(r0 > 0.0f)) return 0.0f;
  const float ratio = r[L] / r0;
  if (ratio < kMinRatio || ratio > kMaxRatio) return 0.0f;
  float s1 = 0.0f, s2 = 0.0f;
  for (int n = kHalf; n < kWindow; ++n) {
    s1 += std::fabs(x[n]);
    s2 += std::fabs(x[n] - x[n - L]);
  }
  if (s1 == 0.0f || s2 / s1 > kMaxRoughness || P == 0.0f) return 0.0f;

  // The strongest lag may be a multiple of the period: the shortest sub-multiple that is itself a
  // clear peak wins.
  if (L > 2 * kMinLag) {
    for (int m = 2;; ++m) {
      const float c = static_cast<float>(L) / static_cast<float>(m);
      if (!(c > kMinLag)) break;
      const float v = r[static_cast<int>(c)];
      const int from = static_cast<int>(c - c / 8.0f);
      const int to = std::min(static_cast<int>(c + c / 8.0f), kHalf - 1);
      float peak = -INFINITY, sum = 0.0f, absSum = 0.0f;
      for (int k = from; k <= to; ++k) {
        peak = std::fmax(peak, r[k]);
        sum += v - r[k];
        absSum += std::fabs(v - r[k]);
      }
      if (absSum > 0.0f && sum / absSum > 0.95f && peak > kMinRatio * r0) P = c;
    }
  }

  // The positive lobe of the correlation around the peak, at most four lags either side.
  const int p = static_cast<int>(P);
  int lo = kMinLag - 1;
  for (int k = p; k >= kMinLag; --k) {
    if (r[k] <= 0.0f) {
      lo = k;
      break;
    }
  }
  lo = std::max(lo, p - 4);
  int hi = kHalf;
  for (int k = p; k < kHalf; ++k) {
    if (r[k] <= 0.0f) {
      hi = k;
      break;
    }
  }
  hi = std::min(hi, p + 4);
  if (hi - lo < 2 || P < kMinLag || !(lo < P && P < hi)) return 0.0f;
  return refinePeriod(p);
}

// The correlation's peak is not where the period is: over a fixed window of 2048 samples the
// product of a tone with itself one lag earlier carries a term at twice the tone's frequency
// whose slope across the lags depends on where the window meets the wave. It moves the peak by
// up to 1/(2 pi 2048 w) of the period (about 9 cents at 110 Hz, 12 at E2) from one window to the
// next. The squared difference between the window and itself one lag earlier has the same
// term multiplied by a factor that is zero at the period, so its minimum stays on the period
// whatever the phase. It is summed directly, in double, at the few lags around the minimum, and
// three points of it give the vertex: over wider spans a short period's curve is no parabola.
float Tuner::refinePeriod(int p) const {
  const float* x = window_;
  auto difference = [x](int k) {
    double sum = 0.0;
    for (int n = kHalf; n < kWindow; ++n) {
      const double e = static_cast<double>(x[n]) - static_cast<double>(x[n - k]);
      sum += e * e;
    }
    return sum;
  };
  // Down the difference to its minimum, no further than an eighth of the period from the peak.
  const int reach = std::max(4, p / 8);
  const int first = std::max(kMinLag, p - reach);
  const int last = std::min(kHalf - 1, p + reach);
  int m = p;
  double here = difference(m);
  double below = difference(m - 1);
  double above = difference(m + 1);
  while (below < here && m - 1 > first) {
    --m;
    above = here;
    here = below;
    below = difference(m - 1);
  }
  while (above < here && m + 1 < last) {
    ++m;
    below = here;
    here = above;
    above = difference(m + 1);
  }
  const double curvature = (below + above) / 2.0 - here;
  if (!(below >= here && above >= here && curvature > 0.0)) return 0.0f;
  const float refined = static_cast<float>(m - (above - below) / (4.0 * curvature));
  return refined > 0.0f ? refined : 0.0f;
}

bool Tuner::compile() {
  if (!onOff_->isValue(NodeOnOff::ON)) {
    on_.store(false, std::memory_order_relaxed);
    return false;
  }
  on_.store(true, std::memory_order_relaxed);

  const int w = writeIndex_.load(std::memory_order_acquire);
  for (int n = 0; n < kWindow; ++n) {
    int i = w - kWindow + n;
    if (i < 0) i += kRing;
    window_[n] = ringLoad(ring_, i);
  }

  const float R = measure();
  if (R > 0.0f) {
    if (previousLag_ > 0.0f) {
      // The change is judged unfolded: an octave jump is a change, not an agreement.
      const float change = kCentsPerLn * std::log(previousLag_ / R);
      if (std::fabs(change) < kMaxJumpCents) {
        const float S = kSmoothNew * R + kSmoothOld * previousLag_;
        smoothedLag_.store(S, std::memory_order_relaxed);
        previousLag_ = S;
        if (S > 0.0f) freq_->setValue(kSampleRate / S);
      } else {
        noPitch();
      }
    } else {
      smoothedLag_.store(0.0f, std::memory_order_relaxed);
      previousLag_ = R;
      freq_->setValue(0.0f);
    }
  } else {
    noPitch();
  }

  const float peak = peak_.load(std::memory_order_relaxed);
  lvl_->setValue(peak > 0.0f ? 20.0f * std::log10(peak) : -60.0f);
  tunerGetRef();
  return true;
}

void Tuner::tunerGetRef() {
  const float S = smoothedLag_.load(std::memory_order_relaxed);
  if (!(S > 0.0f)) {
    note_.store(0, std::memory_order_relaxed);
    octave_.store(0, std::memory_order_relaxed);
    cents_.store(0.0f, std::memory_order_relaxed);
    return;
  }
  const float scale = static_cast<float>(std::atoi(ref_->toString().c_str())) / 440.0f;
  const float f = kSampleRate / S;
  int note = -1;
  float bestError = 0.0f;
  for (int i = 0; i < 12; ++i) {
    const float error = f <= 2.0f ? -1.0f : std::fabs(getCentsErrorNormalized(f, kNoteTable[i] * scale));
    if (error >= 0.0f && (note < 0 || error < bestError)) {
      note = i;
      bestError = error;
    }
  }
  if (note < 0) {
    note_.store(0, std::memory_order_relaxed);
    octave_.store(0, std::memory_order_relaxed);
    cents_.store(0.0f, std::memory_order_relaxed);
    return;
  }
  const float x = f / (kNoteTable[note] * scale);
  note_.store(note, std::memory_order_relaxed);
  octave_.store(static_cast<int>(std::lround(std::log2(x))), std::memory_order_relaxed);
  cents_.store(fold(kCentsPerLn * std::log(x)), std::memory_order_relaxed);
}
