// The reverb: its nodes, the compiled values against the formulas, the damping sections and
// diffusers, and what it does to known signals (dry until the first arrival, decay by mode,
// switching off, the modulation oscillators, the fade on the network input), without allocating
// on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/GainGlide.h"
#include "dsp/HandOver.h"
#include "dsp/QuadBiquad.h"
#include "dsp/SchroederAllPass.h"
#include "effects/ReverbFDN.h"
#include "tests/audio/AllocationHook.h"
#include "tests/effects/TimeBlocksFixture.h"
#include "tests/support/FrozenClock.h"
#include "tests/support/ReplyLines.h"

using time_blocks::Stereo;

namespace {

class ReverbFDNTest : public TimeBlocksFixture {
 protected:
  struct Made {
    ReverbFDN* block;
    Node* folder;
  };
  Made make(Node* folder = nullptr) {
    if (folder == nullptr) folder = freshFolder("reverb");
    blocks.emplace_back(new ReverbFDN(folder));
    return {blocks.back().get(), folder};
  }
  Made made(const Settings& settings) {
    Made m = make();
    apply(m.folder, settings);
    m.block->compile();
    return m;
  }
  std::vector<std::unique_ptr<ReverbFDN>> blocks;
};

// Level (dB) of both channels over [from, to) seconds.
double levelDb(const Stereo& x, double from, double to) {
  const size_t a = static_cast<size_t>(from * 48000), b = static_cast<size_t>(to * 48000);
  const double e = (time_blocks::energy(x.l, a, b) + time_blocks::energy(x.r, a, b)) / static_cast<double>(b - a);
  return 10 * std::log10(e + 1e-30);
}

}  // namespace

TEST_F(ReverbFDNTest, NodeTree) {
  ReverbFDN* block = make(reverb).block;
  const std::vector<std::string> expected = {
      R"(root\app\reverb:{"desc":"Rev","value":"","type":"item","style":"color:#FF00FF;mode:mini;","item_type":"hfolder","def":""})",
      R"(root\app\reverb\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF","options":["ON","OFF"]})",
      R"(root\app\reverb\mode:{"desc":"Mode","value":"ROOM","type":"enum","def":"ROOM","options":["ROOM","HALL","GALAXY"]})",
      R"(root\app\reverb\decay:{"desc":"Decay","value":0.200000,"type":"float","link":true,"min":0.000000,"max":1.000000,"def":0.200000,"unit":"","shape":0.200000,"inv":0})",
      R"(root\app\reverb\mix:{"desc":"Dry-Wet","value":0.500000,"type":"float","link":true,"min":0.000000,"max":1.000000,"def":0.500000,"unit":"","shape":0.500000,"inv":0})",
      R"(root\app\reverb\mod:{"desc":"Modulation","value":25.000000,"type":"float","min":0.000000,"max":100.000000,"def":25.000000,"unit":"%","shape":0.500000,"inv":0,"dec":0})",
      R"(root\app\reverb\hi_damp:{"desc":"Hi Damp","value":10000.000000,"type":"float","link":true,"min":900.000000,"max":18000.000000,"def":10000.000000,"unit":"Hz","shape":0.200000,"inv":1,"dec":0})",
      R"(root\app\reverb\lo_damp:{"desc":"Lo Damp","value":20.000000,"type":"float","link":true,"min":20.000000,"max":1200.000000,"def":20.000000,"unit":"Hz","shape":0.200000,"inv":0,"dec":0})",
  };
  EXPECT_EQ(splitLines(reverb->getJSON(DESC_FULL, true)), expected);
  EXPECT_EQ(block->getOnOff(), at(reverb, "on_off"));
  EXPECT_STREQ(block->getName(), "ReverbFDN");
  AudioProcessor::attachOfflineCompiler();
  const FrozenClock frozen;  // the audio has just run when the switch changes
  AudioProcessor::processAudio();
  apply(reverb, {{"on_off", "ON"}});
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);
}

