// The delay block: its nodes, the compiled values against the formulas, the filter sections, and
// what it does to known signals (echo times free and tempo-locked, feedback through the filters,
// bouncing, the dual mode's times and pans, the modulated read position, switching off, the fade
// on the line input), without allocating on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/HandOver.h"
#include "dsp/QuadBiquad.h"
#include "effects/DelayEngine.h"
#include "tests/audio/AllocationHook.h"
#include "tests/effects/TimeBlocksFixture.h"
#include "tests/support/FrozenClock.h"
#include "tests/support/ReplyLines.h"

using time_blocks::Stereo;

namespace {

// Each block gets the fixture's tempo; the blocks are owned by the fixture's vector so they live
// to the end of the test.
class DelayEngineTest : public TimeBlocksFixture {
 protected:
  // A block in a folder of its own, or in the application's "delay" folder.
  struct Made {
    DelayEngine* block;
    Node* folder;
  };
  // Without a folder a fresh one is made, so cases do not share nodes; passing the application's
  // delay folder gives the node paths the tree test expects.
  Made make(Node* folder = nullptr) {
    if (folder == nullptr) folder = freshFolder("delay");
    blocks.emplace_back(new DelayEngine(folder, tempo.get()));
    return {blocks.back().get(), folder};
  }
  // Settings are applied before compile, so compiled() already reflects them when the test reads
  // it.
  Made made(const Settings& settings) {
    Made m = make();
    apply(m.folder, settings);
    m.block->compile();
    return m;
  }
  std::vector<std::unique_ptr<DelayEngine>> blocks;
};

// The three sections a line input passes, set as the default tone settings set them.
struct LineFilters {
  QuadBiquad cut, analog1, analog2;
  // The defaults are the defaults of lo_damp (20 Hz), hi_damp (18000 Hz) and the analog corner at
  // analog 0 (20000 Hz), so a plain LineFilters models an untouched tone folder.
  explicit LineFilters(float lo = 20, float hi = 18000, float fc = 20000) {
    cut.set_lohi_cut_1_order(lo, hi, 1.0f);
    analog1.set_lpf_2_order(fc, 0.707f);
    analog2.set_lpf_2_order(fc, 0.707f);
  }
  // Filters in place, 16 samples per call and in the block's order: the tests call it once per
  // 16-frame buffer so the filter state carries from buffer to buffer as it does in the block.
  void run(float* x) {
    cut.exec(x, x, 16);
    analog1.exec(x, x, 16);
    analog2.exec(x, x, 16);
  }
};

}  // namespace

