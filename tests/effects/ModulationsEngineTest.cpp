// The modulation block: its nodes in both variants, the shared shapes, the compiled values
// against the formulas, and what it does to known signals (voice delays, flanger feedback, phaser,
// tremolo and LFO rates free and tempo-locked, stereo phase, switching off, the fade on the line
// input), without allocating on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "effects/ModulationsEngine.h"
#include "tests/audio/AllocationHook.h"
#include "tests/effects/TimeBlocksFixture.h"
#include "tests/support/FrozenClock.h"
#include "tests/support/ReplyLines.h"

using time_blocks::Stereo;

namespace {

// Fixture for the modulation block: it builds blocks in the application's two folders, `mod`
// (stereo) and `modPre` (mono), or in a fresh folder of their own. The fixture owns every block it
// builds, and the blocks live until the test ends.
class ModulationsEngineTest : public TimeBlocksFixture {
 protected:
  // The `blocks` vector takes ownership, so the returned pointer stays valid for the rest of the
  // test. The same tempo object is passed to every block, so locked rates follow the fixture's
  // tempo nodes.
  ModulationsEngine* make(Node* folder, bool stereo) {
    blocks.emplace_back(new ModulationsEngine(folder, tempo.get(), stereo));
    return blocks.back().get();
  }
  // The blocks in the application's folders (once each).
  ModulationsEngine* post() { return make(mod, true); }
  // Built on the shared `modPre` folder without stereo. Each test calls this and `post` at most
  // once, because both build on the shared folders.
  ModulationsEngine* pre() { return make(modPre, false); }
  // A block in a folder of its own.
  struct Made {
    ModulationsEngine* block;
    Node* folder;
  };
  // A new folder per call lets a test loop over modes or variants without one block's settings or
  // line contents leaking into the next.
  Made fresh(bool stereo) {
    Node* folder = freshFolder("mod");
    return {make(folder, stereo), folder};
  }
  // Owns every block built by `make`; they are destroyed with the fixture after the test body.
  std::vector<std::unique_ptr<ModulationsEngine>> blocks;
};

// Times at which x crosses its mean upwards, from `from` on.
std::vector<double> upwardCrossings(const std::vector<float>& x, size_t from) {
  // The mean is taken only over samples from `from` on, so a start-up transient before `from` does
  // not shift the threshold.
  double mean = 0;
  for (size_t i = from; i < x.size(); ++i) mean += x[i];
  mean /= static_cast<double>(x.size() - from);
  std::vector<double> at;
  for (size_t i = from + 1; i < x.size(); ++i)
    if (x[i - 1] < mean && x[i] >= mean) at.push_back(static_cast<double>(i - 1) + (mean - x[i - 1]) / (x[i] - x[i - 1]));
  return at;
}

double meanPeriod(const std::vector<double>& crossings) {
  // Fewer than two crossings leave no period to measure, so 0 is returned; any test expecting a
  // real period then fails its comparison.
  if (crossings.size() < 2) return 0;
  // Averages over all cycles by taking the first and last crossing: crossings at 10, 12010 and
  // 24010 give (24010-10)/2 = 12000 samples.
  return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

// The expected node lines of the post-amp (stereo) block; the pre-amp one has the same without
// its two "sphase" nodes and under its own folder.
const std::vector<std::string> kStereoLines = {
    R"(root\app\mod:{"desc":"Mod","value":"","type":"item","style":"color:#00FFFF;mode:mini;","item_type":"hfolder","def":""})",
    R"(root\app\mod\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF","options":["ON","OFF"]})",
    R"(root\app\mod\mode:{"desc":"Mode","value":"Chorus","type":"enum","def":"Chorus","options":["Chorus","Flanger","Phaser"]})",
    R"(root\app\mod\rate:{"desc":"Rate","value":"partempo","type":"item","item_type":"module","def":"partempo"})",
    R"(root\app\mod\dpth:{"desc":"Depth","value":50.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":50.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\mix:{"desc":"Dry-Wet","value":50.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":50.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\tcfolder:{"desc":"Tone and Character","value":"","type":"item","item_type":"vfolder","def":""})",
    R"(root\app\mod\trfolder:{"desc":"Tremolo","value":"","type":"item","style":"color:#FFFF00;","item_type":"vfolder","def":""})",
    R"(root\app\mod\rate\rawdata:{"desc":"Rate","value":1.000000,"type":"float","min":0.050000,"max":8.000000,"def":1.000000,"unit":"Hz","shape":0.150000,"inv":0})",
    R"(root\app\mod\rate\sbdv:{"desc":"Time Subdivision","value":"1/4","type":"enum","def":"1/4","options":["4/4","2/4","1/4","Dotted 8th","1/8","1/16","Triplet"]})",
    R"(root\app\mod\rate\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum","def":"Unlocked","options":["Unlocked","Global","Preset"]})",
    R"(root\app\mod\tcfolder\emp:{"desc":"Emphasis","value":50.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":50.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\tcfolder\shape:{"desc":"Shape","value":"Triang","type":"enum","def":"Triang","options":["Triang","Sin","Square"]})",
    R"(root\app\mod\tcfolder\hicut:{"desc":"Hi-Cut","value":18000.000000,"type":"float","link":true,"min":900.000000,"max":20000.000000,"def":18000.000000,"unit":"Hz","shape":0.200000,"inv":1,"dec":0})",
    R"(root\app\mod\tcfolder\locut:{"desc":"Lo-Cut","value":20.000000,"type":"float","link":true,"min":20.000000,"max":1200.000000,"def":20.000000,"unit":"Hz","shape":0.200000,"inv":0,"dec":0})",
    R"(root\app\mod\tcfolder\sphase:{"desc":"Stereo Phase","value":0.000000,"type":"float","min":0.000000,"max":180.000000,"def":0.000000,"unit":"deg","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\trfolder\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF","options":["ON","OFF"]})",
    R"(root\app\mod\trfolder\rate:{"desc":"Rate","value":"partempo","type":"item","item_type":"module","def":"partempo"})",
    R"(root\app\mod\trfolder\dpt:{"desc":"Depth","value":25.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":25.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\trfolder\wave:{"desc":"Waveform","value":0.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":0.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\trfolder\sphase:{"desc":"Stereo Phase","value":0.000000,"type":"float","min":0.000000,"max":180.000000,"def":0.000000,"unit":"deg","shape":0.500000,"inv":0,"dec":0})",
    R"(root\app\mod\trfolder\rate\rawdata:{"desc":"Rate","value":4.000000,"type":"float","min":0.700000,"max":15.000000,"def":4.000000,"unit":"Hz","shape":0.200000,"inv":0})",
    R"(root\app\mod\trfolder\rate\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum","def":"Unlocked","options":["Unlocked","Global","Preset"]})",
    R"(root\app\mod\trfolder\rate\sbdv:{"desc":"Time Subdivision","value":"1/4","type":"enum","def":"1/4","options":["4/4","2/4","1/4","Dotted 8th","1/8","1/16","1/32","Triplet"]})",
};

}  // namespace

