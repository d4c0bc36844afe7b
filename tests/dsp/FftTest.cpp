/*
 * Checks the float complex FFT pair against a direct DFT computed in double, then the real-input
 * front ends getFft and getIfft, the twiddle table layout and its cache, sizes that are not powers
 * of two, an autocorrelation built from the transforms, and two complex helpers. Complex data are
 * interleaved floats, with the real part at 2k and the imaginary part at 2k+1. Each direct
 * transform call gets a table made by twiddle_gen for the same N, the shared brev table and
 * getFtButterflySize(N). getFft and getIfft instead rely on one cached table, whose size twiddlesN
 * reports and which logs a line each time it is built for a new size.
 */
#include "dsp/Fft.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cd = std::complex<double>;

// Reads x as N interleaved complex values and returns X[k] = sum of x[n] e^(sign j 2 pi k n / N)
// in double. A sign of -1 gives the forward reference and +1 the unscaled inverse.
std::vector<cd> naiveDft(const std::vector<float>& x, int sign) {
  const int N = static_cast<int>(x.size() / 2);
  std::vector<cd> roots(N), X(N);
  // The product k*n taken modulo N picks the same root as the full angle 2 pi k n / N, so large
  // k*n never feeds sin or cos with a huge, badly rounded argument.
  for (int m = 0; m < N; ++m) roots[m] = std::polar(1.0, sign * 2 * M_PI * m / N);
  for (int k = 0; k < N; ++k) {
    cd sum = 0;
    for (int n = 0; n < N; ++n) sum += cd(x[2 * n], x[2 * n + 1]) * roots[(static_cast<long long>(k) * n) % N];
    X[k] = sum;
  }
  return X;
}

// Fills 2N floats uniform in [-1, 1) from a seeded Mersenne Twister, so a given seed always
// produces the same input.
std::vector<float> randomComplex(int N, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::vector<float> x(2 * N);
  for (auto& v : x) v = uni(rng);
  return x;
}

// Float FFT rounding grows with log N; relative to the largest bin this stays far below 1e-5.
void expectNear(const std::vector<float>& y, const std::vector<cd>& ref, double scale) {
  // Takes the peak over the scaled reference, so the tolerance tracks the size of the spectrum
  // rather than each bin.
  double peak = 0;
  for (const cd& v : ref) peak = std::max(peak, std::abs(v * scale));
  double worst = 0;
  for (size_t k = 0; k < ref.size(); ++k)
    worst = std::max(worst, std::abs(cd(y[2 * k], y[2 * k + 1]) - ref[k] * scale));
  // For example, a peak of 50 allows an error of 1e-4 + 1e-7. The 1e-7 floor keeps tiny spectra,
  // such as N = 1, from demanding an exact match.
  EXPECT_LE(worst, 2e-6 * peak + 1e-7) << "worst " << worst << " of peak " << peak;
}

class FftSizes : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(FftSizes, ForwardAndInverseMatchTheNaiveDft) {
  const int N = GetParam();
  // The size doubles as the seed, so each size gets its own repeatable input.
  std::vector<float> x = randomComplex(N, N);
  const std::vector<float> original = x;
  std::vector<float> w(2 * N), y(2 * N), z(2 * N);
  // w holds 2N floats; the size test further down shows that the table uses fewer than that.
  twiddle_gen(w.data(), N);

  // Out of place from x into y. The next check proves that the transform did not use x as scratch
  // space.
  DSPF_sp_fftSPxSP_natural(N, x.data(), w.data(), y.data(), brev, getFtButterflySize(N), 0, N);
  EXPECT_EQ(x, original) << "the input is kept";
  // The forward result equals the DFT with e^(-j...) and no scaling.
  expectNear(y, naiveDft(x, -1), 1.0);

  DSPF_sp_ifftSPxSP_natural(N, x.data(), w.data(), z.data(), brev, getFtButterflySize(N), 0, N);
  // The inverse equals the e^(+j...) DFT divided by N, so the 1/N is already inside
  // DSPF_sp_ifftSPxSP_natural.
  expectNear(z, naiveDft(x, +1), 1.0 / N);

