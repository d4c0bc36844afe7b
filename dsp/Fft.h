#pragma once
// Complex FFT (mixed radix 4/2, decimation in frequency) on interleaved single-precision data:
// element k is (re, im) at 2k and 2k + 1. Forward is unscaled with e^(-j 2 pi k n / N), inverse is
// scaled by 1/N with e^(+j ...); both write N elements in natural order and leave their input
// untouched. The front ends keep one twiddle table cached for the last size asked for and
// allocate their work arrays per call: compile thread only, never the audio thread.

// The cached table and the size it was made for (0: none).
extern float* twiddles;
extern int twiddlesN;
// Entry i is the 6-bit bit reversal of i.
extern unsigned char brev[64];

// Forward DFT of N real samples into N complex values (N is truncated to an integer).
void getFft(const float* in, float* out, float N);
// Inverse DFT of N complex values into N complex values, scaled by 1/N.
void getIfft(const float* in, float* out, float N);
// b[k] = a[k] x b[k] for n complex elements.
void complexMultiply(unsigned int n, const float* a, float* b);
// out[k] = (in[k], 0) for n samples.
void real2Complex(unsigned int n, const float* in, float* out);

// Makes the cached table match N (frees the old one, logs the new size). N below 1 does nothing.
void calculateTwiddles(int N);
// The table for N: per radix-4 stage (j = 1, 4, 16, ... while j <= N/4), for i = 0, j, 2j, ...
// below N/4, cos t, sin t, cos 2t, sin 2t, cos 3t, sin 3t with t = 2 pi i / N. Nothing for N
// below 4. At most 2N floats.
void twiddle_gen(float* w, int N);
// The radix of the last stage: 4 when N is a power of 4, else 2.
int getFtButterflySize(int N);

// Forward transform of N complex values x into y with the table w (made for N). Any size works:
// powers of two take the fast path, other sizes a direct transform in double precision. n_min,
// offset and n_max are accepted for the calling convention; the transform always covers all N
// points. x and y may be the same array.
void DSPF_sp_fftSPxSP_natural(int N, const float* x, const float* w, float* y, const unsigned char* brev,
                              int n_min, int offset, int n_max);
// The inverse with conjugate twiddles, scaled by 1/N.
void DSPF_sp_ifftSPxSP_natural(int N, const float* x, const float* w, float* y, const unsigned char* brev,
                               int n_min, int offset, int n_max);