TEST_F(ModulationsEngineTest, NodeTreesOfBothVariants) {
  ModulationsEngine* stereo = post();
  ModulationsEngine* mono = pre();
  // The stereo folder's full description must match the expected lines exactly, in order,
  // including defaults, ranges, shapes and option lists.
  EXPECT_EQ(splitLines(mod->getJSON(DESC_FULL, true)), kStereoLines);

  std::vector<std::string> monoLines;
  for (std::string line : kStereoLines) {
    // The mono variant has no stereo phase nodes in either its modulation or its tremolo folder.
    if (line.find("\\sphase:") != std::string::npos) continue;
    line.replace(0, std::string("root\\app\\mod").size(), "root\\app\\mod_pre");
    const size_t colour = line.find("color:#00FFFF;mode:mini;");
    // Only the first 13 characters, "color:#00FFFF", are replaced, so the folder line keeps
    // ";mode:mini;" and reads "color:#7777FF;mode:mini;".
    if (colour != std::string::npos) line.replace(colour, 13, "color:#7777FF");
    monoLines.push_back(line);
  }
  EXPECT_EQ(splitLines(modPre->getJSON(DESC_FULL, true)), monoLines);

  // The getters must return the very nodes in the folder, not copies; `at` looks a node up by its
  // path below the folder.
  EXPECT_EQ(stereo->getOnOff(), at(mod, "on_off"));
  EXPECT_EQ(stereo->getTremoloOnOff(), at(mod, "trfolder\\on_off"));
  EXPECT_EQ(mono->getOnOff(), at(modPre, "on_off"));
  EXPECT_STREQ(stereo->getName(), "ModulationsEngine");
  // Both switches fade: a change while audio runs starts the processor's fade.
  AudioProcessor::attachOfflineCompiler();
  const FrozenClock frozen;  // the audio has just run when the switch changes
  // One audio pass under a frozen clock makes the audio count as running when the tremolo switch
  // changes, so the change goes through the processor's fade instead of applying at once.
  AudioProcessor::processAudio();
  stereo->getTremoloOnOff()->setValue("ON");
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);
}

TEST_F(ModulationsEngineTest, ReferenceShapes) {
  // Building any block builds the shared shape tables; the flag is checked only after that.
  post();
  const float* sine = referenceShapeSin;
  const float* square = referenceShapeSquare;
  const float* triangle = referenceShapeTriang;
  ASSERT_TRUE(referenceShapeInitialized);
  for (const float* table : {sine, square, triangle}) {
    // Each table must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 16, 0u);
    for (int i = 0; i < 45; ++i) {
      // Each table holds two copies of a 45-point cycle, entry i+45 equal to entry i, and every
      // value lies in [0, 1].
      EXPECT_EQ(table[i + 45], table[i]) << i;
      EXPECT_GE(table[i], 0.0f);
      EXPECT_LE(table[i], 1.0f);
    }
  }
  for (int i = 0; i < 45; ++i) {
    const double s = std::sin(i * 0.13955556);
    // The sine table maps sin from [-1, 1] into [0, 1] as (s+1)/2, using the step per point
    // exactly as written here.
    EXPECT_NEAR(sine[i], (s + 1) * 0.5, 1e-6) << i;
    const double root = std::pow(std::fabs(s), 0.25);
    // The square table is the signed fourth root of the sine, mapped the same way: the root pushes
    // values toward 0 and 1 and makes the edges steep. Point 0 has s = 0, so it lands on 0.5.
    EXPECT_NEAR(square[i], ((s > 0 ? root : -root) + 1) * 0.5, 1e-6) << i;
  }
  EXPECT_EQ(square[0], 0.5f);
  // The triangle: up from 0.5 by 2/45, down from 0.98889 to 0.01111, up again to 0.5.
  struct Point {
    int i;
    double value;
  } points[] = {{0, 0.5}, {1, 0.544444}, {11, 0.988889}, {12, 0.944444}, {33, 0.011111}, {34, 0.055556}, {44, 0.5}};
  for (const Point& p : points) EXPECT_NEAR(triangle[p.i], p.value, 2e-6) << p.i;
  // Every neighbouring pair differs by exactly 2/45: from 0.5 up 11 steps to 0.98889, down 22
  // steps to 0.01111, then up 11 steps back to 0.5 at point 44.
  for (int i = 0; i < 44; ++i) EXPECT_NEAR(std::fabs(triangle[i + 1] - triangle[i]), 2.0 / 45, 1e-6) << i;

  // Built once: a second block shares them.
  pre();
  // The pointers must be unchanged after a second block is built, so the tables are built once and
  // shared, not rebuilt or reallocated per block.
  EXPECT_EQ(referenceShapeSin, sine);
  EXPECT_EQ(referenceShapeTriang, triangle);
}

