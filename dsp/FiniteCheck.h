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

// True when all n samples lie within -limit..limit, which no infinity does and no NaN does either
// (it compares false with anything); n a multiple of 8.
inline bool allWithin(const float* x, int n, float limit) {
  typedef int v4si __attribute__((vector_size(16)));
  const v4sf high = splat(limit), low = splat(-limit);
  v4si a = (v4si){-1, -1, -1, -1}, b = a;
  for (int i = 0; i < n; i += 8) {
    const v4sf p = load4(x + i), q = load4(x + i + 4);
    a &= (p <= high) & (p >= low);
    b &= (q <= high) & (q >= low);
  }
  const v4si s = a & b;
  return (s[0] & s[1] & s[2] & s[3]) != 0;
}

// What zeroOutside found.
struct OutsideFound {
  bool notFinite = false;
  bool beyond = false;  // finite, but larger than the limit
};

// Sets every sample outside -limit..limit to 0, and says which kinds there were.
inline OutsideFound zeroOutside(float* x, int n, float limit) {
  OutsideFound found;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(x[i]) <= limit) continue;
    if (std::isfinite(x[i]))
      found.beyond = true;
    else
      found.notFinite = true;
    x[i] = 0.0f;
  }
  return found;
}

}  // namespace dsp