// The expected lines list the folder, then its direct children, then the children of the module
// and folder items, in the order getJSON emits them.
TEST_F(DelayEngineTest, NodeTree) {
  DelayEngine* block = make(delay).block;
  const std::vector<std::string> expected = {
      R"(root\app\delay:{"desc":"Delay","value":"","type":"item","style":"color:#00FF00;mode:mini;","item_type":"hfolder","def":""})",
      R"(root\app\delay\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF","options":["ON","OFF"]})",
      R"(root\app\delay\dlytime:{"desc":"Time","value":"partempo","type":"item","item_type":"module","def":"partempo"})",
      R"(root\app\delay\fdbk:{"desc":"Feedback","value":30.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":30.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\mix:{"desc":"Dry-Wet","value":20.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":20.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\tcfolder:{"desc":"Tone and Character","value":"","type":"item","item_type":"vfolder","def":""})",
      R"(root\app\delay\modfolder:{"desc":"Modulation","value":"","type":"item","style":"color:#00FFFF;","item_type":"vfolder_tc","def":""})",
      R"(root\app\delay\ddfolder:{"desc":"Dual Delay","value":"","type":"item","style":"color:#00FFFF;","item_type":"vfolder_tc","def":""})",
      R"(root\app\delay\dlytime\rawdata:{"desc":"Time","value":300.000000,"type":"float","min":1.000000,"max":2000.000000,"def":300.000000,"unit":"ms","shape":0.200000,"inv":0,"dec":0})",
      R"(root\app\delay\dlytime\sbdv:{"desc":"Time Subdivision","value":"1/4","type":"enum","def":"1/4","options":["1/4","Dotted 8th","1/8","1/16","Triplet"]})",
      R"(root\app\delay\dlytime\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum","def":"Unlocked","options":["Unlocked","Global","Preset"]})",
      R"(root\app\delay\tcfolder\analog:{"desc":"Analog BBD","value":0.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":0.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\tcfolder\tape:{"desc":"Tape","value":0.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":0.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\tcfolder\hi_damp:{"desc":"Hi-Cut","value":18000.000000,"type":"float","link":true,"min":900.000000,"max":20000.000000,"def":18000.000000,"unit":"Hz","shape":0.200000,"inv":1,"dec":0})",
      R"(root\app\delay\tcfolder\lo_damp:{"desc":"Lo-Cut","value":20.000000,"type":"float","link":true,"min":20.000000,"max":1200.000000,"def":20.000000,"unit":"Hz","shape":0.200000,"inv":0,"dec":0})",
      R"(root\app\delay\tcfolder\spread:{"desc":"Stereo Spread","value":0.000000,"type":"float","link":true,"min":0.000000,"max":100.000000,"def":0.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\tcfolder\bounce:{"desc":"Stereo Bouncing","value":0.000000,"type":"float","link":true,"min":-100.000000,"max":100.000000,"def":0.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\modfolder\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF","options":["ON","OFF"]})",
      R"(root\app\delay\modfolder\rate:{"desc":"Rate","value":"partempo","type":"item","item_type":"module","def":"partempo"})",
      R"(root\app\delay\modfolder\dpth:{"desc":"Depth","value":50.000000,"type":"float","min":0.000000,"max":100.000000,"def":50.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\modfolder\shape:{"desc":"Shape","value":"Triang","type":"enum","def":"Triang","options":["Triang","Sin","Square"]})",
      R"(root\app\delay\modfolder\sphase:{"desc":"Stereo Phase","value":0.000000,"type":"float","link":true,"min":0.000000,"max":180.000000,"def":0.000000,"unit":"deg","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\ddfolder\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF","options":["ON","OFF"]})",
      R"(root\app\delay\ddfolder\rtime:{"desc":"Time R","value":"partempo","type":"item","item_type":"module","def":"partempo"})",
      R"(root\app\delay\ddfolder\fbpol:{"desc":"Feedback","value":"Independent","type":"enum","def":"Independent","options":["Independent","Locked"]})",
      R"(root\app\delay\ddfolder\fdbkr:{"desc":"Feedback R","value":30.000000,"type":"float","min":0.000000,"max":100.000000,"def":30.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\ddfolder\mixb:{"desc":"Mix Balance","value":0.000000,"type":"float","link":true,"min":-100.000000,"max":100.000000,"def":0.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\ddfolder\panl:{"desc":"Left Line Pan","value":-100.000000,"type":"float","link":true,"min":-100.000000,"max":100.000000,"def":-100.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\ddfolder\panr:{"desc":"Right Line Pan","value":100.000000,"type":"float","link":true,"min":-100.000000,"max":100.000000,"def":100.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\delay\modfolder\rate\rawdata:{"desc":"Rate","value":1.000000,"type":"float","min":0.050000,"max":8.000000,"def":1.000000,"unit":"Hz","shape":0.150000,"inv":0})",
      R"(root\app\delay\modfolder\rate\sbdv:{"desc":"Time Subdivision","value":"1/4","type":"enum","def":"1/4","options":["4/4","2/4","1/4","Dotted 8th","1/8","1/16","Triplet"]})",
      R"(root\app\delay\modfolder\rate\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum","def":"Unlocked","options":["Unlocked","Global","Preset"]})",
      R"(root\app\delay\ddfolder\rtime\rawdata:{"desc":"Time R","value":300.000000,"type":"float","min":1.000000,"max":2000.000000,"def":300.000000,"unit":"ms","shape":0.200000,"inv":0,"dec":0})",
      R"(root\app\delay\ddfolder\rtime\sbdv:{"desc":"Time Subdivision R","value":"1/4","type":"enum","def":"1/4","options":["1/4","Dotted 8th","1/8","1/16","Triplet"]})",
      R"(root\app\delay\ddfolder\rtime\lock:{"desc":"Lock Options","value":"Unlocked","type":"enum","def":"Unlocked","options":["Unlocked","Global","Preset"]})",
  };
  EXPECT_EQ(splitLines(delay->getJSON(DESC_FULL, true)), expected);
  EXPECT_EQ(block->getOnOff(), at(delay, "on_off"));
  EXPECT_STREQ(block->getName(), "DelayEngine");

  // "Feedback R" shows only while the right feedback is independent.
  apply(delay, {{"ddfolder\\fbpol", "Locked"}});
  // The visibility of Feedback R is set by compile, so each switch of fbpol is followed by a
  // compile before it is checked.
  block->compile();
  EXPECT_FALSE(at(delay, "ddfolder\\fdbkr")->getStyleVisible());
  apply(delay, {{"ddfolder\\fbpol", "Independent"}});
  block->compile();
  EXPECT_TRUE(at(delay, "ddfolder\\fdbkr")->getStyleVisible());

  // Only the main switch fades.
  AudioProcessor::attachOfflineCompiler();
  const FrozenClock frozen;  // the audio has just run when the switches change
  // Running the audio once before the switches change puts the frozen clock just after a run, so a
  // fade can start at once.
  AudioProcessor::processAudio();
  apply(delay, {{"modfolder\\on_off", "ON"}, {"ddfolder\\on_off", "ON"}});
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
  apply(delay, {{"on_off", "ON"}});
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);
}