TEST_F(ModulationsEngineTest, CompiledValuesFollowTheFormulas) {
  // Expected values from the formulas (evaluated in double precision). Rates in Hz become table
  // points per sample (x 0.0009375); voice and phaser values are only compared for their mode.
  struct Case {
    const char* what;
    bool stereo;
    Settings settings;
    // Expected compiled values of the chorus/flanger voices: sweep depth, three base delays in
    // samples, the gain of voices 2 and 3, feedback, dry and wet gains, the phaser's frequency
    // bounds, LFO rate in Hz and the right channel's table offset.
    float depth, base1, base2, base3, g2, feedback, dry, wet, lower, upper, rate, offset;
    float tremoloDepth, tremoloWave, tremoloRate, tremoloOffset;
  };
  // NaN marks a field that is not compared; a NaN depth also marks a phaser case.
  const float n = NAN;
  const Case cases[] = {
      {"chorus defaults, on", true, {{"on_off", "ON"}},
       142.01083f, 783, 1638.9892f, 1890.9892f, 0.24025307f, 0, 0.68754215f, 0.68754215f, n, n, 1, 0, 0, 0, 4, 0},
      {"chorus dry only at mix 0", true, {{"on_off", "ON"}, {"mix", "0"}},
       142.01083f, 783, 1638.9892f, 1890.9892f, 0.24025307f, 0, 1, 0, n, n, 1, 0, 0, 0, 4, 0},
      {"chorus wet only at mix 100, full depth, slowest rate", true,
       {{"on_off", "ON"}, {"mix", "100"}, {"dpth", "100"}, {"tcfolder\\emp", "100"}, {"rate\\rawdata", "0.05"}},
       1250, 783, 531, 783, 1, 0, 0, 0.57735027f, n, n, 0.05f, 0, 0, 0, 4, 0},
      {"chorus locked to the global tempo, quarter notes", true,
       {{"on_off", "ON"}, {"mix", "25"}, {"tcfolder\\emp", "0"}, {"rate\\lock", "Global"}, {"rate\\sbdv", "1/4"}},
       119.4164f, 783, 1661.5836f, 1913.5836f, 0, 0, 0.97233143f, 0.23360562f, n, n, 2, 0, 0, 0, 4, 0},
      {"flanger at full emphasis", true,
       {{"on_off", "ON"}, {"mode", "Flanger"}, {"dpth", "30"}, {"tcfolder\\emp", "100"}, {"rate\\rawdata", "8"}},
       38.866467f, 40, 1742.1335f, 1994.1335f, 0, 0.9f, 0.9166985f, 0.39957961f, n, n, 8, 0, 0, 0, 4, 0},
      {"flanger locked to the preset tempo in bars", true,
       {{"on_off", "ON"}, {"mode", "Flanger"}, {"mix", "70"}, {"dpth", "80"}, {"tcfolder\\emp", "40"},
        {"rate\\lock", "Preset"}, {"rate\\sbdv", "4/4"}},
       445.61707f, 40, 1335.3829f, 1587.3829f, 0, 0.15118864f, 0.31771961f, 0.94818471f, n, n, 0.375f, 0, 0, 0, 4, 0},
      {"phaser at full depth: the upper frequency is capped", true,
       {{"on_off", "ON"}, {"mode", "Phaser"}, {"dpth", "100"}},
       n, 783, 1781, 2033, n, 0.35623337f, 0.73066747f, 0.68273351f, 945.33386f, 72382.3f, 1, 0, 0, 0, 4, 0},
      {"phaser at no depth sweeps nothing", true,
       {{"on_off", "ON"}, {"mode", "Phaser"}, {"dpth", "0"}, {"mix", "100"}, {"tcfolder\\emp", "0"}},
       n, 783, 1781, 2033, n, 0, 0, 1, 10398.672f, 10398.672f, 1, 0, 0, 0, 4, 0},
      {"phaser between", true,
       {{"on_off", "ON"}, {"mode", "Phaser"}, {"dpth", "60"}, {"mix", "30"}, {"tcfolder\\emp", "80"},
        {"rate\\lock", "Global"}, {"rate\\sbdv", "Dotted 8th"}},
       n, 783, 1781, 2033, n, 0.65460727f, 0.97005118f, 0.24290062f, 2466.8473f, 43834.238f, 2.66666f, 0, 0, 0, 4, 0},
      {"switched off: dry only and no tremolo, whatever the tremolo switch says", true,
       {{"on_off", "OFF"}, {"mix", "100"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "80"}},
       142.01083f, 783, 1638.9892f, 1890.9892f, 0.24025307f, 0, 1, 0, n, n, 1, 0, 0, 0, 4, 0},
      {"tremolo on, stereo phases 180 and 100 degrees", true,
       {{"on_off", "ON"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "60"}, {"trfolder\\wave", "30"},
        {"tcfolder\\sphase", "180"}, {"trfolder\\sphase", "100"}, {"trfolder\\rate\\rawdata", "15"}},
       142.01083f, 783, 1638.9892f, 1890.9892f, 0.24025307f, 0, 0.68754215f, 0.68754215f, n, n, 1, 23, 0.6f, 0.3f, 15, 13},
      {"tremolo locked to thirty-second notes at the preset tempo", true,
       {{"on_off", "ON"}, {"trfolder\\on_off", "ON"}, {"trfolder\\rate\\lock", "Preset"},
        {"trfolder\\rate\\sbdv", "1/32"}, {"trfolder\\sphase", "1"}},
       142.01083f, 783, 1638.9892f, 1890.9892f, 0.24025307f, 0, 0.68754215f, 0.68754215f, n, n, 1, 0, 0.25f, 0, 12, 0},
      {"pre-amp variant: no stereo offsets", false,
       {{"on_off", "ON"}, {"trfolder\\on_off", "ON"}, {"trfolder\\rate\\lock", "Global"},
        {"trfolder\\rate\\sbdv", "Triplet"}},
       142.01083f, 783, 1638.9892f, 1890.9892f, 0.24025307f, 0, 0.68754215f, 0.68754215f, n, n, 1, 0, 0.25f, 0, 6, 0},
  };
  // The tempo nodes behind the locked cases: 120 BPM global gives 2 Hz for quarters and 2.6667 Hz
  // for dotted eighths (0.375 s). 90 BPM preset gives 0.375 Hz for a 4/4 bar and 12 Hz for
  // thirty-second notes.
  tempo->getTempoNode()->setValue(120);
  presetTempo->setValue(90);
  auto near = [](float actual, float expected, const char* field, const char* what) {
    if (std::isnan(expected)) return;
    // The tolerance is relative above 1 and absolute below: 2e-5 for a gain, but about 1.45 for
    // the 72382.3 Hz phaser bound.
    EXPECT_NEAR(actual, expected, 2e-5 * std::max(1.0f, std::fabs(expected))) << field << ": " << what;
  };
  // Index 0 is the mono variant and 1 the stereo one, matching `c.stereo ? 1 : 0`. Both blocks are
  // built once and recompiled for every case.
  ModulationsEngine* variants[2] = {pre(), post()};
  for (const Case& c : cases) {
    ModulationsEngine* block = variants[c.stereo ? 1 : 0];
    apply(c.stereo ? mod : modPre, c.settings);
    // Compiling a block with these settings must return false.
    EXPECT_FALSE(block->compile());
    const ModulationsEngine::Compiled& k = block->compiled();
    // The phaser flag must agree with the case: only non-phaser cases check the voice depth and
    // gains, because the phaser does not use them.
    const bool phaser = std::isnan(c.depth);
    EXPECT_EQ(k.phaser, phaser ? 1 : 0) << c.what;
    if (!phaser) {
      near(k.depth, c.depth, "depth", c.what);
      // The first voice's gain is always 1; voices 2 and 3 share the same gain.
      near(k.gain[0], 1, "g1", c.what);
      near(k.gain[1], c.g2, "g2", c.what);
      near(k.gain[2], c.g2, "g3", c.what);
    }
    near(k.base[0], c.base1, "base1", c.what);
    near(k.base[1], c.base2, "base2", c.what);
    near(k.base[2], c.base3, "base3", c.what);
    near(k.feedback, c.feedback, "feedback", c.what);
    near(k.dry, c.dry, "dry", c.what);
    near(k.wet, c.wet, "wet", c.what);
    near(k.lower, c.lower, "lower", c.what);
    near(k.upper, c.upper, "upper", c.what);
    // Rates become table points per sample: 45 points per cycle at 48 kHz is 45/48000 = 0.0009375,
    // so 1 Hz advances 0.0009375 points per sample.
    near(k.increment, c.rate * 0.0009375f, "increment", c.what);
    // The stereo offset in table points: 180 degrees is 22.5 of 45 points and compiles to 23; the
    // tremolo's 100 degrees (12.5) compiles to 13, and its 1 degree to 0.
    near(k.offset, c.offset, "offset", c.what);
    near(k.tremoloDepth, c.tremoloDepth, "tremolo depth", c.what);
    near(k.tremoloWave, c.tremoloWave, "tremolo wave", c.what);
    near(k.tremoloIncrement, c.tremoloRate * 0.0009375f, "tremolo increment", c.what);
    near(k.tremoloOffset, c.tremoloOffset, "tremolo offset", c.what);
    // Each case lists its settings as changes from the defaults, so the folder is reset before the
    // next case applies its own.
    resetNodes(c.stereo ? mod : modPre);
  }
}

