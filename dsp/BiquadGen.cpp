/*
 * Turns a normalised frequency, a q and, for some shapes, a gain in dB into the five coefficients
 * of one second-order section. Each generator takes cosine, sine and alpha from angle, builds six
 * raw terms, and store divides five of them by a0. Nothing is kept between calls.
 */
#include "dsp/BiquadGen.h"

#include <cmath>

namespace {

struct Angle {
  float c;
  float s;
  float alpha;
};

// The generators take omega from f in double precision and then work in single precision, so
// stored presets reproduce the same coefficients.
Angle angle(float f, float qFactor) {
  float w0 = static_cast<float>(static_cast<double>(f) * 6.283185307179586);
  Angle a;
  ::sincosf(w0, &a.s, &a.c);
  // The test runs in double. A q at or below the floor, a negative q or a NaN (which compares
  // false) becomes 0.0001, so the division below never meets zero.
  float q = static_cast<double>(qFactor) > 0.0001 ? qFactor : 0.0001f;
  a.alpha = a.s * 0.5f / q;
  return a;
}

float amplitude(float gain) {
  // A is 10^(gain/40): the exponential gives 10^(gain/20) and the root halves the exponent, so 6
  // dB gives A of about 1.41.
  return std::sqrt(static_cast<float>(std::exp(static_cast<double>(gain) * 0.1151292546497023)));
}

int store(float* coeffs, float b0, float b1, float b2, float a0, float a1, float a2) {
  coeffs[0] = b0 / a0;
  coeffs[1] = b1 / a0;
  coeffs[2] = b2 / a0;
  coeffs[3] = a1 / a0;
  coeffs[4] = a2 / a0;
  return 0;
}

}  // namespace

int dsps_biquad_gen_lpf_f32(float* coeffs, float f, float qFactor) {
  Angle a = angle(f, qFactor);
  // Example: f = 0.25 and q = 0.7071 give c = 0, s = 1 and alpha = 0.7071. The raw terms 0.5, 1,
  // 0.5 over a0 = 1.7071 become 0.2929, 0.5858, 0.2929, with a1 = 0 and a2 = 0.1716. The DC gain
  // is 1.1716 / 1.1716 = 1.
  float b = (1 - a.c) / 2;
  return store(coeffs, b, 1 - a.c, b, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
}

int dsps_biquad_gen_hpf_f32(float* coeffs, float f, float qFactor) {
  Angle a = angle(f, qFactor);
  float b = (1 + a.c) / 2;
  return store(coeffs, b, -(1 + a.c), b, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
}

int dsps_biquad_gen_bpf_f32(float* coeffs, float f, float qFactor) {
  Angle a = angle(f, qFactor);
  return store(coeffs, a.s / 2, 0, -a.s / 2, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
}

int dsps_biquad_gen_bpf0db_f32(float* coeffs, float f, float qFactor) {
  Angle a = angle(f, qFactor);
  return store(coeffs, a.alpha, 0, -a.alpha, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
}

int dsps_biquad_gen_notch_f32(float* coeffs, float f, float gain, float qFactor) {
  Angle a = angle(f, qFactor);
  float A = amplitude(gain);
  return store(coeffs, 1 + A * a.alpha, -2 * a.c, 1 - A * a.alpha, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
}

int dsps_biquad_gen_allpass360_f32(float* coeffs, float f, float qFactor) {
  Angle a = angle(f, qFactor);
  store(coeffs, 1 - a.alpha, -2 * a.c, 1 + a.alpha, 1 + a.alpha, -2 * a.c, 1 - a.alpha);
  coeffs[2] = 1.0f;
  return 0;
}

int dsps_biquad_gen_allpass180_f32(float* coeffs, float f, float qFactor) {
  return dsps_biquad_gen_allpass360_f32(coeffs, f, qFactor);
}

int dsps_biquad_gen_peakingEQ_f32(float* coeffs, float f, float qFactor) {
  return dsps_biquad_gen_bpf0db_f32(coeffs, f, qFactor);
}

int dsps_biquad_gen_lowShelf_f32(float* coeffs, float f, float gain, float qFactor) {
  Angle a = angle(f, qFactor);
  float A = amplitude(gain);
  float r = 2 * std::sqrt(A) * a.alpha;
  // At z = 1 the b terms sum to 4A^2(1 - c) and the a terms to 4(1 - c), so the gain is A^2 (the
  // full dB gain) at DC and 1 at z = -1.
  return store(coeffs, A * ((A + 1) - (A - 1) * a.c + r), 2 * A * ((A - 1) - (A + 1) * a.c),
               A * ((A + 1) - (A - 1) * a.c - r), (A + 1) + (A - 1) * a.c + r,
               -2 * ((A - 1) + (A + 1) * a.c), (A + 1) + (A - 1) * a.c - r);
}

int dsps_biquad_gen_highShelf_f32(float* coeffs, float f, float gain, float qFactor) {
  Angle a = angle(f, qFactor);
  float A = amplitude(gain);
  float r = 2 * std::sqrt(A) * a.alpha;
  // This mirrors the low shelf: at z = -1, b0 - b1 + b2 is 4A^2(1 + c) against 4(1 + c), which is
  // a gain of A^2 at the top of the band.
  return store(coeffs, A * ((A + 1) + (A - 1) * a.c + r), -2 * A * ((A - 1) + (A + 1) * a.c),
               A * ((A + 1) + (A - 1) * a.c - r), (A + 1) - (A - 1) * a.c + r,
               2 * ((A - 1) - (A + 1) * a.c), (A + 1) - (A - 1) * a.c - r);
}
