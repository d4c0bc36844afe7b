#pragma once
// Impulse-response helpers on n floats; lengths below 1 do nothing (or give 0).

// Reverses the samples in place (an odd length keeps its middle sample).
void time_reverse_ir(float* ir, int n);
// Square root of the sum of squares.
float IRPower(const float* ir, int n);
// Euclidean norm of the response.
float get_norm_ir(const float* ir, int n);
// Divides every sample by the Euclidean norm; a silent response is left as it is.
void normalize_ir(float* ir, int n);
void scale_ir(float* ir, int n, float g);
// Largest element.
float max_vec_pos(const float* x, int n);
// Hann window in place: x[0] = 0, x[i] *= sin^2(pi i / n).
void hann(float* x, int n);
