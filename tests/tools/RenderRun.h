#pragma once
// Running the render tool from a test, and the measures the sound tests take of its output.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace render_run {

constexpr int kRate = 48000;

inline std::string tool() { return std::string(PEDALYARD_BINARY_DIR) + "/tools/render/pedalyard_render"; }
inline std::string golden(const std::string& name) {
  return std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/" + name;
}

struct Result {
  int status;
  std::string output;
};

inline Result render(const std::vector<std::string>& args) {
  ChildProcess p(tool(), {}, args);
  const int status = p.wait(std::chrono::seconds(300));
  return {status, p.output()};
}

inline size_t at(double seconds) { return static_cast<size_t>(seconds * kRate); }

// Largest |sample| over [from, to) seconds.
inline float peak(const std::vector<float>& x, double from, double to) {
  float most = 0.0f;
  for (size_t i = at(from); i < std::min(x.size(), at(to)); ++i) most = std::max(most, std::fabs(x[i]));
  return most;
}

// Largest difference between neighbouring samples over [from, to) seconds: a tail cut dead, a
// click, shows as one step far above what the sound itself moves by.
inline float largestStep(const std::vector<float>& x, double from, double to) {
  float most = 0.0f;
  for (size_t i = std::max<size_t>(at(from), 1); i < std::min(x.size(), at(to)); ++i)
    most = std::max(most, std::fabs(x[i] - x[i - 1]));
  return most;
}

// The first sample that is not a finite number; the size when there is none.
inline size_t firstNonFinite(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i])) return i;
  return x.size();
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

// A node line below root\app as a client writes it; `value` is JSON (texts quoted).
inline std::string set(const std::string& path, const std::string& value) {
  return "root\\app\\" + path + ":{\"value\":" + value + "}";
}
inline std::string on(const std::string& block) { return set(block + "\\on_off", "\"ON\""); }
inline std::string off(const std::string& block) { return set(block + "\\on_off", "\"OFF\""); }

}  // namespace render_run
