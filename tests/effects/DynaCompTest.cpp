// The compressor block: its nodes as the application builds them and the preset's ignore list,
// the mode's shown nodes and status, the coefficients compile() derives, the static curves and
// time constants of both modes, both detectors holding through a preset-change fade, the switch
// (and the detectors listening while off), new settings met while unheard, no allocation, and
// compile() racing the DSP function.
#include "effects/DynaComp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "tests/effects/EqualizerFixture.h"

namespace {
using eqfx::BlockFixture;
using eqfx::Buffer;
using eqfx::cd;
using eqfx::kFs;
using eqfx::kPi;
using eqfx::Section;

// The fixed pre-emphasis of "Dyn" mode, as single-precision constants.
const Section kPre = {3.2045f, -5.78f, 2.5775f, -1.279f, 0.2797f};

// The tone shelf: the cookbook high shelf at 3200 Hz, shelf parameter 0.7, (tone - 50) x 0.14 dB.
Section toneShelf(double tone) {
  const double gain = (tone - 50) * 0.14, A = std::pow(10.0, gain / 40);
  const double w = 2 * kPi * 3200 / kFs, c = std::cos(w), alpha = std::sin(w) / (2 * 0.7), sa = 2 * std::sqrt(A) * alpha;
  const double a0 = (A + 1) - (A - 1) * c + sa;
  return {A * ((A + 1) + (A - 1) * c + sa) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
          A * ((A + 1) + (A - 1) * c - sa) / a0, 2 * ((A - 1) - (A + 1) * c) / a0, ((A + 1) - (A - 1) * c - sa) / a0};
}

double db(double x) { return std::pow(10.0, x / 20); }
// The detector coefficient of a time in ms: 10 % to 90 % of a step in that time.
double coefficient(double ms) { return std::exp(-std::log(9.0) / (48.0 * ms)); }

// A direct-form-I section in double precision.
struct Filter {
  Section s;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// "Dyn" mode as its description reads, in double precision: pre-emphasis, the feed-back detector
// hearing the compressed sample (holding while a fade runs), the tone shelf, makeup and fade.
struct DynModel {
  double sensitivity, a, r, makeup;
  Filter pre{kPre}, tone;
  double envelope = 0, gain = 1;
  DynModel(double s, double attack, double release, double makeupDb, double toneValue)
      : sensitivity(s * 1000), a(coefficient(attack)), r(coefficient(release)), makeup(db(makeupDb)), tone{toneShelf(toneValue)} {}
  double step(double x, double fade) {
    const double y = gain * pre.step(x);
    if (fade >= 1) {
      const double level = std::fabs(y);
      envelope = level > envelope ? envelope * a + level * (1 - a) : envelope * r + level * (1 - r);
      gain = 1 / (envelope * sensitivity + 1);
    }
    return tone.step(y) * makeup * fade;
  }
};

// What the noise gate does ahead of the compressor in the chain: channel 0 times the fade gain
// (channel 1 is left alone, so that a test sees the compressor never touch it).
class InputFader final : public AudioBlock {
 public:
  InputFader() : AudioBlock("fader", nullptr, &InputFader::exec, kFront) {}
  bool compile() override { return false; }
  static bool exec(void*, float (*buf)[16]) {
    const float fade = AudioProcessor::getDebounceVolume();
    for (int i = 0; i < 16; ++i) buf[0][i] *= fade;
    return false;
  }
};

struct Settings {
  const char* mode;
  float sensitivity, threshold, ratio, makeup, attack, release, tone, knee;
};
const Settings kDefaults = {"Dyn", 0.5f, -40, 2, 9, 10, 400, 50, 1};

class DynaCompBlock : public BlockFixture {
 protected:
  DynaComp* build(NodePreset* preset = nullptr) {
    folder = chainFolder("comp", "Comp", 0xFFFF00);
    return make<DynaComp>(folder, preset);
  }
  Node* at(const char* key) { return folder->pathToNode(folder->getPath() + "\\" + key); }
  NodeFloat* value(const char* key) { return dynamic_cast<NodeFloat*>(at(key)); }
  void apply(const Settings& s) {
    dynamic_cast<NodeEnum*>(at("md"))->setValue(s.mode);
    value("sensitivity")->setValue(s.sensitivity);
    value("threshold")->setValue(s.threshold);
    value("ratio")->setValue(s.ratio);
    value("makeup")->setValue(s.makeup);
    value("attack")->setValue(s.attack);
    value("release")->setValue(s.release);
    value("tn")->setValue(s.tone);
    value("knee")->setValue(s.knee);
  }
  void enable(bool on) { dynamic_cast<NodeOnOff*>(at("on_off"))->setValue(on ? "ON" : "OFF"); }
  // Runs `n` buffers of a constant `x` on channel 0 (and -x on channel 1); returns the last
  // output buffer.
  std::vector<float> runConstant(DynaComp* comp, float x, int n) {
    Buffer buf;
    for (int b = 0; b < n; ++b) {
      for (int i = 0; i < 16; ++i) {
        buf[0][i] = x;
        buf[1][i] = -x;
      }
      DynaComp::exec(comp, buf);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[1][i], -x) << "channel 1 passes";
    }
    return std::vector<float>(buf[0], buf[0] + 16);
  }
  Node* folder = nullptr;
};

TEST_F(DynaCompBlock, NodesAsTheApplicationBuildsThem) {
  auto* list = new NodeList(System::rootNode(), "presets", "Presets", "pst_pst", 16384, 3);
  auto* preset = new NodePreset(System::appNode(), "preset", "Preset", "", list);
  DynaComp* comp = build(preset);
  const std::string expected =
      "root\\app\\comp:{\"desc\":\"Comp\",\"value\":\"\",\"type\":\"item\","
      "\"style\":\"color:#FFFF00;mode:mini;\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
      "root\\app\\comp\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\","
      "\"options\":[\"ON\",\"OFF\"]}\r\n"
      "root\\app\\comp\\sensitivity:{\"desc\":\"Sensitivity\",\"value\":0.500000,\"type\":\"float\",\"link\":true,"
      "\"min\":0.000000,\"max\":1.000000,\"def\":0.500000,\"unit\":\"\",\"shape\":0.500000,\"inv\":0}\r\n"
      "root\\app\\comp\\threshold:{\"desc\":\"Threshold\",\"value\":-40.000000,\"type\":\"float\",\"link\":true,"
      "\"style\":\"visible:false;\",\"min\":-60.000000,\"max\":-10.000000,\"def\":-40.000000,\"unit\":\"dB\","
      "\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
      "root\\app\\comp\\ratio:{\"desc\":\"Ratio\",\"value\":2.000000,\"type\":\"float\","
      "\"style\":\"visible:false;\",\"min\":1.000000,\"max\":12.000000,\"def\":2.000000,\"unit\":\"\","
      "\"shape\":0.500000,\"inv\":0,\"dec\":2}\r\n"
      "root\\app\\comp\\makeup:{\"desc\":\"Makeup\",\"value\":9.000000,\"type\":\"float\",\"link\":true,"
      "\"min\":0.000000,\"max\":20.000000,\"def\":9.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
      "root\\app\\comp\\attack:{\"desc\":\"Attack\",\"value\":10.000000,\"type\":\"float\",\"min\":5.000000,"
      "\"max\":100.000000,\"def\":10.000000,\"unit\":\"ms\",\"shape\":0.200000,\"inv\":0}\r\n"
      "root\\app\\comp\\release:{\"desc\":\"Release\",\"value\":400.000000,\"type\":\"float\",\"min\":100.000000,"
      "\"max\":2000.000000,\"def\":400.000000,\"unit\":\"ms\",\"shape\":0.200000,\"inv\":0}\r\n"
      "root\\app\\comp\\tn:{\"desc\":\"Tone\",\"value\":50.000000,\"type\":\"float\",\"link\":true,"
      "\"min\":0.000000,\"max\":100.000000,\"def\":50.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,\"dec\":0}\r\n"
      "root\\app\\comp\\knee:{\"desc\":\"Knee\",\"value\":1.000000,\"type\":\"float\",\"style\":\"visible:false;\","
      "\"min\":1.000000,\"max\":20.000000,\"def\":1.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
      "root\\app\\comp\\md:{\"desc\":\"Mode\",\"value\":\"Dyn\",\"type\":\"enum\",\"def\":\"Dyn\","
      "\"options\":[\"Dyn\",\"Studio\"]}\r\n"
      "root\\app\\comp\\_stat:{\"desc\":\"Status\",\"value\":1.000000,\"type\":\"float\",\"min\":0.000000,"
      "\"max\":1.000000,\"def\":1.000000,\"unit\":\"\",\"shape\":0.500000,\"inv\":0}";
  EXPECT_EQ(folder->getJSON(DESC_FULL, true), expected);
  // The default mode's first compile changes nothing that a client sees.
  comp->compile();
  EXPECT_EQ(folder->getJSON(DESC_FULL, true), expected);
  EXPECT_STREQ(comp->getName(), "DynaComp");
  EXPECT_EQ(comp->getOnOff(), at("on_off"));
  EXPECT_TRUE(AudioProcessor::hasBlock(comp));
  EXPECT_TRUE(eqfx::switchStartsFade(comp->getOnOff()));
}

// "_stat" is outside the presets: not written into one, and neither set nor reset by a load.
TEST_F(DynaCompBlock, StatusIsOutsideThePresets) {
  auto* list = new NodeList(System::rootNode(), "presets", "Presets", "pst_pst", 16384, 3);
  auto* preset = new NodePreset(System::appNode(), "preset", "Preset", "", list);
  build(preset);
  EXPECT_NE(preset->presetToString().find("root\\app\\comp\\makeup:"), std::string::npos);
  EXPECT_EQ(preset->presetToString().find("_stat"), std::string::npos);
  value("_stat")->setValue(0.25f);
  preset->setPresetAt(0, "P", "root\\app\\comp\\makeup:{\"value\":3}\r\nroot\\app\\comp\\_stat:{\"value\":0.75}");
  EXPECT_TRUE(preset->setByIndex(0));
  EXPECT_EQ(value("makeup")->getValue(), 3.0f);
  EXPECT_EQ(value("_stat")->getValue(), 0.25f) << "neither set to 0.75 nor reset to 1";
  // Without a preset selector the block is built all the same.
  EXPECT_NE(make<DynaComp>(chainFolder("comp2", "Comp", 0), nullptr), nullptr);
}

// The mode shows its own nodes within one compile pass, and "_stat" reports its gain: the
// detector's in "Dyn", the core's in "Studio". Compile runs, and "_stat" follows the mode, while
// the block is off too; the detectors go on listening then, so the gain follows the level.
TEST_F(DynaCompBlock, ModeShowsItsNodesAndStatus) {
  DynaComp* comp = build();
  for (bool on : {false, true}) {
    enable(on);
    for (const char* mode : {"Studio", "Dyn", "Studio"}) {
      dynamic_cast<NodeEnum*>(at("md"))->setValue(mode);
      comp->compile();
      const bool studio = std::string(mode) == "Studio";
      EXPECT_EQ(comp->isStudio(), studio);
      for (const char* key : {"threshold", "ratio", "knee"}) EXPECT_EQ(at(key)->getStyleVisible(), studio) << key;
      for (const char* key : {"tn", "sensitivity"}) EXPECT_EQ(at(key)->getStyleVisible(), !studio) << key;
      for (const char* key : {"on_off", "makeup", "attack", "release", "md", "_stat"})
        EXPECT_TRUE(at(key)->getStyleVisible()) << key;
      // A loud passage moves the gain the mode reports.
      runConstant(comp, 0.5f, 100);
      comp->compile();
      const float status = value("_stat")->getValue();
      EXPECT_EQ(status, studio ? comp->getCore().getActualGain() : comp->getGain()) << mode;
      EXPECT_LT(status, 0.5f) << mode;
    }
  }
}

TEST_F(DynaCompBlock, CompileDerivesCoefficients) {
  DynaComp* comp = build();
  const Settings cases[] = {
      kDefaults,
      {"Dyn", 0, -60, 1, 0, 5, 100, 0, 20},
      {"Studio", 1, -10, 12, 20, 100, 2000, 100, 6},
      {"Studio", 0.25f, -23.5f, 3.5f, 4.5f, 33, 777, 71, 2.5f},
  };
  for (const Settings& s : cases) {
    apply(s);
    comp->compile();
    EXPECT_EQ(comp->getSensitivityGain(), s.sensitivity * 1000);
    EXPECT_NEAR(comp->getAttackCoefficient(), coefficient(s.attack), 1e-6);
    EXPECT_NEAR(comp->getReleaseCoefficient(), coefficient(s.release), 1e-6);
    EXPECT_NEAR(comp->getMakeupGain(), db(s.makeup), 1e-5 * db(s.makeup));
    const QuadComp& core = comp->getCore();
    EXPECT_EQ(core.threshold(), s.threshold);
    EXPECT_EQ(core.kneeLow(), s.threshold - s.knee / 2);
    EXPECT_EQ(core.kneeHigh(), s.threshold + s.knee / 2);
    EXPECT_FLOAT_EQ(core.slope(), 1 / s.ratio);
    EXPECT_NEAR(core.offset(), (1 - 1 / s.ratio) * s.threshold, 1e-4);
    EXPECT_NEAR(core.attackCoefficient(), coefficient(s.attack), 1e-6);
    EXPECT_NEAR(core.releaseCoefficient(), coefficient(s.release), 1e-6);
    EXPECT_NEAR(core.makeupGain(), db(s.makeup), 1e-5 * db(s.makeup));
    const float* pre = comp->getPreFilter()->coefficients();
    const float preWant[5] = {3.2045f, -5.78f, 2.5775f, -1.279f, 0.2797f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pre[i], preWant[i]) << i;
    const Section t = toneShelf(s.tone);
    const double toneWant[5] = {t.b0, t.b1, t.b2, t.a1, t.a2};
    const float* tone = comp->getTone()->coefficients();
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(tone[i], toneWant[i], 1e-5 * (1 + std::fabs(toneWant[i]))) << "tone " << s.tone;
  }
}

// "Dyn" with sensitivity 0 keeps its gain at 1: channel 0 is the pre-emphasised, tone-shaped
// signal times makeup; channel 1 passes untouched.
TEST_F(DynaCompBlock, DynResponseWithoutCompression) {
  DynaComp* comp = build();
  enable(true);
  struct Case {
    float tone, makeup;
  } cases[] = {{50, 9}, {0, 0}, {100, 20}, {25, 3}};
  for (const Case& c : cases) {
    Settings s = kDefaults;
    s.sensitivity = 0;
    s.tone = c.tone;
    s.makeup = c.makeup;
    apply(s);
    comp->compile();
    for (double f : {50.0, 200.0, 1000.0, 3200.0, 8000.0, 16000.0}) {
      const cd want = kPre.at(f) * toneShelf(c.tone).at(f) * db(c.makeup);
      const eqfx::Response got = eqfx::measure([&](float (*b)[16]) { DynaComp::exec(comp, b); }, f, 0.01);
      EXPECT_NEAR(std::abs(got.channel[0]), std::abs(want), 2e-3 * std::abs(want)) << c.tone << " " << c.makeup << " " << f;
      EXPECT_NEAR(std::remainder(std::arg(got.channel[0]) - std::arg(want), 2 * kPi), 0, 2e-3) << f;
      EXPECT_NEAR(std::abs(got.channel[1] - cd(1, 0)), 0, 1e-6) << f;
    }
    EXPECT_EQ(comp->getGain(), 1.0f);
  }
}

// "Dyn" static curve on a steady level: the detector hears the compressed sample, so the level
// y after the gain solves y (1 + 1000 s y) = w, w being the input after the pre-emphasis (its DC
// gain); the output is y (the shelf passes DC) times makeup. Two seconds with the shortest
// release let the pre-emphasis and the detector settle from the previous level.
TEST_F(DynaCompBlock, DynStaticCurveIsThatOfAFeedBackDetector) {
  DynaComp* comp = build();
  enable(true);
  const double preDc = (kPre.b0 + kPre.b1 + kPre.b2) / (1 + kPre.a1 + kPre.a2);
  for (float s : {0.0f, 0.1f, 0.5f, 1.0f})
    for (float x : {0.001f, 0.01f, 0.1f}) {
      Settings set = kDefaults;
      set.sensitivity = s;
      set.release = 100;
      apply(set);
      comp->compile();
      const std::vector<float> out = runConstant(comp, x, 6000);
      const double w = preDc * x, S = 1000.0 * s;
      const double y = S == 0 ? w : (std::sqrt(1 + 4 * S * w) - 1) / (2 * S);
      EXPECT_NEAR(out[15], y * db(9), 2e-3 * y * db(9)) << "sensitivity " << s << " input " << x;
      EXPECT_NEAR(comp->getEnvelope(), y, 2e-3 * y);
    }
}

// The time at which an exponential approach recorded every 16 samples (trace[0] at sample 0)
// reaches `target`, interpolated between the two readings around it by the exponential itself.
// The approach runs toward `goal`.
double crossingTime(const std::vector<double>& trace, double target, double goal) {
  for (size_t b = 1; b < trace.size(); ++b) {
    const double before = trace[b - 1], after = trace[b];
    if ((after - target) * (before - target) <= 0 && before != after) {
      const double perBuffer = std::log((goal - after) / (goal - before));
      return 16.0 * static_cast<double>(b - 1) + 16.0 * std::log((goal - target) / (goal - before)) / perBuffer;
    }
  }
  return -1;
}

// With sensitivity 0 the detector still follows the level: a steady tone at the top of the band
// (where the pre-emphasis settles at once) lifts the envelope 10 % to 90 % in the attack time,
// silence lets it fall 90 % to 10 % in the release time.
TEST_F(DynaCompBlock, DynDetectorTimeConstants) {
  struct Case {
    float attack, release;
  } cases[] = {{5, 100}, {10, 400}, {37, 1000}, {100, 2000}};
  int n = 0;
  for (const Case& c : cases) {
    folder = chainFolder(text("comp", n++), "Comp", 0);
    DynaComp* comp = make<DynaComp>(folder, nullptr);
    enable(true);
    Settings s = kDefaults;
    s.sensitivity = 0;
    s.attack = c.attack;
    s.release = c.release;
    apply(s);
    comp->compile();
    // The envelope before and after each of `buffers` buffers of a tone at half the sample rate.
    auto trace = [&](float amplitude, int buffers) {
      std::vector<double> t{comp->getEnvelope()};
      Buffer buf;
      for (int b = 0; b < buffers; ++b) {
        for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = (i % 2 ? -amplitude : amplitude);
        DynaComp::exec(comp, buf);
        t.push_back(comp->getEnvelope());
      }
      return t;
    };
    const double top = 0.01 * std::abs(kPre.at(kFs / 2));
    const std::vector<double> rise = trace(0.01f, 12 * static_cast<int>(c.attack));
    ASSERT_NEAR(rise.back(), top, 1e-3 * top);
    EXPECT_NEAR(crossingTime(rise, 0.9 * top, top) - crossingTime(rise, 0.1 * top, top), 48.0 * c.attack, 2.0)
        << "attack " << c.attack;
    const std::vector<double> fall = trace(0, 4 * static_cast<int>(c.release));
    EXPECT_NEAR(crossingTime(fall, 0.1 * top, 0) - crossingTime(fall, 0.9 * top, 0), 48.0 * c.release, 4.0)
        << "release " << c.release;
  }
}

// "Studio" static curve on steady levels: the core's threshold, ratio and knee on the level in
// its own decibels (8.6862 ln x), then makeup; the gain meter is the curve's gain.
TEST_F(DynaCompBlock, StudioStaticCurve) {
  DynaComp* comp = build();
  enable(true);
  struct Case {
    float threshold, ratio, knee, makeup, levelDb;
  } cases[] = {
      {-40, 4, 1, 0, -60},  {-40, 4, 1, 0, -20},   {-20, 2, 6, 6, -20}, {-20, 2, 6, 6, -22},
      {-20, 12, 6, 6, -10}, {-30, 1, 1, 9, -10},   {-60, 8, 20, 0, -48}, {-10, 3, 1, 20, -30},
  };
  for (const Case& c : cases) {
    Settings s = kDefaults;
    s.mode = "Studio";
    s.threshold = c.threshold;
    s.ratio = c.ratio;
    s.knee = c.knee;
    s.makeup = c.makeup;
    s.attack = 5;
    s.release = 100;
    apply(s);
    comp->compile();
    const float x = static_cast<float>(db(c.levelDb));
    const float out = runConstant(comp, x, 4000)[15];
    const double level = 8.6862 * std::log(double(x)), lo = c.threshold - c.knee / 2.0, hi = c.threshold + c.knee / 2.0;
    double g = 0;
    if (level > hi) {
      g = (c.threshold - level) * (1 - 1.0 / c.ratio);
    } else if (level > lo) {
      g = (level - lo) * (level - lo) * (1.0 / c.ratio - 1) * 0.5 / c.knee;
    }
    const double gain = std::exp2(g * 0.166095);
    EXPECT_NEAR(out, x * db(c.makeup) * gain, 1e-4 * x * db(c.makeup)) << c.threshold << " " << c.ratio << " " << c.levelDb;
    comp->compile();
    EXPECT_NEAR(value("_stat")->getValue(), gain, 1e-4);
  }
}

// "Studio" smooths the gain change in decibels: after a step from below the threshold to far
// above it, the change covers 10 % to 90 % of its way in the attack time, and back in the release
// time (here 20 times the attack) after the step down.
TEST_F(DynaCompBlock, StudioTimeConstants) {
  DynaComp* comp = build();
  enable(true);
  for (float ms : {5.0f, 20.0f, 100.0f}) {
    Settings s = kDefaults;
    s.mode = "Studio";
    s.threshold = -40;
    s.ratio = 4;
    s.makeup = 0;
    s.attack = ms;
    s.release = ms * 20;
    apply(s);
    comp->compile();
    // The gain change in the core's decibels, before and after each buffer of a constant x.
    auto trace = [&](float x, int buffers) {
      std::vector<double> t{comp->getCore().envelope()};
      Buffer buf;
      for (int b = 0; b < buffers; ++b) {
        for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = x;
        DynaComp::exec(comp, buf);
        t.push_back(comp->getCore().envelope());
      }
      return t;
    };
    trace(0.001f, 40000);  // -60: no change
    ASSERT_GT(comp->getCore().envelope(), -1e-4f);
    const double target = (-40 - 8.6862 * std::log(0.5)) * 0.75;  // the change the curve asks at x = 0.5
    const std::vector<double> down = trace(0.5f, static_cast<int>(40 * ms));
    EXPECT_NEAR(crossingTime(down, 0.9 * target, target) - crossingTime(down, 0.1 * target, target), 48.0 * ms, 2.0) << ms;
    const std::vector<double> up = trace(0.001f, static_cast<int>(800 * ms));
    EXPECT_NEAR(crossingTime(up, 0.1 * target, 0) - crossingTime(up, 0.9 * target, 0), 960.0 * ms, 8.0) << ms;
  }
}

// Off, by "Enable" or by the external switch, both channels pass exactly as they came.
TEST_F(DynaCompBlock, OffLeavesTheBufferUntouched) {
  DynaComp* comp = build();
  struct Case {
    bool enable, ext;
    const char* mode;
    bool runs;
  } cases[] = {{false, true, "Dyn", false},  {true, false, "Dyn", false},  {false, true, "Studio", false},
               {true, false, "Studio", false}, {true, true, "Dyn", true}, {true, true, "Studio", true}};
  for (const Case& c : cases) {
    enable(c.enable);
    comp->setExtOnOff(c.ext);
    dynamic_cast<NodeEnum*>(at("md"))->setValue(c.mode);
    comp->compile();
    EXPECT_EQ(comp->isEnabled(), c.runs);
    Buffer buf, in;
    for (int i = 0; i < 16; ++i) {
      in[0][i] = buf[0][i] = 0.3f * std::sin(0.7f * static_cast<float>(i));
      in[1][i] = buf[1][i] = -0.2f * std::cos(0.3f * static_cast<float>(i));
    }
    EXPECT_FALSE(DynaComp::exec(comp, buf));
    int changed = 0;
    for (int i = 0; i < 16; ++i) {
      changed += buf[0][i] != in[0][i];
      EXPECT_EQ(buf[1][i], in[1][i]);
    }
    EXPECT_EQ(changed > 0, c.runs) << c.enable << " " << c.ext << " " << c.mode;
  }
}

// Through the processor with a preset-change fade, its input faded as in the chain, both detectors
// hold while the fade runs (that is no change of the playing level). "Dyn" follows its description
// sample by sample, its sections answering the faded input as the unfaded one, faded, and its
// output faded again. "Studio" scales its output by the fade through the core: the same as without
// the fade until it starts, then the gain the fade started with, then following the input again
// (near the run without the fade 30 buffers later). Channel 1 is never touched.
TEST_F(DynaCompBlock, FadeThroughBothModes) {
  std::vector<CodecBlock> input(120);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      const double t = static_cast<double>(b * 16 + i);
      input[b].samples[0][i] = static_cast<float>(0.05 * std::sin(t * 0.031) + 0.02 * std::sin(t * 0.9));
      input[b].samples[1][i] = static_cast<float>(0.3 * std::cos(t * 0.07));
    }
  int n = 0;
  const double makeup = db(6);
  for (const char* mode : {"Dyn", "Studio"}) {
    eqfx::FadeRun runs[2];
    for (int faded = 0; faded < 2; ++faded) {
      folder = chainFolder(text("comp", n++), "Comp", 0);
      make<DynaComp>(folder, nullptr);
      apply({mode, 0.8f, -50, 4, 6, 5, 100, 70, 3});
      enable(true);
      InputFader fader;
      runs[faded] = eqfx::runThroughProcessor(input, faded ? 40 : -1);
    }
    const eqfx::FadeRun& plain = runs[0];
    const eqfx::FadeRun& faded = runs[1];
    ASSERT_EQ(faded.output.size(), input.size());
    EXPECT_LT(*std::min_element(faded.fade.begin(), faded.fade.end()), 0.001f) << "a whole fade ran";
    const size_t fadeStart = static_cast<size_t>(
        std::find_if(faded.fade.begin(), faded.fade.end(), [](float f) { return f < 1.0f; }) - faded.fade.begin());
    const size_t fadeEnd = static_cast<size_t>(
        std::find_if(faded.fade.begin() + fadeStart, faded.fade.end(), [](float f) { return f >= 1.0f; }) -
        faded.fade.begin());
    // The last ten buffers come at least 30 buffers after the fade.
    ASSERT_LE(fadeEnd + 30, input.size() - 10);
    // The gain the core applied to a sample, without make-up and fade (on its input and output).
    auto gainOf = [&](const eqfx::FadeRun& run, size_t b, int i) {
      return run.output[b].samples[0][i] / (input[b].samples[0][i] * run.fade[b] * makeup * run.fade[b]);
    };
    DynModel model(0.8, 5, 100, 6, 70);
    double worst = 0, worstHeld = 0, worstAfter = 0;
    const double held = gainOf(plain, fadeStart - 1, 15);
    for (size_t b = 0; b < input.size(); ++b)
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(faded.output[b].samples[1][i], input[b].samples[1][i]);
        const double got = faded.output[b].samples[0][i];
        if (std::string(mode) == "Dyn") {
          const double fade = faded.fade[b];
          worst = std::max(worst, std::fabs(got - fade * model.step(input[b].samples[0][i], fade)));
        } else if (b < fadeStart) {
          worst = std::max(worst, std::fabs(got - plain.output[b].samples[0][i]));
        } else if (std::fabs(input[b].samples[0][i]) < 1e-3f) {
          continue;
        } else if (b < fadeEnd) {
          worstHeld = std::max(worstHeld, std::fabs(gainOf(faded, b, i) / held - 1));
        } else if (b + 10 >= input.size()) {
          worstAfter = std::max(worstAfter, std::fabs(20 * std::log10(gainOf(faded, b, i) / gainOf(plain, b, i))));
        }
      }
    EXPECT_LT(worst, 1e-4) << mode;
    EXPECT_LT(worstHeld, 1e-4) << mode;
    EXPECT_LT(worstAfter, 0.5) << mode << ": the last ten buffers";
  }
}

