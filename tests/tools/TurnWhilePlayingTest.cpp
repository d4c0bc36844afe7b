// Gains a player turns while the sound plays, after the state of the block they belong to (a
// cabinet's levels and pans after its convolution, the players' Volume after the model, the
// compressor's make-up and sensitivity after its envelope), reach their new value without a step:
// on a steady low tone, written at once or landing at the bottom of a preset change's fade, no step
// in the 50 ms after the change is more than 4 times the largest the sound itself makes, and no
// peak there is more than 3 dB over the louder of the steady peaks before and after. Set before the
// first buffer, they are heard at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/RenderRun.h"
#include "tests/tools/RenderTurn.h"

using namespace render_run;
using render_turn::Turn;
using render_turn::Way;
using render_turn::with;

namespace {

constexpr double kLargestStep = 4.0;
constexpr double kLargestPeakDb = 3.0;

const std::vector<std::string> kStereoCabinet = {on("ir"), set("ir\\ir", "\"cab\""), set("ir\\ir2\\on_off", "\"ON\""),
                                                 set("ir\\ir2\\ir", "\"cab\"")};
const std::vector<std::string> kAmp = {on("amp"), set("amp\\model", "\"wavenet_a1_standard\"")};
const std::vector<std::string> kDrive = {on("drive"), set("drive\\model", "\"lstm\"")};
const std::vector<std::string> kDyn = {on("comp")};  // "Dyn" is its mode by default
const std::vector<std::string> kStudio = {on("comp"), set("comp\\md", "\"Studio\"")};

const std::vector<std::string> kModels = {"--nam-amp", "0:" + golden("wavenet_a1_standard.nam"), "--nam-drive",
                                          "0:" + golden("lstm.nam")};

// The pan turned across in eight steps 5 ms apart, as a fast turn of an encoder or a pedal sends it.
std::vector<std::string> panTurned() {
  std::vector<std::string> lines;
  for (int k = 1; k <= 8; ++k) {
    char at[32];
    std::snprintf(at, sizeof at, "@%.6f", render_turn::kAt + 0.005 * (k - 1));
    if (k > 1) lines.push_back(at);
    lines.push_back(set("ir\\ir2\\pan1", std::to_string(-100 + 25 * k)));
  }
  return lines;
}

const std::vector<Turn> kTurns = {
    // Panned from one side to the other, response 1 leaves channel 0 for channel 1.
    {"CabinetPan1", kStereoCabinet, {set("ir\\ir2\\pan1", "100")}},
    {"CabinetPan1Turned", kStereoCabinet, panTurned()},
    {"CabinetPan2", kStereoCabinet, {set("ir\\ir2\\pan2", "-100")}},
    {"CabinetLevel1", kStereoCabinet, {set("ir\\ir2\\balance1", "-6")}},
    {"CabinetLevel1Up", kStereoCabinet, {set("ir\\ir2\\balance1", "12")}},
    {"CabinetLevel2", with(kStereoCabinet, {set("ir\\ir2\\pan1", "100")}), {set("ir\\ir2\\balance2", "-6")}},
    {"AmpVolume", kAmp, {set("amp\\lvl", "70")}},
    {"AmpVolumeDown", kAmp, {set("amp\\lvl", "20")}},
    {"DriveVolume", kDrive, {set("drive\\lvl", "70")}},
    {"DynMakeup", kDyn, {set("comp\\makeup", "20")}},
    {"DynSensitivity", kDyn, {set("comp\\sensitivity", "1")}},
    {"DynSensitivityDown", kDyn, {set("comp\\sensitivity", "0")}},
    {"StudioMakeup", kStudio, {set("comp\\makeup", "20")}},
    // At the bottom of a preset change's fade the cabinet's tail and the model still ring.
    {"CabinetPan1AtFadeBottom", kStereoCabinet, {set("ir\\ir2\\pan1", "100")}, Way::kPresetChange},
    {"CabinetLevel1AtFadeBottom", kStereoCabinet, {set("ir\\ir2\\balance1", "-6")}, Way::kPresetChange},
    {"AmpVolumeAtFadeBottom", kAmp, {set("amp\\lvl", "70")}, Way::kPresetChange},
    {"DynMakeupAtFadeBottom", kDyn, {set("comp\\makeup", "20")}, Way::kPresetChange},
};

}  // namespace

TEST(TurnWhilePlaying, GainsReachTheirNewValueWithoutAStep) {
  const std::vector<render_turn::Figures> figures = render_turn::measureTogether(kTurns, kModels);
  for (size_t i = 0; i < kTurns.size(); ++i) {
    const render_turn::Figures& f = figures[i];
    SCOPED_TRACE(kTurns[i].name);
    ASSERT_TRUE(f.rendered) << f.output;
    EXPECT_EQ(f.output.find("W (render)"), std::string::npos) << f.output;
    ASSERT_GE(f.channel, 0) << "the tone plays";
    EXPECT_LE(f.step, kLargestStep) << f.changeStep << " at the change against the tone's " << f.toneStep
                                    << " and the fade's " << f.fadeStep;
    EXPECT_LE(f.peakDb, kLargestPeakDb) << f.changePeak << " at the change against " << f.steadyPeak;
  }
}

// Nothing was heard before the first buffer, so nothing glides from a default: a cabinet panned
// hard to one side leaves the other channel silent (below -120 dB: the pan law's cosine at a right
// angle is not exactly 0 in floats) from the first sample, a player at Volume 0 both.
TEST(TurnWhilePlaying, GainsSetBeforeTheFirstBufferAreHeardAtOnce) {
  struct Start {
    const char* name;
    std::vector<std::string> settings;
    std::vector<int> silentChannels;
  };
  const std::vector<Start> starts = {
      {"CabinetPannedRight", with(kStereoCabinet, {set("ir\\ir2\\pan1", "100"), set("ir\\ir2\\pan2", "100")}), {0}},
      {"AmpAtVolume0", with(kAmp, {set("amp\\lvl", "0")}), {0, 1}},
      {"DriveAtVolume0", with(kDrive, {set("drive\\lvl", "0")}), {0, 1}},
  };
  std::vector<std::string> scripts;
  for (const Start& s : starts) scripts.push_back(render_turn::script(s.settings, {}, Way::kWrite));
  const std::vector<render_turn::Rendered> rendered = render_turn::renderScripts(scripts, kModels);
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(starts[i].name);
    ASSERT_EQ(rendered[i].status, 0) << rendered[i].output;
    for (int channel : starts[i].silentChannels) {
      const std::vector<float>& out = rendered[i].channels[static_cast<size_t>(channel)];
      ASSERT_EQ(out.size(), static_cast<size_t>(render_turn::kSeconds * kRate));
      EXPECT_LT(peak(out, 0.0, render_turn::kSeconds), 1e-6f) << "channel " << channel;
    }
  }
}
