#include "effects/nam/Lstm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace NeuralAudio {

namespace {

constexpr int kMaxVectors = (ModelLimits::kMaxLstmHidden + 3) / 4;

template <int Lanes, bool Fast, int... V>
LstmLayerKernel kernelFor(int vectors, std::integer_sequence<int, V...>) {
  LstmLayerKernel kernel = nullptr;
  ((vectors == V + 1 ? (kernel = &LstmLayer<Lanes, V + 1, Fast>::run) : nullptr), ...);
  return kernel;
}

// The widest vectors that the hidden state fills: fewer, wider multiply-adds per frame. Every
// target has 4 lanes; wider ones only where the build has them.
int lanesFor(int hidden) {
  int lanes = 4;
  while (lanes < simd::kMaxLanes && lanes < hidden) lanes *= 2;
  return lanes;
}

template <bool Fast>
LstmLayerKernel kernelFor(int lanes, int vectors) {
  if constexpr (simd::kMaxLanes >= 16) {
    if (lanes == 16) return kernelFor<16, Fast>(vectors, std::make_integer_sequence<int, kMaxVectors / 4>{});
  }
  if constexpr (simd::kMaxLanes >= 8) {
    if (lanes == 8) return kernelFor<8, Fast>(vectors, std::make_integer_sequence<int, kMaxVectors / 2>{});
  }
  return kernelFor<4, Fast>(vectors, std::make_integer_sequence<int, kMaxVectors>{});
}

}  // namespace

LstmModel::LstmModel(const ModelFile& file, const ModelOptions& options) : hidden_(file.lstm.hiddenSize) {
  const int h = hidden_;
  const int lanes = lanesFor(h);
  const int vectors = (h + lanes - 1) / lanes;
  width_ = lanes * vectors;
  kernel_ = options.fastTanh ? kernelFor<true>(lanes, vectors) : kernelFor<false>(lanes, vectors);
  const size_t gates = 4 * static_cast<size_t>(width_);
  size_t floats = 0;
  auto take = [&floats](size_t count) {
    const size_t at = floats;
    floats += alignedCount(count);
    return at;
  };
  for (int l = 0; l < file.lstm.numLayers; ++l) {
    Layer layer;
    layer.inputs = l == 0 ? file.lstm.inputSize : h;
    layer.bias = take(gates);
    layer.inputWeights = take(layer.inputs * gates);
    layer.hiddenWeights = take(width_ * gates);
    layer.h0 = take(width_);
    layer.c0 = take(width_);
    layers_.push_back(layer);
  }
  headAt_ = take(width_);
  weights_ = AlignedBuffer(floats);
  state_ = AlignedBuffer(2 * static_cast<size_t>(width_) * layers_.size());
  settled_ = AlignedBuffer(state_.size());
  frames_ = AlignedBuffer(static_cast<size_t>(kStretch) * width_);
  silence_ = AlignedBuffer(kStretch);
  discard_ = AlignedBuffer(kStretch);

  // The file's order per layer: W as [4h][inputs + h] rows with gate blocks i, f, g, o, bias
  // (4h), h0, c0; then the head. Gate row r of block b goes to b * width + r, halved for the
  // sigmoid gates.
  const std::vector<float>& w = file.weights;
  size_t k = 0;
  auto row = [this, h](int r) { return static_cast<size_t>(r / h) * width_ + r % h; };
  auto scale = [h](int r) { return r / h == 2 ? 1.0f : 0.5f; };
  for (const Layer& layer : layers_) {
    for (int r = 0; r < 4 * h; ++r) {
      for (int j = 0; j < layer.inputs; ++j) weights_[layer.inputWeights + j * gates + row(r)] = scale(r) * w[k++];
      for (int j = 0; j < h; ++j) weights_[layer.hiddenWeights + j * gates + row(r)] = scale(r) * w[k++];
    }
    for (int r = 0; r < 4 * h; ++r) weights_[layer.bias + row(r)] = scale(r) * w[k++];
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
  const size_t w = width_;
  for (size_t l = 0; l < layers_.size(); ++l) {
    std::memcpy(state_.data() + 2 * w * l, weights_.data() + layers_[l].h0, sizeof(float) * w);
    std::memcpy(state_.data() + 2 * w * l + w, weights_.data() + layers_[l].c0, sizeof(float) * w);
  }
}

// Silence from the stored initial state always leads to the same place, so it is computed once.
void LstmModel::Prewarm() {
  if (!haveSettled_) {
    restoreInitialState();
    for (int done = 0; done < prewarmSamples_; done += kStretch) {
      run(silence_.data(), discard_.data(), std::min(kStretch, prewarmSamples_ - done));
    }
    std::memcpy(settled_.data(), state_.data(), sizeof(float) * state_.size());
    haveSettled_ = true;
    return;
  }
  std::memcpy(state_.data(), settled_.data(), sizeof(float) * state_.size());
}

void LstmModel::Process(const float* in, float* out, size_t n) {
  while (n > 0) {
    const int m = static_cast<int>(std::min<size_t>(n, kStretch));
    run(in, out, m);
    in += m;
    out += m;
    n -= m;
  }
}

// `out` may be `in`: the first layer has read all of `in` before the head writes.
void LstmModel::run(const float* in, float* out, int n) {
  LstmLayerRun r;
  r.frames = n;
  r.out = frames_.data();
  for (size_t l = 0; l < layers_.size(); ++l) {
    const Layer& layer = layers_[l];
    r.bias = weights_.data() + layer.bias;
    r.inputWeights = weights_.data() + layer.inputWeights;
    r.hiddenWeights = weights_.data() + layer.hiddenWeights;
    r.h = state_.data() + 2 * static_cast<size_t>(width_) * l;
    r.c = r.h + width_;
    r.inputs = layer.inputs;
    r.in = l == 0 ? in : frames_.data();
    r.inStride = l == 0 ? 1 : width_;
    kernel_(r);
  }
  const float* head = weights_.data() + headAt_;
  const float* h = frames_.data();
  for (int t = 0; t < n; ++t, h += width_) {
    float y = headBias_;
    for (int i = 0; i < hidden_; ++i) y += head[i] * h[i];
    out[t] = y;
  }
}

}  // namespace NeuralAudio
