/*
 * Builds an identity FIR, writes impulse responses into its time-reversed coefficient array for
 * the convolution kernel, and clears the history on the audio thread when resetStatus has asked
 * for it.
 */
#include "dsp/QuadFIR.h"

#include <cstring>

QuadFIR::QuadFIR(int taps)
    : taps_(taps < 1 ? 1 : taps),
      coefficients_(dsp::alignedFloats(taps_)),
      state_(dsp::alignedFloats(taps_ + kBlockSize)) {
  ne10_init();
  // The last slot holds tap 0 in reversed order, so this one coefficient makes the identity.
  coefficients_[taps_ - 1] = 1.0f;
  ne10_fir_init_float(&instance_, taps_, coefficients_, state_, kBlockSize);
}

QuadFIR::~QuadFIR() {
  dsp::alignedDelete(coefficients_);
  dsp::alignedDelete(state_);
}

void QuadFIR::load(const float* ir) {
  const int n = taps_;
  int k = 0;
  // Reverses four at a time; with 6 taps, ir[5..2] fill slots 0..3 and the tail loop puts ir[1],
  // ir[0] in slots 4 and 5.
  for (; k + 4 <= n; k += 4) {
    const float* src = ir + n - 4 - k;
    float* dst = coefficients_ + k;
    dst[0] = src[3];
    dst[1] = src[2];
    dst[2] = src[1];
    dst[3] = src[0];
  }
  for (; k < n; ++k) coefficients_[k] = ir[n - 1 - k];
}

void QuadFIR::load_blend(const float* ir, float g) {
  const int n = taps_;
  for (int k = 0; k < n - 1; ++k) coefficients_[k] = g * ir[n - 1 - k];
  // Tap 0 also takes the (1 - g) unit impulse.
  coefficients_[n - 1] = g * ir[0] + (1 - g);
}

void QuadFIR::load_smooth_blend(const float* ir, float g, float s) {
  const int n = taps_;
  for (int k = 0; k < n; ++k) {
    float target = k < n - 1 ? g * ir[n - 1 - k] : g * (ir[0] - 1) + 1;
    coefficients_[k] = coefficients_[k] * (1 - s) + target * s;
  }
}

void QuadFIR::exec(const float* in, float* out, int n) {
  if (n < 1) return;
  // The relaxed load skips the exchange on most buffers; the acquire pairs with resetStatus's
  // release.
  if (resetPending_.load(std::memory_order_relaxed) && resetPending_.exchange(false, std::memory_order_acquire))
    std::memset(state_, 0, (taps_ + kBlockSize) * sizeof(float));
  ne10_fir_float(&instance_, in, out, static_cast<ne10_uint32_t>(n));
}

void QuadFIR::resetStatus() { resetPending_.store(true, std::memory_order_release); }