// Global tempo 120 and preset tempo 90, at 48 frames per millisecond: a quarter at 120 is 500 ms =
// 24000 frames, an eighth at 90 is 333.3 ms = 16000.
TEST_F(DelayEngineTest, CompiledValuesFollowTheFormulas) {
  tempo->getTempoNode()->setValue(120);
  presetTempo->setValue(90);
  const float n = NAN;
  // Expected values from the formulas, evaluated in double precision; NAN: not compared.
  struct Case {
    const char* what;
    Settings settings;
    int enabled, lengthL, lengthR;
    float tape, mLL, mRL, mLR, mRR, c, s, pLL, pRL, pLR, pRR, dry, wet, increment, depth;
    int offset;
  };
  // Worked rows: feedback 30 gives 0.3 × 0.999 = 0.2997; spread 100 moves the lines by ±480 frames
  // (14880, 13920); tape 50 gives 24 and takes 48 off both lines (14352); with tape 48 the 1 ms
  // time is held at 2 × 48 + 32 = 128; modulation depth 142.01 takes 71 off (14329); locked dual
  // feedback on the 450 ms line is 0.5^1.5 × 0.999; bounce +50 scales the matrix by cos 45°
  // (0.2119).
  const Case cases[] = {
      {"defaults, on", {{"on_off", "ON"}},
       1, 14400, 14400, 0, 0.2997f, 0, 0, 0.2997f, 1, 0, 1, 0, 0, 1, 1, 0.29562407f, 0.0009375f, 0, 0},
      {"off: dry at 1 whatever the mix", {{"mix", "100"}},
       0, 14400, 14400, 0, n, n, n, n, n, n, n, n, n, n, 1, 1, n, n, 0},
      {"locked to the global tempo: a quarter note", {{"on_off", "ON"}, {"dlytime\\lock", "Global"}},
       1, 24000, 24000, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"dotted eighth", {{"on_off", "ON"}, {"dlytime\\lock", "Global"}, {"dlytime\\sbdv", "Dotted 8th"}},
       1, 18000, 18000, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"triplet", {{"on_off", "ON"}, {"dlytime\\lock", "Global"}, {"dlytime\\sbdv", "Triplet"}},
       1, 7992, 7992, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"sixteenth", {{"on_off", "ON"}, {"dlytime\\lock", "Global"}, {"dlytime\\sbdv", "1/16"}},
       1, 6000, 6000, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"eighth at the preset tempo", {{"on_off", "ON"}, {"dlytime\\lock", "Preset"}, {"dlytime\\sbdv", "1/8"}},
       1, 16000, 16000, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"spread: left 10 ms longer, right 10 ms shorter", {{"on_off", "ON"}, {"tcfolder\\spread", "100"}},
       1, 14880, 13920, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"tape shortens both lines by twice its amount", {{"on_off", "ON"}, {"tcfolder\\tape", "50"}},
       1, 14352, 14352, 24, n, n, n, n, n, n, n, n, n, n, n, n, n, 0, 0},
      {"modulation: depth, half of it off the lengths, stereo offset",
       {{"on_off", "ON"}, {"modfolder\\on_off", "ON"}, {"modfolder\\sphase", "100"}},
       1, 14329, 14329, 0, n, n, n, n, n, n, n, n, n, n, n, n, 0.0009375f, 142.01083f, 12},
      {"modulation locked to triplets of the global tempo",
       {{"on_off", "ON"}, {"modfolder\\on_off", "ON"}, {"modfolder\\rate\\lock", "Global"},
        {"modfolder\\rate\\sbdv", "Triplet"}},
       1, 14355, 14355, 0, n, n, n, n, n, n, n, n, n, n, n, n, 6 * 0.0009375f, 90.736841f, 0},
      {"very short times are held at 2T + 32",
       {{"on_off", "ON"}, {"dlytime\\rawdata", "1"}, {"tcfolder\\tape", "100"}, {"modfolder\\on_off", "ON"}},
       1, 128, 128, 48, n, n, n, n, n, n, n, n, n, n, n, n, n, n, 0},
      {"dual: own right time and independent feedback, hard pans",
       {{"on_off", "ON"}, {"ddfolder\\on_off", "ON"}, {"ddfolder\\rtime\\rawdata", "450"}, {"ddfolder\\fdbkr", "60"},
        {"fdbk", "50"}},
       1, 14400, 21600, 0, 0.4995f, 0, 0, 0.5994f, 1, 0, 1, 0, 0, 1, n, n, n, 0, 0},
      {"dual, locked feedback: equal decay per unit of time",
       {{"on_off", "ON"}, {"ddfolder\\on_off", "ON"}, {"ddfolder\\rtime\\rawdata", "450"}, {"ddfolder\\fbpol", "Locked"},
        {"fdbk", "50"}},
       1, 14400, 21600, 0, 0.4995f, 0, 0, 0.35355339f * 0.999f, n, n, n, n, n, n, n, n, n, 0, 0},
      {"dual: balance to the left, lines panned",
       {{"on_off", "ON"}, {"ddfolder\\on_off", "ON"}, {"ddfolder\\mixb", "-50"}, {"ddfolder\\panl", "0"},
        {"ddfolder\\panr", "50"}},
       1, 14400, 14400, 0, n, n, n, n, n, n, 0.70710678f, 0.09194087f, 0.70710678f, 0.2219649f, n, n, n, 0, 0},
      {"dual off: right line follows the left, outputs hard left and right",
       {{"on_off", "ON"}, {"ddfolder\\rtime\\rawdata", "450"}, {"ddfolder\\mixb", "-50"}, {"ddfolder\\fdbkr", "60"}},
       1, 14400, 14400, 0, 0.2997f, 0, 0, 0.2997f, n, n, 1, 0, 0, 1, n, n, n, 0, 0},
      {"bounce +100: a quarter turn per pass, the mono sum into the left line",
       {{"on_off", "ON"}, {"tcfolder\\bounce", "100"}},
       1, 14400, 14400, 0, 0, -0.2997f, 0.2997f, 0, 0.5f, 0.5f, n, n, n, n, n, n, n, 0, 0},
      {"bounce +50", {{"on_off", "ON"}, {"tcfolder\\bounce", "50"}},
       1, 14400, 14400, 0, 0.2119199f, -0.2119199f, 0.2119199f, 0.2119199f, 0.70096192f, 0.16506353f,
       n, n, n, n, n, n, n, 0, 0},
      {"bounce -50: the other way round, plain stereo input", {{"on_off", "ON"}, {"tcfolder\\bounce", "-50"}},
       1, 14400, 14400, 0, 0.2119199f, 0.2119199f, -0.2119199f, 0.2119199f, 1, 0, n, n, n, n, n, n, n, 0, 0},
      {"mix 50: both at 1", {{"on_off", "ON"}, {"mix", "50"}},
       1, -1, -1, 0, n, n, n, n, n, n, n, n, n, n, 1, 1, n, 0, 0},
      {"mix 80", {{"on_off", "ON"}, {"mix", "80"}},
       1, -1, -1, 0, n, n, n, n, n, n, n, n, n, n, 0.29562407f, 1, n, 0, 0},
  };
  DelayEngine* block = make(delay).block;
  // An expected NAN skips the field; otherwise the tolerance is relative, 2e-5 of the value, but
  // never below 2e-5 absolute.
  auto near = [](float actual, float expected, const char* field, const char* what) {
    if (std::isnan(expected)) return;
    EXPECT_NEAR(actual, expected, 2e-5 * std::max(1.0f, std::fabs(expected))) << field << ": " << what;
  };
  for (const Case& c : cases) {
    apply(delay, c.settings);
    // compile is expected to report false for every case of this table.
    EXPECT_FALSE(block->compile());
    const DelayEngine::Compiled& k = block->compiled();
    EXPECT_EQ(k.enabled, c.enabled) << c.what;
    // A length of -1 in a row means the lengths are not compared for that case.
    if (c.lengthL >= 0) {
      EXPECT_EQ(k.lengthL, c.lengthL) << c.what;
      EXPECT_EQ(k.lengthR, c.lengthR) << c.what;
    }
    near(k.tape, c.tape, "tape", c.what);
    near(k.matrix[0], c.mLL, "m_LL", c.what);
    near(k.matrix[1], c.mRL, "m_RL", c.what);
    near(k.matrix[2], c.mLR, "m_LR", c.what);
    near(k.matrix[3], c.mRR, "m_RR", c.what);
    near(k.inputC, c.c, "c", c.what);
    near(k.inputS, c.s, "s", c.what);
    near(k.pan[0], c.pLL, "p_LL", c.what);
    near(k.pan[1], c.pRL, "p_RL", c.what);
    near(k.pan[2], c.pLR, "p_LR", c.what);
    near(k.pan[3], c.pRR, "p_RR", c.what);
    near(k.dry, c.dry, "dry", c.what);
    near(k.wet, c.wet, "wet", c.what);
    near(k.increment, c.increment, "increment", c.what);
    near(k.depth, c.depth, "depth", c.what);
    EXPECT_EQ(k.offset, c.offset) << c.what;
    // Back to the defaults, so each row's settings apply on top of an untouched tree; a row
    // without on_off therefore sees the block off.
    resetNodes(delay);
  }
}

