#include "effects/nam/WaveNet.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace NeuralAudio {

namespace {

// Each layer's history is a straight buffer that is rewound (its last reach frames moved to the
// front) once this many blocks have been written; layers start at different points of that cycle
// so that no single block pays for all the moves.
constexpr int kRewindBlocks = 32;

int padded(int channels) { return (channels + 3) / 4 * 4; }

template <int... I>
LayerKernel pickKernel(int cp, bool gated, std::integer_sequence<int, I...>) {
  LayerKernel kernel = nullptr;
  ((cp == (I + 1) * 4 ? (kernel = gated ? &WaveNetLayer<(I + 1) * 4, true>::run
                                        : &WaveNetLayer<(I + 1) * 4, false>::run)
                      : kernel),
   ...);
  return kernel;
}

// dst[t] = bias + W * src[t] for a 1x1 projection; `cols` holds one padded column per input.
void pointwise(const float* cols, const float* bias, int inputs, int inStride, int outP, const float* src,
               float* dst, int n) {
  using V = simd::Vec<4>;
  for (int t = 0; t < n; ++t) {
    const float* x = src + t * inStride;
    for (int o = 0; o < outP; o += 4) {
      V acc = bias ? simd::load<4>(bias + o) : V{};
      for (int i = 0; i < inputs; ++i) acc += simd::load<4>(cols + i * outP + o) * x[i];
      simd::store<4>(dst + t * outP + o, acc);
    }
  }
}

}  // namespace

LayerKernel layerKernelFor(int paddedChannels, bool gated) {
  static_assert(ModelLimits::kMaxChannels == 64, "one kernel per multiple of 4 up to the channel limit");
  return pickKernel(paddedChannels, gated, std::make_integer_sequence<int, 16>{});
}

WaveNetModel::WaveNetModel(const ModelFile& file, const ModelOptions& options)
    : maxBlock_(options.maxBlockSize), fastTanh_(options.fastTanh) {
  size_t weightFloats = 0, historyFloats = 0, scratchFloats = 0;
  auto take = [](size_t& total, size_t count) {
    const size_t at = total;
    total += alignedCount(count);
    return at;
  };

  condAt_ = take(scratchFloats, maxBlock_);
  int layerIndex = 0;
  for (size_t a = 0; a < file.arrays.size(); ++a) {
    const WaveNetArraySpec& spec = file.arrays[a];
    Array arr;
    arr.channels = spec.channels;
    arr.cp = padded(spec.channels);
    arr.inputs = spec.inputSize;
    arr.inputStride = a == 0 ? 1 : arrays_[a - 1].cp;
    arr.headChannels = spec.headSize;
    arr.headCp = padded(spec.headSize);
    arr.kernelSize = spec.kernelSize;
    arr.headBias = spec.headBias;
    arr.kernel = layerKernelFor(arr.cp, spec.gated);
    const int outP = spec.gated ? 2 * arr.cp : arr.cp;
    arr.rechannel = take(weightFloats, static_cast<size_t>(arr.inputs) * arr.cp);
    for (int d : spec.dilations) {
      Layer layer;
      layer.dilation = d;
      layer.reach = d * (spec.kernelSize - 1);
      layer.capacity = layer.reach + maxBlock_ * (kRewindBlocks + 1);
      layer.startFrame = layer.reach + (layerIndex * 13 % kRewindBlocks) * maxBlock_;
      layer.history = take(historyFloats, static_cast<size_t>(layer.capacity) * arr.cp);
      layer.conv = take(weightFloats, static_cast<size_t>(spec.kernelSize) * arr.cp * outP);
      layer.bias = take(weightFloats, outP);
      layer.mix = take(weightFloats, outP);
      layer.w1 = take(weightFloats, static_cast<size_t>(arr.cp) * arr.cp);
      layer.b1 = take(weightFloats, arr.cp);
      prewarmSamples_ += layer.reach;
      arr.layers.push_back(layer);
      ++layerIndex;
    }
    arr.headWeights = take(weightFloats, static_cast<size_t>(arr.cp) * arr.headCp);
    arr.headBiasAt = take(weightFloats, arr.headCp);
    arr.headSums = take(scratchFloats, static_cast<size_t>(maxBlock_) * arr.cp);
    arr.residual = take(scratchFloats, static_cast<size_t>(maxBlock_) * arr.cp);
    arrays_.push_back(std::move(arr));
  }
  outAt_ = take(scratchFloats, static_cast<size_t>(maxBlock_) * arrays_.back().headCp);

  weights_ = AlignedBuffer(weightFloats);
  history_ = AlignedBuffer(historyFloats);
  scratch_ = AlignedBuffer(scratchFloats);

  // The file's order: per array the input projection, per layer conv [out][in][tap] + bias,
  // mixin, 1x1 + bias, then the head projection (+ bias); head_scale last. Gated layers keep the
  // tanh half in the first padded block of rows and the sigmoid half in the second.
  const std::vector<float>& w = file.weights;
  size_t k = 0;
  for (size_t a = 0; a < arrays_.size(); ++a) {
    const Array& arr = arrays_[a];
    const WaveNetArraySpec& spec = file.arrays[a];
    const int c = arr.channels, cp = arr.cp;
    const int out = spec.gated ? 2 * c : c;
    const int outP = spec.gated ? 2 * cp : cp;
    auto row = [&](int o) { return o < c ? o : cp + (o - c); };
    for (int o = 0; o < c; ++o)
      for (int i = 0; i < arr.inputs; ++i) weights_[arr.rechannel + i * cp + o] = w[k++];
    for (const Layer& layer : arr.layers) {
      for (int o = 0; o < out; ++o)
        for (int i = 0; i < c; ++i)
          for (int tap = 0; tap < spec.kernelSize; ++tap)
            weights_[layer.conv + (static_cast<size_t>(tap) * cp + i) * outP + row(o)] = w[k++];
      for (int o = 0; o < out; ++o) weights_[layer.bias + row(o)] = w[k++];
      for (int o = 0; o < out; ++o) weights_[layer.mix + row(o)] = w[k++];
      for (int o = 0; o < c; ++o)
        for (int i = 0; i < c; ++i) weights_[layer.w1 + i * cp + o] = w[k++];
      for (int o = 0; o < c; ++o) weights_[layer.b1 + o] = w[k++];
    }
    for (int o = 0; o < arr.headChannels; ++o)
      for (int i = 0; i < c; ++i) weights_[arr.headWeights + i * arr.headCp + o] = w[k++];
    if (arr.headBias)
      for (int o = 0; o < arr.headChannels; ++o) weights_[arr.headBiasAt + o] = w[k++];
  }
  headScale_ = w[k];
  reset();
}