// The fade gain steps by 3 dB a buffer, and the chain's input with it. "Dyn" lifts the highs ahead
// of its detector: an edge where a step meets the waveform high must not come out as a click, the
// loudest at the last step back to full volume. A steady tone (120 Hz and seven harmonics, a period
// of 25 buffers) is faded at points across a period, flat and with the tone shelf lifting the
// highs; right after the fade the peak is that of the run without a fade.
TEST_F(DynaCompBlock, FadeStepsMakeNoClick) {
  std::vector<CodecBlock> input(300);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      double sum = 0;
      for (int k = 1; k <= 8; ++k) sum += std::sin(2 * kPi * 120 * k * static_cast<double>(b * 16 + i) / kFs) / k;
      input[b].samples[0][i] = static_cast<float>(0.2 * sum);
    }
  auto peak = [](const eqfx::FadeRun& run, size_t from, size_t to) {
    float most = 0;
    for (size_t b = from; b < to; ++b)
      for (float x : run.output[b].samples[0]) most = std::max(most, std::fabs(x));
    return most;
  };
  int n = 0;
  auto play = [&](float tone, int fadeAt) {
    folder = chainFolder(text("comp", n++), "Comp", 0);
    make<DynaComp>(folder, nullptr);
    apply({"Dyn", 1.0f, -40, 2, 20, 10, 400, tone, 1});
    enable(true);
    InputFader fader;
    return eqfx::runThroughProcessor(input, fadeAt);
  };
  for (float tone : {50.0f, 100.0f}) {
    const eqfx::FadeRun plain = play(tone, -1);
    for (int fadeAt = 150; fadeAt < 175; fadeAt += 3) {
      const eqfx::FadeRun faded = play(tone, fadeAt);
      ASSERT_EQ(faded.output.size(), input.size());
      const size_t fadeEnd = static_cast<size_t>(
          std::find_if(faded.fade.begin() + fadeAt + 1, faded.fade.end(), [](float f) { return f >= 1.0f; }) -
          faded.fade.begin());
      ASSERT_LE(fadeEnd + 25, input.size()) << "the fade ended";
      const double rise = 20 * std::log10(peak(faded, fadeEnd, fadeEnd + 25) / peak(plain, fadeEnd, fadeEnd + 25));
      EXPECT_LT(rise, 0.5) << "tone " << tone << ", fade at buffer " << fadeAt;
    }
  }
}