TEST_F(ReverbFDNTest, CompiledValuesFollowTheFormulas) {
  // Feedback g^Dk with g = e^(ln 0.001 / (T60 x 48000)), T60 = a + b x decay by mode; the lengths
  // are the GALAXY set in every mode. Values from the formulas with g rounded to single precision
  // before the power, as the block keeps it (at 30 s that rounding alone moves g^3749 by 1e-4).
  struct Case {
    const char* what;
    Settings settings;
    int enabled;
    float feedback[4];
    float depth, dry, wet;
  } cases[] = {
      {"ROOM, decay 0.2: T60 0.28 s", {{"on_off", "ON"}},
       1, {0.50143559f, 0.28430203f, 0.20460628f, 0.14559523f}, 0.4f, 1, 1},
      {"ROOM, decay 0: T60 0.1 s", {{"on_off", "ON"}, {"decay", "0"}},
       1, {0.14475202f, 0.02955455f, 0.011765874f, 0.0045380994f}, 0.4f, 1, 1},
      {"HALL, decay 0.5: T60 2 s", {{"on_off", "ON"}, {"mode", "HALL"}, {"decay", "0.5"}},
       1, {0.90789852f, 0.83857574f, 0.80083893f, 0.76359076f}, 0.4f, 1, 1},
      {"GALAXY, decay 1: T60 30 s", {{"on_off", "ON"}, {"mode", "GALAXY"}, {"decay", "1"}},
       1, {0.99361652f, 0.98839958f, 0.98538781f, 0.98228217f}, 0.4f, 1, 1},
      {"mix 0: dry only, modulation 0 still modulates", {{"on_off", "ON"}, {"mix", "0"}, {"mod", "0"}},
       1, {0.50143559f, 0.28430203f, 0.20460628f, 0.14559523f}, 0.2f, 1, 0},
      {"mix 1: wet only, full modulation", {{"on_off", "ON"}, {"mix", "1"}, {"mod", "100"}},
       1, {0.50143559f, 0.28430203f, 0.20460628f, 0.14559523f}, 1.0f, 0, 1},
      {"mix 0.25", {{"on_off", "ON"}, {"mix", "0.25"}},
       1, {0.50143559f, 0.28430203f, 0.20460628f, 0.14559523f}, 0.4f, 1, 0.24025307f},
      {"off: dry at 1, the wet gain kept", {{"mix", "1"}},
       0, {0.50143559f, 0.28430203f, 0.20460628f, 0.14559523f}, 0.4f, 1, 1},
  };
  ReverbFDN* block = make(reverb).block;
  const float weights[4] = {0.063194052f, 0.1151421f, 0.14525692f, 0.17640693f};
  const unsigned lengths[4] = {1343, 2447, 3087, 3749};
  for (const Case& c : cases) {
    apply(reverb, c.settings);
    EXPECT_FALSE(block->compile());
    const ReverbFDN::Compiled& k = block->compiled();
    EXPECT_EQ(k.enabled, c.enabled) << c.what;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(k.length[i], lengths[i]) << c.what;
      EXPECT_NEAR(k.feedback[i], c.feedback[i], 1e-6) << c.what << " line " << i + 1;
      EXPECT_NEAR(k.weight[i], weights[i], 1e-7) << c.what;
    }
    EXPECT_NEAR(k.depth, c.depth, 1e-6) << c.what;
    EXPECT_NEAR(k.dry, c.dry, 1e-6) << c.what;
    EXPECT_NEAR(k.wet, c.wet, 1e-6) << c.what;
    resetNodes(reverb);
  }
}

TEST_F(ReverbFDNTest, DampingSectionsAndDiffusers) {
  ReverbFDN* block = make(reverb).block;
  struct Case {
    const char* lo;
    const char* hi;
    const char* mode;
  } cases[] = {{"20", "10000", "ROOM"}, {"300", "3000", "HALL"}, {"1200", "900", "GALAXY"}};
  for (const Case& c : cases) {
    apply(reverb, {{"lo_damp", c.lo}, {"hi_damp", c.hi}, {"mode", c.mode}});
    block->compile();
    // The sections take the coefficients with the set, in exec, and a set waits while the one
    // before it takes over: played past that, the block has taken this one.
    time_blocks::process(block, time_blocks::Stereo(16 * (HandOver::kSamples / 16 + 1)));
    for (int k = 0; k < 4; ++k) {
      // The section carries the line's feedback and the Hadamard 1/2.
      QuadBiquad reference;
      reference.set_lohi_cut_1_order(std::stof(c.lo), std::stof(c.hi), block->compiled().feedback[k] * 0.5f);
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(block->dampingSection(k)->coefficients()[i], reference.coefficients()[i]) << c.mode << " " << k;
    }
  }
  // Diffusers: GALAXY all-pass lengths, gains e^(-0.6568152 Lk / L1).
  const unsigned delays[4] = {214, 412, 379, 341};
  const float gains[4] = {0.51850003f, 0.28237404f, 0.31247271f, 0.35112696f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(block->allPass(k)->delay(), delays[k]);
    EXPECT_NEAR(block->allPass(k)->gain(), gains[k], 1e-6);
    EXPECT_EQ(block->allPass(k)->size(), 2048u);
  }
}

