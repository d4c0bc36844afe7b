#pragma once
// Routines on interleaved complex arrays (element k is (re, im) at 2k, 2k + 1) for spectral work:
// magnitudes, division, packing with zero padding, the Hilbert transform and minimum-phase
// responses. The transform-based ones allocate their work arrays: compile thread only.

// out[k] = |in[k]|
void complexAbsArray(unsigned int n, const float* in, float* out);
// out[k] = |in[k]|^2
void complexSquareArray(unsigned int n, const float* in, float* out);
// out[k] = a[k] / b[k]; 0 where b[k] is 0 (a silent bin has no defined ratio).
void complexDivision(unsigned int n, const float* a, const float* b, float* out);
// Sets every imaginary part to 0.
void complexRemoveImag(unsigned int n, float* x);
// out[k] = re of in[k]
void getReal(unsigned int n, const float* in, float* out);
// out[k] = -(im of in[k])
void getMinusImag(unsigned int n, const float* in, float* out);
// out[k] = ln in[k] (real arrays); -30 where in[k] is 0.
void logArray(unsigned int n, const float* in, float* out);
// out[k] = mag[k] e^(j phase[k])
void setPhase(unsigned int n, const float* mag, const float* phase, float* out);
// pad zero elements, then (in[k], 0) for the n samples: n + pad elements.
void real2ComplexLeftPad(unsigned int n, unsigned int pad, const float* in, float* out);
// (in[n-1-k], 0) for the n samples, then pad zero elements.
void real2ComplexRightPadReversed(unsigned int n, unsigned int pad, const float* in, float* out);
// As above with the samples weighted by g1, and g2 added to the element that holds in[0] (the last
// packed one): the reversed response g1 x in + g2 x unit impulse.
void real2ComplexRightPadReversedBlend(unsigned int n, unsigned int pad, const float* in, float* out, float g1,
                                       float g2);
// Analytic signal of n real samples (n complex out): forward FFT, bins above n/2 zeroed, bins 1 to
// n/2 - 1 doubled, inverse FFT. The imaginary part is the Hilbert transform of the input.
void hilbert2(unsigned int n, const float* in, float* out);
// Odd-symmetric complex array of n elements from n/2 + 1 real values: element 0 = (in[0], 0);
// elements k and n - k = (0, in[k]) and (0, -in[k]) for k = 1 .. n/2 - 1; element n/2 =
// (0, in[n/2]).
void hilbert(unsigned int n, const float* in, float* out);
// Minimum-phase impulse response (n complex out, real part the response) for the magnitudes of
// the n bins of a full spectrum: phase = the negated Hilbert transform of ln(mag), spectrum =
// mag e^(j phase), inverse FFT.
void Magnitude2MinPhase(unsigned int n, const float* mag, float* out);
// Bit order of a 32-bit word reversed.
unsigned int _bitr(unsigned int x);
unsigned int bitr(unsigned int x);
