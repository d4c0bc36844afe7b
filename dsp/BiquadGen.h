#pragma once
// Normalised second-order section generators. `f` is the frequency divided by the sample rate;
// each writes b0, b1, b2, a1, a2 (a0 divided out, denominator 1 + a1 z^-1 + a2 z^-2) into
// `coeffs` and returns 0. A q of 0.0001 or below is taken as 0.0001; gains are in dB.

int dsps_biquad_gen_lpf_f32(float* coeffs, float f, float qFactor);
int dsps_biquad_gen_hpf_f32(float* coeffs, float f, float qFactor);
int dsps_biquad_gen_bpf_f32(float* coeffs, float f, float qFactor);
// Band-pass with 0 dB at the centre.
int dsps_biquad_gen_bpf0db_f32(float* coeffs, float f, float qFactor);
// A peaking section whose denominator keeps alpha unscaled: the gain at f is 10^(gain/40).
int dsps_biquad_gen_notch_f32(float* coeffs, float f, float gain, float qFactor);
int dsps_biquad_gen_allpass360_f32(float* coeffs, float f, float qFactor);
int dsps_biquad_gen_allpass180_f32(float* coeffs, float f, float qFactor);
// Same section as the 0 dB band-pass.
int dsps_biquad_gen_peakingEQ_f32(float* coeffs, float f, float qFactor);
int dsps_biquad_gen_lowShelf_f32(float* coeffs, float f, float gain, float qFactor);
int dsps_biquad_gen_highShelf_f32(float* coeffs, float f, float gain, float qFactor);