TEST_F(DelayEngineTest, FilterSectionsFollowTheTone) {
  DelayEngine* block = make(delay).block;
  struct Case {
    const char* lo;
    const char* hi;
    const char* analog;
    float fc;
  } cases[] = {{"20", "18000", "0", 20000}, {"400", "3000", "50", 3299.5081f}, {"1200", "900", "100", 1250}};
  // The corner the block computes in single precision, next to its value from the formula.
  auto corner = [](const char* analog) { return 20000.0f - std::pow(std::stof(analog) * 0.01f, 0.167f) * 18750.0f; };
  for (const Case& c : cases) {
    apply(delay, {{"tcfolder\\lo_damp", c.lo}, {"tcfolder\\hi_damp", c.hi}, {"tcfolder\\analog", c.analog}});
    block->compile();
    // The sections take the coefficients with the set, in exec, and a set waits while the one
    // before it takes over: played past that, the block has taken this one.
    time_blocks::process(block, Stereo(16 * (HandOver::kSamples / 16 + 1)));
    QuadBiquad cut, analog;
    cut.set_lohi_cut_1_order(std::stof(c.lo), std::stof(c.hi), 1.0f);
    // The single-precision corner must match the double-precision table value within 0.01 Hz
    // before the coefficients are compared.
    EXPECT_NEAR(corner(c.analog), c.fc, 0.01f);
    analog.set_lpf_2_order(corner(c.analog), 0.707f);
    for (int i = 0; i < 5; ++i) {
      // Compared with EXPECT_EQ, exactly: the block must reach bit-identical coefficients through
      // the same QuadBiquad setters. Both line sections get the cut, all four analog sections the
      // low-pass.
      for (int line = 0; line < 2; ++line) EXPECT_EQ(block->lineSection(line)->coefficients()[i], cut.coefficients()[i]);
      for (int s = 0; s < 4; ++s)
        EXPECT_EQ(block->analogSection(s)->coefficients()[i], analog.coefficients()[i]) << c.analog;
    }
  }
}

