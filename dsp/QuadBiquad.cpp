#include "dsp/QuadBiquad.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "dsp/BiquadGen.h"

namespace {

constexpr double kTwoPiOverFs = 0.0001308996938995747;  // 2 pi / 48000
constexpr float kOneOverFs = 2.0833333e-5f;

// tan(pi f / 48000), the bilinear prewarp of the first-order sections.
float prewarp(float f) {
  return std::tan(static_cast<float>(static_cast<double>(f) * kTwoPiOverFs) * 0.5f);
}

inline float madd(float a, float b, float c) {
#ifdef __FP_FAST_FMAF
  return __builtin_fmaf(a, b, c);
#else
  return a * b + c;
#endif
}

// One section with the coefficients `c` (b0, b1, b2, a1, a2) and the state `w` (w1, w2).
inline void run(const float* c, float* w, const float* in, float* out, int n) {
  const float b0 = c[0];
  const float b1 = c[1];
  const float b2 = c[2];
  const float a1 = c[3];
  const float a2 = c[4];
  float w1 = w[0];
  float w2 = w[1];
  for (int i = 0; i < n; ++i) {
    float w0 = in[i] - madd(a1, w1, a2 * w2);
    out[i] = madd(b0, w0, madd(b1, w1, b2 * w2));
    w2 = w1;
    w1 = w0;
  }
  w[0] = w1;
  w[1] = w2;
}

}  // namespace

QuadBiquad::QuadBiquad(Change change)
    : state_(dsp::alignedFloats(2)), coefficients_(dsp::alignedFloats(5)), change_(change) {}

QuadBiquad::~QuadBiquad() {
  dsp::alignedDelete(state_);
  dsp::alignedDelete(coefficients_);
}

// Publishes a whole set: the count is odd while the words change, so a reader can tell a set it
// read whole from one that changed under it.
void QuadBiquad::store(const float* c) {
  uint32_t count = sequence_.load(std::memory_order_relaxed);
  sequence_.store(count + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < 5; ++i) std::atomic_ref<float>(coefficients_[i]).store(c[i], std::memory_order_relaxed);
  sequence_.store(count + 2, std::memory_order_release);
}

void QuadBiquad::set_coeffs(float b0, float b1, float b2, float a1, float a2) {
  const float c[5] = {b0, b1, b2, a1, a2};
  store(c);
}

void QuadBiquad::set_lo_cut_1_order(float f) {
  float K = prewarp(f);
  float b0 = 1 / (K + 1);
  set_coeffs(b0, -b0, 0, (K - 1) / (K + 1), 0);
}

void QuadBiquad::set_lo_cut_1_order(float f, float g) {
  float K = prewarp(f);
  float b0 = g / (K + 1);
  set_coeffs(b0, -b0, 0, (K - 1) / (K + 1), 0);
}

void QuadBiquad::set_hi_cut_1_order(float f) {
  float K = prewarp(f);
  float b0 = K / (K + 1);
  set_coeffs(b0, b0, 0, (K - 1) / (K + 1), 0);
}

void QuadBiquad::set_hi_cut_1_order(float f, float g) {
  float K = prewarp(f);
  float b0 = K * g / (K + 1);
  set_coeffs(b0, b0, 0, (K - 1) / (K + 1), 0);
}

void QuadBiquad::set_dual_lo_cut_1_order(float f1, float f2, float g) {
  float K1 = prewarp(f1);
  float K2 = prewarp(f2);
  float u1 = 1 / (K1 + 1);
  float u2 = 1 / (K2 + 1);
  float p1 = (K1 - 1) * u1;
  float p2 = (K2 - 1) * u2;
  float b = u1 * u2 * g;
  set_coeffs(b, -2 * u1 * u2 * g, b, p1 + p2, p1 * p2);
}

void QuadBiquad::set_dual_lo_cut_1_order(float f1, float f2) { set_dual_lo_cut_1_order(f1, f2, 1.0f); }

void QuadBiquad::set_lohi_cut_1_order(float f_lo, float f_hi, float g) {
  float Klo = prewarp(f_lo);
  float Khi = prewarp(f_hi);
  float ulo = 1 / (Klo + 1);
  float uhi = 1 / (Khi + 1);
  float plo = (Klo - 1) * ulo;
  float phi = (Khi - 1) * uhi;
  float b0 = g * Khi * uhi * ulo;
  set_coeffs(b0, 0, -b0, phi + plo, phi * plo);
}

void QuadBiquad::set_lohi_cut_1_order(float f_lo, float f_hi) { set_lohi_cut_1_order(f_lo, f_hi, 1.0f); }

void QuadBiquad::set_lpf_2_order(float f, float q) {
  float c[5];
  dsps_biquad_gen_lpf_f32(c, f * kOneOverFs, q);
  store(c);
}

