// The expression block: its nodes as the application builds them, the coefficients compile()
// derives for volume, both wah voicings and the switch-off near the toe, the pedal's slew, the
// 50 ms cross-fade of every new set, the wah's response, the switch, the fade it leaves alone, no
// allocation, and compile() racing the DSP function.
#include "effects/Expr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"
#include "porting/Clock.h"
#include "tests/effects/EqualizerFixture.h"

namespace {
using eqfx::BlockFixture;
using eqfx::Buffer;
using eqfx::cd;
using eqfx::fakeNow;
using eqfx::kFs;
using eqfx::kPi;
using eqfx::Section;

struct Pedal {
  const char* mode;
  float pos, emphasis, lo, hi;
  const char* offValue;
  bool wah, volumeOn;
  float volume, boost;
};

// The section a setting asks for, as the description reads, in double precision, with the slewed
// position at `position` (negative: at rest, where the pedal is).
Section expected(const Pedal& s, double position = -1) {
  double p = s.pos * 0.01, e = s.emphasis * 0.01, dry = 0;
  const std::string off = s.offValue;
  if (off == "95%") {
    dry = std::clamp((p - 0.95) * 40, 0.0, 1.0);
    p /= 0.95;
  } else if (off == "90%") {
    dry = std::clamp((p - 0.9) * 20, 0.0, 1.0);
    p /= 0.9;
  }
  double wet = 1 - dry;
  p = std::min(p, 1.0);
  if (!s.wah) dry = 1, wet = 0;
  if (position >= 0) p = position;
  const double v = s.volumeOn ? (std::exp(s.volume * 0.03469202) - 1) * std::pow(10.0, s.boost / 20) / 31.111111 : 1;
  const double f = s.lo * std::pow(double(s.hi) / s.lo, p), w = 2 * kPi * f / kFs;
  if (std::string(s.mode) == "Cry") {
    const double e2 = e + 0.5, q = e2 * std::pow(2.0, (1 - p) * 2 + 1), r = 1 - kPi * (f / kFs) / q;
    const double G = wet * std::pow(2.0, 2 * p) * 0.1 * e2;
    return {(G + dry) * v, -G * v, 0, wet * -2 * r * std::cos(w), wet * r * r};
  }
  const double Q = e * 4 + 2, alpha = std::sin(w) / (2 * Q), k = 1 / (1 + alpha), h = (1 - std::cos(w)) * wet;
  return {(h * 0.5 * k + dry) * v, h * k * v, h * 0.5 * k * v, -2 * k * std::cos(w) * wet, (1 - alpha) * k * wet};
}

class ExprBlock : public BlockFixture {
 protected:
  Expr* build() {
    folder = chainFolder("exp", "Expr", 0x88FF66);
    return make<Expr>(folder);
  }
  Node* at(const char* path) { return folder->pathToNode(folder->getPath() + "\\" + path); }
  NodeFloat* value(const char* path) { return dynamic_cast<NodeFloat*>(at(path)); }
  void set(const char* path, const char* option) { dynamic_cast<NodeEnum*>(at(path))->setValue(option); }
  void apply(const Pedal& s) {
    set("wfolder\\mode", s.mode);
    value("wfolder\\pos")->setValue(s.pos);
    value("wfolder\\int")->setValue(s.emphasis);
    value("wfolder\\lo_sw")->setValue(s.lo);
    value("wfolder\\hi_sw")->setValue(s.hi);
    set("wfolder\\off_val", s.offValue);
    set("wfolder\\on_off", s.wah ? "ON" : "OFF");
    set("vfold\\on_off", s.volumeOn ? "ON" : "OFF");
    value("vfold\\vol")->setValue(s.volume);
    value("vfold\\boost")->setValue(s.boost);
  }
  // One compile pass a second after the previous one (the pedal at rest).
  void compileLater(Expr* e) {
    fakeNow() += 1000000;
    e->compile();
  }
  // Runs buffers until no cross-fade runs, then a pass that hands the new set over; returns the
  // section it went into. The block must be on.
  const QuadBiquad* handOver(Expr* e) {
    Buffer buf = {};
    for (int n = 0; n < 200 && e->getBlend() != 0.0f && e->getBlend() != 1.0f; ++n) Expr::exec(e, buf);
    const int idle = e->getBlend() == 1.0f ? 0 : 1;
    compileLater(e);
    return e->getSection(idle);
  }
  // Channel 0's output for a constant input of 1.0 over `n` buffers, one value per buffer (the
  // sections are plain gains in these tests), checking that channel 1 passes.
  std::vector<float> gains(Expr* e, int n) {
    std::vector<float> out;
    for (int b = 0; b < n; ++b) {
      Buffer buf;
      for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 1.0f;
      Expr::exec(e, buf);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[1][i], 1.0f);
      out.push_back(buf[0][15]);
    }
    return out;
  }
  Node* folder = nullptr;
};

