#include "audio/GuitarSignal.h"

#include <cmath>

namespace {
constexpr double kSampleRate = 48000.0;
// The open strings E2 A2 D3 G3 B3 E4.
constexpr double kStrings[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
constexpr int kStringCount = sizeof(kStrings) / sizeof(kStrings[0]);
// Plucked at a fifth of the string: every fifth harmonic is missing, as on a real string.
constexpr double kPluckPosition = 0.2;
constexpr double kFundamentalDecaySeconds = 1.2;
constexpr double kLevel = 0.22;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

GuitarSignal::GuitarSignal() { pluck(); }

void GuitarSignal::pluck() {
  double f0 = kStrings[note_];
  for (int k = 0; k < kHarmonics; ++k) {
    int n = k + 1;
    double amplitude = kLevel * std::fabs(std::sin(kPi * n * kPluckPosition)) / n;
    double decaySeconds = kFundamentalDecaySeconds / (1.0 + 0.6 * k);
    double radius = std::exp(-1.0 / (decaySeconds * kSampleRate));
    double omega = 2.0 * kPi * f0 * n / kSampleRate;
    re_[k] = 0.0;
    im_[k] = amplitude;  // cosine start: every harmonic at its peak, a sharp attack
    stepRe_[k] = radius * std::cos(omega);
    stepIm_[k] = radius * std::sin(omega);
  }
}

void GuitarSignal::render(float* out, int frames) {
  for (int i = 0; i < frames; ++i) {
    if (frame_ == kNoteFrames) {
      frame_ = 0;
      note_ = (note_ + 1) % kStringCount;
      pluck();
    }
    double sum = 0.0;
    for (int k = 0; k < kHarmonics; ++k) {
      sum += im_[k];
      double re = re_[k] * stepRe_[k] - im_[k] * stepIm_[k];
      im_[k] = re_[k] * stepIm_[k] + im_[k] * stepRe_[k];
      re_[k] = re;
    }
    out[i] = static_cast<float>(sum);
    ++frame_;
  }
}
