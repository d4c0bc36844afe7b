#pragma once
// The exact activations, lane by lane, for models built without the fast tanh. The rational tanh
// the models' reference outputs were made with is computed on whole vectors (simd::fastTanh).
#include <cmath>

namespace NeuralAudio {

inline float exactSigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

inline float exactTanh(float x) { return std::tanh(x); }

}  // namespace NeuralAudio
