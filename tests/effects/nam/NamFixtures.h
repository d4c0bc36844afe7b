#pragma once
// Shared helpers of the model engine tests: the reference vectors and model texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effects/nam/NeuralModel.h"

namespace namtest {

inline std::string goldenPath(const std::string& name) { return std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/" + name; }

inline std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<float> readFloats(const std::string& path) {
  const std::string bytes = readText(path);
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

inline std::unique_ptr<NeuralAudio::NeuralModel> load(const std::string& text, NeuralAudio::ModelOptions options = {}) {
  std::istringstream stream(text);
  return NeuralAudio::NeuralModel::CreateFromStream(stream, ".nam", options);
}

inline std::vector<float> run(NeuralAudio::NeuralModel& model, const std::vector<float>& in, size_t block) {
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); i += block) {
    model.Process(in.data() + i, out.data() + i, std::min(block, in.size() - i));
  }
  return out;
}

inline float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = a.size() == b.size() ? 0.0f : INFINITY;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

}  // namespace namtest
