#include "effects/nam/Lstm.h"

#include <cmath>
#include <cstring>

#include "effects/nam/FastMath.h"

namespace NeuralAudio {

LstmModel::LstmModel(const ModelFile& file, const ModelOptions& options)
    : hidden_(file.lstm.hiddenSize), fastTanh_(options.fastTanh) {
  const int h = hidden_;
  const int gates = 4 * h;
  size_t floats = 0;
  auto take = [&floats](size_t count) {
    const size_t at = floats;
    floats += alignedCount(count);
    return at;
  };
  for (int l = 0; l < file.lstm.numLayers; ++l) {
    Layer layer;
    layer.inputs = l == 0 ? file.lstm.inputSize : h;
    layer.weights = take(static_cast<size_t>(layer.inputs + h) * gates);
    layer.bias = take(gates);
    layer.h0 = take(h);
    layer.c0 = take(h);
    layers_.push_back(layer);
  }
  headAt_ = take(h);
  weights_ = AlignedBuffer(floats);
  state_ = AlignedBuffer(2 * static_cast<size_t>(h) * layers_.size());
  settled_ = AlignedBuffer(state_.size());
  scratch_ = AlignedBuffer(static_cast<size_t>(gates) + h + 1);

  // The file's order per layer: W as [4h][inputs + h] rows, bias (4h), h0, c0; then the head.
  const std::vector<float>& w = file.weights;
  size_t k = 0;
  for (const Layer& layer : layers_) {
    const int cols = layer.inputs + h;
    for (int r = 0; r < gates; ++r)
      for (int j = 0; j < cols; ++j) weights_[layer.weights + static_cast<size_t>(j) * gates + r] = w[k++];
    for (int r = 0; r < gates; ++r) weights_[layer.bias + r] = w[k++];
    for (int i = 0; i < h; ++i) weights_[layer.h0 + i] = w[k++];
    for (int i = 0; i < h; ++i) weights_[layer.c0 + i] = w[k++];
  }
  for (int i = 0; i < h; ++i) weights_[headAt_ + i] = w[k++];
  headBias_ = w[k];

  if (file.sampleRate > 0) prewarmSamples_ = static_cast<int>(std::floor(0.5 * file.sampleRate));
  const int block = options.maxBlockSize;
  prewarmSamples_ = std::max(1, (prewarmSamples_ + block - 1) / block * block);
  restoreInitialState();
}

void LstmModel::restoreInitialState() {
  const size_t h = hidden_;
  for (size_t l = 0; l < layers_.size(); ++l) {
    std::memcpy(state_.data() + 2 * h * l, weights_.data() + layers_[l].h0, sizeof(float) * h);
    std::memcpy(state_.data() + 2 * h * l + h, weights_.data() + layers_[l].c0, sizeof(float) * h);
  }
}

// Silence from the stored initial state always leads to the same place, so it is computed once.
void LstmModel::Prewarm() {
  if (!haveSettled_) {
    restoreInitialState();
    for (int i = 0; i < prewarmSamples_; ++i) fastTanh_ ? step<true>(0.0f) : step<false>(0.0f);
    std::memcpy(settled_.data(), state_.data(), sizeof(float) * state_.size());
    haveSettled_ = true;
    return;
  }
  std::memcpy(state_.data(), settled_.data(), sizeof(float) * state_.size());
}

void LstmModel::Process(const float* in, float* out, size_t n) {
  if (fastTanh_) {
    for (size_t i = 0; i < n; ++i) out[i] = step<true>(in[i]);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = step<false>(in[i]);
  }
}

template <bool Fast>
float LstmModel::step(float x) {
  const int h = hidden_;
  const int gates = 4 * h;
  float* g = scratch_.data();
  float* input = g + gates;  // this layer's input: x, or the layer below's new h
  input[0] = x;
  const float* w = weights_.data();
  float* state = state_.data();
  for (size_t l = 0; l < layers_.size(); ++l) {
    const Layer& layer = layers_[l];
    float* hs = state + 2 * static_cast<size_t>(h) * l;
    float* cs = hs + h;
    const float* wl = w + layer.weights;
    std::memcpy(g, w + layer.bias, sizeof(float) * gates);
    for (int j = 0; j < layer.inputs; ++j) {
      const float v = input[j];
      for (int r = 0; r < gates; ++r) g[r] += wl[static_cast<size_t>(j) * gates + r] * v;
    }
    const float* wh = wl + static_cast<size_t>(layer.inputs) * gates;
    for (int j = 0; j < h; ++j) {
      const float v = hs[j];
      for (int r = 0; r < gates; ++r) g[r] += wh[static_cast<size_t>(j) * gates + r] * v;
    }
    for (int i = 0; i < h; ++i) {
      const float ig = Fast ? fastSigmoid(g[i]) : exactSigmoid(g[i]);
      const float fg = Fast ? fastSigmoid(g[h + i]) : exactSigmoid(g[h + i]);
      const float gg = Fast ? fastTanh(g[2 * h + i]) : exactTanh(g[2 * h + i]);
      const float og = Fast ? fastSigmoid(g[3 * h + i]) : exactSigmoid(g[3 * h + i]);
      cs[i] = fg * cs[i] + ig * gg;
      hs[i] = og * (Fast ? fastTanh(cs[i]) : exactTanh(cs[i]));
    }
    std::memcpy(input, hs, sizeof(float) * h);
  }
  float y = headBias_;
  const float* head = w + headAt_;
  for (int i = 0; i < h; ++i) y += head[i] * input[i];
  return y;
}

}  // namespace NeuralAudio