TEST_F(ModulationsEngineTest, ShapeTextPicksTheTable) {
  ModulationsEngine* block = post();
  struct Case {
    const char* shape;
    int32_t table;
  } cases[] = {{"Sin", 1}, {"Square", 2}, {"Triang", 0}};
  for (const Case& c : cases) {
    apply(mod, {{"tcfolder\\shape", c.shape}});
    block->compile();
    EXPECT_EQ(block->compiled().shape, c.table) << c.shape;
  }
}

TEST_F(ModulationsEngineTest, ToneSectionsFollowTheCuts) {
  ModulationsEngine* block = post();
  struct Case {
    const char* lo;
    const char* hi;
  } cases[] = {{"20", "18000"}, {"300", "2500"}, {"1200", "900"}, {"20", "20000"}};
  for (const Case& c : cases) {
    apply(mod, {{"tcfolder\\locut", c.lo}, {"tcfolder\\hicut", c.hi}});
    block->compile();
    // The sections take the cuts with the set, in exec.
    time_blocks::process(block, Stereo(16));
    QuadBiquad reference;
    // The cases include a low cut above the high cut (1200 over 900) and the full 20 kHz top; each
    // must give the same five coefficients as a reference section built with the same call, on
    // both channels and bit for bit.
    reference.set_lohi_cut_1_order(std::stof(c.lo), std::stof(c.hi), 1.0f);
    for (int channel = 0; channel < 2; ++channel)
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(block->toneSection(channel)->coefficients()[i], reference.coefficients()[i])
            << c.lo << "-" << c.hi << " channel " << channel << " coefficient " << i;
  }
}

