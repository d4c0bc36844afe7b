#pragma once
// Block FIR kernel with the calling convention the FIR filter class was written against:
// coefficients in time-reversed order (index numTaps - 1 - k holds tap k) and a state buffer of
// numTaps + blockSize - 1 floats that carries the last numTaps - 1 inputs between calls, so
// consecutive blocks form one continuous convolution. Vectorised with GCC vector types (SSE on
// x86, NEON on AArch64); no allocation, no lock.
#include <cstdint>

typedef float ne10_float32_t;
typedef uint32_t ne10_uint32_t;

typedef enum { NE10_OK = 0, NE10_ERR = -1 } ne10_result_t;

struct ne10_fir_instance_f32_t {
  ne10_uint32_t numTaps;
  ne10_float32_t* pState;   // numTaps + blockSize - 1 floats
  ne10_float32_t* pCoeffs;  // numTaps floats, time-reversed
  ne10_uint32_t blockSize;  // the most samples one pass may take (the state's capacity)
};

// Nothing to set up: the kernel picks its instructions at compile time. Kept so callers can
// initialise the library as they always did.
ne10_result_t ne10_init();

// Records the arrays and zeroes the state. Refuses (NE10_ERR, instance untouched) a null pointer,
// zero taps or a zero block size.
ne10_result_t ne10_fir_init_float(ne10_fir_instance_f32_t* S, ne10_uint32_t numTaps, ne10_float32_t* pCoeffs,
                                  ne10_float32_t* pState, ne10_uint32_t blockSize);

// y[i] = sum over k of h[k] x[i - k] for blockSize samples; pSrc and pDst may be the same array.
// Runs longer than the instance's block size are taken in passes of that size.
void ne10_fir_float(const ne10_fir_instance_f32_t* S, const ne10_float32_t* pSrc, ne10_float32_t* pDst,
                    ne10_uint32_t blockSize);

namespace dsp {
// The kernel alone: y[i] = sum_{j < taps} c[j] x[i + j] for i < n, over a history x of
// n + taps - 1 samples. Every output is summed in the same order whatever n is, so splitting a
// signal into blocks never changes a result.
void firKernel(const float* c, const float* x, float* y, unsigned taps, unsigned n);
}  // namespace dsp
