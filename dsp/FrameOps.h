#pragma once
// Vector routines on one frame of 16 floats (the _SFRAME forms) and on n floats (the _UNROLLED
// forms), plus the small recursive and FIR kernels the filter objects run. Plain functions on
// caller-owned arrays: no state, no allocation, safe on the audio thread. Lengths of 0 or below do
// nothing (sums and products return 0). Unless a routine says otherwise, outputs may not overlap
// inputs except exactly (out == in).

constexpr int SFRAME = 16;

// Copies one frame; the arrays may overlap.
void MK_blk_move_SFRAME(const float* in, float* out);
void MK_blk_move_SFRAME_UNROLLED(const float* in, float* out, int n);
void MK_mem_clean_SFRAME_UNROLLED(float* x, int n);
// out[i] = a[i] x b[i]
void MK_vecMul_SFRAME(const float* a, const float* b, float* out);
void MK_vecMul_SFRAME_UNROLLED(const float* a, const float* b, float* out, int n);
// x[i] += a[i]
void MK_vecIncrement_SFRAME(float* x, const float* a);
// x[i] += c
void MK_vecOffset_SFRAME(float* x, float c);
// out[i] = a[i] x w + b[i]
void MK_w_vec_SFRAME(const float* a, const float* b, float w, float* out);
void MK_w_vec_SFRAME_UNROLLED(const float* a, const float* b, float w, float* out, int n);
// out[i] = in[i]^3
void MK_vec_cube_SFRAME_UNROLLED(const float* in, float* out, int n);
// out[i] = a[i] + b[i]
void MK_vec_sum_SFRAME(const float* a, const float* b, float* out);
void MK_vec_sum_SFRAME_UNROLLED(const float* a, const float* b, float* out, int n);
// x[i] *= c
void MK_vec_scale_SFRAME(float* x, float c);
// out[i] = in[i] x c
void MK_vec_scale2_SFRAME(const float* in, float* out, float c);
// out[i] = |in[i]|
void MK_abs_SFRAME(const float* in, float* out);
void MK_abs_SFRAME_UNROLLED(const float* in, float* out, int n);
// out[i] = 1 / in[i], refined by two Newton steps where the quotient is finite and non-zero
// (a zero gives the infinity of the division rather than the NaN a Newton step would make).
void MK_vecrecip_SFRAME_UNROLLED(const float* in, float* out, int n);
float MK_vec_sum_square_SFRAME(const float* x);
float MK_vec_sum_elements_SFRAME(const float* x);
float MK_vec_sum_elm_SFRAME(const float* x);
// Sum of |x[i]|.
float MK_L1_SFRAME(const float* x);
// Largest |x[i]|.
float MK_peak_SFRAME(const float* x);
// Largest x[i].
float MK_max_SFRAME(const float* x);
float MK_dotprod_SFRAME_UNROLLED(const float* a, const float* b, int n);
float DSPF_sp_dotprod_natural(const float* a, const float* b, int n);

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2] over one frame, continuous
// across frames through d: d[0] and d[1] are added to y[0] and y[1], and on return
// d[0] = b1 x[15] + b2 x[14] - a1 y[15] - a2 y[14], d[1] = b2 x[15] - a2 y[15]. b holds b0..b2,
// a holds a0 (unused), a1, a2. y may be x.
void MK_biquad_SFRAME(const float* x, const float* b, const float* a, float* d, float* y);
// y[n] = sum_{k=0..4} b[k] x[n-k] - sum_{k=1..4} a[k] y[n-k] over one frame. xHistory and
// yHistory hold the four samples before the frame, oldest first (x[-4] .. x[-1]); a[0] is
// unused. y may be x.
void MK_iir4(const float* x, float* y, const float* b, const float* a, const float* xHistory,
             const float* yHistory);
// y[i] = sum_{k < taps} h[k] x[(index + i - k) & mask] for i < n: a FIR over the input ring x
// (mask + 1 samples), whose newest n samples start at position index. The ring must hold at
// least taps + n - 1 samples for every output to see its own history.
void MK_fircirc_SFRAME_UNROLLED(const float* h, const float* x, float* y, unsigned index, unsigned mask,
                                int taps, int n);
// Least-mean-squares adaptive FIR over ny outputs: for each i the nh taps first move by
// rate x error x the sample each multiplied in the output that error came from (x[i - 1 + k]; the
// error handed in is paired with x[k]), then y[i] = sum h[k] x[i + k] and error = desired[i] -
// y[i]. x holds ny + nh - 1 samples. Returns the last error (the given one when ny is below 1).
float MK_DSPF_sp_lms(const float* x, float* h, const float* desired, float* y, float rate, float error,
                     int nh, int ny);

// Linear interpolation between t[i] and t[i + 1], i = (int) x; x must lie inside the table.
float modulations_get_fractional_index_value(const float* t, float x);
// The same over a ring of mask + 1 entries (indices i & mask and (i + 1) & mask).
float modulations_get_fractional_index_value_bounded(const float* t, float x, unsigned int mask);