// A compressor switched on, or switched to the other mode, starts with the gain the playing level
// asks for: both detectors listen all along. Against a compressor in the final mode that was on
// all along, the first buffers after the switch come out at the same level, not at the rest gain
// with the whole make-up on top.
TEST_F(DynaCompBlock, SwitchedOnItStartsAtThePlayingLevelsGain) {
  struct Case {
    const char* name;
    bool onBefore;
    const char* modeBefore;
    const char* mode;
  } cases[] = {{"Dyn switched on", false, "Dyn", "Dyn"},
               {"Studio switched on", false, "Studio", "Studio"},
               {"switched on into the other mode", false, "Dyn", "Studio"},
               {"Dyn to Studio while on", true, "Dyn", "Studio"},
               {"Studio to Dyn while on", true, "Studio", "Dyn"}};
  int n = 0;
  for (const Case& c : cases) {
    DynaComp* blocks[2];
    for (DynaComp*& block : blocks) {
      folder = chainFolder(text("comp", n++), "Comp", 0);
      block = make<DynaComp>(folder, nullptr);
      Settings s = kDefaults;
      s.mode = block == blocks[0] ? c.mode : c.modeBefore;
      apply(s);
      enable(block == blocks[0] || c.onBefore);
      block->compile();
    }
    // A second of a loud tone, then the switch, then 10 ms more.
    double reference = 0, switched = 0;
    Buffer a, b;
    for (int buffer = 0; buffer < 3030; ++buffer) {
      if (buffer == 3000) {
        dynamic_cast<NodeEnum*>(folder->pathToNode(folder->getPath() + "\\md"))->setValue(c.mode);
        enable(true);
        blocks[1]->compile();
      }
      for (int i = 0; i < 16; ++i)
        a[0][i] = b[0][i] = a[1][i] = b[1][i] = 0.5f * std::sin(0.0576f * static_cast<float>(buffer * 16 + i));
      DynaComp::exec(blocks[0], a);
      DynaComp::exec(blocks[1], b);
      if (buffer < 3000) continue;
      for (int i = 0; i < 16; ++i) {
        reference = std::max(reference, double(std::fabs(a[0][i])));
        switched = std::max(switched, double(std::fabs(b[0][i])));
      }
    }
    EXPECT_NEAR(20 * std::log10(switched / reference), 0.0, 0.5) << c.name;
  }
}