  // Inverse of forward returns the input.
  std::vector<float> back(2 * N);
  DSPF_sp_ifftSPxSP_natural(N, y.data(), w.data(), back.data(), brev, getFtButterflySize(N), 0, N);
  // The inputs lie within [-1, 1), so a fixed absolute bound of 2e-6 holds for every size up to
  // 4096.
  for (int i = 0; i < 2 * N; ++i) EXPECT_NEAR(back[i], x[i], 2e-6) << i;

  // In place gives the same result.
  std::vector<float> inPlace = x;
  // Passing the same pointer as input and output must give a bit-identical result, not just a
  // close one.
  DSPF_sp_fftSPxSP_natural(N, inPlace.data(), w.data(), inPlace.data(), brev, getFtButterflySize(N), 0, N);
  EXPECT_EQ(inPlace, y);
}

// Radix-4 sizes end on a radix-4 stage, the others on a radix-2 stage; 1 and 2 need no table.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSizes,
                         testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096),
                         [](const testing::TestParamInfo<int>& info) {
                           // Names each case N followed by the size, for example N4096, so a
                           // failure points straight at its size.
                           std::ostringstream name;
                           name << "N" << info.param;
                           return name.str();
                         });

TEST(Fft, RealFrontEnds) {
  const int N = 64;
  std::vector<float> impulse(N, 0.0f), constant(N, 1.0f), out(2 * N);
  impulse[0] = 1.0f;
  // getFft takes N real floats and writes 2N interleaved floats. A unit impulse must give exactly
  // 1 + 0j in every bin.
  getFft(impulse.data(), out.data(), N);
  for (int k = 0; k < N; ++k) {
    EXPECT_FLOAT_EQ(out[2 * k], 1.0f);
    EXPECT_FLOAT_EQ(out[2 * k + 1], 0.0f);
  }
  // The size is a float, and 64.9 must act as 64; a constant of ones then puts exactly N into bin
  // 0 and near zero everywhere else.
  getFft(constant.data(), out.data(), static_cast<float>(N) + 0.9f);  // truncated to 64
  EXPECT_FLOAT_EQ(out[0], N);
  for (int k = 1; k < 2 * N; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-5f) << k;

  // getIfft(getFft(x)) is x with zero imaginary parts.
  std::vector<float> x(N), back(2 * N);
  for (int i = 0; i < N; ++i) x[i] = std::sin(0.37f * i) + 0.25f * std::cos(1.3f * i);
  const std::vector<float> original = x;
  getFft(x.data(), out.data(), N);
  const std::vector<float> spectrum = out;
  // getIfft takes a complex spectrum. The checks after it prove that neither getFft nor getIfft
  // wrote to its input.
  getIfft(out.data(), back.data(), N);
  EXPECT_EQ(x, original);
  EXPECT_EQ(out, spectrum);
  for (int i = 0; i < N; ++i) {
    EXPECT_NEAR(back[2 * i], x[i], 1e-6f);
    EXPECT_NEAR(back[2 * i + 1], 0.0f, 1e-6f);
  }
}

