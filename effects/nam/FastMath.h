#pragma once
// The activations the models were trained and tuned with. The rational tanh is what the models'
// reference outputs were made with; std::tanh is the exact alternative.
#include <cmath>

namespace NeuralAudio {

inline float fastTanh(float x) {
  const float ax = std::fabs(x);
  const float x2 = x * x;
  return x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2) /
         (2.44506634652299f + (2.44506634652299f + x2) * std::fabs(x + 0.814642734961073f * x * ax));
}

inline float fastSigmoid(float x) { return 0.5f * (fastTanh(0.5f * x) + 1.0f); }

inline float exactSigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

inline float exactTanh(float x) { return std::tanh(x); }

}  // namespace NeuralAudio
