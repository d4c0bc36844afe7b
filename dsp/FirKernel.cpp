#include "dsp/FirKernel.h"

#include <cstring>

#include "dsp/Vec4.h"

namespace {

using dsp::load4;
using dsp::splat;
using dsp::store4;
using dsp::v4sf;

// Taps are summed in chunks of this many, even and odd taps in separate partial sums: short
// chains keep the rounding error well below what one running sum over 2048 products collects, and
// the two chains let the additions overlap.
constexpr unsigned kChunk = 64;

// Sixteen outputs at once: four vectors of four lanes, lane l of vector v is output 4v + l.
void outputs16(const float* c, const float* x, float* y, unsigned taps) {
  v4sf t0 = splat(0), t1 = splat(0), t2 = splat(0), t3 = splat(0);
  for (unsigned j0 = 0; j0 < taps; j0 += kChunk) {
    const unsigned end = j0 + kChunk < taps ? j0 + kChunk : taps;
    v4sf e0 = splat(0), e1 = splat(0), e2 = splat(0), e3 = splat(0);
    v4sf o0 = splat(0), o1 = splat(0), o2 = splat(0), o3 = splat(0);
    unsigned j = j0;
    for (; j + 1 < end; j += 2) {
      const float* p = x + j;
      const v4sf ce = splat(c[j]);
      const v4sf co = splat(c[j + 1]);
      e0 += ce * load4(p);
      e1 += ce * load4(p + 4);
      e2 += ce * load4(p + 8);
      e3 += ce * load4(p + 12);
      o0 += co * load4(p + 1);
      o1 += co * load4(p + 5);
      o2 += co * load4(p + 9);
      o3 += co * load4(p + 13);
    }
    if (j < end) {
      const float* p = x + j;
      const v4sf ce = splat(c[j]);
      e0 += ce * load4(p);
      e1 += ce * load4(p + 4);
      e2 += ce * load4(p + 8);
      e3 += ce * load4(p + 12);
    }
    t0 += e0 + o0;
    t1 += e1 + o1;
    t2 += e2 + o2;
    t3 += e3 + o3;
  }
  store4(y, t0);
  store4(y + 4, t1);
  store4(y + 8, t2);
  store4(y + 12, t3);
}

void outputs4(const float* c, const float* x, float* y, unsigned taps) {
  v4sf t = splat(0);
  for (unsigned j0 = 0; j0 < taps; j0 += kChunk) {
    const unsigned end = j0 + kChunk < taps ? j0 + kChunk : taps;
    v4sf e = splat(0), o = splat(0);
    unsigned j = j0;
    for (; j + 1 < end; j += 2) {
      e += splat(c[j]) * load4(x + j);
      o += splat(c[j + 1]) * load4(x + j + 1);
    }
    if (j < end) e += splat(c[j]) * load4(x + j);
    t += e + o;
  }
  store4(y, t);
}

float output1(const float* c, const float* x, unsigned taps) {
  float t = 0;
  for (unsigned j0 = 0; j0 < taps; j0 += kChunk) {
    const unsigned end = j0 + kChunk < taps ? j0 + kChunk : taps;
    float e = 0, o = 0;
    unsigned j = j0;
    for (; j + 1 < end; j += 2) {
      e += c[j] * x[j];
      o += c[j + 1] * x[j + 1];
    }
    if (j < end) e += c[j] * x[j];
    t += e + o;
  }
  return t;
}

}  // namespace

namespace dsp {

void firKernel(const float* c, const float* x, float* y, unsigned taps, unsigned n) {
  unsigned i = 0;
  for (; i + 16 <= n; i += 16) outputs16(c, x + i, y + i, taps);
  for (; i + 4 <= n; i += 4) outputs4(c, x + i, y + i, taps);
  for (; i < n; ++i) y[i] = output1(c, x + i, taps);
}

}  // namespace dsp

ne10_result_t ne10_init() { return NE10_OK; }

ne10_result_t ne10_fir_init_float(ne10_fir_instance_f32_t* S, ne10_uint32_t numTaps, ne10_float32_t* pCoeffs,
                                  ne10_float32_t* pState, ne10_uint32_t blockSize) {
  if (!S || !pCoeffs || !pState || numTaps == 0 || blockSize == 0) return NE10_ERR;
  S->numTaps = numTaps;
  S->pCoeffs = pCoeffs;
  S->pState = pState;
  S->blockSize = blockSize;
  std::memset(pState, 0, (numTaps + blockSize - 1) * sizeof(float));
  return NE10_OK;
}

void ne10_fir_float(const ne10_fir_instance_f32_t* S, const ne10_float32_t* pSrc, ne10_float32_t* pDst,
                    ne10_uint32_t blockSize) {
  const unsigned taps = S->numTaps;
  float* state = S->pState;
  while (blockSize > 0) {
    const unsigned m = blockSize < S->blockSize ? blockSize : S->blockSize;
    // The new samples go in behind the history before any output is written, so pSrc may be pDst.
    std::memcpy(state + taps - 1, pSrc, m * sizeof(float));
    dsp::firKernel(S->pCoeffs, state, pDst, taps, m);
    std::memmove(state, state + m, (taps - 1) * sizeof(float));
    pSrc += m;
    pDst += m;
    blockSize -= m;
  }
}