TEST_F(ExprBlock, NodesAsTheApplicationBuildsThem) {
  Expr* e = build();
  const char* onOff = "\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}";
  EXPECT_EQ(folder->getJSON(DESC_FULL, true),
            std::string("root\\app\\exp:{\"desc\":\"Expr\",\"value\":\"\",\"type\":\"item\","
                        "\"style\":\"color:#88FF66;mode:mini;\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
                        "root\\app\\exp\\on_off:{") +
                onOff +
                "\r\n"
                "root\\app\\exp\\vfold:{\"desc\":\"Volume\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"vfolder\","
                "\"def\":\"\"}\r\n"
                "root\\app\\exp\\wfolder:{\"desc\":\"Wah\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"vfolder\","
                "\"def\":\"\"}\r\n"
                "root\\app\\exp\\vfold\\on_off:{" +
                onOff +
                "\r\n"
                "root\\app\\exp\\vfold\\vol:{\"desc\":\"Volume\",\"value\":50.000000,\"type\":\"float\",\"link\":true,"
                "\"min\":0.000000,\"max\":100.000000,\"def\":50.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,"
                "\"dec\":0}\r\n"
                "root\\app\\exp\\vfold\\boost:{\"desc\":\"Boost\",\"value\":0.000000,\"type\":\"float\",\"link\":true,"
                "\"min\":0.000000,\"max\":12.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,"
                "\"dec\":1}\r\n"
                "root\\app\\exp\\wfolder\\on_off:{" +
                onOff +
                "\r\n"
                "root\\app\\exp\\wfolder\\mode:{\"desc\":\"Mode\",\"value\":\"Cry\",\"type\":\"enum\",\"def\":\"Cry\","
                "\"options\":[\"Cry\",\"Vintage\"]}\r\n"
                "root\\app\\exp\\wfolder\\pos:{\"desc\":\"Position\",\"value\":50.000000,\"type\":\"float\",\"link\":true,"
                "\"min\":0.000000,\"max\":100.000000,\"def\":50.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,"
                "\"dec\":0}\r\n"
                "root\\app\\exp\\wfolder\\int:{\"desc\":\"Emphasis\",\"value\":50.000000,\"type\":\"float\","
                "\"min\":0.000000,\"max\":100.000000,\"def\":50.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,"
                "\"dec\":0}\r\n"
                "root\\app\\exp\\wfolder\\lo_sw:{\"desc\":\"Lo-Sweep\",\"value\":450.000000,\"type\":\"float\","
                "\"min\":200.000000,\"max\":800.000000,\"def\":450.000000,\"unit\":\"Hz\",\"shape\":0.200000,\"inv\":0,"
                "\"dec\":0}\r\n"
                "root\\app\\exp\\wfolder\\hi_sw:{\"desc\":\"Hi-Sweep\",\"value\":2200.000000,\"type\":\"float\","
                "\"min\":1000.000000,\"max\":4000.000000,\"def\":2200.000000,\"unit\":\"Hz\",\"shape\":0.200000,"
                "\"inv\":0,\"dec\":0}\r\n"
                "root\\app\\exp\\wfolder\\off_val:{\"desc\":\"Off Value\",\"value\":\"Disabled\",\"type\":\"enum\","
                "\"def\":\"Disabled\",\"options\":[\"Disabled\",\"95%\",\"90%\"]}");
  EXPECT_STREQ(e->getName(), "Expr");
  EXPECT_EQ(e->getOnOff(), at("on_off"));
  EXPECT_TRUE(AudioProcessor::hasBlock(e));
  // Only the main switch asks for the preset-change fade; the pedal's own switches cross-fade.
  EXPECT_FALSE(eqfx::switchStartsFade(dynamic_cast<NodeEnum*>(at("vfold\\on_off"))));
  EXPECT_FALSE(eqfx::switchStartsFade(dynamic_cast<NodeEnum*>(at("wfolder\\on_off"))));
  EXPECT_TRUE(eqfx::switchStartsFade(e->getOnOff()));
}

