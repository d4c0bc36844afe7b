#include "effects/nam/WaveNet.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace NeuralAudio {

namespace {

// A layer whose taps all reach at least a block back keeps each history row as a ring: the
// block just written is never read across the wrap, so the wrap costs only keeping the ring's
// first block mirrored after its end (reads and writes then run straight past the end). The
// other layers' reaches are short; their rows are straight buffers rewound (the last reach
// frames moved to the front) once this many blocks have been written, layers starting at
// different points of that cycle so that no single block pays for all the moves.
constexpr int kRewindBlocks = 32;
constexpr int kRingBlocks = 8;

using V = simd::Vec<simd::kMaxLanes>;
constexpr int kLanes = simd::kMaxLanes;

// dst row o = bias[o] + sum over i of w[o][i] * src row i, over one block: the 1x1 projections
// between arrays, which run once per array and block.
void project(const float* w, const float* bias, int outs, int ins, const float* src, int srcStride, float* dst,
             int dstStride) {
  for (int o = 0; o < outs; ++o) {
    V acc[kFrames / kLanes];
    for (V& a : acc) a = simd::splat<kLanes>(bias ? bias[o] : 0.0f);
    for (int i = 0; i < ins; ++i) {
      const float wi = w[o * ins + i];
      for (int v = 0; v < kFrames / kLanes; ++v) acc[v] += simd::loadUnaligned<kLanes>(src + i * srcStride + v * kLanes) * wi;
    }
    for (int v = 0; v < kFrames / kLanes; ++v) simd::storeUnaligned<kLanes>(dst + o * dstStride + v * kLanes, acc[v]);
  }
}

}  // namespace

