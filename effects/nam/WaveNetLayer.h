#pragma once
// One residual layer of a WaveNet layer array, run over a block of up to kFrames frames:
//   z = bias + mix * cond + sum over taps k of W_k * x[t - dilation * (K - 1 - k)]
//   a = tanh(z)                      (gated: tanh(first half) * sigmoid(second half))
//   head[t] += a
//   next[t] = x[t] + W1 * a + b1
// Signals are stored one row per channel with time along the row, so the frames of a block are
// the vector lanes and every weight is a scalar applied to whole rows. No lane shuffling is
// needed: on targets without a broadcast load the weights are stored pre-broadcast.
#include <cstddef>

#include "effects/nam/Simd.h"

namespace NeuralAudio {

// Frames per kernel pass: one 16-lane vector, two of 8 or four of 4.
inline constexpr int kFrames = 16;

// Copies of each weight stored side by side: a vector's worth where broadcasting would cost a
// shuffle per use (x86 before AVX), otherwise one.
#if defined(__x86_64__) && !defined(__AVX__)
inline constexpr int kWeightCopies = simd::kMaxLanes;
#else
inline constexpr int kWeightCopies = 1;
#endif

struct LayerRun {
  const float* conv = nullptr;  // [kernel][convInputs][out] weights, kWeightCopies each
  const float* bias = nullptr;  // [out]
  const float* mix = nullptr;   // [out]
  const float* w1 = nullptr;    // [channels][channels] (input-major), kWeightCopies each
  const float* b1 = nullptr;    // [channels]
  int channels = 0;
  int kernelSize = 0;
  int dilation = 0;
  const float* in = nullptr;  // row 0 of the layer's input at the block's first frame
  int inStride = 0;           // floats between input rows
  // What the dilated taps read: the input history itself, or for a layer whose input is one row
  // projected to all channels, that one row's history.
  const float* convIn = nullptr;
  int convFrame = 0;  // convIn's frame in its row
  int convRing = 0;   // frames in the row's ring: a tap further back than convFrame wraps by this
  int convInStride = 0;
  int convInputs = 0;
  float* out = nullptr;       // row 0 of where the residual goes; null when nothing reads it
  int outStride = 0;
  float* head = nullptr;      // head sums, rows of kFrames
  const float* cond = nullptr;  // kFrames condition samples
  float* z = nullptr;           // scratch: [out][kFrames], gated layers only
  float* a = nullptr;           // scratch: [channels][kFrames]
};

using LayerKernel = void (*)(const LayerRun&);

template <bool Gated, bool Fast>
struct WaveNetLayer {
  static constexpr int kLanes = simd::kMaxLanes;
  static constexpr int kVectors = kFrames / kLanes;
  // Rows computed together: their sums stay in registers while each input row is loaded once.
  // Twelve sums in sixteen registers (measured best with SSE2: the compiler keeps the weights in
  // registers and a few sums on the stack, which costs less than more passes over the inputs);
  // with thirty-two registers, sixteen.
  static constexpr int kRows = (simd::kRegisters >= 32 ? 16 : 12) / kVectors;
  using V = simd::Vec<kLanes>;

  static void run(const LayerRun& r) {
    const int c = r.channels;
    const int out = Gated ? 2 * c : c;
    forRowTiles(out, [&r](auto rows, int o) { convRows<decltype(rows)::value>(r, o); });
    if constexpr (Gated) activateGated(r);
    if (r.out != nullptr) forRowTiles(c, [&r](auto rows, int o) { mixRows<decltype(rows)::value>(r, o); });
  }

 private:
  template <int N>
  using Rows = std::integral_constant<int, N>;

  // Largest power of two below kRows: the leftover rows (fewer than kRows) are covered by one
  // tile each of this size and every smaller power of two.
  static constexpr int kRestRows = [] {
    int n = 1;
    while (n * 2 < kRows) n *= 2;
    return kRows > 1 ? n : 0;
  }();

  // Full tiles of kRows, then the leftover rows in tiles of falling powers of two.
  template <class F>
  static void forRowTiles(int count, F&& f) {
    int o = 0;
    for (; o + kRows <= count; o += kRows) f(Rows<kRows>{}, o);
    restTiles<kRestRows>(count, o, f);
  }
  template <int N, class F>
  static void restTiles(int count, int o, F& f) {
    if constexpr (N >= 1) {
      if (count - o >= N) {
        f(Rows<N>{}, o);
        o += N;
      }
      restTiles<N / 2>(count, o, f);
    }
  }

  static V weight(const float* w) {
    if constexpr (kWeightCopies == 1) {
      return simd::splat<kLanes>(*w);
    } else {
      return simd::load<kLanes>(w);
    }
  }

  // acc[j] += src * w[j] over a tile, one vector of the input row at a time: one input vector
  // is live rather than a whole row, which leaves the registers to the sums.
  template <int R, class Load>
  static void accumulate(V (&acc)[R][kVectors], Load load, const float* w) {
    for (int v = 0; v < kVectors; ++v) {
      const V x = load(v * kLanes);
      for (int j = 0; j < R; ++j) acc[j][v] += x * weight(w + j * kWeightCopies);
    }
  }

