/*
 * Plain loops over one impulse response: reversal, Euclidean norm and normalising, scaling, the
 * maximum, and a Hann taper.
 */
#include "dsp/IrTools.h"

#include <cmath>
#include <utility>

void time_reverse_ir(float* ir, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(ir[i], ir[j]);
}

float IRPower(const float* ir, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += ir[i] * ir[i];
  return std::sqrt(sum);
}

float get_norm_ir(const float* ir, int n) { return IRPower(ir, n); }

void normalize_ir(float* ir, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += ir[i] * ir[i];
  // The negated test also returns on a NaN sum, not only on zero.
  if (!(sum > 0.0f)) return;
  const float norm = std::sqrt(sum);
  for (int i = 0; i < n; ++i) ir[i] /= norm;
}

void scale_ir(float* ir, int n, float g) {
  for (int i = 0; i < n; ++i) ir[i] *= g;
}

float max_vec_pos(const float* x, int n) {
  if (n < 1) return 0.0f;
  float m = x[0];
  for (int i = 1; i < n; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

void hann(float* x, int n) {
  if (n < 1) return;
  x[0] = 0.0f;
  for (int i = 1; i < n; ++i) {
    // The window spans n rather than n - 1, so the last sample keeps a non-zero weight.
    const float s = std::sin(static_cast<float>(3.141592653589793 * i / n));
    x[i] *= s * s;
  }
}