TEST_F(ModulationsEngineTest, SwitchedOffPassesTheSignalUntouched) {
  // Whatever the mode and however the tremolo is set, "Enable" off gives the input back exactly.
  const Stereo in = time_blocks::noise(16 * 600, 11, 0.8f);
  for (const char* mode : {"Chorus", "Flanger", "Phaser"}) {
    for (bool stereo : {true, false}) {
      auto [block, folder] = fresh(stereo);
      apply(folder, {{"mode", mode}, {"mix", "100"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "100"}});
      block->compile();
      const Stereo out = time_blocks::process(block, in);
      EXPECT_EQ(out.l, in.l) << mode << (stereo ? " stereo" : " mono");
      EXPECT_EQ(out.r, in.r) << mode << (stereo ? " stereo" : " mono");
    }
  }
}

// Switched on after a loud passage played through it while off, the block hears nothing of that
// passage: in every mode, silent input after the switch gives silence, not the voices reading what
// the lines took before it.
TEST_F(ModulationsEngineTest, SwitchedOnItHearsNothingFromBeforeTheSwitch) {
  // The block starts with the switch at its default OFF while this loud noise plays through it.
  const Stereo loud = time_blocks::noise(16 * 300, 12, 0.8f);
  for (const char* mode : {"Chorus", "Flanger", "Phaser"}) {
    auto [block, folder] = fresh(true);
    apply(folder, {{"mode", mode}, {"mix", "100"}, {"tcfolder\\emp", "80"}});
    block->compile();
    time_blocks::process(block, loud);
    apply(folder, {{"on_off", "ON"}});
    block->compile();
    const Stereo after = time_blocks::process(block, Stereo(16 * 300));
    // The energy must be exactly zero: any sample the voices read from before the switch would
    // leave some output.
    EXPECT_EQ(time_blocks::energy(after.l, 0, after.size()) + time_blocks::energy(after.r, 0, after.size()), 0.0)
        << mode;
  }
}

TEST_F(ModulationsEngineTest, ChorusVoicesSitAtTheirBaseDelays) {
  // No depth: the three voices read the line 783, 1781 and 2033 samples back; wet only, each at
  // 1/sqrt(3); the sum goes through the tone section.
  ModulationsEngine* block = post();
  // Wet only and no depth, so each voice sits still at its base delay. Full emphasis makes the
  // gain of voices 2 and 3 equal to 1, as in the full-depth compiled case.
  apply(mod, {{"on_off", "ON"}, {"mix", "100"}, {"dpth", "0"}, {"tcfolder\\emp", "100"}});
  block->compile();
  const size_t length = 16 * 200;
  // A unit impulse at sample 0 on both channels.
  const Stereo out = time_blocks::process(block, time_blocks::impulse(length, 0, 1.0f, 1.0f));

  std::vector<float> voices(length, 0.0f);
  voices[783] = voices[1781] = voices[2033] = 1.0f;
  QuadBiquad tone;
  tone.set_lohi_cut_1_order(20, 18000, 1.0f);
  // The reference runs the tone section in 16-sample buffers, the block's own buffer size, so
  // rounding matches and the outputs compare with FLOAT_EQ.
  for (size_t at = 0; at < length; at += 16) tone.exec(&voices[at], &voices[at], 16);
  const float gain = block->compiled().wet;
  EXPECT_NEAR(gain, 1 / std::sqrt(3.0f), 1e-6);
  for (size_t i = 0; i < length; ++i) {
    EXPECT_FLOAT_EQ(out.l[i], voices[i] * gain) << i;
    EXPECT_FLOAT_EQ(out.r[i], voices[i] * gain) << i;
  }
  // Each voice's peak must fall exactly on its delay, even after the tone section smears it.
  for (size_t at : {783, 1781, 2033}) EXPECT_EQ(time_blocks::peakAt(out.l, at - 8, at + 8), at);
}