TEST(Fft, TwiddleTableLayout) {
  const int N = 4096;
  std::vector<float> w(2 * N, -7.0f);
  twiddle_gen(w.data(), N);
  // 1024 + 256 + 64 + 16 + 4 + 1 groups of six.
  EXPECT_EQ(w[8190], -7.0f) << "8190 floats, no more";
  int k = 0;
  // Rebuilds the layout: j runs 1, 4, 16, ..., N/4, and i steps by j below N/4. Each group holds
  // cos and sin of 2 pi m i / N for m = 1, 2, 3.
  for (int j = 1; j <= N / 4; j *= 4) {
    for (int i = 0; i < N / 4; i += j, k += 6) {
      for (int m = 1; m <= 3; ++m) {
        double t = 2 * M_PI * m * i / N;
        ASSERT_NEAR(w[k + 2 * (m - 1)], std::cos(t), 1e-6) << "j " << j << " i " << i;
        ASSERT_NEAR(w[k + 2 * (m - 1) + 1], std::sin(t), 1e-6) << "j " << j << " i " << i;
      }
    }
  }
  EXPECT_EQ(k, 8190);

  std::vector<float> small(8, -7.0f);
  // Size 2 writes nothing, not even into an 8-float buffer.
  twiddle_gen(small.data(), 2);
  for (float v : small) EXPECT_EQ(v, -7.0f);

  for (int i = 0; i < 64; ++i) {
    int r = 0;
    // brev[i] is i with its 6 low bits reversed. For example, 1 maps to 32 and 6 (000110) maps to
    // 24 (011000).
    for (int b = 0; b < 6; ++b) r |= ((i >> b) & 1) << (5 - b);
    EXPECT_EQ(brev[i], r);
  }
  // Powers of four (4096 = 4^6, 16 = 4^2) give 4; the other powers of two checked here (2048, 8)
  // give 2.
  EXPECT_EQ(getFtButterflySize(4096), 4);
  EXPECT_EQ(getFtButterflySize(2048), 2);
  EXPECT_EQ(getFtButterflySize(16), 4);
  EXPECT_EQ(getFtButterflySize(8), 2);
}

TEST(Fft, TwiddleCacheFollowsTheSize) {
  std::vector<float> x(4096, 0.0f), out(2 * 4096);
  x[1] = 1.0f;
  // Primes the cache at 4096 whatever size earlier tests left, so the captured output below starts
  // from a known state.
  getFft(x.data(), out.data(), 4096);  // whatever was cached before
  testing::internal::CaptureStdout();
  getFft(x.data(), out.data(), 4096);
  // getIfft shares the cache with getFft, so a same-size inverse also prints nothing.
  getIfft(out.data(), out.data(), 4096);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "same size, no new table";
  EXPECT_EQ(twiddlesN, 4096);

  testing::internal::CaptureStdout();
  // Each change of size rebuilds the table and prints one line.
  getFft(x.data(), out.data(), 2048);
  getFft(x.data(), out.data(), 4096);
  // Sizes of 0 and -8 print nothing and leave the 4096 table in place.
  calculateTwiddles(0);
  calculateTwiddles(-8);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (Libs): Generated twiddles with size 2048\n"
            "I (Libs): Generated twiddles with size 4096\n");
  EXPECT_EQ(twiddlesN, 4096);
  std::vector<float> expected(2 * 4096);
  twiddle_gen(expected.data(), 4096);
  // The cached table must match a fresh twiddle_gen over all 8190 floats it uses.
  for (int i = 0; i < 8190; ++i) ASSERT_EQ(twiddles[i], expected[i]);
}

TEST(Fft, SizesOutsideThePowersOfTwoStillTransform) {
  // No caller passes them, but they must not index outside the arrays: a direct transform serves.
  for (int N : {3, 12, 100}) {
    SCOPED_TRACE(N);
    std::vector<float> x = randomComplex(N, 7), y(2 * N, 0.0f), back(2 * N, 0.0f);
    // The table pointer is null and the butterfly size is fixed at 2. The result must still match
    // the DFT within the relative bound.
    DSPF_sp_fftSPxSP_natural(N, x.data(), nullptr, y.data(), brev, 2, 0, N);
    expectNear(y, naiveDft(x, -1), 1.0);
    DSPF_sp_ifftSPxSP_natural(N, y.data(), nullptr, back.data(), brev, 2, 0, N);
    for (int i = 0; i < 2 * N; ++i) EXPECT_NEAR(back[i], x[i], 1e-5);
  }
  // The real front end makes (and caches) a table for such a size too.
  std::vector<float> real(100), spectrum(200), packed(200, 0.0f);
  // packed carries the same cosine as complex values with zero imaginary parts, so naiveDft can
  // serve as the reference for the real front end.
  for (int n = 0; n < 100; ++n) real[n] = packed[2 * n] = std::cos(0.3f * n);
  getFft(real.data(), spectrum.data(), 100);
  expectNear(spectrum, naiveDft(packed, -1), 1.0);

  std::vector<float> untouched(8, 3.0f);
  // Sizes 0.5, which truncates to 0, and -4 must write nothing, even in place.
  getFft(untouched.data(), untouched.data(), 0.5f);
  getIfft(untouched.data(), untouched.data(), -4);
  EXPECT_THAT(untouched, testing::Each(3.0f));
}