WaveNetModel::WaveNetModel(const ModelFile& file, const ModelOptions& options) {
  size_t weightFloats = 0, historyFloats = 0, scratchFloats = 0;
  auto take = [](size_t& total, size_t count) {
    const size_t at = total;
    total += alignedCount(count);
    return at;
  };

  // The first layer's input is the mono input projected to all channels (a 1 x channels
  // projection without bias), so its taps can read the input samples themselves through
  // weights multiplied by that projection: one input row instead of `channels`. Its own history
  // then holds the samples; the projected frames are only needed for its residual.
  int widest = 0;
  int layerIndex = 0;
  for (const WaveNetArrayShape& shape : file.arrays) {
    Array arr;
    arr.channels = shape.channels;
    arr.inputs = shape.inputSize;
    arr.headChannels = shape.headSize;
    arr.kernelSize = shape.kernelSize;
    arr.headBias = shape.headBias;
    if (options.fastTanh) {
      arr.kernel = shape.gated ? &WaveNetLayer<true, true>::run : &WaveNetLayer<false, true>::run;
    } else {
      arr.kernel = shape.gated ? &WaveNetLayer<true, false>::run : &WaveNetLayer<false, false>::run;
    }
    const size_t c = shape.channels;
    const size_t out = shape.gated ? 2 * c : c;
    widest = std::max(widest, shape.channels);
    arr.rechannel = take(weightFloats, c * arr.inputs);
    for (int d : shape.dilations) {
      Layer layer;
      layer.dilation = d;
      layer.reach = d * (shape.kernelSize - 1);
      // Rows and write positions on vector boundaries: the newest frames are then read and
      // written whole, where a row starting mid-vector would split every access across two
      // cache lines (the small dilations' reaches are not whole vectors).
      layer.origin = static_cast<int>(alignedCount(layer.reach));
      if (d >= kFrames) {
        // Besides the reach, a few blocks: the wraps, which cost a copy, then come seldom.
        layer.ring = layer.origin + kRingBlocks * kFrames;
        layer.capacity = layer.ring + kFrames;
        layer.startFrame = layer.origin;
      } else {
        layer.capacity = static_cast<int>(alignedCount(layer.origin + kFrames * (kRewindBlocks + 1)));
        layer.startFrame = layer.origin + (layerIndex * 13 % kRewindBlocks) * kFrames;
      }
      layer.rows = layerIndex == 0 ? 1 : shape.channels;
      layer.history = take(historyFloats, static_cast<size_t>(layer.rows) * layer.capacity);
      layer.conv = take(weightFloats, shape.kernelSize * layer.rows * out * kWeightCopies);
      layer.bias = take(weightFloats, out);
      layer.mix = take(weightFloats, out);
      layer.w1 = take(weightFloats, c * c * kWeightCopies);
      layer.b1 = take(weightFloats, c);
      arr.layers.push_back(layer);
      ++layerIndex;
    }
    arr.headWeights = take(weightFloats, c * arr.headChannels);
    arr.headBiasAt = take(weightFloats, arr.headChannels);
    arr.headSums = take(scratchFloats, c * kFrames);
    arr.residual = take(scratchFloats, c * kFrames);
    arrays_.push_back(std::move(arr));
  }
  condAt_ = take(scratchFloats, kFrames);
  firstInputAt_ = take(scratchFloats, static_cast<size_t>(arrays_.front().channels) * kFrames);
  zAt_ = take(scratchFloats, 2 * static_cast<size_t>(widest) * kFrames);
  aAt_ = take(scratchFloats, static_cast<size_t>(widest) * kFrames);
  outAt_ = take(scratchFloats, kFrames);

  weights_ = AlignedBuffer(weightFloats);
  history_ = AlignedBuffer(historyFloats);
  scratch_ = AlignedBuffer(scratchFloats);

  // The file's order: per array the input projection, per layer conv [out][in][tap] + bias,
  // mixin, 1x1 + bias, then the head projection (+ bias); head_scale last.
  const std::vector<float>& w = file.weights;
  size_t k = 0;
  auto put = [](float* base, size_t at, float value) {
    for (int s = 0; s < kWeightCopies; ++s) base[at * kWeightCopies + s] = value;
  };
  for (size_t a = 0; a < arrays_.size(); ++a) {
    const Array& arr = arrays_[a];
    const int c = arr.channels;
    const int out = file.arrays[a].gated ? 2 * c : c;
    for (int o = 0; o < c * arr.inputs; ++o) weights_[arr.rechannel + o] = w[k++];
    for (const Layer& layer : arr.layers) {
      float* conv = weights_.data() + layer.conv;
      if (a == 0 && &layer == &arr.layers.front()) {
        // The first layer: W_tap * projection, summed in double so the product rounds once.
        const float* projection = weights_.data() + arr.rechannel;
        for (int o = 0; o < out; ++o)
          for (int tap = 0; tap < arr.kernelSize; ++tap) {
            double sum = 0.0;
            for (int i = 0; i < c; ++i) {
              sum += static_cast<double>(w[k + (static_cast<size_t>(o) * c + i) * arr.kernelSize + tap]) * projection[i];
            }
            put(conv, static_cast<size_t>(tap) * out + o, static_cast<float>(sum));
          }
        k += static_cast<size_t>(out) * c * arr.kernelSize;
      } else {
        for (int o = 0; o < out; ++o)
          for (int i = 0; i < c; ++i)
            for (int tap = 0; tap < arr.kernelSize; ++tap) put(conv, (static_cast<size_t>(tap) * c + i) * out + o, w[k++]);
      }
      for (int o = 0; o < out; ++o) weights_[layer.bias + o] = w[k++];
      for (int o = 0; o < out; ++o) weights_[layer.mix + o] = w[k++];
      for (int o = 0; o < c; ++o)
        for (int i = 0; i < c; ++i) put(weights_.data() + layer.w1, static_cast<size_t>(i) * c + o, w[k++]);
      for (int o = 0; o < c; ++o) weights_[layer.b1 + o] = w[k++];
    }
    for (int o = 0; o < arr.headChannels * c; ++o) weights_[arr.headWeights + o] = w[k++];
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

// Under silence every stage settles to a constant once the receptive field has passed, so the
// settled state is one frame run with each layer's whole history holding the value its input
// settles to. That is the state a long run of zeros reaches, at the cost of one frame.
void WaveNetModel::Prewarm() {
  reset();
  runBlock(nullptr, nullptr, 1, true);
}

void WaveNetModel::Process(const float* in, float* out, size_t n) {
  while (n > 0) {
    const int m = static_cast<int>(std::min<size_t>(n, kFrames));
    runBlock(in, out, m, false);
    in += m;
    out += m;
    n -= m;
  }
}

// Lanes past `n` are computed from stale history and land beyond the write positions, where the
// next block overwrites them before anything reads them.
void WaveNetModel::runBlock(const float* in, float* out, int n, bool settle) {
  float* const scratch = scratch_.data();
  float* const history = history_.data();
  const float* const weights = weights_.data();
  float* const cond = scratch + condAt_;
  std::fill(cond, cond + kFrames, 0.0f);
  if (!settle) std::memcpy(cond, in, sizeof(float) * n);
  for (Array& arr : arrays_) {
    for (Layer& layer : arr.layers) {
      if (layer.ring > 0 || layer.frame + kFrames <= layer.capacity) continue;
      for (int row = 0; row < layer.rows; ++row) {
        float* base = history + layer.history + static_cast<size_t>(row) * layer.capacity;
        std::memmove(base + layer.origin - layer.reach, base + layer.frame - layer.reach, sizeof(float) * layer.reach);
      }
      layer.frame = layer.origin;
    }
  }

  LayerRun run;
  run.cond = cond;
  run.z = scratch + zAt_;
  run.a = scratch + aAt_;
  for (size_t a = 0; a < arrays_.size(); ++a) {
    const Array& arr = arrays_[a];
    const int c = arr.channels;
    const bool last = a + 1 == arrays_.size();
    const Layer& first = arr.layers.front();
    if (a == 0) {
      std::memcpy(history + first.history + first.frame, cond, sizeof(float) * kFrames);
      project(weights + arr.rechannel, nullptr, c, arr.inputs, cond, kFrames, scratch + firstInputAt_, kFrames);
    } else {
      project(weights + arr.rechannel, nullptr, c, arr.inputs, scratch + arrays_[a - 1].residual, kFrames,
              history + first.history + first.frame, first.capacity);
    }
    float* head = scratch + arr.headSums;
    if (a == 0) std::fill(head, head + c * kFrames, 0.0f);

    run.channels = c;
    run.kernelSize = arr.kernelSize;
    run.head = head;
    for (size_t l = 0; l < arr.layers.size(); ++l) {
      const Layer& layer = arr.layers[l];
      float* x = history + layer.history + layer.frame;
      if (settle) {
        for (int row = 0; row < layer.rows; ++row) {
          float* base = history + layer.history + static_cast<size_t>(row) * layer.capacity;
          const float value = base[layer.frame];
          for (int back = 1; back <= layer.reach; ++back) {
            const int at = layer.frame - back;
            base[at < 0 ? at + layer.ring : at] = value;
          }
          if (layer.ring > 0) std::memcpy(base + layer.ring, base, sizeof(float) * kFrames);
        }
      }
      run.conv = weights + layer.conv;
      run.bias = weights + layer.bias;
      run.mix = weights + layer.mix;
      run.w1 = weights + layer.w1;
      run.b1 = weights + layer.b1;
      run.dilation = layer.dilation;
      run.convIn = x;
      run.convFrame = layer.frame;
      run.convRing = layer.ring;
      run.convInStride = layer.capacity;
      run.convInputs = layer.rows;
      const bool projected = a == 0 && l == 0;
      run.in = projected ? scratch + firstInputAt_ : x;
      run.inStride = projected ? kFrames : layer.capacity;
      if (l + 1 < arr.layers.size()) {
        const Layer& next = arr.layers[l + 1];
        run.out = history + next.history + next.frame;
        run.outStride = next.capacity;
      } else {
        // The last residual of the last array feeds nothing: skip its 1x1.
        run.out = last ? nullptr : scratch + arr.residual;
        run.outStride = kFrames;
      }
      arr.kernel(run);
    }
    float* headOut = last ? scratch + outAt_ : scratch + arrays_[a + 1].headSums;
    project(weights + arr.headWeights, arr.headBias ? weights + arr.headBiasAt : nullptr, arr.headChannels, c, head,
            kFrames, headOut, kFrames);
  }
  if (settle) return;

  const float* result = scratch + outAt_;
  for (int t = 0; t < n; ++t) out[t] = headScale_ * result[t];
  for (Array& arr : arrays_)
    for (Layer& layer : arr.layers) {
      if (layer.ring > 0 && (layer.frame < kFrames || layer.frame + kFrames > layer.ring)) mirror(layer);
      layer.frame += n;
      if (layer.ring > 0 && layer.frame >= layer.ring) layer.frame -= layer.ring;
    }
}

// After a block that wrote a ring's first frames: writes that ran past its end belong at its
// start, and its start is mirrored again past the end for the reads that will run over it.
void WaveNetModel::mirror(const Layer& layer) {
  const int over = layer.frame + kFrames - layer.ring;
  float* const history = history_.data();
  for (int row = 0; row < layer.rows; ++row) {
    float* base = history + layer.history + static_cast<size_t>(row) * layer.capacity;
    if (over > 0) std::memcpy(base, base + layer.ring, sizeof(float) * over);
    std::memcpy(base + layer.ring, base, sizeof(float) * kFrames);
  }
}

}  // namespace NeuralAudio
