#pragma once
// Running the render tool from a test, and the measures the sound tests take of its output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace render_run {

constexpr int kRate = 48000;

inline std::string tool() { return std::string(PEDALYARD_BINARY_DIR) + "/tools/render/pedalyard_render"; }
inline std::string golden(const std::string& name) {
  return std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/" + name;
}

// How long one render may run, and all the renders of one test together: the test stops a render
// and says so before ctest's own limit (600 s) would end the test without a word. A model-heavy
// render under emulation on a busy machine takes minutes.
constexpr double kRenderLimitSeconds = 300;
constexpr double kTestLimitSeconds = 540;

struct Result {
  int status;  // -1 when the render was stopped at its limit
  std::string output;
  double seconds;  // how long it ran
};

namespace detail {
using Clock = std::chrono::steady_clock;

// When the running test made its first render.
inline Clock::time_point testStart() {
  static std::string test;
  static Clock::time_point start;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
  if (name != test || start == Clock::time_point{}) {
    test = name;
    start = Clock::now();
  }
  return start;
}

// The positional arguments (INPUT.wav OUTPUT.wav [NODE_LINES]); every option takes a value.
inline std::vector<std::string> positional(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0)
      ++i;
    else
      files.push_back(args[i]);
  }
  return files;
}

inline std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Seconds of audio in a WAV file; 0 when it cannot be read.
inline double audioSeconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
}

// Seconds of stereo float audio a render has written so far into `path` (its header is not final
// before the end): what follows the RIFF chunk named "data".
inline double writtenSeconds(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 12, SEEK_SET);  // past "RIFF", its size and "WAVE"
  long data = -1;
  unsigned char chunk[8];
  while (data < 0 && std::fread(chunk, 1, 8, file) == 8) {
    const long length = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<long>(chunk[7]) << 24;
    if (std::string(reinterpret_cast<char*>(chunk), 4) == "data")
      data = std::ftell(file);
    else if (std::fseek(file, length + (length & 1), SEEK_CUR) != 0)
      break;
  }
  std::fclose(file);
  return data < 0 || size < data ? 0 : static_cast<double>(size - data) / (2 * sizeof(float)) / kRate;
}
}  // namespace detail

// Runs the tool once for each list of arguments, all at the same time (a test's renders are
// independent, and a machine with processors to spare finishes them together). Each render says
// in the test's output what it renders and how long it took, so that a slow one is named even when
// something else stops the test; one that reaches its limit is stopped, and its result (status -1)
// says which it was and how long it ran.
inline std::vector<Result> renderTogether(const std::vector<std::vector<std::string>>& runs) {
  const detail::Clock::time_point testStart = detail::testStart();
  const detail::Clock::time_point start = detail::Clock::now();
  const double testLeft = kTestLimitSeconds - std::chrono::duration<double>(start - testStart).count();
  const double limit = std::max(1.0, std::min(kRenderLimitSeconds, testLeft));
  const detail::Clock::time_point deadline =
      start + std::chrono::duration_cast<detail::Clock::duration>(std::chrono::duration<double>(limit));
  std::vector<std::string> names, outputs;
  std::vector<double> audio;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const std::vector<std::string>& args : runs) {
    const std::vector<std::string> files = detail::positional(args);
    outputs.push_back(files.size() >= 2 ? files[1] : "");
    names.push_back(files.size() >= 2 ? detail::baseName(files[1]) : "(no output file)");
    audio.push_back(files.empty() ? 0 : detail::audioSeconds(files[0]));
    std::printf("render of %s (%.3f s of audio) starts\n", names.back().c_str(), audio.back());
    children.push_back(std::make_unique<ChildProcess>(tool(), std::map<std::string, std::string>{}, args));
  }
  std::fflush(stdout);
  std::vector<Result> results(runs.size(), Result{-1, "", 0});
  std::vector<bool> ended(runs.size(), false);
  for (size_t left = runs.size(); left > 0;) {
    const bool late = detail::Clock::now() >= deadline;
    for (size_t i = 0; i < children.size(); ++i) {
      if (ended[i]) continue;
      const double seconds = std::chrono::duration<double>(detail::Clock::now() - start).count();
      const bool running = children[i]->running();
      if (running && !late) {
        children[i]->output();  // keeps its pipe from filling
        continue;
      }
      ended[i] = true;
      --left;
      Result& r = results[i];
      r.status = running ? -1 : children[i]->wait(std::chrono::milliseconds(0));
      if (running) children[i]->stop(SIGKILL);
      r.output = children[i]->output();
      r.seconds = seconds;
      if (running) {
        const bool testLimit = limit < kRenderLimitSeconds;
        char said[256];
        std::snprintf(said, sizeof said,
                      "render of %s (%.3f s of audio) stopped after %.1f s at the %s limit of %.0f s, with %.3f s "
                      "of audio written\n",
                      names[i].c_str(), audio[i], r.seconds, testLimit ? "test's" : "render's",
                      testLimit ? kTestLimitSeconds : kRenderLimitSeconds, detail::writtenSeconds(outputs[i]));
        r.output = said + r.output;
        std::printf("%s", said);
      } else {
        std::printf("render of %s took %.1f s\n", names[i].c_str(), r.seconds);
      }
      std::fflush(stdout);
    }
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return results;
}

inline Result render(const std::vector<std::string>& args) { return renderTogether({args})[0]; }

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
