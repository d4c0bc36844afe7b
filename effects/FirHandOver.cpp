#include "effects/FirHandOver.h"

#include <vector>

#include "dsp/QuadFIR.h"

namespace {

std::vector<float> unitImpulse(int taps) {
  std::vector<float> ir(static_cast<size_t>(taps < 1 ? 1 : taps), 0.0f);
  ir[0] = 1.0f;
  return ir;
}

}  // namespace

FirHandOver::FirHandOver(int taps) : staged_(taps, unitImpulse(taps).data()) {}

void FirHandOver::apply(QuadFIR& fir) {
  const float* ir = staged_.waiting();
  if (ir == nullptr) return;
  fir.load(ir);
  staged_.taken();
}