void WaveNetModel::reset() {
  history_.clear();
  scratch_.clear();
  for (Array& arr : arrays_)
    for (Layer& layer : arr.layers) layer.frame = layer.startFrame;
}

// Under silence every stage settles to a constant frame once the receptive field has passed, so
// the settled state is one frame run with each layer's whole history holding the frame its input
// settles to. That is the state a long run of zeros reaches, at the cost of one frame.
void WaveNetModel::Prewarm() {
  reset();
  runBlock(nullptr, nullptr, 1, true);
}

void WaveNetModel::Process(const float* in, float* out, size_t n) {
  while (n > 0) {
    const int m = static_cast<int>(std::min<size_t>(n, maxBlock_));
    runBlock(in, out, m, false);
    in += m;
    out += m;
    n -= m;
  }
}

void WaveNetModel::runBlock(const float* in, float* out, int n, bool settle) {
  float* const scratch = scratch_.data();
  float* const history = history_.data();
  const float* const weights = weights_.data();
  float* const cond = scratch + condAt_;
  if (settle) {
    cond[0] = 0.0f;
  } else {
    std::memcpy(cond, in, sizeof(float) * n);
    for (Array& arr : arrays_) {
      for (Layer& layer : arr.layers) {
        if (layer.frame + n > layer.capacity) {
          float* base = history + layer.history;
          std::memmove(base, base + static_cast<size_t>(layer.frame - layer.reach) * arr.cp,
                       sizeof(float) * layer.reach * arr.cp);
          layer.frame = layer.reach;
        }
      }
    }
  }

  for (size_t a = 0; a < arrays_.size(); ++a) {
    const Array& arr = arrays_[a];
    const int cp = arr.cp;
    const bool last = a + 1 == arrays_.size();
    const float* src = a == 0 ? cond : scratch + arrays_[a - 1].residual;
    const Layer& first = arr.layers.front();
    pointwise(weights + arr.rechannel, nullptr, arr.inputs, arr.inputStride, cp, src,
              history + first.history + static_cast<size_t>(first.frame) * cp, n);
    float* head = scratch + arr.headSums;
    if (a == 0) std::memset(head, 0, sizeof(float) * n * cp);

    LayerRun run;
    run.kernelSize = arr.kernelSize;
    run.fastTanh = fastTanh_;
    run.head = head;
    run.cond = cond;
    for (size_t l = 0; l < arr.layers.size(); ++l) {
      const Layer& layer = arr.layers[l];
      float* x = history + layer.history + static_cast<size_t>(layer.frame) * cp;
      if (settle) {
        for (int f = 1; f <= layer.reach; ++f) std::memcpy(x - f * cp, x, sizeof(float) * cp);
      }
      run.conv = weights + layer.conv;
      run.bias = weights + layer.bias;
      run.mix = weights + layer.mix;
      run.w1 = weights + layer.w1;
      run.b1 = weights + layer.b1;
      run.dilation = layer.dilation;
      run.in = x;
      if (l + 1 < arr.layers.size()) {
        const Layer& next = arr.layers[l + 1];
        run.out = history + next.history + static_cast<size_t>(next.frame) * cp;
      } else {
        // The last residual of the last array feeds nothing: skip its 1x1.
        run.out = last ? nullptr : scratch + arr.residual;
      }
      arr.kernel(run, n);
    }
    float* headOut = last ? scratch + outAt_ : scratch + arrays_[a + 1].headSums;
    pointwise(weights + arr.headWeights, arr.headBias ? weights + arr.headBiasAt : nullptr, arr.channels, cp,
              arr.headCp, head, headOut, n);
  }
  if (settle) return;

  const float* result = scratch + outAt_;
  const int stride = arrays_.back().headCp;
  for (int t = 0; t < n; ++t) out[t] = headScale_ * result[t * stride];
  for (Array& arr : arrays_)
    for (Layer& layer : arr.layers) layer.frame += n;
}

}  // namespace NeuralAudio