// A steady tone (120 Hz and seven harmonics) through the processor with only the block in the
// ring: at buffer `at`, `change` runs (it may ask for a preset-change fade first). Channel 0 of
// the output, the fade gain and the core's gain change (dB) after each buffer.
struct ToneRun {
  std::vector<float> out, fade, coreDb;
};
ToneRun runTone(const DynaComp* comp, int buffers, int at, const std::function<void()>& change) {
  ToneRun run;
  std::vector<CodecBlock> input(static_cast<size_t>(buffers));
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      double sum = 0;
      for (int k = 1; k <= 8; ++k) sum += std::sin(2 * kPi * 120 * k * static_cast<double>(b * 16 + i) / kFs) / k;
      input[b].samples[0][i] = static_cast<float>(0.2 * sum);
      input[b].samples[1][i] = 0.0f;
    }
  eqfx::FadeProbe probe(&run.fade);
  SimulatedCodec codec(input, false, input.size());
  OfflineRunner runner(codec);
  EXPECT_TRUE(runner.ready());
  for (int b = 0; b < buffers; ++b) {
    if (b == at) change();
    EXPECT_TRUE(runner.step());
    eqfx::fakeNow() += 333;
    run.coreDb.push_back(20 * std::log10(comp->getCore().getActualGain()));
  }
  for (size_t b = 0; b < codec.keptCount(); ++b)
    for (int i = 0; i < 16; ++i) run.out.push_back(codec.kept()[b].samples[0][i]);
  AudioProcessor::resetForTest();
  Codec::reset();
  return run;
}

