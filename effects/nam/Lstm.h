#pragma once
// A stack of LSTM layers with a linear head, one sample at a time.
#include <vector>

#include "effects/nam/AlignedBuffer.h"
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
  struct Layer {
    int inputs = 0;
    size_t weights = 0;  // [inputs + hidden][4 * hidden], one column per input, gates i f g o
    size_t bias = 0, h0 = 0, c0 = 0;
  };

  template <bool Fast>
  float step(float x);
  void restoreInitialState();

  std::vector<Layer> layers_;
  int hidden_ = 0;
  AlignedBuffer weights_;
  AlignedBuffer state_;     // per layer: h then c
  AlignedBuffer settled_;   // the state after the first prewarm, reused by later ones
  AlignedBuffer scratch_;   // gates and the layer input
  size_t headAt_ = 0;
  float headBias_ = 0.0f;
  bool fastTanh_ = true;
  bool haveSettled_ = false;
  // Zero samples the prewarm runs: half a second at the file's rate (1 when it has none), rounded
  // up to whole blocks.
  int prewarmSamples_ = 1;
};

}  // namespace NeuralAudio