TEST_F(ExprBlock, CompileDerivesTheSection) {
  Expr* e = build();
  set("on_off", "ON");
  const Pedal cases[] = {
      {"Cry", 50, 50, 450, 2200, "Disabled", true, false, 50, 0},
      {"Cry", 0, 0, 200, 4000, "Disabled", true, false, 50, 0},
      {"Cry", 100, 100, 800, 1000, "Disabled", true, true, 70, 6},
      {"Vintage", 50, 50, 450, 2200, "Disabled", true, false, 50, 0},
      {"Vintage", 0, 100, 300, 3000, "Disabled", true, true, 100, 0},
      {"Vintage", 100, 0, 450, 2200, "Disabled", true, true, 25, 12},
      // Near the toe: at 96 % of a "95%" pedal 40 % direct signal, from 97.5 % the wah is off.
      {"Cry", 96, 50, 450, 2200, "95%", true, false, 50, 0},
      {"Vintage", 96, 50, 450, 2200, "95%", true, false, 50, 0},
      {"Cry", 97.5f, 50, 450, 2200, "95%", true, false, 50, 0},
      {"Cry", 94, 50, 450, 2200, "95%", true, false, 50, 0},
      {"Cry", 92.5f, 50, 450, 2200, "90%", true, true, 80, 3},
      {"Vintage", 100, 50, 450, 2200, "90%", true, false, 50, 0},
      // The wah off: a plain gain, the volume pedal's or unity.
      {"Cry", 30, 50, 450, 2200, "Disabled", false, true, 0, 0},
      {"Vintage", 30, 50, 450, 2200, "95%", false, true, 100, 0},
      {"Cry", 30, 50, 450, 2200, "Disabled", false, false, 0, 12},
  };
  for (const Pedal& s : cases) {
    apply(s);
    const float* c = handOver(e)->coefficients();
    const Section x = expected(s);
    const double want[5] = {x.b0, x.b1, x.b2, x.a1, x.a2};
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(c[i], want[i], 3e-6 + 1e-5 * std::fabs(want[i])) << s.mode << " " << s.pos << " " << s.offValue << " " << i;
  }
}

// The volume pedal: silent at 0 %, unity at 100 % without boost, the boost on top.
TEST_F(ExprBlock, VolumePedal) {
  Expr* e = build();
  set("on_off", "ON");
  struct Case {
    float volume, boost;
    double gain;
  } cases[] = {{0, 0, 0}, {100, 0, 1}, {100, 6, 1.9953}, {100, 12, 3.9811}, {50, 0, 0.15}, {0, 12, 0}};
  for (const Case& c : cases) {
    apply({"Cry", 50, 50, 450, 2200, "Disabled", false, true, c.volume, c.boost});
    handOver(e);
    EXPECT_NEAR(gains(e, 160).back(), c.gain, 1e-4) << c.volume << " " << c.boost;
  }
}