TEST_F(DelayEngineTest, EchoArrivesAtTheSetTime) {
  // No feedback, wet only: each line gives back its filtered input, `frames` later, exactly.
  tempo->getTempoNode()->setValue(120);
  presetTempo->setValue(90);
  struct Case {
    Settings settings;
    // frames is the expected delay at 48 kHz: 300 ms = 14400, 1 ms = 48, a triplet at 120 BPM =
    // 7992, an eighth at the preset 90 BPM = 16000.
    size_t frames;
  } cases[] = {
      {{{"dlytime\\rawdata", "300"}}, 14400},
      {{{"dlytime\\rawdata", "1"}}, 48},
      {{{"dlytime\\lock", "Global"}, {"dlytime\\sbdv", "1/4"}}, 24000},
      {{{"dlytime\\lock", "Global"}, {"dlytime\\sbdv", "Dotted 8th"}}, 18000},
      {{{"dlytime\\lock", "Global"}, {"dlytime\\sbdv", "Triplet"}}, 7992},
      {{{"dlytime\\lock", "Preset"}, {"dlytime\\sbdv", "1/8"}}, 16000},
  };
  for (const Case& c : cases) {
    Made m = make();
    apply(m.folder, {{"on_off", "ON"}, {"fdbk", "0"}, {"mix", "100"}});
    apply(m.folder, c.settings);
    m.block->compile();
    // The run covers the delay plus 512 frames, cut to whole buffers: 14400 + 512 = 14912 = 932 ×
    // 16.
    const size_t length = (c.frames + 512) / 16 * 16;
    // An impulse at frame 3, 1 on the left and −0.5 on the right, so the right output must be
    // exactly −0.5 times the left.
    const Stereo out = time_blocks::process(m.block, time_blocks::impulse(length, 3, 1.0f, -0.5f));

    std::vector<float> filtered(length, 0.0f);
    filtered[3] = 1.0f;
    LineFilters filters;
    // The reference impulse passes the default line filters buffer by buffer, as the line input
    // does.
    for (size_t at = 0; at < length; at += 16) filters.run(&filtered[at]);
    for (size_t i = 0; i < length; ++i) {
      const float expected = i >= c.frames ? filtered[i - c.frames] : 0.0f;
      // Exact equality: the line must move samples by whole frames with no interpolation when
      // modulation is off.
      ASSERT_EQ(out.l[i], expected) << c.frames << " at " << i;
      ASSERT_EQ(out.r[i], -0.5f * expected) << c.frames << " at " << i;
    }
  }
}

TEST_F(DelayEngineTest, FeedbackRecirculatesThroughTheFilters) {
  // 10 ms, 50 % feedback, a darker tone: the line input is the input plus m_LL times the tap.
  Made m = made({{"on_off", "ON"}, {"fdbk", "50"}, {"mix", "100"}, {"dlytime\\rawdata", "10"},
                 {"tcfolder\\analog", "50"}, {"tcfolder\\lo_damp", "100"}, {"tcfolder\\hi_damp", "6000"}});
  // L is 10 ms at 48 kHz; 400 buffers hold more than thirteen echoes.
  const size_t L = 480, length = 16 * 400;
  const Stereo out = time_blocks::process(m.block, time_blocks::impulse(length, 0, 1.0f, 0.0f));

  // Same tone as the block: 100 Hz low cut, 6000 Hz high cut and the analog corner for 50 %.
  LineFilters filters(100, 6000, 20000.0f - std::pow(0.5f, 0.167f) * 18750.0f);
  std::vector<float> line(length, 0.0f);
  // Feedback 50 % scaled by the 0.999 the compiled matrix carries.
  const float mLL = 0.5f * 0.999f;
  for (size_t at = 0; at < length; at += 16) {
    for (size_t k = 0; k < 16; ++k) {
      const size_t i = at + k;
      // The feedback is added before the filters of this buffer run, so every pass goes through
      // the filters again; since L = 480 is a whole number of buffers, the tap read here was
      // filtered in an earlier buffer.
      line[i] = (i == 0 ? 1.0f : 0.0f) + (i >= L ? mLL * line[i - L] : 0.0f);
    }
    filters.run(&line[at]);
  }
  for (size_t i = 0; i < length; ++i) {
    // The left output is the line delayed by L; the right input was silent and with no bounce
    // nothing crosses over.
    ASSERT_NEAR(out.l[i], i >= L ? line[i - L] : 0.0f, 2e-6) << i;
    ASSERT_EQ(out.r[i], 0.0f) << i;
  }
  // Each repeat carries about half the one before.
  for (size_t echo = 2; echo <= 8; ++echo) {
    const double ratio = time_blocks::energy(out.l, echo * L, (echo + 1) * L) /
                         time_blocks::energy(out.l, (echo - 1) * L, echo * L);
    // sqrt of the energy ratio is the amplitude ratio of successive repeats: 0.4995 from the
    // feedback, lowered a little by the filters each pass, hence the 0.1 tolerance.
    EXPECT_NEAR(std::sqrt(ratio), 0.5, 0.1) << echo;
  }
}

