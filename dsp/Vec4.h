#pragma once
// Four floats as one GCC vector (SSE on x86-64, NEON on AArch64), loaded and stored without any
// alignment requirement.
#include <cstring>

namespace dsp {

typedef float v4sf __attribute__((vector_size(16)));

inline v4sf load4(const float* p) {
  v4sf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, v4sf v) { std::memcpy(p, &v, sizeof v); }

inline v4sf splat(float x) { return v4sf{x, x, x, x}; }

}  // namespace dsp