  // Fields are read into locals for the reason given at mixRows.
  template <int R>
  static void convRows(const LayerRun& r, int o0) {
    const int c = r.channels;
    const int out = Gated ? 2 * c : c;
    const float* const bias = r.bias + o0;
    const float* const mix = r.mix + o0;
    V cond[kVectors];
    for (int v = 0; v < kVectors; ++v) cond[v] = simd::load<kLanes>(r.cond + v * kLanes);
    V acc[R][kVectors];
    for (int j = 0; j < R; ++j)
      for (int v = 0; v < kVectors; ++v) acc[j][v] = bias[j] + mix[j] * cond[v];
    // The taps' weights follow one another, so one pointer walks them all.
    const int taps = r.kernelSize;
    const int inputs = r.convInputs;
    const int dilation = r.dilation;
    const std::ptrdiff_t stride = r.convInStride;
    const size_t step = static_cast<size_t>(out) * kWeightCopies;
    const float* w = r.conv + static_cast<size_t>(o0) * kWeightCopies;
    const float* tap = r.convIn - static_cast<std::ptrdiff_t>(taps - 1) * dilation;
    const float* const rowStart = r.convIn - r.convFrame;
    const int ring = r.convRing;
    // Without this the compiler keeps a copy of the sums on the stack for loops that never run
    // and reloads them around every pass (measured: 5 % of the time with AVX-512).
    if (taps < 1 || inputs < 1) __builtin_unreachable();
    for (int k = 0; k < taps; ++k, tap += dilation) {
      const float* x = tap < rowStart ? tap + ring : tap;
      // Four input rows per pass: fewer loop steps between the multiply-adds, and where sums
      // live on the stack, one trip through memory per four rows (measured: 7 % less time with
      // SSE2, 6 % with AVX-512).
#pragma GCC unroll 4
      for (int i = 0; i < inputs; ++i, x += stride, w += step) {
        accumulate<R>(acc, [x](int at) { return simd::loadUnaligned<kLanes>(x + at); }, w);
      }
    }
    if constexpr (Gated) {
      for (int j = 0; j < R; ++j)
        for (int v = 0; v < kVectors; ++v) simd::store<kLanes>(r.z + (o0 + j) * kFrames + v * kLanes, acc[j][v]);
    } else {
      // Activating while the sums are still in registers lets the divides overlap the next
      // tile's multiply-adds. Unrolled, the tile's activations interleave with one another;
      // as a loop they would go through memory one after the other.
      float* const a = r.a + o0 * kFrames;
      float* const head = r.head + o0 * kFrames;
#pragma GCC unroll 16
      for (int j = 0; j < R; ++j)
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) finish(a, head, j * kFrames + v * kLanes, tanh(acc[j][v]));
    }
  }

  static V tanh(V z) {
    if constexpr (Fast) return simd::fastTanh<kLanes>(z);
    return simd::exactTanh<kLanes>(z);
  }

  static void finish(float* a, float* head, int at, V act) {
    simd::store<kLanes>(a + at, act);
    simd::store<kLanes>(head + at, simd::load<kLanes>(head + at) + act);
  }

  static void activateGated(const LayerRun& r) {
    const int half = r.channels * kFrames;
    for (int at = 0; at < half; at += kLanes) {
      const V act = tanh(simd::load<kLanes>(r.z + at)) * simd::exactSigmoid<kLanes>(simd::load<kLanes>(r.z + half + at));
      finish(r.a, r.head, at, act);
    }
  }

  // The run's fields are read into locals first: the stores below are to floats, which the
  // compiler must otherwise assume may overwrite the run itself, and reload every field after
  // each store (keeping the sums on the stack meanwhile).
  template <int R>
  static void mixRows(const LayerRun& r, int o0) {
    const int c = r.channels;
    const int inStride = r.inStride;
    const int outStride = r.outStride;
    const float* x = r.in + o0 * inStride;
    const float* const b1 = r.b1 + o0;
    const float* a = r.a;
    V acc[R][kVectors];
    for (int j = 0; j < R; ++j, x += inStride) {
      const float b = b1[j];
      for (int v = 0; v < kVectors; ++v) acc[j][v] = simd::loadUnaligned<kLanes>(x + v * kLanes) + b;
    }
    const float* w = r.w1 + static_cast<size_t>(o0) * kWeightCopies;
    if (c < 1) __builtin_unreachable();  // as in convRows
#pragma GCC unroll 4
    for (int i = 0; i < c; ++i, w += c * kWeightCopies, a += kFrames) {
      accumulate<R>(acc, [a](int at) { return simd::load<kLanes>(a + at); }, w);
    }
    float* dst = r.out + o0 * outStride;
    for (int j = 0; j < R; ++j, dst += outStride) {
      for (int v = 0; v < kVectors; ++v) simd::storeUnaligned<kLanes>(dst + v * kLanes, acc[j][v]);
    }
  }
};

}  // namespace NeuralAudio
