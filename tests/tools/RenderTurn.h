#pragma once
// A control turned while a steady low tone plays, measured through the render tool: 0.2 at 110 Hz
// plus 0.1 at 165 Hz on input 1, input 2 silent and its dry path at 0. The settings are applied
// before the first buffer; at kAt the change is written, or, as a preset change, a preset holding
// the settings and the change is loaded (the change then lands at the bottom of the fade, while
// what the blocks hold of the tone still rings). Two figures, on the worse of the two output
// channels:
// - step: the largest sample-to-sample change in the kWindow after kAt, as a multiple of the
//   largest the tone itself makes at the louder of its steady levels before and after;
// - peak: the largest |sample| in that window, in dB over the louder steady peak.
// A change that lands in one sample shows as a step many times the tone's own; a filter whose state
// no longer fits its coefficients, as a peak well over either steady level.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

namespace render_turn {

constexpr double kAt = 1.0;
constexpr double kWindow = 0.050;
constexpr double kSeconds = 2.0;
// Where the tone is steady: before the change, and once every glide and envelope has settled after.
constexpr double kBeforeFrom = 0.5, kAfterFrom = 1.5;
// A channel whose tone moves less than this (-100 dB full scale) on both sides is silent there.
constexpr float kSilentStep = 1e-5f;

enum class Way { kWrite, kPresetChange };

struct Turn {
  std::string name;
  std::vector<std::string> settings;  // node lines applied before the first buffer
  std::vector<std::string> change;    // node lines that make the change at kAt
  Way way = Way::kWrite;
};

struct Figures {
  bool rendered = false;
  std::string output;  // what the tool said
  int channel = -1;    // the worse channel; -1 when both are silent
  double step = 0;     // the change's largest step over the tone's own
  double peakDb = 0;   // the window's peak over the louder steady peak
  float changeStep = 0, toneStep = 0, changePeak = 0, steadyPeak = 0;
};

inline std::vector<float> lowTone(double seconds) {
  std::vector<float> tone(static_cast<size_t>(seconds * render_run::kRate));
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / render_run::kRate;
    tone[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 110 * t) + 0.1 * std::sin(2 * M_PI * 165 * t));
  }
  return tone;
}

// A cabinet-like response: a direct tap and a decaying, ringing tail, for the slot "cab".
inline std::vector<float> cabinetResponse() {
  std::vector<float> cab(2048);
  for (size_t k = 0; k < cab.size(); ++k)
    cab[k] = (k == 0 ? 0.6f : 0.0f) + 0.3f * std::exp(-static_cast<float>(k) / 150.0f) * std::sin(0.21f * k);
  return cab;
}

inline std::string script(const Turn& turn) {
  std::string text = render_run::set("output\\aux", "0") + "\n";
  for (const std::string& line : turn.settings) text += line + "\n";
  char at[32];
  std::snprintf(at, sizeof at, "@%.6f\n", kAt);
  if (turn.way == Way::kWrite) {
    text += at;
    for (const std::string& line : turn.change) text += line + "\n";
    return text;
  }
  auto save = [&](const char* name) { text += "root\\app\\preset:{\"value\":\"" + std::string(name) + "\",\"save\":\"save\"}\n"; };
  save("turn_from");
  for (const std::string& line : turn.change) text += line + "\n";
  save("turn_to");
  text += render_run::set("preset", "\"turn_from\"") + "\n";
  text += at + render_run::set("preset", "\"turn_to\"") + "\n";
  return text;
}

// The figures of the worse channel: the larger step of the two, and the higher peak.
inline Figures measure(const std::vector<float>& left, const std::vector<float>& right) {
  using render_run::largestStep;
  using render_run::peak;
  Figures worst;
  worst.rendered = true;
  worst.peakDb = -1e9;
  const std::vector<float>* channels[] = {&left, &right};
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& out = *channels[c];
    const float toneStep = std::max(largestStep(out, kBeforeFrom, kAt), largestStep(out, kAfterFrom, kSeconds));
    if (toneStep < kSilentStep) continue;
    const float changeStep = largestStep(out, kAt, kAt + kWindow);
    const float steadyPeak = std::max(peak(out, kBeforeFrom, kAt), peak(out, kAfterFrom, kSeconds));
    const float changePeak = peak(out, kAt, kAt + kWindow);
    if (changeStep / toneStep >= worst.step) {
      worst.channel = c;
      worst.step = changeStep / toneStep;
      worst.changeStep = changeStep;
      worst.toneStep = toneStep;
    }
    const double peakDb = render_run::db(std::max(changePeak, 1e-12f) / steadyPeak);
    if (peakDb > worst.peakDb) {
      worst.peakDb = peakDb;
      worst.changePeak = changePeak;
      worst.steadyPeak = steadyPeak;
    }
  }
  if (worst.channel < 0) worst.peakDb = 0;
  return worst;
}

// Renders every turn side by side and measures each; the tool's options (`options`, for instance
// the models the players load) are the same for all. A cabinet response is in IR slot 0 as "cab".
inline std::vector<Figures> measureTogether(const std::vector<Turn>& turns, const std::vector<std::string>& options = {}) {
  TempDir dir;
  const std::vector<float> tone = lowTone(kSeconds);
  std::vector<Figures> figures(turns.size());
  if (!writeStereoWav(dir.file("in.wav"), tone, std::vector<float>(tone.size(), 0.0f)) ||
      !writeMonoWav(dir.file("cab.wav"), cabinetResponse()))
    return figures;
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < turns.size(); ++i) {
    const std::string name = "turn" + std::to_string(i);
    writeFile(dir.file(name + ".txt"), script(turns[i]));
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--ir", "0:" + dir.file("cab.wav"), dir.file("in.wav"), dir.file(name + ".wav"),
                             dir.file(name + ".txt")});
    runs.push_back(args);
  }
  const std::vector<render_run::Result> results = render_run::renderTogether(runs);
  for (size_t i = 0; i < turns.size(); ++i) {
    const std::string out = dir.file("turn" + std::to_string(i) + ".wav");
    const std::vector<float> left = readStereoChannel(out, 0), right = readStereoChannel(out, 1);
    if (results[i].status == 0 && left.size() == tone.size()) figures[i] = measure(left, right);
    figures[i].output = results[i].output;
    std::printf("%s: step %.2fx (%.5f against the tone's %.5f), peak %+.1f dB (%.4f against %.4f), channel %d\n",
                turns[i].name.c_str(), figures[i].step, figures[i].changeStep, figures[i].toneStep, figures[i].peakDb,
                figures[i].changePeak, figures[i].steadyPeak, figures[i].channel);
  }
  std::fflush(stdout);
  return figures;
}

}  // namespace render_turn
