// The equalizer and its band equalizer: the nodes as the application builds them, the cut and
// band coefficients compile() derives from them, the frequency response against the analytic one,
// the switch, the general band equalizer's labels, Q and mono form, no allocation, and compile()
// racing the DSP function.
#include "effects/Equalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "effects/BandEqN.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "tests/effects/EqualizerFixture.h"

namespace {
using eqfx::BlockFixture;
using eqfx::Buffer;
using eqfx::cd;
using eqfx::kFs;
using eqfx::kPi;
using eqfx::Section;

// The sections as their formulas define them, in double precision.
Section identity() { return {1, 0, 0, 0, 0}; }
// The bilinear transform's prewarped frequency K = tan(pi f / fs); for example, f = 12000 Hz gives
// tan(pi/4) = 1.
double prewarp(double f) { return std::tan(kPi * f / kFs); }
// First-order high-pass. At z = 1 the numerator b0 - b0 is 0. At z = -1 the numerator is 2 b0 =
// 2/(K+1) and the denominator is 1 - (K-1)/(K+1) = 2/(K+1), so the gain at Nyquist is exactly 1.
Section loCut1(double f) {
  const double K = prewarp(f), b0 = 1 / (K + 1);
  return {b0, -b0, 0, (K - 1) / (K + 1), 0};
}
// First-order low-pass, the mirror of loCut1. At z = -1 the numerator vanishes. At z = 1 it is
// 2K/(K+1), the same as the denominator, so DC passes with gain 1.
Section hiCut1(double f) {
  const double K = prewarp(f), b0 = K / (K + 1);
  return {b0, b0, 0, (K - 1) / (K + 1), 0};
}
// Second-order high-pass, divided through by a0 so the leading denominator coefficient is 1. At z
// = 1 the numerator (1+c)/2 - (1+c) + (1+c)/2 is 0; q sets the peaking near f.
Section hpf2(double f, double q) {
  const double w = 2 * kPi * f / kFs, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
// Second-order low-pass, normalised the same way. At z = -1 the numerator (1-c)/2 - (1-c) +
// (1-c)/2 is 0, so Nyquist is blocked.
Section lpf2(double f, double q) {
  const double w = 2 * kPi * f / kFs, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
// The peaking section of the band equalizer: 10^(dB/40) x scale at f, scale far from it.
Section peaking(double f, double q, double db, double scale) {
  // The denominator uses alpha rather than alpha/A, which makes the peak 10^(dB/40) rather than
  // 10^(dB/20); for example, +12 dB gives about 1.995 at f.
  const double w = 2 * kPi * f / kFs, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  const double A = std::pow(10.0, db / 40);
  // Only the b coefficients carry scale, so scale multiplies the whole response without moving the
  // poles.
  return {(1 + A * alpha) * scale / a0, -2 * c * scale / a0, (1 - A * alpha) * scale / a0, -2 * c / a0,
          (1 - alpha) / a0};
}

// Checks the five single-precision coefficients in the order b0, b1, b2, a1, a2 against the double
// formulas. The tolerance is 2e-6 plus 2e-5 of the wanted value, so a wanted 1.0 allows 2.2e-5.
void expectSection(const QuadBiquad* s, const Section& e, const std::string& what) {
  const float* c = s->coefficients();
  const double want[5] = {e.b0, e.b1, e.b2, e.a1, e.a2};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(c[i], want[i], 2e-6 + 2e-5 * std::fabs(want[i])) << what << " coefficient " << i;
}

// Octave-spaced centres of the eight bands; their display labels are checked in the node dump
// below.
const double kBands[8] = {100, 200, 400, 800, 1600, 3200, 6400, 12800};

// One setting of the equalizer's nodes: slopes as the enum option strings, cut frequencies in Hz,
// and band gains and level in dB.
struct Setting {
  const char* loSlope;
  float loCut;
  const char* hiSlope;
  float hiCut;
  float bands[8];
  float level;
};

// The two cut stages the slope selects.
std::vector<Section> loCutStages(const char* slope, double f) {
  const std::string s = slope;
  // Identity stages keep the count at two, so every slope can be compared stage by stage with
  // getLoCut and getHiCut.
  if (s == "OFF") return {identity(), identity()};
  if (s == "6dB/oct") return {loCut1(f), identity()};
  if (s == "12dB/oct") return {hpf2(f, 0.71), identity()};
  // Every other string, meant here as "24dB/oct", is two high-pass sections with Q 0.54 and 1.31.
  return {hpf2(f, 0.54), hpf2(f, 1.31)};
}
std::vector<Section> hiCutStages(const char* slope, double f) {
  const std::string s = slope;
  if (s == "OFF") return {identity(), identity()};
  if (s == "6dB/oct") return {hiCut1(f), identity()};
  if (s == "12dB/oct") return {lpf2(f, 0.71), identity()};
  return {lpf2(f, 0.54), lpf2(f, 1.31)};
}
std::vector<Section> bandSections(const Setting& s) {
  std::vector<Section> out;
  // Every band has Q 1.41. The level is folded into the first band's scale only: a level of -12 dB
  // gives 10^(-12/20), about 0.251.
  for (int i = 0; i < 8; ++i) out.push_back(peaking(kBands[i], 1.41, s.bands[i], i == 0 ? std::pow(10.0, s.level / 20) : 1.0));
  return out;
}
// The whole block: low cut, high cut, then the bands.
std::vector<Section> chainOf(const Setting& s) {
  // Complex multiplication commutes, so this order only matters for matching sections by index,
  // not for responseOf.
  std::vector<Section> all = loCutStages(s.loSlope, s.loCut);
  for (const Section& x : hiCutStages(s.hiSlope, s.hiCut)) all.push_back(x);
  for (const Section& x : bandSections(s)) all.push_back(x);
  return all;
}

// The six settings cover every slope on each side, both ends of each cut range (20 and 1000 Hz,
// 2000 and 20000 Hz), band gains up to ±12 dB and levels from -12 to 12 dB.
const Setting kSettings[] = {
    {"OFF", 20, "OFF", 20000, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"6dB/oct", 100, "6dB/oct", 10000, {3, -3, 6, -6, 9, -9, 12, -12}, -12},
    {"12dB/oct", 1000, "12dB/oct", 2000, {0, 0, 0, 0, 0, 0, 0, 0}, 6},
    {"24dB/oct", 200, "24dB/oct", 5000, {12, 12, -12, 0, 4.5f, 0, -7, 2}, 6},
    {"24dB/oct", 20, "12dB/oct", 20000, {-12, -12, -12, -12, -12, -12, -12, -12}, 12},
    {"OFF", 800, "24dB/oct", 2000, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
};

class EqualizerBlock : public BlockFixture {
 protected:
  // Keeps the folder in the member so that at() resolves paths under it.
  Equalizer* build() {
    folder = chainFolder("eq", "Eq", 0xFFAA00);
    return make<Equalizer>(folder);
  }
  // Paths are relative to the folder and joined with a backslash, as in "eq_nbands\\band_3".
  Node* at(const char* path) { return folder->pathToNode(folder->getPath() + "\\" + path); }
  // Only sets the nodes; each test calls compile() itself before checking sections or output.
  void apply(const Setting& s) {
    dynamic_cast<NodeEnum*>(at("lo_slope"))->setValue(s.loSlope);
    dynamic_cast<NodeFloat*>(at("lo_cut"))->setValue(s.loCut);
    dynamic_cast<NodeEnum*>(at("hi_slope"))->setValue(s.hiSlope);
    dynamic_cast<NodeFloat*>(at("hi_cut"))->setValue(s.hiCut);
    // text() keeps each band's key string alive for as long as the tree.
    for (int i = 0; i < 8; ++i) dynamic_cast<NodeFloat*>(at(text("eq_nbands\\band_", i)))->setValue(s.bands[i]);
    dynamic_cast<NodeFloat*>(at("eq_nbands\\level"))->setValue(s.level);
  }
  Node* folder = nullptr;
};

TEST_F(EqualizerBlock, NodesAsTheApplicationBuildsThem) {
  Equalizer* eq = build();
  // Frequencies of 1000 Hz and up are shown in kHz with two decimals and a "k".
  const char* labels[8] = {"100", "200", "400", "800", "1.60k", "3.20k", "6.40k", "12.80k"};
  std::string bands;
  for (int i = 0; i < 8; ++i)
    bands += std::string("\r\nroot\\app\\eq\\eq_nbands\\band_") + std::to_string(i) + ":{\"desc\":\"" + labels[i] +
             "\",\"value\":0.000000,\"type\":\"float\",\"min\":-12.000000,\"max\":12.000000,"
             "\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0}";
  // The full dump lists the folder, then its children in creation order, separated by CRLF:
  // on_off, lo_cut, lo_slope, hi_cut, hi_slope, and the eq_nbands module with its eight bands and
  // level.
  EXPECT_EQ(folder->getJSON(DESC_FULL, true),
            "root\\app\\eq:{\"desc\":\"Eq\",\"value\":\"\",\"type\":\"item\","
            "\"style\":\"color:#FFAA00;mode:mini;\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
            "root\\app\\eq\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\","
            "\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\eq\\lo_cut:{\"desc\":\"Lo Cut\",\"value\":20.000000,\"type\":\"float\",\"link\":true,"
            "\"min\":20.000000,\"max\":1000.000000,\"def\":20.000000,\"unit\":\"Hz\",\"shape\":0.200000,"
            "\"inv\":0,\"dec\":0}\r\n"
            "root\\app\\eq\\lo_slope:{\"desc\":\"Lo Slope\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\","
            "\"options\":[\"OFF\",\"6dB/oct\",\"12dB/oct\",\"24dB/oct\"]}\r\n"
            "root\\app\\eq\\hi_cut:{\"desc\":\"Hi Cut\",\"value\":20000.000000,\"type\":\"float\",\"link\":true,"
            "\"min\":2000.000000,\"max\":20000.000000,\"def\":20000.000000,\"unit\":\"Hz\",\"shape\":0.500000,"
            "\"inv\":1,\"dec\":0}\r\n"
            "root\\app\\eq\\hi_slope:{\"desc\":\"Hi Slope\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\","
            "\"options\":[\"OFF\",\"6dB/oct\",\"12dB/oct\",\"24dB/oct\"]}\r\n"
            "root\\app\\eq\\eq_nbands:{\"desc\":\"Equalizer\",\"value\":\"eq_nbands\",\"type\":\"item\","
            "\"item_type\":\"module\",\"def\":\"eq_nbands\"}" +
                bands +
                "\r\nroot\\app\\eq\\eq_nbands\\level:{\"desc\":\"Level\",\"value\":0.000000,\"type\":\"float\","
                "\"min\":-12.000000,\"max\":12.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,"
                "\"inv\":0}");
  EXPECT_EQ(eq->getOnOff(), at("on_off"));
  // The equalizer joins the ring; its band equalizer never does.
  EXPECT_STREQ(eq->getName(), "Equalizer");
  EXPECT_STREQ(eq->getBandEq()->getName(), "BandEqN");
  EXPECT_TRUE(AudioProcessor::hasBlock(eq));
  EXPECT_FALSE(AudioProcessor::hasBlock(eq->getBandEq()));
  // Flipping Enable while the runner steps has to start the fade, just like a preset change.
  EXPECT_TRUE(eqfx::switchStartsFade(eq->getOnOff()));
}

TEST_F(EqualizerBlock, CompileSetsCutAndBandSections) {
  Equalizer* eq = build();
  for (const Setting& s : kSettings) {
    apply(s);
    // compile() returns false for every setting.
    EXPECT_FALSE(eq->compile());
    const std::string what = std::string(s.loSlope) + "/" + s.hiSlope;
    const std::vector<Section> lo = loCutStages(s.loSlope, s.loCut), hi = hiCutStages(s.hiSlope, s.hiCut);
    const std::vector<Section> bands = bandSections(s);
    for (int ch = 0; ch < 2; ++ch) {
      for (int stage = 0; stage < 2; ++stage) {
        expectSection(eq->getLoCut(ch, stage), lo[stage], what + " low cut");
        expectSection(eq->getHiCut(ch, stage), hi[stage], what + " high cut");
      }
      // Band sections are numbered channel by channel, so channel 1's eight bands are at indices 8
      // to 15.
      for (int b = 0; b < 8; ++b) expectSection(eq->getBandEq()->getSection(ch * 8 + b), bands[b], what + " band");
    }
    // The level gain is linear: 6 dB expects about 1.995, within a relative 1e-6.
    EXPECT_NEAR(eq->getBandEq()->getLevelGain(), std::pow(10.0, s.level / 20), 1e-6 * std::pow(10.0, s.level / 20));
  }
}

// Switched on, both channels follow the response of the sections' formulas, magnitude and phase,
// from 30 Hz to 18 kHz. Within 1 %: the single-precision coefficients of a 20 Hz cut move its
// response by a few tenths of a percent near the corner; a wrong slope, stage or order is off by
// decibels.
TEST_F(EqualizerBlock, FrequencyResponseMatchesTheAnalyticOne) {
  Equalizer* eq = build();
  // Enabled here; the off test shows that a disabled equalizer passes the buffer through
  // untouched.
  dynamic_cast<NodeOnOff*>(at("on_off"))->setValue("ON");
  const double freqs[] = {30, 100, 200, 400, 1000, 1600, 3200, 6400, 12800, 18000};
  for (const Setting& s : kSettings) {
    apply(s);
    eq->compile();
    const std::vector<Section> chain = chainOf(s);
    for (double f : freqs) {
      const cd want = eqfx::responseOf(chain, f);
      // Each frequency feeds 28800 frames through exec, half a second of settling plus 0.1 s of
      // measurement.
      const eqfx::Response got = eqfx::measure([&](float (*b)[16]) { Equalizer::exec(eq, b); }, f);
      for (int ch = 0; ch < 2; ++ch) {
        const cd h = got.channel[ch];
        // The 1e-4 absolute term lets deep stopband points, whose wanted magnitude is near zero,
        // pass.
        EXPECT_NEAR(std::abs(h), std::abs(want), 1e-4 + 1e-2 * std::abs(want))
            << s.loSlope << "/" << s.hiSlope << " ch " << ch << " " << f << " Hz";
        // Phase is only checked above 0.01 (-40 dB); below that, the measured angle comes from a
        // very small vector.
        if (std::abs(want) > 0.01) {
          // std::remainder wraps the difference into [-pi, pi], so a jump of 2 pi is not counted
          // as an error.
          EXPECT_NEAR(std::remainder(std::arg(h) - std::arg(want), 2 * kPi), 0.0, 1e-2)
              << s.loSlope << "/" << s.hiSlope << " ch " << ch << " " << f << " Hz";
        }
      }
    }
  }
}

// Off by "Enable" or by the external switch, the buffer is left exactly as it came, band
// equalizer included, whatever the settings.
TEST_F(EqualizerBlock, OffLeavesTheBufferUntouched) {
  Equalizer* eq = build();
  // A setting with slopes and band gains, so a running equalizer is sure to change the buffer.
  apply(kSettings[3]);
  struct Case {
    bool enable, ext, runs;
  } cases[] = {{false, true, false}, {true, false, false}, {false, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    dynamic_cast<NodeOnOff*>(at("on_off"))->setValue(c.enable ? "ON" : "OFF");
    eq->setExtOnOff(c.ext);
    // compile() comes after the switches, because isEnabled is checked on the result of compile.
    eq->compile();
    EXPECT_EQ(eq->isEnabled(), c.runs);
    EXPECT_EQ(eq->getBandEq()->isEnabled(), c.runs);
    Buffer buf, in;
    for (int i = 0; i < 16; ++i) {
      in[0][i] = buf[0][i] = 0.3f * std::sin(0.7f * static_cast<float>(i));
      in[1][i] = buf[1][i] = -0.2f * std::cos(0.3f * static_cast<float>(i));
    }
    // exec returns false whether or not it ran.
    EXPECT_FALSE(Equalizer::exec(eq, buf));
    int changed = 0;
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 16; ++i) changed += buf[ch][i] != in[ch][i];
    EXPECT_EQ(changed > 0, c.runs) << c.enable << " " << c.ext;
  }
}

// Neither the equalizer nor its bands apply the preset-change fade: a run through a fade gives
// the same output as one without.
TEST_F(EqualizerBlock, LeavesTheFadeAlone) {
  // 90 buffers of 16 frames each, with different sines on the two channels.
  std::vector<CodecBlock> input(90);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      input[b].samples[0][i] = 0.3f * std::sin(0.05f * static_cast<float>(b * 16 + i));
      input[b].samples[1][i] = 0.2f * std::cos(0.11f * static_cast<float>(b * 16 + i));
    }
  eqfx::FadeRun runs[2];
  for (int faded = 0; faded < 2; ++faded) {
    // Each run needs a new block, because runThroughProcessor empties the ring. The first folder
    // stays in the tree, so the keys differ ("eq0", "eq1").
    folder = chainFolder(text("eq", faded), "Eq", 0xFFAA00);
    make<Equalizer>(folder);
    apply(kSettings[3]);
    dynamic_cast<NodeOnOff*>(at("on_off"))->setValue("ON");
    // A fadeAt of -1 never matches a buffer index, so the first run has no fade.
    runs[faded] = eqfx::runThroughProcessor(input, faded ? 30 : -1);
  }
  // Without proof that the gain fell below 0.001, equal outputs would say nothing about the fade.
  EXPECT_LT(*std::min_element(runs[1].fade.begin(), runs[1].fade.end()), 0.001f) << "a whole fade ran";
  for (size_t b = 0; b < input.size(); ++b)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i) ASSERT_EQ(runs[1].output[b].samples[c][i], runs[0].output[b].samples[c][i]) << b;
}

TEST_F(EqualizerBlock, ExecDoesNotAllocate) {
  Equalizer* eq = build();
  apply(kSettings[3]);
  dynamic_cast<NodeOnOff*>(at("on_off"))->setValue("ON");
  eq->compile();
  Buffer buf = {};
  // A unit impulse on both channels, so the filter states carry nonzero values through the 100
  // calls.
  buf[0][0] = buf[1][0] = 1.0f;
  EXPECT_EQ(eqfx::allocationsDuring([&] {
              for (int n = 0; n < 100; ++n) Equalizer::exec(eq, buf);
            }),
            0u);
}

class BandEqNBlock : public BlockFixture {};

TEST_F(BandEqNBlock, LabelsKeysAndQ) {
  Node* folder = chainFolder("x", "X", 0);
  // Five frequencies and five Q values. 123456 Hz is beyond Nyquist; only its label and key are
  // checked.
  BandEqN* eq = make<BandEqN>(folder, std::vector<float>{50, 999, 1000, 25000, 123456}, std::vector<float>{0.5f, 2, 3, 4, 5},
                              false);
  // Values below 1000 Hz are shown as integers. From 1000 Hz up they use two decimals and "k", so
  // 123456 rounds to "123.46k".
  const char* labels[] = {"50", "999", "1.00k", "25.00k", "123.46k"};
  Node* bands = folder->childrenAt(0);
  EXPECT_STREQ(bands->getName(), "eq_nbands");
  // Five band nodes plus the level node.
  ASSERT_EQ(bands->childrenCount(), 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(bands->childrenAt(i)->getName()), "band_" + std::to_string(i));
    EXPECT_STREQ(bands->childrenAt(i)->getDisplayName(), labels[i]);
  }
  EXPECT_STREQ(bands->childrenAt(5)->getName(), "level");
  struct Case {
    int band;
    float q;
  } cases[] = {{0, 0.5f}, {4, 5}, {-1, 1.4f}, {5, 1.4f}, {100, 1.4f}};
  for (const Case& c : cases) EXPECT_EQ(eq->getQFactor(c.band), c.q) << c.band;
}

// With fewer Q entries than bands, every band takes Q 1.4; a mono equalizer leaves channel 1
// alone and has one section per band.
TEST_F(BandEqNBlock, MissingQEntriesAndMonoForm) {
  Node* folder = chainFolder("x", "X", 0);
  BandEqN* eq = make<BandEqN>(folder, std::vector<float>{300, 3000}, std::vector<float>{0.7f}, false);
  EXPECT_EQ(eq->getBandCount(), 2);
  EXPECT_EQ(eq->getSectionCount(), 2);
  for (int b : {0, 1}) EXPECT_EQ(eq->getQFactor(b), 1.4f);
  eq->getBandNode(0)->setValue(6);
  eq->getBandNode(1)->setValue(-9);
  eq->getLevelNode()->setValue(-3);
  eq->compile();
  // The level of -3 dB is folded into band 0's scale, 10^(-0.15), about 0.708; band 1 keeps a
  // scale of 1.
  expectSection(eq->getSection(0), peaking(300, 1.4, 6, std::pow(10.0, -3.0 / 20)), "band 0");
  expectSection(eq->getSection(1), peaking(3000, 1.4, -9, 1), "band 1");
  Buffer buf, in;
  // A ramp from 0.5 down to -0.25, the same on both channels.
  for (int i = 0; i < 16; ++i) in[0][i] = buf[0][i] = in[1][i] = buf[1][i] = 0.5f - 0.05f * static_cast<float>(i);
  BandEqN::exec(eq, buf);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[1][i], in[1][i]);
  // Only channel 0's first sample is checked to show that the filter ran.
  EXPECT_NE(buf[0][0], in[0][0]);
  // Switched off by its owner, it leaves both channels alone.
  eq->setExtOnOff(false);
  eq->compile();
  // The processed output becomes the new reference, so this call's input is already filtered and
  // the filter state carries on.
  for (int i = 0; i < 16; ++i) in[0][i] = buf[0][i];
  BandEqN::exec(eq, buf);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[0][i], in[0][i]);
}