void QuadBiquad::set_hpf_2_order(float f, float q) {
  float c[5];
  dsps_biquad_gen_hpf_f32(c, f * kOneOverFs, q);
  store(c);
}

void QuadBiquad::set_lpf_shelf(float f, float q, float gain_db) {
  float c[5];
  dsps_biquad_gen_lowShelf_f32(c, f * kOneOverFs, gain_db, q);
  store(c);
}

void QuadBiquad::set_hpf_shelf(float f, float q, float gain_db) {
  float c[5];
  dsps_biquad_gen_highShelf_f32(c, f * kOneOverFs, gain_db, q);
  store(c);
}

void QuadBiquad::set_peaking(float f, float q, float gain_db, float scale) {
  float w0 = static_cast<float>(static_cast<double>(f) * kTwoPiOverFs);
  float s, c;
  ::sincosf(w0, &s, &c);
  float qq = static_cast<double>(q) > 0.0001 ? q : 0.0001f;
  float alpha = s * 0.5f / qq;
  float A = std::sqrt(static_cast<float>(std::exp(static_cast<double>(gain_db) * 0.1151292546497023)));
  float a0 = 1 + alpha;
  set_coeffs((1 + A * alpha) * scale / a0, -2 * c * scale / a0, (1 - A * alpha) * scale / a0, -2 * c / a0,
             (1 - alpha) / a0);
}

void QuadBiquad::set_peaking(float f, float q, float gain_db) { set_peaking(f, q, gain_db, 1.0f); }

void QuadBiquad::scale(float g) {
  float c[5];
  for (int i = 0; i < 5; ++i) c[i] = std::atomic_ref<float>(coefficients_[i]).load(std::memory_order_relaxed);
  c[0] *= g;
  c[1] *= g;
  c[2] *= g;
  store(c);
}

bool QuadBiquad::take() {
  uint32_t before = sequence_.load(std::memory_order_acquire);
  if (before != activeSequence_ && (before & 1u) == 0) {
    float c[5];
    for (int i = 0; i < 5; ++i) c[i] = std::atomic_ref<float>(coefficients_[i]).load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) {
      for (int i = 0; i < 5; ++i) active_[i] = c[i];
      activeSequence_ = before;
      return true;
    }
  }
  return false;
}

void QuadBiquad::exec(const float* in, float* out, int n) {
  if (n < 1) return;
  if (change_ == Change::kHandedOver && n == HandOver::kFrames) {
    execHandingOver(in, out);
    return;
  }
  take();
  run(active_, state_, in, out, n);
}

void QuadBiquad::execHandingOver(const float* in, float* out) {
  if (!handOver_.running()) {
    float before[5];
    std::memcpy(before, active_, sizeof before);
    if (take() && handOver_.heard() && std::memcmp(before, active_, sizeof before) != 0) {
      // The old set plays on with the state that belongs to it; the new one starts from silence,
      // its start-up covered by the crossfade.
      std::memcpy(outgoing_, before, sizeof outgoing_);
      outgoingState_[0] = state_[0];
      outgoingState_[1] = state_[1];
      state_[0] = 0.0f;
      state_[1] = 0.0f;
      handOver_.start();
    }
  }
  if (handOver_.running()) {
    run(outgoing_, outgoingState_, in, outgoingOut_, HandOver::kFrames);
    run(active_, state_, in, out, HandOver::kFrames);
    handOver_.mix(out, outgoingOut_);
  } else {
    run(active_, state_, in, out, HandOver::kFrames);
  }
  handOver_.advance();
}

void QuadBiquad::reset() {
  state_[0] = 0.0f;
  state_[1] = 0.0f;
  outgoingState_[0] = 0.0f;
  outgoingState_[1] = 0.0f;
  handOver_.end();
}

void QuadBiquad::scaleState(float g) {
  // Direct form II: both state words are sums of past inputs, linear in them. A set being handed
  // over from heard the same input.
  state_[0] *= g;
  state_[1] *= g;
  outgoingState_[0] *= g;
  outgoingState_[1] *= g;
}

void QuadBiquad::copyState(const QuadBiquad& other) {
  state_[0] = other.state_[0];
  state_[1] = other.state_[1];
}

void QuadBiquad::settle(float x) {
  take();
  // Direct form II under a constant input: w0 = w1 = w2 = x / (1 + a1 + a2).
  const float denominator = 1.0f + active_[3] + active_[4];
  const float w = x / denominator;
  if (!(std::fabs(denominator) > 1e-12f) || !std::isfinite(w)) {
    reset();
    return;
  }
  state_[0] = w;
  state_[1] = w;
  // As if it had always heard x under the set it plays: nothing is left to hand over from.
  handOver_.end();
}
