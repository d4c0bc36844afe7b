#pragma once
// One residual layer of a WaveNet layer array, run over a block of frames:
//   z = bias + mix * cond + sum over taps k of W_k * x[t - dilation * (K - 1 - k)]
//   a = tanh(z)                      (gated: tanh(top half) * sigmoid(bottom half))
//   head[t] += a
//   next[t] = x[t] + W1 * a + b1
// Frames are stored channel-contiguous (one frame's channels side by side, padded to a multiple of
// four), so the weights are columns and each input value is a broadcast. A tile of frames keeps
// its sums in registers from the first tap to the residual write: the layer touches memory only
// for its weights, its inputs and one store per output.
#include "effects/nam/Simd.h"

namespace NeuralAudio {

struct LayerRun {
  const float* conv = nullptr;  // [kernel][cp][out], out = cp, or 2 * cp when gated
  const float* bias = nullptr;  // [out]
  const float* mix = nullptr;   // [out]
  const float* w1 = nullptr;    // [cp][cp], column per input channel
  const float* b1 = nullptr;    // [cp]
  int kernelSize = 0;
  int dilation = 0;
  bool fastTanh = true;
  const float* in = nullptr;  // the layer's input history at the block's first frame
  float* out = nullptr;       // where the residual goes; null when nothing reads it
  float* head = nullptr;      // head sums of the block, [frame][cp]
  const float* cond = nullptr;
};

using LayerKernel = void (*)(const LayerRun&, int frames);

template <int Cp, bool Gated>
struct WaveNetLayer {
  static constexpr int kOut = Gated ? 2 * Cp : Cp;
  static constexpr int kLanes = simd::lanesFor(Cp);
  static constexpr int kHalf = Cp / kLanes;   // vectors per frame of input
  static constexpr int kOutV = kOut / kLanes;  // vectors per frame of conv output
  // Sums held in registers per tile: enough independent chains to cover the add latency while the
  // weight column and one broadcast still fit beside them.
  static constexpr int kBudget = simd::kRegisters >= 32 ? 16 : 8;
  static constexpr int kTile = [] {
    int f = 1;
    while (f * 2 <= 16 && f * 2 * kOutV <= kBudget) f *= 2;
    return f;
  }();
  using V = simd::Vec<kLanes>;

  static void run(const LayerRun& r, int frames) {
    int t = 0;
    for (; t + kTile <= frames; t += kTile) tile<kTile>(r, t);
    rest<kTile / 2>(r, t, frames);
  }

 private:
  // Leftover frames go through ever smaller power-of-two tiles, so any block length is exact.
  template <int F>
  static void rest(const LayerRun& r, int t, int frames) {
    if constexpr (F >= 1) {
      if (frames - t >= F) {
        tile<F>(r, t);
        t += F;
      }
      rest<F / 2>(r, t, frames);
    }
  }

  template <int F>
  static void tile(const LayerRun& r, int t) {
    V acc[F][kOutV];
    for (int f = 0; f < F; ++f) {
      const float c = r.cond[t + f];
      for (int v = 0; v < kOutV; ++v) {
        acc[f][v] = simd::load<kLanes>(r.bias + v * kLanes) + simd::load<kLanes>(r.mix + v * kLanes) * c;
      }
    }
    const int k1 = r.kernelSize - 1;
    for (int k = 0; k <= k1; ++k) {
      const float* x = r.in + (t - (k1 - k) * r.dilation) * Cp;
      const float* w = r.conv + k * Cp * kOut;
      for (int i = 0; i < Cp; ++i) {
        V wv[kOutV];
        for (int v = 0; v < kOutV; ++v) wv[v] = simd::load<kLanes>(w + i * kOut + v * kLanes);
        for (int f = 0; f < F; ++f) {
          const float s = x[f * Cp + i];
          for (int v = 0; v < kOutV; ++v) acc[f][v] += wv[v] * s;
        }
      }
    }

    alignas(simd::kAlignment) float a[F * Cp];
    for (int f = 0; f < F; ++f) {
      float* head = r.head + (t + f) * Cp;
      for (int v = 0; v < kHalf; ++v) {
        V act = r.fastTanh ? simd::fastTanh<kLanes>(acc[f][v]) : simd::exactTanh<kLanes>(acc[f][v]);
        if constexpr (Gated) act *= simd::exactSigmoid<kLanes>(acc[f][v + kHalf]);
        simd::store<kLanes>(a + f * Cp + v * kLanes, act);
        simd::store<kLanes>(head + v * kLanes, simd::load<kLanes>(head + v * kLanes) + act);
      }
    }
    if (r.out == nullptr) return;

    V res[F][kHalf];
    for (int f = 0; f < F; ++f) {
      for (int v = 0; v < kHalf; ++v) {
        res[f][v] = simd::load<kLanes>(r.b1 + v * kLanes);
      }
    }
    for (int i = 0; i < Cp; ++i) {
      V wv[kHalf];
      for (int v = 0; v < kHalf; ++v) wv[v] = simd::load<kLanes>(r.w1 + i * Cp + v * kLanes);
      for (int f = 0; f < F; ++f) {
        const float s = a[f * Cp + i];
        for (int v = 0; v < kHalf; ++v) res[f][v] += wv[v] * s;
      }
    }
    for (int f = 0; f < F; ++f) {
      const float* x = r.in + (t + f) * Cp;
      float* out = r.out + (t + f) * Cp;
      for (int v = 0; v < kHalf; ++v) {
        simd::store<kLanes>(out + v * kLanes, simd::load<kLanes>(x + v * kLanes) + res[f][v]);
      }
    }
  }
};

// The kernel for a padded channel count (a multiple of 4 up to 64), or null.
LayerKernel layerKernelFor(int paddedChannels, bool gated);

}  // namespace NeuralAudio
