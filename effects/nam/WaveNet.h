#pragma once
// A WaveNet of chained layer arrays (dilated causal convolutions with residual and head paths).
#include <vector>

#include "effects/nam/AlignedBuffer.h"
#include "effects/nam/ModelFile.h"
#include "effects/nam/NeuralModel.h"
#include "effects/nam/WaveNetLayer.h"

namespace NeuralAudio {

class WaveNetModel final : public NeuralModel {
 public:
  // `file` must be a checked WaveNet; its weights are copied into the kernels' layout.
  WaveNetModel(const ModelFile& file, const ModelOptions& options);

  void Prewarm() override;
  void Process(const float* in, float* out, size_t n) override;

 private:
  struct Layer {
    int dilation = 0;
    int reach = 0;       // frames of history the taps read: dilation * (kernel - 1)
    int origin = 0;      // write position after a rewind: reach rounded up to whole vectors
    int ring = 0;        // frames in the ring, or 0 for a straight row that is rewound
    int capacity = 0;    // frames in each channel's history row (a ring's with its mirror)
    int startFrame = 0;  // write position after a reset; staggered between layers
    int frame = 0;       // write position: frame 0 of the next block
    int rows = 0;        // history rows: the channels, or 1 for the model's first layer
    size_t history = 0;  // offset of row 0 in history_
    size_t conv = 0, bias = 0, mix = 0, w1 = 0, b1 = 0;  // offsets in weights_
  };
  struct Array {
    int channels = 0;
    int inputs = 0;  // channels of the array's input
    int headChannels = 0;
    int kernelSize = 0;
    bool headBias = false;
    LayerKernel kernel = nullptr;
    std::vector<Layer> layers;
    size_t rechannel = 0, headWeights = 0, headBiasAt = 0;  // offsets in weights_
    size_t headSums = 0;  // offset in scratch_: [channels][kFrames]
    size_t residual = 0;  // offset in scratch_: the last layer's output, [channels][kFrames]
  };

  void reset();
  void mirror(const Layer& layer);
  void runBlock(const float* in, float* out, int n, bool settle);

  std::vector<Array> arrays_;
  AlignedBuffer weights_;
  AlignedBuffer history_;
  AlignedBuffer scratch_;
  size_t condAt_ = 0, zAt_ = 0, aAt_ = 0, outAt_ = 0;
  size_t firstInputAt_ = 0;  // the first layer's input (the projected samples), [channels][kFrames]
  float headScale_ = 0.0f;
};

}  // namespace NeuralAudio