TEST_F(ModulationsEngineTest, FlangerFeedsItsVoiceBack) {
  // No depth: one voice 40 samples back, fed back at C(emphasis) x 0.9 through the tone section.
  ModulationsEngine* block = post();
  // Emphasis 80 sets the feedback.
  apply(mod, {{"on_off", "ON"}, {"mode", "Flanger"}, {"mix", "100"}, {"dpth", "0"}, {"tcfolder\\emp", "80"}});
  block->compile();
  const float feedback = block->compiled().feedback;
  // At emphasis 80: (10^0.8 - 1)/9 x 0.9 = (6.3096 - 1)/9 x 0.9 ≈ 0.531.
  EXPECT_NEAR(feedback, (std::pow(10.0f, 0.8f) - 1) / 9 * 0.9f, 1e-6);
  ASSERT_NEAR(block->compiled().wet, 1.0f, 1e-6) << "wet only, normalised";
  const size_t length = 16 * 40;
  // The impulse is on the left channel only, so the right must stay silent; this also shows the
  // channels do not mix.
  const Stereo out = time_blocks::process(block, time_blocks::impulse(length, 0, 1.0f, 0.0f));

  // Sample by sample: y = tone(line[n - 40]), line[n] = feedback y + x.
  std::vector<float> line(length, 0.0f), y(length, 0.0f);
  QuadBiquad tone;
  tone.set_lohi_cut_1_order(20, 18000, 1.0f);
  for (size_t i = 0; i < length; ++i) {
    // The line has nothing at the start: reads before 40 samples give 0.
    float read = i >= 40 ? line[i - 40] : 0.0f;
    tone.exec(&read, &y[i], 1);
    // What goes into the line is the filtered voice scaled by the feedback plus the input, which
    // is 1 only at sample 0.
    line[i] = feedback * y[i] + (i == 0 ? 1.0f : 0.0f);
  }
  for (size_t i = 0; i < length; ++i) {
    EXPECT_NEAR(out.l[i], y[i], 1e-6) << i;
    EXPECT_EQ(out.r[i], 0.0f) << i;
  }
  // Repeats every 40 samples (each pass through the tone section smears it a little later), each
  // smaller than the one before.
  float previous = 2.0f;
  for (size_t echo = 1; echo <= 8; ++echo) {
    // Because the feedback is below 1, each echo's peak lies within 4 samples after a multiple of
    // 40 and is smaller than the one before. `previous` starts at 2 so the first echo always
    // passes.
    const size_t peak = time_blocks::peakAt(out.l, echo * 40 - 8, echo * 40 + 8);
    EXPECT_GE(peak, echo * 40);
    EXPECT_LE(peak, echo * 40 + 4);
    EXPECT_LT(std::fabs(out.l[peak]), previous);
    previous = std::fabs(out.l[peak]);
  }
}

TEST_F(ModulationsEngineTest, PhaserKeepsTheLevelAndSweepsAtTheRate) {
  // Wet only without feedback: four all-passes keep a 1 kHz tone's level (the tone section takes
  // about 1 %).
  ModulationsEngine* block = post();
  // Emphasis 0 leaves no feedback, and depth 100 sweeps the full range.
  apply(mod, {{"on_off", "ON"}, {"mode", "Phaser"}, {"mix", "100"}, {"tcfolder\\emp", "0"}, {"dpth", "100"}});
  block->compile();
  const size_t length = 16 * 3000;
  const Stereo in = time_blocks::sine(length, 1000, 0.5f);
  Stereo out = time_blocks::process(block, in);
  // The energy is compared from sample 4800 on, skipping the all-passes' start-up; the ratio of
  // RMS levels must be 1 within 2 %.
  const double ratio = std::sqrt(time_blocks::energy(out.l, 4800, length) / time_blocks::energy(in.l, 4800, length));
  EXPECT_NEAR(ratio, 1.0, 0.02);

  // Half dry, half wet: the notches sweep the tone's level up and down once per LFO cycle.
  apply(mod, {{"mix", "50"}, {"rate\\rawdata", "4"}});
  block->compile();
  out = time_blocks::process(block, in);
  std::vector<float> level;
  // Energy per 48-sample window traces the notches as they pass over the 1 kHz tone.
  for (size_t at = 0; at + 48 <= length; at += 48) level.push_back(static_cast<float>(time_blocks::energy(out.l, at, at + 48)));
  // 12000 samples per cycle are 250 windows: the level repeats after a cycle, not after half.
  double cycle = 0, half = 0;
  // At 4 Hz a cycle is 12000 samples, or 250 windows, and half a cycle is 125. Windows before 100
  // are skipped as start-up. The level must repeat after a full cycle far better than after half,
  // which rules out an LFO running at twice the rate.
  for (size_t i = 100; i + 250 < level.size(); ++i) {
    cycle += std::fabs(level[i + 250] - level[i]);
    half += std::fabs(level[i + 125] - level[i]);
  }
  EXPECT_LT(cycle, 0.1 * half) << cycle << " " << half;
}

