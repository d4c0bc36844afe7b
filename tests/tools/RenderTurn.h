#pragma once
// A control turned while a steady low tone plays, measured through the render tool: 0.2 at 110 Hz
// plus 0.1 at 165 Hz on input 1 (both at their crests at kAt, where a gain that jumps shows most),
// input 2 silent and its dry path at 0, a cabinet-like response in IR slot 0 as "cab". The settings are applied before the first buffer; at kAt the change is
// written, or, as a preset change, a preset holding the settings and the change is loaded (the
// change then lands at the bottom of the fade, while what the blocks hold of the tone still rings).
// Two figures, on the worse of the two output channels:
// - step: the largest sample-to-sample change in the kWindow after kAt, as a multiple of the
//   largest the sound itself makes: the tone's before and after, and, for a preset change, the
//   largest step of the same preset change with nothing changed (the fade's own, which moves the
//   level in steps), at the old settings and at the new;
// - peak: the largest |sample| in that window, in dB over the louder steady peak.
// A change that lands in one sample shows as a step many times the sound's own; a filter whose
// state no longer fits its coefficients, as a peak well over either steady level.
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
  int channel = -1;    // the channel of the larger step; -1 when both are silent
  double step = 0;     // the change's largest step over the sound's own
  double peakDb = 0;   // the window's peak over the louder steady peak
  // The largest steps: in the window, the tone's and the fades' alone (0 for a write); the peaks.
  float changeStep = 0, toneStep = 0, fadeStep = 0, changePeak = 0, steadyPeak = 0;
};

inline std::vector<float> lowTone(double seconds) {
  std::vector<float> tone(static_cast<size_t>(seconds * render_run::kRate));
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / render_run::kRate;
    tone[i] = static_cast<float>(0.2 * std::cos(2 * M_PI * 110 * t) + 0.1 * std::cos(2 * M_PI * 165 * t));
  }
  return tone;
}

// A cabinet-like response: a direct tap and a decaying, ringing tail.
inline std::vector<float> cabinetResponse() {
  std::vector<float> cab(2048);
  for (size_t k = 0; k < cab.size(); ++k)
    cab[k] = (k == 0 ? 0.6f : 0.0f) + 0.3f * std::exp(-static_cast<float>(k) / 150.0f) * std::sin(0.21f * k);
  return cab;
}

// The node lines of a render: `from` applied at the start; at kAt, `change` written or, as a preset
// change, a preset with `from` and `change` loaded.
inline std::string script(const std::vector<std::string>& from, const std::vector<std::string>& change, Way way) {
  std::string text = render_run::set("output\\aux", "0") + "\n";
  for (const std::string& line : from) text += line + "\n";
  char at[32];
  std::snprintf(at, sizeof at, "@%.6f\n", kAt);
  if (way == Way::kWrite) {
    text += at;
    for (const std::string& line : change) text += line + "\n";
    return text;
  }
  auto save = [&](const char* name) {
    text += "root\\app\\preset:{\"value\":\"" + std::string(name) + "\",\"save\":\"save\"}\n";
  };
  save("turn_from");
  for (const std::string& line : change) text += line + "\n";
  save("turn_to");
  text += render_run::set("preset", "\"turn_from\"") + "\n";
  text += at + render_run::set("preset", "\"turn_to\"") + "\n";
  return text;
}

using Stereo = std::vector<std::vector<float>>;

// The figures of a render `out`; `fades` are the renders of the same preset change with nothing
// changed (none for a write).
inline Figures measure(const Stereo& out, const std::vector<Stereo>& fades) {
  using render_run::largestStep;
  using render_run::peak;
  Figures worst;
  worst.rendered = true;
  worst.peakDb = -1e9;
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& x = out[static_cast<size_t>(c)];
    const float toneStep = std::max(largestStep(x, kBeforeFrom, kAt), largestStep(x, kAfterFrom, kSeconds));
    if (toneStep < kSilentStep) continue;
    float fadeStep = 0.0f;
    for (const Stereo& fade : fades) fadeStep = std::max(fadeStep, largestStep(fade[static_cast<size_t>(c)], kAt, kAt + kWindow));
    const float changeStep = largestStep(x, kAt, kAt + kWindow);
    const float steadyPeak = std::max(peak(x, kBeforeFrom, kAt), peak(x, kAfterFrom, kSeconds));
    const float changePeak = peak(x, kAt, kAt + kWindow);
    const double step = changeStep / std::max(toneStep, fadeStep);
    if (step >= worst.step) {
      worst.channel = c;
      worst.step = step;
      worst.changeStep = changeStep;
      worst.toneStep = toneStep;
      worst.fadeStep = fadeStep;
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

inline std::vector<std::string> with(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Renders every turn side by side (with the fades alone of the preset changes) and measures each;
// the tool's options (`options`, for instance the models the players load) are the same for all.
inline std::vector<Figures> measureTogether(const std::vector<Turn>& turns, const std::vector<std::string>& options = {}) {
  TempDir dir;
  const std::vector<float> tone = lowTone(kSeconds);
  std::vector<Figures> figures(turns.size());
  if (!writeStereoWav(dir.file("in.wav"), tone, std::vector<float>(tone.size(), 0.0f)) ||
      !writeMonoWav(dir.file("cab.wav"), cabinetResponse()))
    return figures;
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> outputs;
  // Which renders belong to each turn: the turn's own first, then its fades alone.
  std::vector<std::vector<size_t>> renders(turns.size());
  auto add = [&](size_t turn, const std::string& lines) {
    const std::string name = "render" + std::to_string(runs.size());
    writeFile(dir.file(name + ".txt"), lines);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--ir", "0:" + dir.file("cab.wav"), dir.file("in.wav"), dir.file(name + ".wav"),
                             dir.file(name + ".txt")});
    renders[turn].push_back(runs.size());
    runs.push_back(args);
    outputs.push_back(dir.file(name + ".wav"));
  };
  for (size_t i = 0; i < turns.size(); ++i) {
    const Turn& t = turns[i];
    add(i, script(t.settings, t.change, t.way));
    if (t.way == Way::kPresetChange) {
      add(i, script(t.settings, {}, t.way));
      add(i, script(with(t.settings, t.change), {}, t.way));
    }
  }
  const std::vector<render_run::Result> results = render_run::renderTogether(runs);
  for (size_t i = 0; i < turns.size(); ++i) {
    std::vector<Stereo> channels;
    bool whole = true;
    for (size_t r : renders[i]) {
      channels.push_back({readStereoChannel(outputs[r], 0), readStereoChannel(outputs[r], 1)});
      whole = whole && results[r].status == 0 && channels.back()[0].size() == tone.size();
      figures[i].output += results[r].output;
    }
    if (whole) {
      const std::string said = figures[i].output;
      figures[i] = measure(channels[0], std::vector<Stereo>(channels.begin() + 1, channels.end()));
      figures[i].output = said;
    }
    const Figures& f = figures[i];
    std::printf("%s: step %.2fx (%.5f against the tone's %.5f, the fade's %.5f), peak %+.1f dB (%.4f against %.4f)\n",
                turns[i].name.c_str(), f.step, f.changeStep, f.toneStep, f.fadeStep, f.peakDb, f.changePeak,
                f.steadyPeak);
  }
  std::fflush(stdout);
  return figures;
}

}  // namespace render_turn