double peakOf(const std::vector<float>& x, size_t from, size_t to) {
  float most = 0.0f;
  for (size_t i = from; i < std::min(to, x.size()); ++i) most = std::max(most, std::fabs(x[i]));
  return most;
}

// Settings a preset brings while the output is not heard (the block off, or the bottom of the
// preset-change fade) take effect at once: right after the fade the output is that of a block
// that had the new settings all along (and went through the same fade), not the gain the old
// settings had reached gliding to the new one at the attack or release speed.
TEST_F(DynaCompBlock, NewSettingsMetUnheardStartAtOnce) {
  struct Case {
    const char* name;
    bool onBefore;
    Settings before, after;
  };
  Settings gentle = kDefaults, studio = kDefaults, weak = kDefaults, strong = kDefaults;
  gentle.mode = studio.mode = "Studio";
  gentle.threshold = -10, gentle.ratio = 2, gentle.makeup = 0;
  studio.threshold = -40, studio.ratio = 8, studio.makeup = 20;
  weak.sensitivity = 0.05f, strong.sensitivity = 1, strong.makeup = weak.makeup = 20;
  Settings slowStudio = studio, slowGentle = gentle;
  slowStudio.attack = slowGentle.attack = 100, slowStudio.release = slowGentle.release = 2000;
  const Case cases[] = {
      {"Studio switched on with a harder curve", false, gentle, studio},
      {"Studio, a harder curve", true, gentle, studio},
      {"Studio, a softer curve", true, studio, gentle},
      {"Studio, slow times, a harder curve", true, slowGentle, slowStudio},
      {"Studio, slow times, a softer curve", true, slowStudio, slowGentle},
      {"Dyn switched on more sensitive", false, weak, strong},
      {"Dyn, more sensitive", true, weak, strong},
      {"Dyn, less sensitive", true, strong, weak},
      {"Dyn to Studio", true, strong, studio},
      {"Studio to Dyn", true, studio, strong},
  };
  constexpr int kBuffers = 3000, kAt = 1500;
  int n = 0;
  for (const Case& c : cases) {
    ToneRun runs[2];
    for (int changed = 0; changed < 2; ++changed) {
      folder = chainFolder(text("comp", n++), "Comp", 0);
      DynaComp* comp = make<DynaComp>(folder, nullptr);
      apply(changed ? c.before : c.after);
      enable(changed ? c.onBefore : true);
      runs[changed] = runTone(comp, kBuffers, kAt, [&] {
        AudioProcessor::debounce(nullptr);
        if (!changed) return;
        apply(c.after);
        enable(true);
      });
    }
    const ToneRun& reference = runs[0];
    const ToneRun& changed = runs[1];
    ASSERT_LT(*std::min_element(changed.fade.begin() + kAt, changed.fade.end()), 0.001f) << c.name;
    const auto fading = std::find_if(changed.fade.begin() + kAt, changed.fade.end(), [](float f) { return f < 1.0f; });
    const size_t end = static_cast<size_t>(std::find(fading, changed.fade.end(), 1.0f) - changed.fade.begin());
    ASSERT_LT(end + 500, changed.fade.size()) << c.name;
    ASSERT_EQ(reference.fade, changed.fade) << c.name;
    // Just after the fade, and once settled.
    const size_t from = end * 16, to = from + static_cast<size_t>(0.15 * kFs);
    const double start = peakOf(changed.out, from, to), wanted = peakOf(reference.out, from, to);
    EXPECT_NEAR(20 * std::log10(start / wanted), 0.0, 1.0) << c.name;
    const size_t last = changed.out.size() - 4800;
    EXPECT_NEAR(20 * std::log10(peakOf(changed.out, last, changed.out.size()) /
                                peakOf(reference.out, last, reference.out.size())),
                0.0, 0.5)
        << c.name;
  }
}

