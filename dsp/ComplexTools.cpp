/*
 * Element-wise helpers on interleaved complex arrays, plus three spectral routines built from
 * them. Magnitude2MinPhase chains the others: it takes logArray of the magnitudes, hilbert2 for
 * the analytic signal, getMinusImag for the phase, setPhase, and finally an inverse FFT. hilbert2
 * and Magnitude2MinPhase go through getFft/getIfft, which share the cached twiddle table in Fft.
 * Output arrays must hold 2n floats wherever the result is complex.
 */
#include "dsp/ComplexTools.h"

#include <cmath>
#include <vector>

#include "dsp/Fft.h"

void complexAbsArray(unsigned int n, const float* in, float* out) {
  for (unsigned k = 0; k < n; ++k) out[k] = std::sqrt(in[2 * k] * in[2 * k] + in[2 * k + 1] * in[2 * k + 1]);
}

void complexSquareArray(unsigned int n, const float* in, float* out) {
  for (unsigned k = 0; k < n; ++k) out[k] = in[2 * k] * in[2 * k] + in[2 * k + 1] * in[2 * k + 1];
}

void complexDivision(unsigned int n, const float* a, const float* b, float* out) {
  for (unsigned k = 0; k < n; ++k) {
    const float ar = a[2 * k], ai = a[2 * k + 1];
    const float br = b[2 * k], bi = b[2 * k + 1];
    // The quotient is a times the conjugate of b, over |b|^2. Example: a = (1, 0) and b = (0, 1)
    // give d = 1 and out = (0, -1), since 1/j is -j.
    const float d = br * br + bi * bi;
    if (d == 0.0f) {
      out[2 * k] = 0.0f;
      out[2 * k + 1] = 0.0f;
      continue;
    }
    out[2 * k] = (ar * br + ai * bi) / d;
    out[2 * k + 1] = (ai * br - ar * bi) / d;
  }
}

void complexRemoveImag(unsigned int n, float* x) {
  for (unsigned k = 0; k < n; ++k) x[2 * k + 1] = 0.0f;
}

void getReal(unsigned int n, const float* in, float* out) {
  for (unsigned k = 0; k < n; ++k) out[k] = in[2 * k];
}

void getMinusImag(unsigned int n, const float* in, float* out) {
  for (unsigned k = 0; k < n; ++k) out[k] = -in[2 * k + 1];
}

void logArray(unsigned int n, const float* in, float* out) {
  // The -30 keeps a silent bin finite for the later exp and phase steps: e^-30 is about 9.4e-14.
  for (unsigned k = 0; k < n; ++k) out[k] = in[k] == 0.0f ? -30.0f : std::log(in[k]);
}

void setPhase(unsigned int n, const float* mag, const float* phase, float* out) {
  for (unsigned k = 0; k < n; ++k) {
    float s, c;
    ::sincosf(phase[k], &s, &c);
    out[2 * k] = mag[k] * c;
    out[2 * k + 1] = mag[k] * s;
  }
}

void real2ComplexLeftPad(unsigned int n, unsigned int pad, const float* in, float* out) {
  for (unsigned k = 0; k < 2 * pad; ++k) out[k] = 0.0f;
  for (unsigned k = 0; k < n; ++k) {
    out[2 * (pad + k)] = in[k];
    out[2 * (pad + k) + 1] = 0.0f;
  }
}

void real2ComplexRightPadReversed(unsigned int n, unsigned int pad, const float* in, float* out) {
  real2ComplexRightPadReversedBlend(n, pad, in, out, 1.0f, 0.0f);
}

void real2ComplexRightPadReversedBlend(unsigned int n, unsigned int pad, const float* in, float* out, float g1,
                                       float g2) {
  for (unsigned k = 0; k < n; ++k) {
    out[2 * k] = g1 * in[n - 1 - k];
    out[2 * k + 1] = 0.0f;
  }
  // The guard matters because n - 1 wraps for an unsigned zero. Example: n = 3 packs g1 in[2], g1
  // in[1], and g1 in[0] + g2, followed by pad zero elements, so 2(n + pad) floats are written.
  if (n > 0) out[2 * (n - 1)] += g2;
  for (unsigned k = 2 * n; k < 2 * (n + pad); ++k) out[k] = 0.0f;
}

void hilbert2(unsigned int n, const float* in, float* out) {
  if (n == 0) return;
  std::vector<float> spectrum(2 * static_cast<size_t>(n));
  getFft(in, spectrum.data(), static_cast<float>(n));
  // Example n = 8: bins 1 to 3 are doubled, bins 5 to 7 are cleared, and bins 0 and 4 are kept
  // once. This folds the negative frequencies onto the positive ones.
  for (unsigned k = 1; k < n / 2; ++k) {
    spectrum[2 * k] *= 2.0f;
    spectrum[2 * k + 1] *= 2.0f;
  }
  for (unsigned k = n / 2 + 1; k < n; ++k) {
    spectrum[2 * k] = 0.0f;
    spectrum[2 * k + 1] = 0.0f;
  }
  getIfft(spectrum.data(), out, static_cast<float>(n));
}

void hilbert(unsigned int n, const float* in, float* out) {
  if (n == 0) return;
  for (unsigned k = 0; k < 2 * n; ++k) out[k] = 0.0f;
  out[0] = in[0];
  for (unsigned k = 1; k < n / 2; ++k) {
    out[2 * k + 1] = in[k];
    out[2 * (n - k) + 1] = -in[k];
  }
  // The n >= 2 guard matters: for n = 1, n/2 is 0 and this line would overwrite the imaginary part
  // of element 0 with in[0]. The function reads n/2 + 1 inputs.
  if (n >= 2) out[2 * (n / 2) + 1] = in[n / 2];
}

void Magnitude2MinPhase(unsigned int n, const float* mag, float* out) {
  if (n == 0) return;
  // Every work array is a fresh vector, so each call allocates four times.
  std::vector<float> logMag(n), analytic(2 * static_cast<size_t>(n)), phase(n), spectrum(2 * static_cast<size_t>(n));
  logArray(n, mag, logMag.data());
  hilbert2(n, logMag.data(), analytic.data());
  getMinusImag(n, analytic.data(), phase.data());
  setPhase(n, mag, phase.data(), spectrum.data());
  getIfft(spectrum.data(), out, static_cast<float>(n));
}

unsigned int _bitr(unsigned int x) {
  // The five steps swap adjacent bits, then pairs, nibbles, bytes and finally the two halves.
  // Example: 1 becomes 0x80000000.
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  return (x >> 16) | (x << 16);
}

unsigned int bitr(unsigned int x) { return _bitr(x); }
