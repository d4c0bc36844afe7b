/*
 * The compile side copies a new set into staged_ and raises pending_; the audio side loads it and
 * clears the flag, while offered_ lets a repeated set return true at once.
 */
#include "effects/FirHandOver.h"

#include <cstring>

#include "dsp/QuadFIR.h"

FirHandOver::FirHandOver(int taps)
    : taps_(taps < 1 ? 1 : taps), staged_(dsp::alignedFloats(taps_)), offered_(dsp::alignedFloats(taps_)) {
  staged_[0] = 1.0f;
  offered_[0] = 1.0f;
}

FirHandOver::~FirHandOver() {
  dsp::alignedDelete(staged_);
  dsp::alignedDelete(offered_);
}

bool FirHandOver::offer(const float* ir) {
  const size_t bytes = static_cast<size_t>(taps_) * sizeof(float);
  if (std::memcmp(ir, offered_, bytes) == 0) return true;
  // Refused rather than overwritten while apply() may still be reading staged_.
  if (pending_.load(std::memory_order_acquire)) return false;
  std::memcpy(staged_, ir, bytes);
  std::memcpy(offered_, ir, bytes);
  pending_.store(true, std::memory_order_release);
  return true;
}

void FirHandOver::apply(QuadFIR& fir) {
  if (!pending_.load(std::memory_order_acquire)) return;
  fir.load(staged_);
  pending_.store(false, std::memory_order_release);
}
