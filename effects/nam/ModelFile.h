#pragma once
// The contents of a ".nam" file once parsed and checked: the network's shape, its weights in file
// order and the level facts from the metadata.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NeuralAudio {

struct WaveNetArrayShape {
  int inputSize = 0;
  int conditionSize = 0;
  int headSize = 0;
  int channels = 0;
  int kernelSize = 0;
  std::vector<int> dilations;
  bool gated = false;
  bool headBias = false;
};

struct LstmShape {
  int inputSize = 0;
  int hiddenSize = 0;
  int numLayers = 0;
};

struct ModelFile {
  enum class Architecture { WaveNet, Lstm };
  Architecture architecture = Architecture::WaveNet;
  std::vector<WaveNetArrayShape> arrays;  // WaveNet only
  LstmShape lstm;                         // LSTM only
  std::vector<float> weights;
  double sampleRate = -1.0;  // -1: not stated
  std::optional<double> loudness;
  std::optional<double> inputLevelDbu;
};

// Bounds a file must stay within. They are well above any model that can run in real time and keep
// a hostile file from asking for gigabytes of history or seconds of prewarm (an LSTM's prewarm is
// half a second of its own rate).
struct ModelLimits {
  static constexpr size_t kMaxTextBytes = 64u << 20;
  static constexpr int kMaxNesting = 64;
  static constexpr int kMaxArrays = 8;
  static constexpr int kMaxLayersPerArray = 64;
  static constexpr int kMaxChannels = 64;
  static constexpr int kMaxKernelSize = 16;
  static constexpr int kMaxDilation = 16384;
  static constexpr long long kMaxHistoryFloats = 1 << 24;
  static constexpr int kMaxLstmHidden = 32;
  static constexpr int kMaxLstmLayers = 4;
  static constexpr double kMaxSampleRate = 192000.0;
  static constexpr double kMaxLevelMagnitudeDb = 100.0;
};

// Parses and checks `text`. On failure returns false and says why in `error` (one short
// sentence). Metadata values that cannot be used are dropped with a warning line, the model
// stays usable.
bool parseModelFile(std::string_view text, ModelFile& out, std::string& error);

// Weights a WaveNet / LSTM of this shape holds, head_scale included.
long long waveNetWeightCount(const std::vector<WaveNetArrayShape>& arrays);
long long lstmWeightCount(const LstmShape& shape);

}  // namespace NeuralAudio
