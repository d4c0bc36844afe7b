// What comes out of the whole chain after a preset change is the new preset's sound. A steady
// tone on input 1 (input 2 silent, so that its dry path does not cover the chain) goes through the
// render tool; preset A has every block off, preset C the blocks of a case on. C is loaded twice:
// after A has played from the start, and after C played, A was loaded over it and played on. The
// peak 10-100 ms after each load of C is measured against C's steady peak 0.6-1.0 s after it: a
// block the change switches on must bring no audio from before the change, and no block's
// start-up may outlast the fade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

using namespace render_run;

namespace {
// The loads of C, in seconds, and A loaded again once C's steady peak is measured: a model plays
// no longer than the measures need.
constexpr double kLoadsOfC[] = {1.0, 3.5};
constexpr double kBackToA = 1.1;
constexpr double kSeconds = 4.5;
// A new preset may start at most this far above its own steady peak.
constexpr double kLargestRiseDb = 3.0;

struct Case {
  const char* name;
  // Lines set before either preset is saved (a model selected in both, so that only the switch
  // differs), and the lines that make C.
  std::vector<std::string> both;
  std::vector<std::string> c;
};

const std::string kAmpModel = set("amp\\model", "\"wavenet_a1_standard\"");
const std::string kDriveModel = set("drive\\model", "\"lstm\"");

const Case kCases[] = {
    {"Compressor", {}, {on("comp")}},
    {"StudioCompressor", {}, {on("comp"), set("comp\\md", "\"Studio\"")}},
    {"PreAmpChorus", {}, {on("mod_pre")}},
    {"PreAmpPhaser", {}, {on("mod_pre"), set("mod_pre\\mode", "\"Phaser\"")}},
    {"PostChorus", {}, {on("mod")}},
    {"PostFlanger", {}, {on("mod"), set("mod\\mode", "\"Flanger\"")}},
    {"Delay", {}, {on("delay")}},
    {"Reverb", {}, {on("reverb")}},
    {"NoiseGate", {}, {on("gate")}},
    {"AmpPlayer", {kAmpModel}, {on("amp")}},
    {"DrivePlayer", {kDriveModel}, {on("drive")}},
    {"CompressorIntoPreAmpChorus", {}, {on("comp"), on("mod_pre")}},
    {"CompressorIntoPostChorus", {}, {on("comp"), on("mod")}},
    {"CompressorChorusAndLowerLevels",
     {},
     {on("comp"), on("mod"), on("eq"), set("eq\\eq_nbands\\level", "-6"), set("output\\pst\\level", "-6")}},
    {"GateIntoCompressor", {}, {on("gate"), on("comp")}},
    {"CompressorIntoAmp", {kAmpModel}, {on("comp"), on("amp")}},
    {"ChorusIntoAmp", {kAmpModel}, {on("mod_pre"), on("amp")}},
    {"AmpIntoDelay", {kAmpModel}, {on("amp"), on("delay")}},
    {"ChorusIntoDelay", {}, {on("mod"), on("delay")}},
    {"DelayIntoReverb", {}, {on("delay"), on("reverb")}},
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PresetChange : public testing::TestWithParam<Case> {};
}  // namespace

TEST_P(PresetChange, StartsAtTheNewPresetsOwnLevel) {
  const Case& c = GetParam();
  TempDir dir;
  std::vector<float> tone(static_cast<size_t>(kSeconds * kRate)), silence(tone.size(), 0.0f);
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    tone[i] = static_cast<float>(0.3 / 1.83 *
                                 (std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 220 * t) +
                                  0.33 * std::sin(2 * M_PI * 330 * t)));
  }
  ASSERT_TRUE(writeStereoWav(dir.file("in.wav"), tone, silence));

  std::string lines;
  for (const std::string& line : c.both) lines += line + "\n";
  lines += "root\\app\\preset:{\"value\":\"A\",\"save\":\"save\"}\n";
  for (const std::string& line : c.c) lines += line + "\n";
  lines += "root\\app\\preset:{\"value\":\"C\",\"save\":\"save\"}\n";
  lines += "root\\app\\preset:{\"value\":\"A\"}\n";
  char mark[64];
  for (double load : kLoadsOfC) {
    std::snprintf(mark, sizeof mark, "@%.3f\n", load);
    lines += mark;
    lines += "root\\app\\preset:{\"value\":\"C\"}\n";
    std::snprintf(mark, sizeof mark, "@%.3f\n", load + kBackToA);
    if (load + kBackToA < kSeconds) lines += std::string(mark) + "root\\app\\preset:{\"value\":\"A\"}\n";
  }
  writeFile(dir.file("lines.txt"), lines);

  const Result r = render({"--nam-amp", "0:" + golden("wavenet_a1_standard.nam"), "--nam-drive",
                           "0:" + golden("lstm.nam"), dir.file("in.wav"), dir.file("out.wav"), dir.file("lines.txt")});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("W (render)"), std::string::npos) << r.output;

  std::string figures = c.name;
  for (double load : kLoadsOfC) {
    for (int channel : {0, 1}) {
      const std::vector<float> out = readStereoChannel(dir.file("out.wav"), channel);
      ASSERT_EQ(out.size(), tone.size());
      const double start = peak(out, load + 0.010, load + 0.100);
      const double steady = peak(out, load + 0.6, load + 1.0);
      ASSERT_GT(steady, 1e-3) << "C plays, channel " << channel;
      EXPECT_LE(db(start / steady), kLargestRiseDb)
          << "load of C at " << load << " s, channel " << channel << ": " << start << " against " << steady;
      if (channel == 0) {
        std::snprintf(mark, sizeof mark, "  at %.1f s: %+.1f dB", load, db(start / steady));
        figures += mark;
      }
    }
  }
  std::printf("%s\n", figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryBlockWithMemory, PresetChange, testing::ValuesIn(kCases), caseName);
