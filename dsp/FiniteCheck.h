#pragma once
// Whether samples are finite numbers, cheaply enough to ask after every block of the chain: a
// sample times 0 is 0 when it is finite and not a number when it is infinite or not a number, and
// a sum keeps a NaN. Eight lanes at a time, so a 32-sample buffer costs a handful of vector
// operations. (The project builds without -ffast-math, so nothing folds x * 0 away.)
#include <cmath>

#include "dsp/Vec4.h"

namespace dsp {

// True when all n samples are finite; n a multiple of 8.
inline bool allFinite(const float* x, int n) {
  const v4sf zero = splat(0.0f);
  v4sf a = zero, b = zero;
  for (int i = 0; i < n; i += 8) {
    a += load4(x + i) * zero;
    b += load4(x + i + 4) * zero;
  }
  const v4sf s = a + b;
  return s[0] + s[1] + s[2] + s[3] == 0.0f;
}

// Sets every sample that is not finite to 0; the finite ones stay.
inline void zeroNonFinite(float* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) x[i] = 0.0f;
}

}  // namespace dsp
