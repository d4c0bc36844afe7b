#pragma once
// A stack of LSTM layers with a linear head.
#include <vector>

#include "effects/nam/AlignedBuffer.h"
#include "effects/nam/LstmLayer.h"
#include "effects/nam/ModelFile.h"
#include "effects/nam/NeuralModel.h"

namespace NeuralAudio {

class LstmModel final : public NeuralModel {
 public:
  // `file` must be a checked LSTM.
  LstmModel(const ModelFile& file, const ModelOptions& options);

  void Prewarm() override;
  void Process(const float* in, float* out, size_t n) override;

 private:
  // Frames each layer runs before the next layer takes them over.
  static constexpr int kStretch = 64;

  struct Layer {
    int inputs = 0;
    size_t bias = 0, inputWeights = 0, hiddenWeights = 0, h0 = 0, c0 = 0;  // offsets in weights_
  };

  void run(const float* in, float* out, int n);
  void restoreInitialState();

  std::vector<Layer> layers_;
  int hidden_ = 0;
  int width_ = 0;  // hidden_ rounded up to the kernel's vectors
  LstmLayerKernel kernel_ = nullptr;
  AlignedBuffer weights_;
  AlignedBuffer state_;    // per layer: h then c, width_ each
  AlignedBuffer settled_;  // the state after the first prewarm, reused by later ones
  AlignedBuffer frames_;   // the layers' outputs over one stretch, [kStretch][width_]
  AlignedBuffer silence_;  // kStretch zeros: the prewarm's input
  AlignedBuffer discard_;  // the prewarm's output
  size_t headAt_ = 0;
  float headBias_ = 0.0f;
  bool haveSettled_ = false;
  // Zero samples the prewarm runs: half a second at the file's rate (1 when it has none), rounded
  // up to whole blocks.
  int prewarmSamples_ = 1;
};

}  // namespace NeuralAudio