TEST_F(ModulationsEngineTest, TremoloRatesFreeAndTempoLocked) {
  // A constant input, dry only: the output is the tremolo's gain, 1 - depth x sine shape.
  tempo->getTempoNode()->setValue(120);
  // At 120 BPM a quarter is 24000 samples, a bar 96000, a thirty-second 3000 and a triplet 8000;
  // at the preset's 90 BPM an eighth is 16000.
  presetTempo->setValue(90);
  struct Case {
    Settings settings;
    double period;  // samples
  } cases[] = {
      {{{"trfolder\\rate\\rawdata", "4"}}, 12000},
      {{{"trfolder\\rate\\rawdata", "15"}}, 3200},
      {{{"trfolder\\rate\\lock", "Global"}, {"trfolder\\rate\\sbdv", "1/4"}}, 24000},  // one cycle a beat
      {{{"trfolder\\rate\\lock", "Global"}, {"trfolder\\rate\\sbdv", "4/4"}}, 96000},  // one a bar
      {{{"trfolder\\rate\\lock", "Global"}, {"trfolder\\rate\\sbdv", "1/32"}}, 3000},
      {{{"trfolder\\rate\\lock", "Global"}, {"trfolder\\rate\\sbdv", "Triplet"}}, 8000},
      {{{"trfolder\\rate\\lock", "Preset"}, {"trfolder\\rate\\sbdv", "1/8"}}, 16000},
  };
  for (const Case& c : cases) {
    // The mono variant, so both channels must come out equal.
    auto [block, folder] = fresh(false);
    // Mix 0 leaves only the dry path, and depth 100 lets the tremolo gain swing from 1 down to 0,
    // so the output traces the gain itself.
    apply(folder, {{"on_off", "ON"}, {"mix", "0"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "100"}});
    apply(folder, c.settings);
    block->compile();
    // 3.5 periods, rounded down to whole 16-sample buffers: 3200 x 3.5 = 11200 stays as it is,
    // giving at least three crossings.
    const size_t length = static_cast<size_t>(c.period * 3.5) / 16 * 16;
    const Stereo out = time_blocks::process(block, time_blocks::constant(length, 0.5f));
    const double period = meanPeriod(upwardCrossings(out.l, 0));
    // The measured period must be within 0.2 % of the expected one.
    EXPECT_NEAR(period, c.period, c.period * 0.002) << c.period;
    const auto [low, high] = std::minmax_element(out.l.begin(), out.l.end());
    EXPECT_NEAR(*low, 0.0f, 1e-3) << "full depth reaches silence";
    // With a constant input of 0.5 and full depth, the output swings between 0 and 0.5.
    EXPECT_NEAR(*high, 0.5f, 1e-3);
    EXPECT_EQ(out.l, out.r) << "the pre-amp variant has no stereo offset";
  }
}

TEST_F(ModulationsEngineTest, StereoPhaseOffsetsTheRightChannel) {
  // 180 degrees are 23 of the 45 table points: the right tremolo runs 23/45 of a cycle ahead.
  ModulationsEngine* block = post();
  apply(mod, {{"on_off", "ON"}, {"mix", "0"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "100"},
              {"trfolder\\sphase", "180"}, {"trfolder\\rate\\rawdata", "4"}});
  block->compile();
  const Stereo out = time_blocks::process(block, time_blocks::constant(16 * 3000, 0.5f));
  const std::vector<double> left = upwardCrossings(out.l, 0);
  const std::vector<double> right = upwardCrossings(out.r, 0);
  ASSERT_GE(left.size(), 3u);
  ASSERT_GE(right.size(), 3u);
  // The second crossings are used to skip the start. A negative difference is wrapped by one
  // 12000-sample cycle at 4 Hz. The expected lead is 12000 x 23/45 ≈ 6133 samples, within 40.
  double lead = left[1] - right[1];
  if (lead < 0) lead += 12000;
  EXPECT_NEAR(lead, 12000.0 * 23 / 45, 40);

  // The pre-amp variant: identical channels in, identical channels out, phaser and tremolo alike.
  ModulationsEngine* mono = pre();
  apply(modPre, {{"on_off", "ON"}, {"mode", "Phaser"}, {"trfolder\\on_off", "ON"}});
  mono->compile();
  Stereo in = time_blocks::noise(16 * 400, 5, 0.5f);
  // Identical channels in; the mono variant must keep them identical through both phaser and
  // tremolo.
  in.r = in.l;
  const Stereo monoOut = time_blocks::process(mono, in);
  EXPECT_EQ(monoOut.l, monoOut.r);
}

TEST_F(ModulationsEngineTest, ChorusAfterPhaserHearsOnlyTheRecentInput) {
  // The lines keep taking the input while the phaser runs, so a switch back to the chorus plays
  // what came in just before, never what was playing when the chorus was last in use.
  ModulationsEngine* block = post();
  apply(mod, {{"on_off", "ON"}, {"mix", "100"}, {"dpth", "0"}});
  block->compile();
  // The noise fills the lines while the chorus runs.
  time_blocks::process(block, time_blocks::noise(16 * 300, 9, 0.9f));
  apply(mod, {{"mode", "Phaser"}});
  block->compile();
  // 48000 silent samples in phaser mode: the lines must keep taking this silence, which pushes the
  // noise out of every voice's reach.
  time_blocks::process(block, Stereo(16 * 3000));
  apply(mod, {{"mode", "Chorus"}});
  block->compile();
  const Stereo out = time_blocks::process(block, Stereo(16 * 200));
  float loudest = 0;
  for (size_t i = 0; i < out.size(); ++i) loudest = std::max({loudest, std::fabs(out.l[i]), std::fabs(out.r[i])});
  // Any noise still in the lines would come out well above 1e-5.
  EXPECT_LT(loudest, 1e-5f);
}