class EqualizerThreads : public BlockFixture {};

// compile() rewrites every section (slopes, cut frequencies, band gains) while the audio thread
// filters a sine: the output stays finite and bounded (a sudden new set may ring, a torn one could
// be unstable).
TEST_F(EqualizerThreads, CompileWhileFiltering) {
  Node* folder = chainFolder("eq", "Eq", 0xFFAA00);
  Equalizer* eq = make<Equalizer>(folder);
  // Children are taken by creation order, the same order as the JSON dump: on_off, lo_cut,
  // lo_slope, hi_cut, hi_slope.
  auto* on = dynamic_cast<NodeOnOff*>(folder->childrenAt(0));
  auto* loCut = dynamic_cast<NodeFloat*>(folder->childrenAt(1));
  auto* loSlope = dynamic_cast<NodeEnum*>(folder->childrenAt(2));
  auto* hiCut = dynamic_cast<NodeFloat*>(folder->childrenAt(3));
  auto* hiSlope = dynamic_cast<NodeEnum*>(folder->childrenAt(4));
  BandEqN* bands = eq->getBandEq();
  std::atomic<bool> done{false};
  std::thread compile([&] {
    const char* slopes[] = {"OFF", "6dB/oct", "12dB/oct", "24dB/oct"};
    for (int n = 0; n < 3000; ++n) {
      // Every seventh pass switches the equalizer off, so compile() also toggles it while exec
      // runs.
      on->setValue(n % 7 == 0 ? "OFF" : "ON");
      loSlope->setValue(slopes[n % 4]);
      // The high slope changes every four passes while the low slope changes every pass, so all 16
      // slope pairs appear.
      hiSlope->setValue(slopes[(n / 4) % 4]);
      loCut->setValue(n % 2 ? 20.0f : 1000.0f);
      hiCut->setValue(n % 3 ? 2000.0f : 20000.0f);
      bands->getBandNode(n % 8)->setValue(n % 2 ? 12.0f : -12.0f);
      // The level cycles through -12 to 12 dB in 1 dB steps.
      bands->getLevelNode()->setValue(static_cast<float>(n % 25) - 12.0f);
      eq->compile();
    }
    done = true;
  });
  int bad = 0;
  long t = 0;
  // The number of audio buffers depends on how long the 3000 compiles take, not on a fixed count.
  while (!done) {
    Buffer buf;
    // t % 10000 keeps the float argument small, so sin stays accurate however long the loop runs.
    for (int i = 0; i < 16; ++i, ++t) buf[0][i] = buf[1][i] = 0.25f * std::sin(0.05f * static_cast<float>(t % 10000));
    Equalizer::exec(eq, buf);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i)
        if (!(std::fabs(buf[c][i]) < 1e6f)) ++bad;
  }
  compile.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
