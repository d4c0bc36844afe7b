// A block switched on again while what it played before still rings carries that on under what it
// hears next: a plucked phrase on input 1 (input 2 silent, so that its dry path does not cover the
// chain) ends at 1.7 s; the block goes on at 0.5 s, off at 2.0 s and on again at 3.0 s. Against the
// same render without the last switch-on (both rendered side by side), over 3.1-4.0 s the output
// keeps at least half that render's peak, and around the switch no step from one sample to the next
// is more than twice the largest that render makes there. Every block that keeps state across being
// switched off is here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "audio/GuitarSignal.h"
#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

using namespace render_run;

namespace {

constexpr double kPhraseEnds = 1.7;  // two notes and the start of a third
constexpr double kOn = 0.5, kOff = 2.0, kOnAgain = 3.0;
// The tail measured, and the end.
constexpr double kTailFrom = 3.1, kSeconds = 4.0;
// A step this small (-100 dB full scale) is no click, whatever the render without the switch does.
constexpr float kInaudibleStep = 1e-5f;

struct Case {
  const char* name;
  const char* block;  // below root\app
  std::vector<std::string> settings;
  // Lines applied as the block goes off: what needs to play only around the switch-on again.
  std::vector<std::string> withOff = {};
  // A step no larger than this is no click here.
  float inaudible = kInaudibleStep;
};

const Case kCases[] = {
    {"Delay", "delay", {set("delay\\fdbk", "80"), set("delay\\mix", "50")}},
    {"Reverb", "reverb", {set("reverb\\mode", "\"GALAXY\""), set("reverb\\decay", "0.5"), set("reverb\\mix", "0.6")}},
    {"PostChorus", "mod", {}},
    {"PostFlanger", "mod", {set("mod\\mode", "\"Flanger\""), set("mod\\tcfolder\\emp", "90")}},
    {"PreAmpPhaser", "mod_pre", {set("mod_pre\\mode", "\"Phaser\""), set("mod_pre\\tcfolder\\emp", "90")}},
    {"Cabinet", "ir", {set("ir\\ir", "\"cab\"")}},
    {"AmpPlayer", "amp", {set("amp\\model", "\"wavenet_a1_standard\"")}},
    {"DrivePlayer", "drive", {set("drive\\model", "\"lstm\"")}},
    // What the drive player gives as it is switched on goes through a high-gain amp model. The
    // drive's restarted model settles to the last rounding on this PC's build; on the board's, a
    // drift below -100 dB remains at the drive's output, which the amp's gain raises to -63 dB:
    // -60 dB full scale is the bound here (the drive's low cut restarting at zero made -60 dB at
    // the drive itself, so the drive's own case still catches that). The amp goes on as the drive
    // goes off: by the switch-on again it has heard a second of silence, as it would have had it
    // played all along, and the largest model runs for no more than the check needs.
    {"DrivePlayerIntoAmp",
     "drive",
     {set("drive\\model", "\"lstm\""), set("amp\\model", "\"wavenet_a1_standard\""), set("amp\\gain", "20")},
     {on("amp")},
     1e-3f},
    {"Compressor", "comp", {}},
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SwitchOnAgain : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::vector<float> phrase(static_cast<size_t>(kSeconds * kRate), 0.0f);
    GuitarSignal guitar;
    guitar.render(phrase.data(), static_cast<int>(kPhraseEnds * kRate));
    ASSERT_TRUE(writeStereoWav(dir.file("in.wav"), phrase, std::vector<float>(phrase.size(), 0.0f)));
    // A cabinet-like response: a direct tap and a decaying, ringing tail.
    std::vector<float> cab(2048);
    for (size_t k = 0; k < cab.size(); ++k)
      cab[k] = (k == 0 ? 0.6f : 0.0f) + 0.3f * std::exp(-static_cast<float>(k) / 150.0f) * std::sin(0.21f * k);
    ASSERT_TRUE(writeMonoWav(dir.file("cab.wav"), cab));
  }

  // The arguments of a render with the block switched on, off and, when `again`, on again.
  std::vector<std::string> args(const Case& c, bool again) {
    const std::string name = again ? "again" : "reference";
    std::string lines;
    for (const std::string& line : c.settings) lines += line + "\n";
    char at[32];
    std::snprintf(at, sizeof at, "@%.1f\n", kOn);
    lines += at + on(c.block) + "\n";
    std::snprintf(at, sizeof at, "@%.1f\n", kOff);
    lines += at + off(c.block) + "\n";
    for (const std::string& line : c.withOff) lines += line + "\n";
    if (again) {
      std::snprintf(at, sizeof at, "@%.1f\n", kOnAgain);
      lines += at + on(c.block) + "\n";
    }
    writeFile(dir.file(name + ".txt"), lines);
    return {"--nam-amp", "0:" + golden("wavenet_a1_standard.nam"), "--nam-drive", "0:" + golden("lstm.nam"), "--ir",
            "0:" + dir.file("cab.wav"), dir.file("in.wav"), dir.file(name + ".wav"), dir.file(name + ".txt")};
  }

  // Both output channels of each render.
  std::vector<std::vector<std::vector<float>>> run(const Case& c) {
    std::vector<std::vector<std::vector<float>>> channels;
    for (const Result& r : renderTogether({args(c, false), args(c, true)})) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output.find("W (render)"), std::string::npos) << r.output;
      const std::string out = dir.file(channels.empty() ? "reference.wav" : "again.wav");
      channels.push_back({readStereoChannel(out, 0), readStereoChannel(out, 1)});
    }
    return channels;
  }

  TempDir dir;
};

}  // namespace

TEST_P(SwitchOnAgain, TheTailRingsOnWithoutAStep) {
  const Case& c = GetParam();
  const auto renders = run(c);
  const auto& reference = renders[0];
  const auto& again = renders[1];
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float>& ref = reference[channel];
    const std::vector<float>& out = again[channel];
    ASSERT_EQ(out.size(), static_cast<size_t>(kSeconds * kRate));
    ASSERT_EQ(ref.size(), out.size());
    ASSERT_EQ(firstNonFinite(out), out.size());
    const float tailRef = peak(ref, kTailFrom, kSeconds), tail = peak(out, kTailFrom, kSeconds);
    const float stepRef = largestStep(ref, kOnAgain - 0.05, kOnAgain + 0.1);
    const float step = largestStep(out, kOnAgain - 0.05, kOnAgain + 0.1);
    std::printf("%s ch%d: tail %.5f against %.5f, step %.6f against %.6f\n", c.name, channel, tail, tailRef, step,
                stepRef);
    EXPECT_GE(tail, 0.5f * tailRef) << "the tail rings on";
    EXPECT_LE(step, std::max(2.0f * stepRef, c.inaudible)) << "no step at the switch";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBlockWithMemory, SwitchOnAgain, testing::ValuesIn(kCases), caseName);