TEST(Fft, TunerAutocorrelationFindsThePeriod) {
  // The tuner's recipe: X = FFT(2048 zeros + the last 2048 samples), Y = FFT(4096-sample window),
  // conjugate Y, multiply, inverse: r[k] = sum over the last 2048 samples of x[n] x[n - k].
  const int N = 4096;
  for (double period : {436.3636, 218.1818, 109.0909}) {  // 110, 220, 440 Hz at 48000 Hz
    SCOPED_TRACE(period);
    std::vector<float> window(N), padded(N, 0.0f);
    for (int n = 0; n < N; ++n)
      window[n] = static_cast<float>(0.5 * std::sin(2 * M_PI * n / period) + 0.2 * std::sin(4 * M_PI * n / period));
    // The first half of padded stays zero. For lags k up to 2047, n - k for n >= 2048 never wraps
    // below 0, so the circular correlation equals the linear sum in the comment above.
    for (int n = N / 2; n < N; ++n) padded[n] = window[n];
    std::vector<float> X(2 * N), Y(2 * N), corr(2 * N);
    getFft(padded.data(), X.data(), N);
    getFft(window.data(), Y.data(), N);
    // Negating the imaginary parts conjugates Y.
    for (int k = 0; k < N; ++k) Y[2 * k + 1] = -Y[2 * k + 1];
    // complexMultiply writes the product into its second array, so Y now holds X times conj(Y).
    complexMultiply(N, X.data(), Y.data());
    getIfft(Y.data(), corr.data(), N);

    double energy = 0;
    for (int n = N / 2; n < N; ++n) energy += static_cast<double>(window[n]) * window[n];
    for (int k : {0, 1, 100, 1000, 2047}) {
      double r = 0;
      for (int n = N / 2; n < N; ++n) r += static_cast<double>(window[n]) * window[n - k];
      // corr[2k] is the real part at lag k. The tolerance scales with the energy of the last 2048
      // samples.
      EXPECT_NEAR(corr[2 * k], r, 1e-4 * energy) << "lag " << k;
    }
    // The peak of the lag search lies on a whole number of periods, the first of them included.
    int best = 34;
    // Searches lags 34 through 2047 for the largest real correlation.
    for (int k = 34; k < 2048; ++k)
      if (corr[2 * k] > corr[2 * best]) best = k;
    const double periods = best / period;
    // 1/period periods equals one sample, so the peak must lie within one sample of a whole number
    // of periods.
    EXPECT_NEAR(periods, std::round(periods), 1.0 / period);
    const int first = static_cast<int>(std::lround(period));
    // At the lag nearest one period, the correlation must reach 98% of the zero-lag energy.
    EXPECT_GT(corr[2 * first] / corr[0], 0.98);
    EXPECT_LT(corr[2 * (first / 2)], 0.0f) << "half a period is out of phase";
  }
}

TEST(Fft, ComplexMultiplyAndPacking) {
  const float a[4] = {1, 2, 3, -1};
  float b[4] = {3, 4, 0.5f, 2};
  // b becomes a times b, element by element. For example, (1+2j)(3+4j) = -5+10j.
  complexMultiply(2, a, b);
  EXPECT_FLOAT_EQ(b[0], 1 * 3 - 2 * 4);
  EXPECT_FLOAT_EQ(b[1], 2 * 3 + 1 * 4);
  EXPECT_FLOAT_EQ(b[2], 3 * 0.5f - (-1) * 2);
  EXPECT_FLOAT_EQ(b[3], -1 * 0.5f + 3 * 2);

  float buffer[6] = {1, 2, 3, 9, 9, 9};
  // Expands 3 reals into 3 complex values with zero imaginary parts inside the same 6-float
  // buffer.
  real2Complex(3, buffer, buffer);
  EXPECT_THAT(buffer, testing::ElementsAre(1, 0, 2, 0, 3, 0));
}
