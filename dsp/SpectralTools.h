#pragma once
// Small routines built on the FFT, and the parameter-shaping curve the delay, modulation and
// reverb blocks use. The FFT-based ones allocate their work arrays: compile thread only.

// out[k] = re^2 + im^2 of the DFT of N real samples, k = 0 .. N/2 - 1; square roots when root is
// non-zero.
void getSpectrum(const float* in, float* out, float N, unsigned int root);
// The first n samples of the linear convolution of a and b (n samples each), through transforms
// of 2n points; mag, when not null, receives |A[k] B[k]| for k below n.
void fft_convolute(const float* a, const float* b, unsigned int n, float* out, float* mag);
// Sum of the power spectrum P (N/2 bins of an N-point transform at 48000 Hz) between f_lo and
// f_hi, the edge bins weighted by the fraction covered. The band is limited to 0 .. 24000 Hz; an
// empty or reversed band gives 0.
float getPowerInBand(const float* P, unsigned int N, float f_lo, float f_hi);
// (sqrt(4Q^2 + 1) + 1) / 2Q: for a band of quality Q with edges f0 r and f0 / r (f0 / Q apart),
// r, the upper edge over the centre; 1 for Q at or below 0.
float filterQToBandwidth(float Q);
// Parameter law: (base^x - 1)/(base - 1) for base > 1, x for base 1, (1 - base^x)/(1 - base) for
// 0 <= base < 1, 0 for a negative base.
float exponentialCurve(float x, float base);