TEST_F(DelayEngineTest, FullBounceAlternatesTheRepeats) {
  // +100 %: only the left line takes the input (the mono sum); each pass turns the repeat a quarter
  // round into the other line, so repeats alternate left, right, left (inverted), ... The time is
  // long enough for the low cut's tail of one repeat to be gone by the next.
  Made m = made({{"on_off", "ON"}, {"fdbk", "80"}, {"mix", "100"}, {"dlytime\\rawdata", "100"},
                 {"tcfolder\\bounce", "100"}});
  // L is 100 ms; 1900 buffers = 30400 frames reach past the window of the fifth echo, which ends
  // at 6L = 28800.
  const size_t L = 4800, length = 16 * 1900;
  const Stereo out = time_blocks::process(m.block, time_blocks::impulse(length, 0, 0.0f, 1.0f));
  auto window = [&](const std::vector<float>& x, size_t echo) { return time_blocks::energy(x, echo * L, (echo + 1) * L); };
  // Nothing comes out before the first repeat: with mix 100 the dry impulse is silent.
  EXPECT_EQ(time_blocks::energy(out.l, 0, L) + time_blocks::energy(out.r, 0, L), 0.0);
  for (size_t echo = 1; echo <= 5; ++echo) {
    const bool left = echo % 2 == 1;
    const double on = window(left ? out.l : out.r, echo);
    const double off = window(left ? out.r : out.l, echo);
    EXPECT_GT(on, 1e-3) << echo;
    // The other output's share must be below 1e-8 of the echo's energy: the quarter turn sends
    // each repeat wholly into one line.
    EXPECT_LT(off, on * 1e-8) << echo;
  }
  // The first repeat is the filtered half of the right input (the mono sum into the left line).
  std::vector<float> unit(32, 0.0f);
  unit[0] = 1.0f;
  LineFilters filters;
  // Two buffers so the filters' response spreads over 32 samples, enough for its peak.
  filters.run(&unit[0]);
  filters.run(&unit[16]);
  // The 0.5 is the input weight at bounce +100 (c = s = 0.5), so only half the right input enters
  // the left line.
  EXPECT_NEAR(out.l[time_blocks::peakAt(out.l, L, 2 * L)], 0.5f * unit[time_blocks::peakAt(unit, 0, 32)], 1e-6f);
  // The third comes back inverted.
  const float third = out.l[time_blocks::peakAt(out.l, 3 * L, 4 * L)];
  const float first = out.l[time_blocks::peakAt(out.l, L, 2 * L)];
  // Two quarter turns make a half turn, so the third repeat has the opposite sign of the first.
  EXPECT_LT(third * first, 0.0f);
}

TEST_F(DelayEngineTest, DualModeTimesBalanceAndPans) {
  // Left line 300 ms, right line 200 ms; the impulse into both lines.
  struct Case {
    const char* what;
    Settings settings;
    double leftAt14400, rightAt9600, rightAt14400, leftAt9600;  // relative energies, 1 = a full echo
  } cases[] = {
      {"hard pans, balanced", {}, 1, 1, 0, 0},
      {"balance fully left silences the right line", {{"ddfolder\\mixb", "-100"}}, 1, 0, 0, 0},
      {"balance fully right silences the left line", {{"ddfolder\\mixb", "100"}}, 0, 1, 0, 0},
      {"pans swapped", {{"ddfolder\\panl", "100"}, {"ddfolder\\panr", "-100"}}, 0, 0, 1, 1},
  };
  // 950 buffers = 15200 frames, enough for the window around the 300 ms echo (up to 14800).
  const Stereo in = time_blocks::impulse(16 * 950, 0, 1.0f, 1.0f);
  double full = 0;
  for (const Case& c : cases) {
    Made m = make();
    apply(m.folder, {{"on_off", "ON"}, {"fdbk", "0"}, {"mix", "100"}, {"ddfolder\\on_off", "ON"},
                     {"ddfolder\\rtime\\rawdata", "200"}});
    apply(m.folder, c.settings);
    m.block->compile();
    const Stereo out = time_blocks::process(m.block, in);
    // Energy from 100 frames before to 400 after the echo, room for the filtered impulse's tail.
    auto around = [&](const std::vector<float>& x, size_t at) { return time_blocks::energy(x, at - 100, at + 400); };
    // The first case's left echo is the full reference all other energies are divided by.
    if (full == 0) full = around(out.l, 14400);
    ASSERT_GT(full, 0.1);
    EXPECT_NEAR(around(out.l, 14400) / full, c.leftAt14400, 1e-6) << c.what;
    EXPECT_NEAR(around(out.r, 9600) / full, c.rightAt9600, 1e-6) << c.what;
    EXPECT_NEAR(around(out.r, 14400) / full, c.rightAt14400, 1e-6) << c.what;
    EXPECT_NEAR(around(out.l, 9600) / full, c.leftAt9600, 1e-6) << c.what;
  }
}