// A new curve while the output is heard (a knob turned, no fade) is reached at the attack or
// release speed, as the core's description has it: the gain never steps.
TEST_F(DynaCompBlock, NewCurveWhileHeardGlides) {
  Settings gentle = kDefaults, studio = kDefaults;
  gentle.mode = studio.mode = "Studio";
  gentle.threshold = -10, gentle.ratio = 2;
  studio.threshold = -40, studio.ratio = 8;
  int n = 0;
  for (const auto& [from, to] : {std::pair{gentle, studio}, std::pair{studio, gentle}}) {
    folder = chainFolder(text("comp", n++), "Comp", 0);
    DynaComp* comp = make<DynaComp>(folder, nullptr);
    apply(from);
    enable(true);
    const ToneRun run = runTone(comp, 6000, 1500, [&] { apply(to); });
    EXPECT_EQ(*std::min_element(run.fade.begin() + 1, run.fade.end()), 1.0f) << "no fade";
    double largestStep = 0;
    for (size_t b = 1500; b < run.coreDb.size(); ++b)
      largestStep = std::max(largestStep, std::fabs(double(run.coreDb[b]) - run.coreDb[b - 1]));
    const double whole = std::fabs(double(run.coreDb.back()) - run.coreDb[1499]);
    EXPECT_GT(whole, 10.0) << from.threshold;
    // The attack moves 7 % of the way in a buffer at most; a step would be all of it.
    EXPECT_LT(largestStep, 0.1 * whole) << from.threshold;
  }
}

