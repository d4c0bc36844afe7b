/*
 * Power spectra, FFT convolution, band power and two parameter curves. getSpectrum and
 * fft_convolute allocate their work vectors on every call. fft_convolute computes the twiddles for
 * its 2n-point size itself before it runs both forward transforms and the inverse. getPowerInBand
 * and the two curves only do arithmetic on what they are given.
 */
#include "dsp/SpectralTools.h"

#include <cmath>
#include <vector>

#include "dsp/Fft.h"

void getSpectrum(const float* in, float* out, float N, unsigned int root) {
  const int n = static_cast<int>(N);
  if (n < 1) return;
  // getFft writes interleaved re, im pairs, so the work vector holds 2N floats, but only the first
  // N/2 bins are read.
  std::vector<float> spectrum(2 * static_cast<size_t>(n));
  getFft(in, spectrum.data(), static_cast<float>(n));
  for (int k = 0; k < n / 2; ++k) {
    const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
    const float p = re * re + im * im;
    out[k] = root ? std::sqrt(p) : p;
  }
}

void fft_convolute(const float* a, const float* b, unsigned int n, float* out, float* mag) {
  if (n == 0) return;
  // With n samples zero-padded to 2n points, the circular product holds no wrap-around in its
  // first n outputs: for n = 4, 8-point transforms give the first 4 samples of the linear
  // convolution.
  const unsigned m = 2 * n;
  std::vector<float> A(2 * static_cast<size_t>(m), 0.0f);
  std::vector<float> B(2 * static_cast<size_t>(m), 0.0f);
  real2Complex(n, a, A.data());
  real2Complex(n, b, B.data());
  calculateTwiddles(static_cast<int>(m));
  const int size = static_cast<int>(m);
  DSPF_sp_fftSPxSP_natural(size, A.data(), twiddles, A.data(), brev, getFtButterflySize(size), 0, size);
  DSPF_sp_fftSPxSP_natural(size, B.data(), twiddles, B.data(), brev, getFtButterflySize(size), 0, size);
  // The product is read from B afterwards, by mag and by the inverse, which writes into A; A's own
  // spectrum is no longer needed.
  complexMultiply(m, A.data(), B.data());
  if (mag) {
    for (unsigned k = 0; k < n; ++k) mag[k] = std::sqrt(B[2 * k] * B[2 * k] + B[2 * k + 1] * B[2 * k + 1]);
  }
  DSPF_sp_ifftSPxSP_natural(size, B.data(), twiddles, A.data(), brev, getFtButterflySize(size), 0, size);
  for (unsigned k = 0; k < n; ++k) out[k] = A[2 * k];
}

float getPowerInBand(const float* P, unsigned int N, float f_lo, float f_hi) {
  const unsigned bins = N / 2;
  if (bins == 0) return 0.0f;
  // s turns Hz into bins: with N = 1024, 1000 Hz lands at 21.33.
  const float s = static_cast<float>(N) / 48000.0f;
  // Frequencies outside 0 .. Nyquist would index before or past the spectrum.
  float a = s * f_lo;
  float b = s * f_hi;
  const float top = static_cast<float>(bins);
  a = a < 0 ? 0 : (a > top ? top : a);
  b = b < 0 ? 0 : (b > top ? top : b);
  if (!(b > a)) return 0.0f;
  const unsigned i = static_cast<unsigned>(a);
  const unsigned j = static_cast<unsigned>(b);
  // Both edges in one bin: a = 3.2, b = 3.7 gives 0.5 * P[3].
  if (i == j) return (b - a) * P[i];
  float sum = (i + 1 - a) * P[i];
  // j equals bins only when b was clamped to the top, where there is no bin j to weight.
  if (j < bins) sum += (b - std::trunc(b)) * P[j];
  for (unsigned k = i + 1; k < j; ++k) sum += P[k];
  return sum;
}

float filterQToBandwidth(float Q) {
  if (Q <= 0) return 1.0f;
  // Q = 1 gives (sqrt 5 + 1) / 2 ≈ 1.618.
  return (std::sqrt(4 * Q * Q + 1) + 1) * 0.5f / Q;
}

float exponentialCurve(float x, float base) {
  if (base < 0) return 0.0f;
  if (base > 1) return (std::pow(base, x) - 1) / (base - 1);
  if (base == 1) return x;
  return (1 - std::pow(base, x)) / (1 - base);
}