// Switched on with both the volume pedal and the wah off, channel 0 passes exactly once the first
// cross-fade is over (it fades in from the silent sections of a new block); switched off by either
// switch, nothing is touched.
TEST_F(ExprBlock, SwitchAndPassThrough) {
  Expr* e = build();
  set("on_off", "ON");
  e->compile();
  const std::vector<float> first = gains(e, 152);
  for (int b = 0; b <= 150; ++b) EXPECT_NEAR(first[b], b / 150.0, 2e-5) << b;
  EXPECT_EQ(first[151], 1.0f);
  Buffer buf, in;
  for (int i = 0; i < 16; ++i) in[0][i] = buf[0][i] = in[1][i] = buf[1][i] = 0.3f * std::sin(0.9f * static_cast<float>(i));
  Expr::exec(e, buf);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[0][i], in[0][i]);
  // Off: even a silencing pedal leaves both channels alone.
  apply({"Cry", 50, 50, 450, 2200, "Disabled", true, true, 0, 0});
  for (int k = 0; k < 2; ++k) {
    set("on_off", k == 0 ? "OFF" : "ON");
    e->setExtOnOff(k != 0 ? false : true);
    compileLater(e);
    EXPECT_FALSE(e->isEnabled());
    for (int i = 0; i < 16; ++i) buf[0][i] = in[0][i], buf[1][i] = in[1][i];
    EXPECT_FALSE(Expr::exec(e, buf));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[c][i], in[c][i]);
  }
}

// A new set comes in a 50 ms cross-fade (1/150 of the way per buffer); a change during a fade
// waits for it to finish and then comes in a fade of its own.
TEST_F(ExprBlock, NewSetsCrossFadeIn) {
  Expr* e = build();
  set("on_off", "ON");
  apply({"Cry", 50, 50, 450, 2200, "Disabled", false, true, 0, 0});
  handOver(e);
  gains(e, 151);
  handOver(e);
  gains(e, 151);  // both sections silent
  value("vfold\\vol")->setValue(100);
  compileLater(e);
  std::vector<float> out = gains(e, 75);
  value("vfold\\vol")->setValue(50);
  compileLater(e);  // mid-fade: waits
  for (float g : gains(e, 76)) out.push_back(g);
  compileLater(e);  // the fade is over: 50 % goes in
  for (float g : gains(e, 151)) out.push_back(g);
  const double half = (std::exp(50 * 0.03469202) - 1) / 31.111111;
  for (int b = 0; b <= 150; ++b) EXPECT_NEAR(out[b], b / 150.0, 2e-5) << b;
  for (int b = 0; b <= 150; ++b) EXPECT_NEAR(out[151 + b], 1 - (1 - half) * b / 150.0, 2e-5) << b;
}

// The pedal position moves at most 0.05 per 10 ms pass: a jump from heel to toe takes 200 ms, and
// each pass's set follows the slewed position, not the pedal.
TEST_F(ExprBlock, PedalSlewsOverTwoHundredMilliseconds) {
  Expr* e = build();
  set("on_off", "ON");
  Pedal s = {"Cry", 0, 50, 450, 2200, "Disabled", true, false, 50, 0};
  apply(s);
  e->compile();
  EXPECT_EQ(e->getPosition(), 0.0f);
  gains(e, 152);  // the blend rests on section 1: every pass now rewrites section 0
  s.pos = 100;
  apply(s);
  for (int pass = 1; pass <= 22; ++pass) {
    fakeNow() += 10000;
    e->compile();
    const double position = std::min(0.05 * pass, 1.0);
    EXPECT_NEAR(e->getPosition(), position, 1e-5) << pass;
    const float* c = e->getSection(0)->coefficients();
    const Section x = expected(s, position);
    const double want[5] = {x.b0, x.b1, x.b2, x.a1, x.a2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c[i], want[i], 1e-5 + 1e-4 * std::fabs(want[i])) << pass << " " << i;
  }
  value("wfolder\\pos")->setValue(40);
  fakeNow() += 2000;
  e->compile();
  EXPECT_NEAR(e->getPosition(), 0.99, 1e-5) << "2 ms move 0.01";
}