TEST_F(ReverbFDNTest, DryUntilTheFirstArrivalThenADenseStereoTail) {
  // Half mix (dry 1, wet 1): the earliest read is line 1, 1343 samples back less at most
  // 0.4 x 11 samples of modulation.
  Made m = made({{"on_off", "ON"}});
  const Stereo in = time_blocks::impulse(16 * 600, 0, 1.0f, 0.0f);
  const Stereo out = time_blocks::process(m.block, in);
  for (size_t i = 0; i < 1338; ++i) {
    ASSERT_EQ(out.l[i], in.l[i]) << i;
    ASSERT_EQ(out.r[i], in.r[i]) << i;
  }
  EXPECT_GT(time_blocks::energy(out.l, 1338, 1400), 1e-6);
  // Left and right differ (the sum and difference of the weighted taps), both carry the tail.
  EXPECT_GT(time_blocks::energy(out.r, 2000, 9600), 1e-4);
  EXPECT_GT(time_blocks::energy(out.l, 2000, 9600), 1e-4);
  double difference = 0;
  for (size_t i = 2000; i < 9600; ++i) difference += std::fabs(out.l[i] - out.r[i]);
  EXPECT_GT(difference, 0.1);
}

TEST_F(ReverbFDNTest, DecayFollowsTheMode) {
  // Wet only, an impulse: the level falls at about 60 dB per T60. The diffusers lengthen each
  // loop (slower) and the damping sections take their share on every pass (faster), so the fall
  // is measured against a band around the nominal rate, over a stretch of the tail well above the
  // noise floor.
  struct Case {
    Settings settings;
    double t60, from, to;
  } cases[] = {
      {{{"decay", "0"}}, 0.1, 0.05, 0.15},
      {{{"decay", "1"}}, 1.0, 0.3, 1.0},
      {{{"mode", "HALL"}, {"decay", "0.5"}}, 2.0, 0.3, 1.5},
      {{{"mode", "GALAXY"}, {"decay", "0.1"}}, 4.8, 0.3, 2.5},
  };
  const Stereo in = time_blocks::impulse(16 * 3000 * 3, 0, 1.0f, 1.0f);
  for (const Case& c : cases) {
    Made m = made({{"on_off", "ON"}, {"mix", "1"}});
    apply(m.folder, c.settings);
    m.block->compile();
    const Stereo out = time_blocks::process(m.block, in);
    const double fall = (levelDb(out, c.from, c.from + 0.05) - levelDb(out, c.to, c.to + 0.05)) / (c.to - c.from);
    EXPECT_GT(fall, 60 / c.t60 * 0.75) << c.t60;
    EXPECT_LT(fall, 60 / c.t60 * 1.25) << c.t60;
  }
  // GALAXY at full decay: after 2.5 s less than 15 dB down.
  Made galaxy = made({{"on_off", "ON"}, {"mix", "1"}, {"mode", "GALAXY"}, {"decay", "1"}});
  const Stereo out = time_blocks::process(galaxy.block, in);
  EXPECT_LT(levelDb(out, 0.1, 0.15) - levelDb(out, 2.5, 2.55), 15);
}

