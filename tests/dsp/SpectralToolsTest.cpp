#include "dsp/SpectralTools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

TEST(SpectralTools, SpectrumOfASine) {
  const int N = 4096;  // beyond the 2048 the fixed work buffers once allowed
  std::vector<float> x(N), power(N / 2), magnitude(N / 2);
  for (int n = 0; n < N; ++n) x[n] = 0.5f * std::cos(2 * static_cast<float>(M_PI) * 100 * n / N) + 0.25f;
  getSpectrum(x.data(), power.data(), N, 0);
  getSpectrum(x.data(), magnitude.data(), N, 1);
  EXPECT_NEAR(power[0], (0.25 * N) * (0.25 * N), 1e-3 * (0.25 * N) * (0.25 * N));
  EXPECT_NEAR(magnitude[100], 0.25 * N, 1e-3 * N);
  EXPECT_NEAR(power[100], magnitude[100] * magnitude[100], 1e-3 * power[100]);
  for (int k : {1, 50, 99, 101, 2047}) EXPECT_LT(magnitude[k], 1e-2f) << k;
}

TEST(SpectralTools, FftConvolutionIsTheLinearConvolution) {
  for (unsigned n : {1u, 8u, 64u, 1024u, 1500u}) {
    SCOPED_TRACE(n);
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> uni(-1, 1);
    std::vector<float> a(n), b(n), out(n), mag(n);
    for (auto& v : a) v = uni(rng);
    for (auto& v : b) v = uni(rng);
    fft_convolute(a.data(), b.data(), n, out.data(), mag.data());
    for (unsigned i = 0; i < n; ++i) {
      double sum = 0;
      for (unsigned k = 0; k <= i; ++k) sum += static_cast<double>(a[k]) * b[i - k];
      ASSERT_NEAR(out[i], sum, 1e-4 * std::sqrt(static_cast<double>(n)) + 1e-5) << i;
    }
    // |A B| at bin 0 is |sum a| |sum b|.
    double sa = 0, sb = 0;
    for (unsigned i = 0; i < n; ++i) {
      sa += a[i];
      sb += b[i];
    }
    EXPECT_NEAR(mag[0], std::fabs(sa * sb), 1e-3 * (1 + std::fabs(sa * sb)));
  }
  float untouched = 7;
  fft_convolute(&untouched, &untouched, 0, &untouched, nullptr);
  EXPECT_EQ(untouched, 7);
}

TEST(SpectralTools, PowerInBand) {
  // 64-point transform: 32 bins of 750 Hz, P[k] = k + 1.
  const unsigned N = 64;
  std::vector<float> P(N / 2);
  for (unsigned k = 0; k < P.size(); ++k) P[k] = static_cast<float>(k + 1);
  struct Case {
    float lo, hi, expected;
  };
  const Case cases[] = {
      {750 * 2.25f, 750 * 2.75f, 0.5f * 3},              // inside one bin: covered fraction x power
      {750 * 2.5f, 750 * 4.25f, 0.5f * 3 + 4 + 0.25f * 5},  // partial, whole, partial
      {750 * 30.5f, 24000, 0.5f * 31 + 32},                // up to Nyquist: the last bin whole, none past it
      {-500, 750 * 1.0f, 1},                               // below 0 Hz starts at bin 0
      {0, 40000, 32 * 33 / 2.0f},                          // the whole spectrum
      {3000, 3000, 0},                                     // empty band
      {4000, 3000, 0},                                     // reversed band
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(getPowerInBand(P.data(), N, c.lo, c.hi), c.expected, 1e-4) << c.lo << " .. " << c.hi;
  }
  EXPECT_EQ(getPowerInBand(P.data(), 1, 0, 24000), 0.0f);
}

TEST(SpectralTools, ExponentialCurveAndBandwidth) {
  struct Case {
    float x, base, expected;
  };
  const Case cases[] = {
      {0.5f, 1, 0.5f},
      {0.5f, 10, (std::sqrt(10.0f) - 1) / 9},
      {0.5f, 0.25f, (1 - 0.5f) / 0.75f},
      {0.3f, -2, 0},
      {1, 10, 1}, {0, 10, 0}, {1, 0.5f, 1}, {0, 0.5f, 0}, {1, 0, 1}, {0, 0, 0}, {1, 2.33f, 1}, {0, 2.33f, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(exponentialCurve(c.x, c.base), c.expected, 1e-6) << c.x << ", " << c.base;

  EXPECT_EQ(filterQToBandwidth(0), 1.0f);
  EXPECT_EQ(filterQToBandwidth(-1), 1.0f);
  // r is the upper edge over the centre (and the centre over the lower edge): with edges f0 r and
  // f0 / r the band is f0 / Q wide.
  for (float Q : {0.5f, 1.41f, 20.0f}) {
    const float r = filterQToBandwidth(Q);
    EXPECT_NEAR(r - 1 / r, 1 / Q, 1e-5) << Q;
  }
}
