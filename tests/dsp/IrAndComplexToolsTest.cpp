/*
 * Checks the impulse-response helpers (reversal, power, norm, peak, normalisation, scaling and a
 * Hann window) and the complex-array helpers on interleaved real and imaginary floats, each
 * against hand-worked values. Packing, Hilbert transforms and minimum-phase reconstruction build
 * on the FFT. Every routine takes an element count and raw pointers, and the tests pin down what
 * happens with zero or negative counts and with silent data.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/ComplexTools.h"
#include "dsp/Fft.h"
#include "dsp/IrTools.h"

TEST(IrTools, ReverseNormaliseAndMeasure) {
  struct Case {
    std::vector<float> in, reversed;
  };
  // Covers an even length, an odd length whose middle element stays put, and a single element.
  for (const Case& c : {Case{{1, 2, 3, 4}, {4, 3, 2, 1}}, Case{{1, 2, 3}, {3, 2, 1}}, Case{{5}, {5}}}) {
    std::vector<float> x = c.in;
    time_reverse_ir(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(x, c.reversed);
  }
  std::vector<float> ir = {3, -4, 0};
  // For {3, -4, 0}, both functions return sqrt(9 + 16) = 5.
  EXPECT_FLOAT_EQ(IRPower(ir.data(), 3), 5);
  EXPECT_FLOAT_EQ(get_norm_ir(ir.data(), 3), 5);
  EXPECT_EQ(IRPower(ir.data(), 0), 0.0f);
  EXPECT_EQ(get_norm_ir(ir.data(), -2), 0.0f);
  // max_vec_pos returns the largest value itself, not its position. It returns -1 for an
  // all-negative input and 0 for an empty one.
  EXPECT_FLOAT_EQ(max_vec_pos(ir.data(), 3), 3);
  EXPECT_EQ(max_vec_pos(ir.data(), 0), 0.0f);
  std::vector<float> negative = {-3, -1, -2};
  EXPECT_EQ(max_vec_pos(negative.data(), 3), -1.0f);

  // Each value is divided by the norm 5, giving 3/5 and -4/5.
  normalize_ir(ir.data(), 3);
  EXPECT_THAT(ir, testing::ElementsAre(testing::FloatEq(0.6f), testing::FloatEq(-0.8f), 0.0f));
  std::vector<float> silent(4, 0.0f);
  normalize_ir(silent.data(), 4);
  EXPECT_THAT(silent, testing::Each(0.0f)) << "no division by a zero norm";
  scale_ir(ir.data(), 3, 10);
  EXPECT_THAT(ir, testing::ElementsAre(testing::FloatEq(6), testing::FloatEq(-8), 0.0f));
}

TEST(IrTools, HannWindow) {
  std::vector<float> x(8, 2.0f);
  hann(x.data(), 8);
  EXPECT_EQ(x[0], 0.0f);
  // Each sample is scaled by sin^2(pi i / 8), so the window starts at 0 and reaches its full value
  // 2 at i = 4.
  for (int i = 1; i < 8; ++i) EXPECT_NEAR(x[i], 2 * std::pow(std::sin(M_PI * i / 8), 2), 1e-6) << i;
  EXPECT_FLOAT_EQ(x[4], 2.0f);
  float guard[1] = {7};
  hann(guard, 0);
  EXPECT_EQ(guard[0], 7.0f) << "an empty window writes nothing";
}

TEST(ComplexTools, ElementwiseRoutines) {
  const float a[4] = {3, 4, -1, 2};
  const float b[4] = {1, 1, 0, 0};
  float out[4], mag[2];
  complexAbsArray(2, a, mag);
  // |3+4j| = 5 and |-1+2j| = sqrt(5); the squared magnitudes that follow are 25 and 5.
  EXPECT_THAT(mag, testing::ElementsAre(5, testing::FloatEq(std::sqrt(5.0f))));
  complexSquareArray(2, a, mag);
  EXPECT_THAT(mag, testing::ElementsAre(25, 5));
  complexDivision(2, a, b, out);
  EXPECT_THAT(out, testing::ElementsAre(3.5f, 0.5f, 0, 0)) << "(3+4j)/(1+j), and 0 for a silent divisor";
  std::vector<float> x = {1, 2, 3, 4};
  complexRemoveImag(2, x.data());
  EXPECT_THAT(x, testing::ElementsAre(1, 0, 3, 0));
  // getReal keeps the real parts, while getMinusImag returns the negated imaginary parts, 4
  // becoming -4 and 2 becoming -2.
  getReal(2, a, mag);
  EXPECT_THAT(mag, testing::ElementsAre(3, -1));
  getMinusImag(2, a, mag);
  EXPECT_THAT(mag, testing::ElementsAre(-4, -2));
  const float values[3] = {1, 0, std::exp(2.0f)};
  float logs[3];
  logArray(3, values, logs);
  // The log of 0 comes back as -30, not -infinity.
  EXPECT_THAT(logs, testing::ElementsAre(0, -30, testing::FloatEq(2)));
  const float m[2] = {2, 1}, ph[2] = {0, static_cast<float>(M_PI / 2)};
  // Builds m e^(j ph): 2 at phase 0 gives 2+0j, and 1 at pi/2 gives 0+1j.
  setPhase(2, m, ph, out);
  EXPECT_NEAR(out[0], 2, 1e-6);
  EXPECT_NEAR(out[1], 0, 1e-6);
  EXPECT_NEAR(out[2], 0, 1e-6);
  EXPECT_NEAR(out[3], 1, 1e-6);
  EXPECT_EQ(bitr(1u), 0x80000000u);
  EXPECT_EQ(_bitr(0x12345678u), 0x1E6A2C48u);
  // bitr reverses all 32 bits, so 1 becomes the top bit, and reversing twice restores the input.
  EXPECT_EQ(bitr(bitr(0xDEADBEEFu)), 0xDEADBEEFu);
}

TEST(ComplexTools, Packing) {
  const float in[3] = {1, 2, 3};
  std::vector<float> out(10, 9.0f);
  // Writes 2 * (3 + 2) floats: two complex zeros, then the three values with zero imaginary parts.
  real2ComplexLeftPad(3, 2, in, out.data());
  EXPECT_THAT(out, testing::ElementsAre(0, 0, 0, 0, 1, 0, 2, 0, 3, 0));
  out.assign(10, 9.0f);
  // The values come first in reverse order, followed by the two complex zeros.
  real2ComplexRightPadReversed(3, 2, in, out.data());
  EXPECT_THAT(out, testing::ElementsAre(3, 0, 2, 0, 1, 0, 0, 0, 0, 0));
  out.assign(10, 9.0f);
  real2ComplexRightPadReversedBlend(3, 2, in, out.data(), 0.5f, 0.25f);
  EXPECT_THAT(out, testing::ElementsAre(1.5f, 0, 1, 0, 0.75f, 0, 0, 0, 0, 0));
}

TEST(ComplexTools, HilbertTransforms) {
  // The analytic signal of a cosine is e^(j w n): its imaginary part is the sine.
  const unsigned n = 64;
  std::vector<float> x(n), out(2 * n);
  for (unsigned i = 0; i < n; ++i) x[i] = std::cos(2 * static_cast<float>(M_PI) * 5 * i / n);
  hilbert2(n, x.data(), out.data());
  for (unsigned i = 0; i < n; ++i) {
    EXPECT_NEAR(out[2 * i], x[i], 1e-5) << i;
    EXPECT_NEAR(out[2 * i + 1], std::sin(2 * M_PI * 5 * i / n), 1e-5) << i;
  }

  const float half[5] = {1, 2, 3, 4, 5};
  std::vector<float> odd(16, 9.0f);
  // From bins 0 to 4, bin 0 is kept real, and bins 1 to 4 move into the imaginary part. Bins 5 to
  // 7 mirror bins 3 to 1 with negated imaginary parts, giving 8 complex bins.
  hilbert(8, half, odd.data());
  EXPECT_THAT(odd, testing::ElementsAre(1, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, -4, 0, -3, 0, -2));
}

TEST(ComplexTools, MinimumPhaseFromMagnitude) {
  // h = 1 - 0.5 z^-1 has its zero inside the unit circle: it is the minimum-phase response of its
  // own magnitude, while 0.5 - z^-1 (the same magnitude) is not.
  const unsigned n = 256;
  std::vector<float> mag(n), out(2 * n);
  for (unsigned k = 0; k < n; ++k) mag[k] = static_cast<float>(std::abs(1.0 - 0.5 * std::polar(1.0, -2 * M_PI * k / n)));
  Magnitude2MinPhase(n, mag.data(), out.data());
  // The real parts must be 1, then -0.5, then zero; every imaginary part must be zero.
  EXPECT_NEAR(out[0], 1.0, 1e-4);
  EXPECT_NEAR(out[2], -0.5, 1e-4);
  for (unsigned i = 2; i < n; ++i) EXPECT_NEAR(out[2 * i], 0.0, 1e-4) << i;
  for (unsigned i = 0; i < n; ++i) EXPECT_NEAR(out[2 * i + 1], 0.0, 1e-4) << i;
}