TEST_F(ReverbFDNTest, SwitchedOffPassesTheInputWhileTheTailRingsOut) {
  const Stereo noise = time_blocks::noise(16 * 400, 6, 0.7f);
  Made idle = made({{"mix", "1"}});
  const Stereo passed = time_blocks::process(idle.block, noise);
  EXPECT_EQ(passed.l, noise.l);
  EXPECT_EQ(passed.r, noise.r);

  const Settings on{{"on_off", "ON"}, {"mode", "HALL"}, {"mix", "0.7"}};
  Made a = made(on), b = made(on);
  const Stereo kick = time_blocks::impulse(16 * 300, 0, 1.0f, 1.0f);
  time_blocks::process(a.block, kick);
  time_blocks::process(b.block, kick);
  for (Made x : {a, b}) {
    apply(x.folder, {{"on_off", "OFF"}});
    x.block->compile();
  }
  const Stereo withInput = time_blocks::process(a.block, noise);
  const Stereo silent = time_blocks::process(b.block, Stereo(noise.size()));
  EXPECT_GT(time_blocks::energy(silent.l, 0, noise.size()), 1e-4) << "the tail is still there";
  // The dry gain glides to 1 over the first few milliseconds (under the fade on the unit).
  for (size_t i = GainGlide<2>::kSamples; i < noise.size(); ++i) {
    ASSERT_NEAR(withInput.l[i] - noise.l[i], silent.l[i], 1e-6) << i;
    ASSERT_NEAR(withInput.r[i] - noise.r[i], silent.r[i], 1e-6) << i;
  }
}

// Switched on again while the tail of an earlier sound still rings, the reverb lets it ring on under
// what it hears from then on: on silence it plays exactly what a twin left off plays, and what it
// hears rings on top of that tail.
TEST_F(ReverbFDNTest, SwitchedOnAgainTheTailRingsOn) {
  const Settings on{{"on_off", "ON"}, {"mode", "GALAXY"}, {"decay", "1"}, {"mix", "0.7"}};
  Made again = made(on), leftOff = made(on);
  for (Made m : {again, leftOff}) {
    time_blocks::process(m.block, time_blocks::impulse(16 * 300, 0, 1.0f, 1.0f));
    apply(m.folder, {{"on_off", "OFF"}});
    m.block->compile();
    time_blocks::process(m.block, Stereo(16 * 100));
  }
  apply(again.folder, {{"on_off", "ON"}});
  again.block->compile();
  const Stereo after = time_blocks::process(again.block, Stereo(16 * 1000));
  const Stereo twin = time_blocks::process(leftOff.block, Stereo(16 * 1000));
  EXPECT_GT(time_blocks::energy(after.l, 0, after.size()), 1e-4) << "the tail rings on";
  EXPECT_EQ(after.l, twin.l);
  EXPECT_EQ(after.r, twin.r);

  const Stereo kick = time_blocks::impulse(16 * 300, 0, 1.0f, 1.0f);
  const Stereo heard = time_blocks::process(again.block, kick);
  const Stereo ringing = time_blocks::process(leftOff.block, Stereo(kick.size()));
  // Past the dry impulse, the difference is the new sound's own tail.
  double added = 0;
  for (size_t i = 100; i < kick.size(); ++i) added += std::pow(heard.l[i] - ringing.l[i], 2);
  EXPECT_GT(added, 1e-4) << "and it rings with what it hears on top";
}