TEST_F(ModulationsEngineTest, FadeScalesOnlyTheLineInput) {
  // Through the processor with a fade after 40 buffers, compared with a run without a fade whose
  // input was scaled by the same gains beforehand: the wet-only chorus and flanger hear the same.
  const Stereo in = time_blocks::noise(16 * 200, 21, 0.5f);
  for (const char* mode : {"Chorus", "Flanger"}) {
    std::unique_ptr<ModulationsEngine> first, second;
    const Settings settings{{"on_off", "ON"}, {"mode", mode}, {"mix", "100"}, {"tcfolder\\emp", "70"}};
    // First run: the processor fades after 40 buffers; the callback builds the block in a fresh
    // folder.
    const FadeRun faded = playThroughProcessor(in, 40, {}, [&] {
      Node* folder = freshFolder("mod");
      first.reset(new ModulationsEngine(folder, tempo.get(), true));
      apply(folder, settings);
    });
    // The fade must have gone below 0.01, otherwise the comparison proves nothing.
    ASSERT_LT(*std::min_element(faded.gains.begin(), faded.gains.end()), 0.01f) << "a fade ran";
    // Second run: no fade, but the input is scaled by the first run's gains beforehand. The
    // outputs must match to 1e-6, so the fade acts on the line input only, with the block's own
    // echoes left to ring at their level.
    const FadeRun scaled = playThroughProcessor(in, 0, faded.gains, [&] {
      Node* folder = freshFolder("mod");
      second.reset(new ModulationsEngine(folder, tempo.get(), true));
      apply(folder, settings);
    });
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_NEAR(faded.out.l[i], scaled.out.l[i], 1e-6) << mode << " " << i;
      ASSERT_NEAR(faded.out.r[i], scaled.out.r[i], 1e-6) << mode << " " << i;
    }
  }
}

TEST_F(ModulationsEngineTest, AudioThreadNeverAllocates) {
  ModulationsEngine* block = post();
  float buffer[2][16] = {};
  for (const char* mode : {"Chorus", "Flanger", "Phaser"}) {
    apply(mod, {{"on_off", "ON"}, {"mode", mode}, {"trfolder\\on_off", "ON"}});
    block->compile();
    // Compiling happens before the hook is armed, so only exec calls are counted.
    allocation_hook::reset();
    allocation_hook::arm();
    for (int i = 0; i < 500; ++i) {
      // Writes a nonzero sample at a changing place, so the block works on signal, not only on
      // zeros.
      buffer[0][i % 16] = 0.25f;
      ModulationsEngine::exec(block, buffer);
    }
    allocation_hook::disarm();
    EXPECT_EQ(allocation_hook::count(), 0u) << mode;
  }
}

TEST_F(ModulationsEngineTest, TempoSourceAtZeroStopsTheLfoWithoutBreakingTheBlock) {
  // A source may have any range; one reading 0 BPM gives rate 0: no division by zero in the depth,
  // an LFO standing still, and a finite output.
  auto* still = new NodeFloat(pst, "still", "Still", 0, 240, 0, "BPM", 0.5f, false, 1);
  tempo->addTempoSource(still, "Still");
  for (const char* mode : {"Chorus", "Flanger"}) {
    for (const char* depth : {"0", "60"}) {
      auto [block, folder] = fresh(true);
      apply(folder, {{"on_off", "ON"}, {"mode", mode}, {"dpth", depth}, {"rate\\lock", "Still"}});
      block->compile();
      EXPECT_EQ(block->compiled().increment, 0.0f);
      EXPECT_TRUE(std::isfinite(block->compiled().depth)) << mode << " " << depth;
      // At rate 0 the depth is finite: 0 for depth 0, otherwise 1250, the value the full-depth
      // chorus at the slowest rate also has.
      EXPECT_EQ(block->compiled().depth, std::string(depth) == "0" ? 0.0f : 1250.0f) << mode << " " << depth;
      const Stereo out = time_blocks::process(block, time_blocks::noise(16 * 300, 2, 0.5f));
      // Noise through a stopped LFO must still give only finite samples, in both modes and at both
      // depths.
      for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
    }
  }
}

TEST_F(ModulationsEngineTest, ExternalSwitchIsIgnored) {
  auto [block, folder] = fresh(true);
  apply(folder, {{"on_off", "ON"}, {"trfolder\\on_off", "ON"}});
  block->compile();
  const ModulationsEngine::Compiled on = block->compiled();
  // After the external switch is set off and the block recompiled, wet, dry and tremolo depth must
  // all be unchanged.
  block->setExtOnOff(false);
  block->compile();
  EXPECT_EQ(block->compiled().wet, on.wet);
  EXPECT_EQ(block->compiled().dry, on.dry);
  EXPECT_EQ(block->compiled().tremoloDepth, on.tremoloDepth);
}