TEST_F(DelayEngineTest, ModulationSwingsTheDelayAroundTheSetTime) {
  // 300 ms, full depth at 1 Hz: depth 1250 C(1) / 20^(1/4) = 591 frames; the lines are shortened by
  // half of it, so the echoes come between 300 ms - 295 and + 296 frames, one cycle a second.
  Made m = made({{"on_off", "ON"}, {"fdbk", "0"}, {"mix", "100"}, {"modfolder\\on_off", "ON"},
                 {"modfolder\\dpth", "100"}});
  const float depth = m.block->compiled().depth;
  ASSERT_NEAR(depth, 591.1f, 0.1f);
  // 130 impulses 1200 frames apart, plus the 300 ms delay and 800 frames of headroom for the last
  // echo.
  const size_t spacing = 1200, count = 130, length = 14400 + 800 + spacing * count;
  Stereo in((length + 15) / 16 * 16);
  for (size_t e = 0; e < count; ++e) in.l[e * spacing] = 1.0f;
  const Stereo out = time_blocks::process(m.block, in);
  std::vector<double> delays;
  for (size_t e = 0; e < count; ++e) {
    const size_t sent = e * spacing;
    // Each echo's peak is searched 14000 to 15000 frames after its impulse, a window wider than
    // the 14400 ± 296 swing.
    delays.push_back(static_cast<double>(time_blocks::peakAt(out.l, sent + 14000, sent + 14000 + 1000) - sent));
  }
  // The echoes sample the swing every 1200 frames (30 frames of it) and the triangle turns at 0.011
  // and 0.989: the extremes lie within that of the ends.
  const auto [shortest, longest] = std::minmax_element(delays.begin(), delays.end());
  EXPECT_GE(*shortest, 14400 - depth / 2 - 1);
  EXPECT_LE(*shortest, 14400 - depth / 2 + 30);
  EXPECT_LE(*longest, 14400 + depth / 2 + 1);
  EXPECT_GE(*longest, 14400 + depth / 2 - 30);
  double mean = 0;
  // The first 120 echoes are three whole cycles at 40 echoes a second, so the triangle's swing
  // averages out.
  for (size_t e = 0; e < 120; ++e) mean += delays[e] / 120;
  EXPECT_NEAR(mean, 14400, 5) << "centred on the set time";
  // 40 echoes a second: the pattern repeats after 40.
  for (size_t e = 0; e + 40 < count; ++e) EXPECT_NEAR(delays[e + 40], delays[e], 4) << e;
}

TEST_F(DelayEngineTest, SwitchedOffPassesTheInputWhileTheRepeatsRingOut) {
  // Never switched on: exactly the input.
  const Stereo noise = time_blocks::noise(16 * 300, 4, 0.7f);
  Made idle = made({{"mix", "100"}});
  const Stereo passed = time_blocks::process(idle.block, noise);
  EXPECT_EQ(passed.l, noise.l);
  EXPECT_EQ(passed.r, noise.r);

  // On with an impulse in the lines, then off: the input passes at gain 1 and does not enter the
  // lines; the repeats go on as they would have without any input.
  const Settings on{{"on_off", "ON"}, {"fdbk", "60"}, {"mix", "50"}, {"dlytime\\rawdata", "20"}};
  // Twin blocks with the same settings and the same impulse history, so after switching off they
  // differ only in what they hear next.
  Made a = made(on), b = made(on);
  const Stereo kick = time_blocks::impulse(16 * 100, 0, 1.0f, 1.0f);
  time_blocks::process(a.block, kick);
  time_blocks::process(b.block, kick);
  // Made holds pointers, so the copies in the loop act on the same blocks.
  for (Made x : {a, b}) {
    apply(x.folder, {{"on_off", "OFF"}});
    x.block->compile();
  }
  const Stereo withInput = time_blocks::process(a.block, noise);
  const Stereo silent = time_blocks::process(b.block, Stereo(noise.size()));
  EXPECT_GT(time_blocks::energy(silent.l, 0, noise.size()), 1e-3) << "the repeats are still there";
  for (size_t i = 0; i < noise.size(); ++i) {
    // The input passes at gain 1 on top of repeats identical to the silent twin's: the input does
    // not reach the lines while off.
    ASSERT_NEAR(withInput.l[i] - noise.l[i], silent.l[i], 1e-6) << i;
    ASSERT_NEAR(withInput.r[i] - noise.r[i], silent.r[i], 1e-6) << i;
  }
}

// Switched on again while the repeats of an earlier sound still ring, the delay lets them ring on
// under what it hears from then on: on silence it plays exactly what a twin left off plays (the
// same repeats, decaying by the feedback), and what it hears is repeated on top of them.
TEST_F(DelayEngineTest, SwitchedOnAgainTheRepeatsRingOn) {
  const Settings on{{"on_off", "ON"}, {"fdbk", "90"}, {"mix", "50"}, {"dlytime\\rawdata", "20"}};
  Made again = made(on), leftOff = made(on);
  // Both blocks take the same impulse, are switched off and play 100 silent buffers, so their
  // lines are equal when one is switched on.
  for (Made m : {again, leftOff}) {
    time_blocks::process(m.block, time_blocks::impulse(16 * 100, 0, 1.0f, 1.0f));
    apply(m.folder, {{"on_off", "OFF"}});
    m.block->compile();
    time_blocks::process(m.block, Stereo(16 * 100));
  }
  apply(again.folder, {{"on_off", "ON"}});
  again.block->compile();
  const Stereo after = time_blocks::process(again.block, Stereo(16 * 300));
  const Stereo twin = time_blocks::process(leftOff.block, Stereo(16 * 300));
  EXPECT_GT(time_blocks::energy(after.l, 0, after.size()), 1e-3) << "the repeats ring on";
  // Exact equality: switching on neither clears nor scales the lines that still ring.
  EXPECT_EQ(after.l, twin.l);
  EXPECT_EQ(after.r, twin.r);

  const Stereo kick = time_blocks::impulse(16 * 100, 0, 1.0f, 1.0f);
  const Stereo heard = time_blocks::process(again.block, kick);
  const Stereo ringing = time_blocks::process(leftOff.block, Stereo(kick.size()));
  // Past the dry impulse, the difference is the new sound's first repeat, 20 ms on.
  float added = 0.0f;
  // Starting at frame 100 skips the dry impulse; the new impulse's first repeat at 20 ms = 960
  // frames lies inside the 1600 frames played.
  for (size_t i = 100; i < kick.size(); ++i) added = std::max(added, std::fabs(heard.l[i] - ringing.l[i]));
  EXPECT_GT(added, 0.3f) << "and it repeats what it hears on top";
}