TEST_F(ReverbFDNTest, EveryModulationOscillatorRunsAFullTriangle) {
  // Each oscillator travels 0 .. 1 and back in 2 / (increment x 48000) seconds, the first one (which
  // starts at 0 moving up) included.
  Made m = made({{"on_off", "ON"}});
  const ReverbFDN::Lfo* lfo = m.block->lfos();
  const double seconds[4] = {3.54, 1.41, 6.56, 4.82};
  float low[4], high[4];
  size_t turns[4] = {}, lastTurn[4] = {}, firstTurn[4] = {};
  float direction[4];
  for (int k = 0; k < 4; ++k) {
    low[k] = high[k] = lfo[k].position;
    direction[k] = lfo[k].direction;
  }
  float buffer[2][16] = {};
  const size_t blocks = 3000 * 14;  // 14 s
  for (size_t b = 0; b < blocks; ++b) {
    ReverbFDN::exec(m.block, buffer);
    for (int k = 0; k < 4; ++k) {
      low[k] = std::min(low[k], lfo[k].position);
      high[k] = std::max(high[k], lfo[k].position);
      if (lfo[k].direction != direction[k]) {
        direction[k] = lfo[k].direction;
        if (turns[k]++ == 0) firstTurn[k] = b;
        lastTurn[k] = b;
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(low[k], -16 * lfo[k].increment) << k;
    EXPECT_LT(low[k], 16 * lfo[k].increment) << k;
    EXPECT_GE(high[k], 1.0f) << k;
    EXPECT_LT(high[k], 1.0f + 16 * lfo[k].increment) << k;
    ASSERT_GE(turns[k], 3u) << k;
    const double halfCycle = static_cast<double>(lastTurn[k] - firstTurn[k]) / static_cast<double>(turns[k] - 1) * 16 / 48000;
    EXPECT_NEAR(2 * halfCycle, seconds[k], 0.02 * seconds[k]) << k;
  }
}

TEST_F(ReverbFDNTest, FadeScalesTheNetworkInput) {
  const Stereo in = time_blocks::noise(16 * 300, 13, 0.5f);
  const Settings wet{{"on_off", "ON"}, {"mix", "1"}, {"mode", "HALL"}};
  std::unique_ptr<ReverbFDN> first, second, third;
  const FadeRun faded = playThroughProcessor(in, 100, {}, [&] {
    Node* folder = freshFolder("reverb");
    first.reset(new ReverbFDN(folder));
    apply(folder, wet);
  });
  ASSERT_LT(*std::min_element(faded.gains.begin(), faded.gains.end()), 0.01f) << "a fade ran";
  const FadeRun scaled = playThroughProcessor(in, 0, faded.gains, [&] {
    Node* folder = freshFolder("reverb");
    second.reset(new ReverbFDN(folder));
    apply(folder, wet);
  });
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(faded.out.l[i], scaled.out.l[i], 1e-5) << i;
    ASSERT_NEAR(faded.out.r[i], scaled.out.r[i], 1e-5) << i;
  }
  // Dry only: the fade leaves the signal alone.
  const FadeRun dry = playThroughProcessor(in, 100, {}, [&] {
    Node* folder = freshFolder("reverb");
    third.reset(new ReverbFDN(folder));
    apply(folder, {{"on_off", "ON"}, {"mix", "0"}});
  });
  ASSERT_LT(*std::min_element(dry.gains.begin(), dry.gains.end()), 0.01f) << "a fade ran";
  EXPECT_EQ(dry.out.l, in.l);
  EXPECT_EQ(dry.out.r, in.r);
}

TEST_F(ReverbFDNTest, AudioThreadNeverAllocates) {
  Made m = made({{"on_off", "ON"}, {"mode", "GALAXY"}, {"decay", "1"}, {"mod", "100"}});
  float buffer[2][16] = {};
  allocation_hook::reset();
  allocation_hook::arm();
  for (int i = 0; i < 2000; ++i) {
    buffer[i % 2][i % 16] = 0.25f;
    ReverbFDN::exec(m.block, buffer);
  }
  allocation_hook::disarm();
  EXPECT_EQ(allocation_hook::count(), 0u);
}

TEST_F(ReverbFDNTest, LineLengthsStayInsideTheRings) {
  // The lengths are writable globals; whatever they hold, every line reads behind the samples of
  // the current buffer and inside its 16384-sample ring.
  const int saved[4] = {GALAXY_DELAY_1, GALAXY_DELAY_2, GALAXY_DELAY_3, GALAXY_DELAY_4};
  GALAXY_DELAY_1 = 40000;
  GALAXY_DELAY_2 = 3;
  GALAXY_DELAY_3 = -7;
  GALAXY_DELAY_4 = 16384;
  Made m = made({{"on_off", "ON"}, {"mode", "HALL"}});
  GALAXY_DELAY_1 = saved[0];
  GALAXY_DELAY_2 = saved[1];
  GALAXY_DELAY_3 = saved[2];
  GALAXY_DELAY_4 = saved[3];
  const uint32_t expected[4] = {16368, 124, 124, 16368};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.block->compiled().length[k], expected[k]) << k;
  const Stereo out = time_blocks::process(m.block, time_blocks::noise(16 * 3000, 2, 0.5f));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
}

TEST_F(ReverbFDNTest, ExternalSwitchJoinsEnable) {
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
