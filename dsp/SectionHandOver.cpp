#include "dsp/SectionHandOver.h"

#include <cstring>

#include "dsp/QuadBiquad.h"

namespace {

constexpr int kCoefficients = 5;

// Floats to allocate for `count` (an equalizer of no bands still gets its arrays).
size_t allocated(int count) { return static_cast<size_t>(count < 1 ? 1 : count); }

inline float madd(float a, float b, float c) {
#ifdef __FP_FAST_FMAF
  return __builtin_fmaf(a, b, c);
#else
  return a * b + c;
#endif
}

}  // namespace

SectionHandOver::SectionHandOver(int channels, int sections)
    : channels_(channels < 1 ? 1 : (channels > 2 ? 2 : channels)),
      sections_(sections < 0 ? 0 : sections),
      floats_(channels_ * sections_ * kCoefficients),
      staged_(dsp::alignedFloats(allocated(floats_))),
      offered_(dsp::alignedFloats(allocated(floats_))),
      designed_(dsp::alignedFloats(allocated(floats_))) {
  for (int bank = 0; bank < 2; ++bank) {
    coefficients_[bank] = dsp::alignedFloats(allocated(floats_));
    state_[bank] = dsp::alignedFloats(allocated(channels_ * sections_ * 2));
  }
}

SectionHandOver::~SectionHandOver() {
  dsp::alignedDelete(staged_);
  dsp::alignedDelete(offered_);
  dsp::alignedDelete(designed_);
  for (int bank = 0; bank < 2; ++bank) {
    dsp::alignedDelete(coefficients_[bank]);
    dsp::alignedDelete(state_[bank]);
  }
}

bool SectionHandOver::offer(const float* coefficients) {
  const size_t bytes = static_cast<size_t>(floats_) * sizeof(float);
  if (std::memcmp(coefficients, offered_, bytes) == 0) return true;
  if (pending_.load(std::memory_order_acquire)) return false;
  std::memcpy(staged_, coefficients, bytes);
  std::memcpy(offered_, coefficients, bytes);
  pending_.store(true, std::memory_order_release);
  return true;
}

bool SectionHandOver::offer(const QuadBiquad* const* designs) {
  for (int i = 0; i < channels_ * sections_; ++i)
    std::memcpy(designed_ + i * kCoefficients, designs[i]->coefficients(), kCoefficients * sizeof(float));
  return offer(designed_);
}

void SectionHandOver::clear() {
  for (float* state : state_) std::memset(state, 0, static_cast<size_t>(channels_ * sections_ * 2) * sizeof(float));
  handOver_.end();
}

void SectionHandOver::run(int bank, float (*buffer)[kFrames]) {
  const float* c = coefficients_[bank];
  float* s = state_[bank];
  for (int ch = 0; ch < channels_; ++ch) {
    float* x = buffer[ch];
    for (int i = 0; i < sections_; ++i, c += kCoefficients, s += 2) {
      const float b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
      // A cut switched off is such a section: it gives its input exactly, whatever it holds, and
      // what it holds is never heard (a new set starts from silence).
      if (b0 == 1.0f && b1 == 0.0f && b2 == 0.0f && a1 == 0.0f && a2 == 0.0f) continue;
      float w1 = s[0];
      float w2 = s[1];
      for (int k = 0; k < kFrames; ++k) {
        const float w0 = x[k] - madd(a1, w1, a2 * w2);
        x[k] = madd(b0, w0, madd(b1, w1, b2 * w2));
        w2 = w1;
        w1 = w0;
      }
      s[0] = w1;
      s[1] = w2;
    }
  }
}

void SectionHandOver::exec(float (*buffer)[kFrames]) {
  if (!handOver_.running() && pending_.load(std::memory_order_acquire)) {
    if (handOver_.heard()) {
      // The new set starts from silence in the other bank, its start-up covered by the crossfade;
      // the old set plays on with the state that belongs to it.
      current_ = 1 - current_;
      std::memset(state_[current_], 0, static_cast<size_t>(channels_ * sections_ * 2) * sizeof(float));
      handOver_.start();
    }
    std::memcpy(coefficients_[current_], staged_, static_cast<size_t>(floats_) * sizeof(float));
    pending_.store(false, std::memory_order_release);
  }
  if (handOver_.running()) {
    std::memcpy(outgoing_, buffer, static_cast<size_t>(channels_) * sizeof(outgoing_[0]));
    run(1 - current_, outgoing_);
    run(current_, buffer);
    for (int ch = 0; ch < channels_; ++ch) handOver_.mix(buffer[ch], outgoing_[ch]);
  } else {
    run(current_, buffer);
  }
  handOver_.advance();
}
