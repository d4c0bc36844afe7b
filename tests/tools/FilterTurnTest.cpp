// Every filter a player can turn while playing moves to its new response without a burst or a
// step: the equalizer's cuts (frequency and slope) and band gains, the cabinet's cuts, the tone
// controls of both players and the compressor's Tone, written while the steady low tone plays,
// turned on at 50 changes a second, or landing at the bottom of a preset change's fade. A section whose coefficients jumped under a state it kept burst past full
// scale (a low cut moved from 20 to 400 Hz at 24 dB/octave) or stepped many times the tone's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/RenderRun.h"
#include "tests/tools/RenderTurn.h"

using namespace render_run;
using render_turn::Turn;
using render_turn::Way;

namespace {

constexpr double kLargestStep = 4.0;
constexpr double kLargestPeakDb = 3.0;

const std::string kEq = on("eq");
const std::string kCab = on("ir");
const std::string kCabResponse = set("ir\\ir", "\"cab\"");

std::string slope(const char* cut, const char* value) { return set(std::string("eq\\") + cut, std::string("\"") + value + "\""); }

// A control turned on at 50 changes a second, from `from` to `to` in `steps` writes from the change on.
std::vector<std::string> turned(const std::string& node, double from, double to, int steps) {
  std::vector<std::string> lines;
  char at[32], value[32];
  for (int i = 1; i <= steps; ++i) {
    if (i > 1) {
      std::snprintf(at, sizeof at, "@%.3f", render_turn::kAt + 0.020 * (i - 1));
      lines.push_back(at);
    }
    std::snprintf(value, sizeof value, "%.1f", from + (to - from) * i / steps);
    lines.push_back(set(node, value));
  }
  return lines;
}

std::vector<Turn> turns() {
  std::vector<Turn> t = {
      {"eq lo cut 20 to 400 Hz, 24 dB/oct", {kEq, slope("lo_slope", "24dB/oct")}, {set("eq\\lo_cut", "400")}},
      {"eq lo cut 20 to 400 Hz, 12 dB/oct", {kEq, slope("lo_slope", "12dB/oct")}, {set("eq\\lo_cut", "400")}},
      {"eq lo cut 20 to 400 Hz, 6 dB/oct", {kEq, slope("lo_slope", "6dB/oct")}, {set("eq\\lo_cut", "400")}},
      {"eq lo cut 100 to 110 Hz, 24 dB/oct",
       {kEq, slope("lo_slope", "24dB/oct"), set("eq\\lo_cut", "100")},
       {set("eq\\lo_cut", "110")}},
      {"eq lo cut 400 to 20 Hz, 24 dB/oct",
       {kEq, slope("lo_slope", "24dB/oct"), set("eq\\lo_cut", "400")},
       {set("eq\\lo_cut", "20")}},
      {"eq lo slope off to 24 dB/oct at 200 Hz", {kEq, set("eq\\lo_cut", "200")}, {slope("lo_slope", "24dB/oct")}},
      {"eq hi cut 20000 to 2000 Hz, 24 dB/oct", {kEq, slope("hi_slope", "24dB/oct")}, {set("eq\\hi_cut", "2000")}},
      {"eq lo cut turned from 20 to 400 Hz, 24 dB/oct", {kEq, slope("lo_slope", "24dB/oct")},
       turned("eq\\lo_cut", 20, 400, 10)},
      {"eq band_0 0 to +12 dB", {kEq}, {set("eq\\eq_nbands\\band_0", "12")}},
      {"eq band_0 turned from 0 to +12 dB", {kEq}, turned("eq\\eq_nbands\\band_0", 0, 12, 10)},
      {"eq band_3 0 to +12 dB", {kEq}, {set("eq\\eq_nbands\\band_3", "12")}},
      {"eq level 0 to +12 dB", {kEq}, {set("eq\\eq_nbands\\level", "12")}},
      {"cabinet lo cut 20 to 400 Hz", {kCab, kCabResponse}, {set("ir\\lo_cut", "400")}},
      {"cabinet hi cut 20000 to 2000 Hz", {kCab, kCabResponse}, {set("ir\\hi_cut", "2000")}},
      {"cabinet stereo lo cut 20 to 400 Hz",
       {kCab, kCabResponse, on("ir\\ir2"), set("ir\\ir2\\ir", "\"cab\"")},
       {set("ir\\ir2\\lo_cut", "400")}},
      {"cabinet lo cut 20 to 400 Hz at a preset change", {kCab, kCabResponse}, {set("ir\\lo_cut", "400")},
       Way::kPresetChange},
      {"eq lo cut 20 to 400 Hz, 24 dB/oct, at a preset change",
       {kEq, slope("lo_slope", "24dB/oct")},
       {set("eq\\lo_cut", "400")},
       Way::kPresetChange},
      {"eq band_0 0 to +12 dB at a preset change", {kEq}, {set("eq\\eq_nbands\\band_0", "12")}, Way::kPresetChange},
  };
  // The compressor's default mode, "Dyn", runs its Tone shelf.
  t.push_back({"Dyn compressor tone 0 to 100 %", {on("comp"), set("comp\\tn", "0")},
               {set("comp\\tn", "100")}});
  // The drive player shares the amp player's tone controls; without a model each plays its input
  // through them.
  for (const char* player : {"amp", "drive"}) {
    const std::string p = player;
    t.push_back({p + " low 0 to +15 dB", {on(p)}, {set(p + "\\low", "15")}});
    t.push_back({p + " mid 0 to +15 dB", {on(p)}, {set(p + "\\mid", "15")}});
    t.push_back({p + " treble 0 to -15 dB", {on(p)}, {set(p + "\\treble", "-15")}});
  }
  return t;
}

}  // namespace

TEST(FilterTurn, EveryFilterMovesToItsNewResponseWithoutABurstOrAStep) {
  const std::vector<Turn> table = turns();
  const std::vector<render_turn::Figures> figures = render_turn::measureTogether(table);
  ASSERT_EQ(figures.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const render_turn::Figures& f = figures[i];
    const std::string& name = table[i].name;
    ASSERT_TRUE(f.rendered) << name << ": " << f.output;
    EXPECT_EQ(f.output.find("W (render)"), std::string::npos) << name << ": " << f.output;
    ASSERT_GE(f.channel, 0) << name << ": the tone is heard";
    EXPECT_LE(f.step, kLargestStep) << name << ": largest step " << f.changeStep << " against the tone's " << f.toneStep
                                    << " and the fade's " << f.fadeStep;
    EXPECT_LE(f.peakDb, kLargestPeakDb) << name << ": peak " << f.changePeak << " against the steady " << f.steadyPeak;
  }
}
