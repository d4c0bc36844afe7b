#include "dsp/SectionHandOver.h"

#include <cstring>

#include "dsp/QuadBiquad.h"

namespace {

constexpr int kCoefficients = 5;

// Floats to allocate for `count` (an equalizer of no bands still gets its arrays).
size_t allocated(int count) { return static_cast<size_t>(count < 1 ? 1 : count); }

}  // namespace

SectionHandOver::SectionHandOver(int channels, int sections)
    : channels_(channels < 1 ? 1 : (channels > 2 ? 2 : channels)),
      sections_(sections < 0 ? 0 : sections),
      floats_(channels_ * sections_ * kCoefficients),
      staged_(floats_, nullptr),
      designed_(dsp::alignedFloats(allocated(floats_))) {
  for (int bank = 0; bank < 2; ++bank) {
    coefficients_[bank] = dsp::alignedFloats(allocated(floats_));
    state_[bank] = dsp::alignedFloats(allocated(channels_ * sections_ * 2));
  }
}

SectionHandOver::~SectionHandOver() {
  dsp::alignedDelete(designed_);
  for (int bank = 0; bank < 2; ++bank) {
    dsp::alignedDelete(coefficients_[bank]);
    dsp::alignedDelete(state_[bank]);
  }
}

bool SectionHandOver::offer(const float* coefficients) { return floats_ == 0 || staged_.offer(coefficients); }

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
      // A section that passes its input (a cut switched off) gives it exactly, whatever it holds, and
      // what it holds is never heard (a new set starts from silence).
      if (c[0] == 1.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f && c[4] == 0.0f) continue;
      QuadBiquad::run(c, s, x, x, kFrames);
    }
  }
}

void SectionHandOver::exec(float (*buffer)[kFrames]) {
  const float* waiting = handOver_.running() ? nullptr : staged_.waiting();
  if (waiting != nullptr) {
    if (handOver_.heard()) {
      // The new set starts from silence in the other bank, its start-up covered by the crossfade;
      // the old set plays on with the state that belongs to it.
      current_ = 1 - current_;
      std::memset(state_[current_], 0, static_cast<size_t>(channels_ * sections_ * 2) * sizeof(float));
      handOver_.start();
    }
    std::memcpy(coefficients_[current_], waiting, static_cast<size_t>(floats_) * sizeof(float));
    staged_.taken();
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