TEST_F(DynaCompBlock, ExecDoesNotAllocate) {
  DynaComp* comp = build();
  enable(true);
  for (const char* mode : {"Dyn", "Studio"}) {
    dynamic_cast<NodeEnum*>(at("md"))->setValue(mode);
    comp->compile();
    Buffer buf;
    for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 0.01f * static_cast<float>(i);
    EXPECT_EQ(eqfx::allocationsDuring([&] {
                for (int k = 0; k < 100; ++k) DynaComp::exec(comp, buf);
              }),
              0u)
        << mode;
  }
}

class DynaCompThreads : public BlockFixture {};

// compile() switches the mode and rewrites every coefficient and "_stat" while the audio thread
// compresses: the output stays finite and bounded.
TEST_F(DynaCompThreads, CompileWhileCompressing) {
  Node* folder = chainFolder("comp", "Comp", 0xFFFF00);
  DynaComp* comp = make<DynaComp>(folder, nullptr);
  auto* on = dynamic_cast<NodeOnOff*>(folder->childrenAt(0));
  auto* sensitivity = dynamic_cast<NodeFloat*>(folder->childrenAt(1));
  auto* attack = dynamic_cast<NodeFloat*>(folder->childrenAt(5));
  auto* tone = dynamic_cast<NodeFloat*>(folder->childrenAt(7));
  auto* mode = dynamic_cast<NodeEnum*>(folder->childrenAt(9));
  on->setValue("ON");
  std::atomic<bool> done{false};
  std::thread compile([&] {
    for (int k = 0; k < 3000; ++k) {
      mode->setValue(k % 5 == 0 ? "Studio" : "Dyn");
      sensitivity->setValue(static_cast<float>(k % 11) / 10);
      attack->setValue(5.0f + static_cast<float>(k % 96));
      tone->setValue(static_cast<float>(k % 101));
      on->setValue(k % 13 == 0 ? "OFF" : "ON");
      comp->compile();
    }
    done = true;
  });
  int bad = 0;
  long t = 0;
  while (!done) {
    Buffer buf;
    for (int i = 0; i < 16; ++i, ++t) buf[0][i] = buf[1][i] = 0.5f * std::sin(0.02f * static_cast<float>(t % 20000));
    DynaComp::exec(comp, buf);
    for (int i = 0; i < 16; ++i)
      if (!(std::fabs(buf[0][i]) < 1000.0f)) ++bad;
  }
  compile.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
