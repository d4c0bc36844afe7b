// A preset that switches the compressor on or changes its settings starts at the level its own
// settings give. A steady tone (120 Hz and seven harmonics) on input 1, input 2 silent, goes through
// the render tool; the first preset of a case plays from the start, the second is loaded twice:
// after the first had played, and after the first was loaded over it and played again. The peak
// 10-150 ms after each load is measured against the second preset's steady peak 0.6-1.0 s after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tools/WavFiles.h"

using namespace std::chrono_literals;

namespace {
std::string tool() { return std::string(PEDALYARD_BINARY_DIR) + "/tools/render/pedalyard_render"; }

constexpr int kRate = 48000;
constexpr double kSeconds = 6.2;
// The loads of the second preset, in seconds; the first is loaded again half-way between them.
constexpr double kLoads[] = {2.0, 5.0};
constexpr double kBackAfter = 1.5;
// The window after a load that must already be at the new preset's level, and its steady window.
constexpr double kStartFrom = 0.010, kStartTo = 0.150;
constexpr double kSteadyFrom = 0.6, kSteadyTo = 1.0;
constexpr double kLargestDifferenceDb = 3.0;

// A preset's settings of the compressor; the others are those the preset saved before it left.
struct Preset {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
};

const Preset kOff{"off", {{"on_off", "\"OFF\""}}};
const Preset kDyn{"dyn", {{"on_off", "\"ON\""}, {"md", "\"Dyn\""}, {"sensitivity", "1"}, {"makeup", "20"}}};
const Preset kStudio{
    "studio", {{"on_off", "\"ON\""}, {"md", "\"Studio\""}, {"threshold", "-40"}, {"ratio", "8"}, {"makeup", "20"}}};
const Preset kGentle{
    "gentle", {{"on_off", "\"ON\""}, {"md", "\"Studio\""}, {"threshold", "-10"}, {"ratio", "2"}, {"makeup", "0"}}};

struct Change {
  const char* name;
  const Preset* from;
  const Preset* to;
};

const Change kChanges[] = {
    {"OffToStudio", &kOff, &kStudio}, {"OffToDyn", &kOff, &kDyn},         {"DynToStudio", &kDyn, &kStudio},
    {"GentleToStudio", &kGentle, &kStudio}, {"StudioToDyn", &kStudio, &kDyn},
};

std::string changeName(const testing::TestParamInfo<Change>& info) { return info.param.name; }
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

std::vector<float> steadyTone() {
  std::vector<float> tone(static_cast<size_t>(kSeconds * kRate));
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double sum = 0;
    for (int k = 1; k <= 8; ++k) sum += std::sin(2 * M_PI * 120 * k * t) / k;
    tone[i] = static_cast<float>(0.2 * sum);
  }
  return tone;
}

double peak(const std::vector<float>& x, double from, double to) {
  float most = 0.0f;
  for (size_t i = static_cast<size_t>(from * kRate); i < std::min(x.size(), static_cast<size_t>(to * kRate)); ++i)
    most = std::max(most, std::fabs(x[i]));
  return most;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

std::string presetLines(const Change& c) {
  // Only values that differ are written: the tool warns of a line that changes nothing.
  std::map<std::string, std::string> now = {{"on_off", "\"OFF\""}, {"md", "\"Dyn\""},  {"sensitivity", "0.5"},
                                            {"threshold", "-40"},    {"ratio", "2"}, {"makeup", "9"}};
  std::string lines;
  for (const Preset* p : {&kOff, &kDyn, &kStudio, &kGentle}) {
    for (const auto& [node, value] : p->settings)
      if (now[node] != value) {
        lines += "root\\app\\comp\\" + node + ":{\"value\":" + value + "}\n";
        now[node] = value;
      }
    lines += "root\\app\\preset:{\"value\":\"" + std::string(p->name) + "\",\"save\":\"save\"}\n";
  }
  auto load = [&](const Preset* p) { lines += "root\\app\\preset:{\"value\":\"" + std::string(p->name) + "\"}\n"; };
  load(c.from);
  char at[32];
  for (double t : kLoads) {
    std::snprintf(at, sizeof at, "@%.3f\n", t);
    lines += at;
    load(c.to);
    if (t + kBackAfter < kSeconds) {
      std::snprintf(at, sizeof at, "@%.3f\n", t + kBackAfter);
      lines += at;
      load(c.from);
    }
  }
  return lines;
}

class CompressorPresetChange : public testing::TestWithParam<Change> {};
}  // namespace

TEST_P(CompressorPresetChange, StartsAtTheNewSettingsLevel) {
  const Change& c = GetParam();
  TempDir dir;
  const std::vector<float> tone = steadyTone();
  ASSERT_TRUE(writeStereoWav(dir.file("in.wav"), tone, std::vector<float>(tone.size(), 0.0f)));
  writeFile(dir.file("lines.txt"), presetLines(c));

  ChildProcess render(tool(), {}, {dir.file("in.wav"), dir.file("out.wav"), dir.file("lines.txt")});
  ASSERT_EQ(render.wait(300s), 0) << render.output();
  EXPECT_EQ(render.output().find("W (render)"), std::string::npos) << render.output();

  const std::vector<float> out = readStereoChannel(dir.file("out.wav"), 0);
  ASSERT_EQ(out.size(), tone.size());
  std::string figures = c.name;
  for (double load : kLoads) {
    const double start = peak(out, load + kStartFrom, load + kStartTo);
    const double steady = peak(out, load + kSteadyFrom, load + kSteadyTo);
    ASSERT_GT(steady, 1e-3) << "the new preset plays";
    EXPECT_NEAR(db(start / steady), 0.0, kLargestDifferenceDb)
        << "load at " << load << " s: " << start << " against " << steady;
    char figure[48];
    std::snprintf(figure, sizeof figure, "  at %.0f s: %+.1f dB", load, db(start / steady));
    figures += figure;
  }
  std::printf("%s\n", figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(FourPresets, CompressorPresetChange, testing::ValuesIn(kChanges), changeName);