TEST_F(DelayEngineTest, FadeScalesTheLineInputNotTheDryPath) {
  const Stereo in = time_blocks::noise(16 * 160, 8, 0.5f);
  // Wet only: the faded run hears what a run without a fade hears from a pre-scaled input.
  const Settings wet{{"on_off", "ON"}, {"fdbk", "40"}, {"mix", "100"}, {"dlytime\\rawdata", "5"}};
  // The blocks are held outside the set-up lambdas so they outlive them.
  std::unique_ptr<DelayEngine> first, second;
  const FadeRun faded = playThroughProcessor(in, 30, {}, [&] {
    Node* folder = freshFolder("delay");
    first.reset(new DelayEngine(folder, tempo.get()));
    apply(folder, wet);
  });
  // The gains played must reach below 0.01, proof that the fade really ran.
  ASSERT_LT(*std::min_element(faded.gains.begin(), faded.gains.end()), 0.01f) << "a fade ran";
  // The second run gets the first run's gains and no fade of its own; matching outputs show the
  // fade acts only on the line input.
  const FadeRun scaled = playThroughProcessor(in, 0, faded.gains, [&] {
    Node* folder = freshFolder("delay");
    second.reset(new DelayEngine(folder, tempo.get()));
    apply(folder, wet);
  });
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(faded.out.l[i], scaled.out.l[i], 1e-6) << i;
    ASSERT_NEAR(faded.out.r[i], scaled.out.r[i], 1e-6) << i;
  }

  // Dry only: the fade leaves the signal alone.
  std::unique_ptr<DelayEngine> third;
  const FadeRun dry = playThroughProcessor(in, 30, {}, [&] {
    Node* folder = freshFolder("delay");
    third.reset(new DelayEngine(folder, tempo.get()));
    apply(folder, {{"on_off", "ON"}, {"mix", "0"}});
  });
  ASSERT_LT(*std::min_element(dry.gains.begin(), dry.gains.end()), 0.01f) << "a fade ran";
  // With mix 0 the output must be the input exactly despite the fade.
  EXPECT_EQ(dry.out.l, in.l);
  EXPECT_EQ(dry.out.r, in.r);
}

TEST_F(DelayEngineTest, AudioThreadNeverAllocates) {
  // Modulation, dual mode, tape, bounce and a 2 ms time all on, so the paths that use them run
  // inside the armed window.
  Made m = made({{"on_off", "ON"}, {"modfolder\\on_off", "ON"}, {"ddfolder\\on_off", "ON"}, {"tcfolder\\tape", "60"},
                 {"tcfolder\\bounce", "30"}, {"dlytime\\rawdata", "2"}});
  float buffer[2][16] = {};
  allocation_hook::reset();
  allocation_hook::arm();
  for (int i = 0; i < 2000; ++i) {
    // Writes into the buffer keep accumulating, so the block keeps getting nonzero input for the
    // whole run.
    buffer[i % 2][i % 16] = 0.25f;
    DelayEngine::exec(m.block, buffer);
  }
  allocation_hook::disarm();
  EXPECT_EQ(allocation_hook::count(), 0u);
}

TEST_F(DelayEngineTest, TempoSourceAtZeroKeepsTheReadsInsideTheLines) {
  // A source reading 0 BPM: the time falls back to the raw time (times its subdivision), the LFO
  // stands still at full depth, and every read stays a finite sample of the lines.
  auto* still = new NodeFloat(pst, "still", "Still", 0, 240, 0, "BPM", 0.5f, false, 1);
  tempo->addTempoSource(still, "Still");
  Made m = made({{"on_off", "ON"}, {"mix", "100"}, {"fdbk", "0"}, {"dlytime\\lock", "Still"},
                 {"dlytime\\sbdv", "1/8"}, {"modfolder\\on_off", "ON"}, {"modfolder\\rate\\lock", "Still"}});
  EXPECT_EQ(m.block->compiled().increment, 0.0f);
  EXPECT_EQ(m.block->compiled().depth, 1250.0f);
  // The 1/8 subdivision halves the raw 300 ms to 150 ms, and half the 1250-frame depth, 625, comes
  // off the line: about 7200 − 625 = 6575 frames.
  EXPECT_EQ(m.block->compiled().lengthL, static_cast<int32_t>(std::round(150 * 48.000004f - 625)));
  const Stereo out = time_blocks::process(m.block, time_blocks::noise(16 * 1000, 2, 0.5f));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
  // The echo arrives after about 6575 frames, so the energy from frame 8000 on holds it.
  EXPECT_GT(time_blocks::energy(out.l, 8000, out.size()), 1.0) << "the echo is there";
}

TEST_F(DelayEngineTest, ExternalSwitchJoinsEnable) {
  Made m = make();
  struct Case {
    const char* enable;
    bool external;
    int enabled;
  } cases[] = {{"ON", true, 1}, {"ON", false, 0}, {"OFF", true, 0}, {"OFF", false, 0}};
  for (const Case& c : cases) {
    apply(m.folder, {{"on_off", c.enable}});
    m.block->setExtOnOff(c.external);
    m.block->compile();
    EXPECT_EQ(m.block->compiled().enabled, c.enabled) << c.enable << " " << c.external;
  }
}
