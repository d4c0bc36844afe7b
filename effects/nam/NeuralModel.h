#pragma once
// A neural amp model read from the text of a ".nam" file (WaveNet or LSTM) and run on mono float
// samples. Creation parses and checks the file; Prewarm and Process never allocate, lock or print.
#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>

namespace NeuralAudio {

// How a model is built. The defaults are the unit's: 16-sample blocks and the rational tanh
// approximation that the models were tuned against.
struct ModelOptions {
  // Largest block the caller processes at once. A prewarm runs whole blocks of silence, so the
  // length of an LSTM's prewarm is rounded up to it; Process itself takes calls of any length.
  int maxBlockSize = 16;
  // false: std::tanh and the exact sigmoid.
  bool fastTanh = true;
};

class NeuralModel {
 public:
  static constexpr int kMaxBlockSizeLimit = 4096;

  // Reads the whole stream and builds the model; `path` only tells the file kind by its ending
  // ("amp.nam", or just ".nam"). Anything unusable logs one "ERROR (NeuralModel): ..." line and
  // gives null; nothing is thrown.
  static std::unique_ptr<NeuralModel> CreateFromStream(std::istream& stream, std::filesystem::path path,
                                                       const ModelOptions& options = {});

  virtual ~NeuralModel() = default;
  NeuralModel(const NeuralModel&) = delete;
  NeuralModel& operator=(const NeuralModel&) = delete;

  // Puts the model in the state it settles to under silence, whatever it played before, so the
  // first real block carries no start-up transient.
  virtual void Prewarm() = 0;
  // Runs `n` samples; `in` and `out` may be the same buffer. Real-time safe.
  virtual void Process(const float* in, float* out, size_t n) = 0;

  // Gain in dB that brings a 12 dBu interface level to the level the model was recorded at.
  virtual float GetRecommendedInputDBAdjustment() const { return inputAdjustmentDb_; }
  // Gain in dB that brings the model's loudness to -18 dB.
  virtual float GetRecommendedOutputDBAdjustment() const { return outputAdjustmentDb_; }

  // The rate the model was trained at, or -1 when the file does not say.
  double GetSampleRate() const { return sampleRate_; }

 protected:
  NeuralModel() = default;

 private:
  float inputAdjustmentDb_ = 0.0f;
  float outputAdjustmentDb_ = 0.0f;
  double sampleRate_ = -1.0;
};

}  // namespace NeuralAudio
