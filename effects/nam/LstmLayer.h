#pragma once
// One LSTM layer run over a stretch of frames:
//   z = bias + W_in * in[t] + W_h * h          (gate blocks i, f, g, o)
//   c = sigmoid(f) * c + sigmoid(i) * tanh(g)
//   h = sigmoid(o) * tanh(c)
// A model runs its layers one after the other over the whole stretch: a layer's input at frame t
// is the layer below's output at t, so the only chain from frame to frame is the layer's own h and
// c. Those stay in registers for the stretch; each frame's work is one small matrix-vector product
// and the activations, and its length in time is what the kernel has to keep short.
#include <cstddef>

#include "effects/nam/Simd.h"

namespace NeuralAudio {

struct LstmLayerRun {
  // Weights are stored for `width` hidden units (the hidden size rounded up to whole vectors);
  // the padding units have zero weights and stay at zero. Gate rows of i, f and o are halved when
  // built, so that sigmoid(x) = 0.5 * (tanh(x / 2) + 1) takes a tanh of the stored sum directly;
  // halving is exact, so the sums are exactly half of the file's.
  const float* bias = nullptr;           // [4 * width]
  const float* inputWeights = nullptr;   // [inputs][4 * width]
  const float* hiddenWeights = nullptr;  // [width][4 * width]
  float* h = nullptr;                    // [width], carried from call to call
  float* c = nullptr;                    // [width]
  int inputs = 0;                        // values per input frame
  const float* in = nullptr;             // frame t at in + t * inStride
  int inStride = 0;
  float* out = nullptr;                  // h of frame t at out + t * width; may be `in`
  int frames = 0;
};

using LstmLayerKernel = void (*)(const LstmLayerRun&);

// `Lanes` floats per vector, `Vectors` vectors per gate block (width = Lanes * Vectors).
template <int Lanes, int Vectors, bool Fast>
struct LstmLayer {
  using V = simd::Vec<Lanes>;
  static constexpr int kWidth = Lanes * Vectors;
  static constexpr int kGateVectors = 4 * Vectors;
  // Independent partial sums per gate vector, so the product with h is a short tree and not one
  // long chain of adds; as many as the registers hold beside the gate sums.
  static constexpr int kPartials = [] {
    int p = simd::kRegisters / 2 / kGateVectors;
    p = p < 1 ? 1 : p > 4 ? 4 : p;
    return p > kWidth ? kWidth : p;
  }();

  static void run(const LstmLayerRun& r) {
    V h[Vectors], c[Vectors];
    for (int v = 0; v < Vectors; ++v) {
      h[v] = simd::load<Lanes>(r.h + v * Lanes);
      c[v] = simd::load<Lanes>(r.c + v * Lanes);
    }
    const float* in = r.in;
    float* out = r.out;
    for (int t = 0; t < r.frames; ++t, in += r.inStride, out += kWidth) {
      V z[kGateVectors][kPartials];
      inputSums(r, in, z);
      hiddenSums(r, h, z);
      for (int q = 0; q < kGateVectors; ++q) z[q][0] = combine(z[q]);
      for (int v = 0; v < Vectors; ++v) {
        const V i = sigmoid(z[v][0]);
        const V f = sigmoid(z[Vectors + v][0]);
        const V g = tanh(z[2 * Vectors + v][0]);
        const V o = sigmoid(z[3 * Vectors + v][0]);
        c[v] = f * c[v] + i * g;
        h[v] = o * tanh(c[v]);
      }
      // The input of this frame has been read in full: `out` may overwrite it.
      for (int v = 0; v < Vectors; ++v) simd::store<Lanes>(out + v * Lanes, h[v]);
    }
    for (int v = 0; v < Vectors; ++v) {
      simd::store<Lanes>(r.h + v * Lanes, h[v]);
      simd::store<Lanes>(r.c + v * Lanes, c[v]);
    }
  }

 private:
  static V weights(const float* w, int q) { return simd::load<Lanes>(w + q * Lanes); }

  // Bias and input terms: they do not depend on the previous frame, so they are worked out while
  // the previous frame's activations are still being computed.
  static void inputSums(const LstmLayerRun& r, const float* in, V (&z)[kGateVectors][kPartials]) {
    for (int q = 0; q < kGateVectors; ++q) {
      z[q][0] = weights(r.bias, q);
      for (int p = 1; p < kPartials; ++p) z[q][p] = V{};
    }
    const float* w = r.inputWeights;
    for (int j = 0; j < r.inputs; ++j, w += 4 * kWidth) {
      const V x = simd::splat<Lanes>(in[j]);
      for (int q = 0; q < kGateVectors; ++q) z[q][0] += weights(w, q) * x;
    }
  }

  static void hiddenSums(const LstmLayerRun& r, const V (&h)[Vectors], V (&z)[kGateVectors][kPartials]) {
    for (int v = 0; v < Vectors; ++v) column<0>(r.hiddenWeights + v * Lanes * 4 * kWidth, h[v], z);
  }

  template <int Lane>
  static void column(const float* w, V hv, V (&z)[kGateVectors][kPartials]) {
    if constexpr (Lane < Lanes) {
      const V x = simd::broadcastLane<Lane, Lanes>(hv);
      constexpr int p = Lane % kPartials;
      for (int q = 0; q < kGateVectors; ++q) z[q][p] += weights(w, q) * x;
      column<Lane + 1>(w + 4 * kWidth, hv, z);
    }
  }

  static V combine(V (&partials)[kPartials]) {
    if constexpr (kPartials == 4) return (partials[0] + partials[1]) + (partials[2] + partials[3]);
    if constexpr (kPartials == 3) return (partials[0] + partials[1]) + partials[2];
    if constexpr (kPartials == 2) return partials[0] + partials[1];
    return partials[0];
  }

  static V tanh(V x) {
    if constexpr (Fast) return simd::fastTanh<Lanes>(x);
    return simd::exactTanh<Lanes>(x);
  }

  // `x` is half the gate's sum (see LstmLayerRun).
  static V sigmoid(V x) {
    if constexpr (Fast) return 0.5f * (simd::fastTanh<Lanes>(x) + 1.0f);
    return simd::exactSigmoid<Lanes>(x + x);
  }
};

}  // namespace NeuralAudio