// The wah's response, measured on channel 0, follows the section's formula and peaks at the low
// sweep frequency at the heel and the high one at the toe.
TEST_F(ExprBlock, WahResponse) {
  Expr* e = build();
  set("on_off", "ON");
  for (const char* mode : {"Cry", "Vintage"})
    for (float pos : {0.0f, 100.0f}) {
      const Pedal s = {mode, pos, 50, 500, 2000, "Disabled", true, false, 50, 0};
      apply(s);
      handOver(e);
      gains(e, 151);
      const double f0 = pos == 0 ? 500 : 2000;
      const double freqs[] = {f0 * 0.5, f0 * 0.8, f0, f0 * 1.2, f0 * 2};
      double peak = 0, peakAt = 0;
      for (double f : freqs) {
        const cd want = expected(s).at(f);
        const cd got = eqfx::measure([&](float (*b)[16]) { Expr::exec(e, b); }, f, 0.02).channel[0];
        EXPECT_NEAR(std::abs(got), std::abs(want), 2e-3 * std::abs(want)) << mode << " " << pos << " " << f;
        EXPECT_NEAR(std::remainder(std::arg(got) - std::arg(want), 2 * kPi), 0, 2e-3) << mode << " " << pos << " " << f;
        if (std::abs(got) > peak) peak = std::abs(got), peakAt = f;
      }
      EXPECT_EQ(peakAt, f0) << mode << " " << pos;
    }
}

// The block does not apply the preset-change fade: through a fade its output is its input (the
// two sections it blends are then both unity).
TEST_F(ExprBlock, LeavesTheFadeAlone) {
  build();
  set("on_off", "ON");
  std::vector<CodecBlock> input(260);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) input[b].samples[0][i] = input[b].samples[1][i] = 0.25f * std::sin(0.01f * (b * 16 + i));
  const eqfx::FadeRun run = eqfx::runThroughProcessor(input, 170);
  ASSERT_EQ(run.output.size(), input.size());
  EXPECT_LT(*std::min_element(run.fade.begin(), run.fade.end()), 0.001f);
  for (size_t b = 152; b < input.size(); ++b)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(run.output[b].samples[c][i], input[b].samples[c][i], 1e-7) << b;
}

TEST_F(ExprBlock, ExecDoesNotAllocate) {
  Expr* e = build();
  set("on_off", "ON");
  apply({"Cry", 70, 50, 450, 2200, "95%", true, true, 80, 3});
  compileLater(e);
  Buffer buf;
  for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 0.01f * static_cast<float>(i);
  EXPECT_EQ(eqfx::allocationsDuring([&] {
              for (int n = 0; n < 200; ++n) Expr::exec(e, buf);
            }),
            0u);
}

class ExprThreads : public BlockFixture {};

// compile() moves the pedal and hands sets over while the audio thread cross-fades them: the
// output stays finite and bounded, and the blend never leaves 0..1.
TEST_F(ExprThreads, CompileWhileCrossFading) {
  setTimeSource(nullptr);  // the real clock: the pedal slews as on the unit
  Node* folder = chainFolder("exp", "Expr", 0x88FF66);
  Expr* e = make<Expr>(folder);
  auto find = [&](const char* path) { return folder->pathToNode(folder->getPath() + "\\" + path); };
  dynamic_cast<NodeEnum*>(find("on_off"))->setValue("ON");
  dynamic_cast<NodeEnum*>(find("wfolder\\on_off"))->setValue("ON");
  dynamic_cast<NodeEnum*>(find("vfold\\on_off"))->setValue("ON");
  auto* pos = dynamic_cast<NodeFloat*>(find("wfolder\\pos"));
  auto* vol = dynamic_cast<NodeFloat*>(find("vfold\\vol"));
  auto* mode = dynamic_cast<NodeEnum*>(find("wfolder\\mode"));
  std::atomic<bool> done{false};
  std::thread compile([&] {
    for (int n = 0; n < 3000; ++n) {
      pos->setValue(static_cast<float>((n * 7) % 101));
      vol->setValue(static_cast<float>((n * 13) % 101));
      mode->setValue(n % 50 < 25 ? "Cry" : "Vintage");
      e->compile();
    }
    done = true;
  });
  int bad = 0;
  long t = 0;
  while (!done) {
    Buffer buf;
    for (int i = 0; i < 16; ++i, ++t) buf[0][i] = buf[1][i] = 0.1f * std::sin(0.07f * static_cast<float>(t % 30000));
    Expr::exec(e, buf);
    const float x = e->getBlend();
    if (!(x >= 0.0f && x <= 1.0f)) ++bad;
    for (int i = 0; i < 16; ++i)
      if (!(std::fabs(buf[0][i]) < 1e4f)) ++bad;
  }
  compile.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
