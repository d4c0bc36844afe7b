// Cabinet impulse responses: the node tree, the convolution against a direct one, what each mode
// makes of the two responses (cuts, levels, pans), slot changes and untrusted slot data, and the
// compile and audio threads sharing the block while slots change.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "effects/IrLoader.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "tests/audio/AudioFixture.h"

namespace {

using Signal = std::vector<float>;

Signal noise(size_t n, unsigned seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  Signal x(n);
  for (float& v : x) v = u(rng);
  return x;
}

// A cabinet-like response: decaying noise.
Signal response(unsigned seed) {
  Signal h = noise(IrLoader::kTaps, seed, 1.0f);
  for (int k = 0; k < IrLoader::kTaps; ++k) h[k] *= 0.5f * std::exp(-k / 300.0f);
  return h;
}

Signal delta(int at, float gain) {
  Signal h(IrLoader::kTaps, 0.0f);
  h[at] = gain;
  return h;
}

Signal convolve(const Signal& x, const Signal& h) {
  Signal y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double sum = 0.0;
    for (size_t k = 0; k < h.size() && k <= n; ++k) sum += static_cast<double>(h[k]) * x[n - k];
    y[n] = static_cast<float>(sum);
  }
  return y;
}

// The first-order cut section the block runs, as a reference.
Signal cut(const Signal& x, float lo, float hi, float gain) {
  QuadBiquad section;
  section.set_lohi_cut_1_order(lo, hi, gain);
  Signal y(x.size());
  for (size_t i = 0; i < x.size(); i += 16) section.exec(x.data() + i, y.data() + i, 16);
  return y;
}

float maxAbs(const Signal& x) {
  float m = 0.0f;
  for (float v : x) m = std::max(m, std::fabs(v));
  return m;
}

float maxDiff(const Signal& a, const Signal& b) {
  float m = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

class IrLoaderTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    folder = new NodeItem(System::appNode(), "ir", "IR", "", "hfolder");
    ir = std::make_unique<IrLoader>(folder, System::rootNode(), "ir_list");
    list = ir->getList();
  }
  void TearDown() override {
    AudioProcessor::resetForTest();
    ir.reset();
    AudioFixture::TearDown();
  }

  template <class T>
  T* node(const std::string& below) {
    return dynamic_cast<T*>(System::rootNode()->pathToNode("root\\app\\ir\\" + below));
  }
  void put(int slot, const char* name, const Signal& taps) {
    list->setElementAt(slot, name, reinterpret_cast<const uint8_t*>(taps.data()));
  }
  void set(const std::string& below, float value) { node<NodeFloat>(below)->setValue(value); }
  void choose(const std::string& below, const std::string& value) {
    if (auto* onOff = node<NodeOnOff>(below)) {
      onOff->setValue(value);
    } else {
      node<NodeParList>(below)->setValue(value);
    }
  }

  // Runs both channels through the block, 16 frames at a time.
  std::pair<Signal, Signal> run(const Signal& x0, const Signal& x1) {
    Signal y0(x0.size()), y1(x1.size());
    float buf[2][16];
    for (size_t i = 0; i < x0.size(); i += 16) {
      std::memcpy(buf[0], x0.data() + i, sizeof buf[0]);
      std::memcpy(buf[1], x1.data() + i, sizeof buf[1]);
      EXPECT_FALSE(IrLoader::exec(ir.get(), buf));
      std::memcpy(y0.data() + i, buf[0], sizeof buf[0]);
      std::memcpy(y1.data() + i, buf[1], sizeof buf[1]);
    }
    return {y0, y1};
  }

  NodeItem* folder = nullptr;
  std::unique_ptr<IrLoader> ir;
  NodeList* list = nullptr;
};

TEST_F(IrLoaderTest, NodeTreeAndList) {
  EXPECT_EQ(folder->getJSON(DESC_FULL, true),
            "root\\app\\ir:{\"desc\":\"IR\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
            "root\\app\\ir\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\ir\\ir:{\"desc\":\"IR (Mono - 1)\",\"value\":\"\",\"type\":\"plist\",\"ref\":\"root\\\\ir_list\"}\r\n"
            "root\\app\\ir\\lo_cut:{\"desc\":\"Lo Cut\",\"value\":20.000000,\"type\":\"float\",\"min\":20.000000,\"max\":1000.000000,\"def\":20.000000,\"unit\":\"Hz\",\"shape\":0.200000,\"inv\":0,\"dec\":0}\r\n"
            "root\\app\\ir\\hi_cut:{\"desc\":\"Hi Cut\",\"value\":20000.000000,\"type\":\"float\",\"min\":2000.000000,\"max\":20000.000000,\"def\":20000.000000,\"unit\":\"Hz\",\"shape\":0.500000,\"inv\":1,\"dec\":0}\r\n"
            "root\\app\\ir\\ir2:{\"desc\":\"Stereo IR\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"vfolder\",\"def\":\"\"}\r\n"
            "root\\app\\ir\\ir2\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\ir\\ir2\\ir:{\"desc\":\"IR (Stereo - 2)\",\"value\":\"\",\"type\":\"plist\",\"ref\":\"root\\\\ir_list\"}\r\n"
            "root\\app\\ir\\ir2\\lo_cut:{\"desc\":\"Lo Cut\",\"value\":20.000000,\"type\":\"float\",\"min\":20.000000,\"max\":1000.000000,\"def\":20.000000,\"unit\":\"Hz\",\"shape\":0.200000,\"inv\":0,\"dec\":0}\r\n"
            "root\\app\\ir\\ir2\\hi_cut:{\"desc\":\"Hi Cut\",\"value\":20000.000000,\"type\":\"float\",\"min\":2000.000000,\"max\":20000.000000,\"def\":20000.000000,\"unit\":\"Hz\",\"shape\":0.500000,\"inv\":1,\"dec\":0}\r\n"
            "root\\app\\ir\\ir2\\balance1:{\"desc\":\"Level IR 1\",\"value\":0.000000,\"type\":\"float\",\"min\":-20.000000,\"max\":20.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
            "root\\app\\ir\\ir2\\balance2:{\"desc\":\"Level IR 2\",\"value\":0.000000,\"type\":\"float\",\"min\":-20.000000,\"max\":20.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
            "root\\app\\ir\\ir2\\pan1:{\"desc\":\"Pan IR 1\",\"value\":-100.000000,\"type\":\"float\",\"min\":-100.000000,\"max\":100.000000,\"def\":-100.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,\"dec\":0}\r\n"
            "root\\app\\ir\\ir2\\pan2:{\"desc\":\"Pan IR 2\",\"value\":100.000000,\"type\":\"float\",\"min\":-100.000000,\"max\":100.000000,\"def\":100.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,\"dec\":0}");
  EXPECT_EQ(list->getDescriptionJSON().find("\"size\":8192,\"count\":20,\"group\":0,\"chunk\":128,\"item_type\":\"wav_48000\"") !=
                std::string::npos,
            true)
      << list->getDescriptionJSON();
  EXPECT_EQ(list->getPath(), "root\\ir_list");
  EXPECT_STREQ(list->getDisplayName(), "IR list");

  // The switches and the two selectors go through the click-free fade.
  for (const char* path : {"on_off", "ir", "ir2\\on_off", "ir2\\ir"}) {
    EXPECT_NE(System::rootNode()->pathToNode(std::string("root\\app\\ir\\") + path), nullptr) << path;
  }
  EXPECT_EQ(ir->getOnOff(), node<NodeOnOff>("on_off"));
  EXPECT_FALSE(ir->isEnabled());
  ir->toggle();
  EXPECT_TRUE(ir->isEnabled());
  ir->toggle();
  EXPECT_FALSE(ir->isEnabled());
}

TEST_F(IrLoaderTest, ConvolvesLikeADirectConvolution) {
  const Signal h = response(11);
  put(3, "Cab 4x12", h);
  choose("on_off", "ON");
  choose("ir", "Cab 4x12");
  ir->compile();
  const Signal x0 = noise(4096, 1, 0.5f), x1 = noise(4096, 2, 0.5f);
  auto [y0, y1] = run(x0, x1);
  // Mono: the one response on both channels, each through the flat cuts.
  const Signal e0 = cut(convolve(x0, h), 20, 20000, 1), e1 = cut(convolve(x1, h), 20, 20000, 1);
  EXPECT_LT(maxDiff(y0, e0), 1e-5f * maxAbs(e0));
  EXPECT_LT(maxDiff(y1, e1), 1e-5f * maxAbs(e1));
}

// What compile makes of the nodes: which response each channel gets, the cuts and levels of the
// two sections and the four pan coefficients (angle (pan + 100) pi / 400).
struct ModeCase {
  const char* name;
  bool enable;
  const char* mono;    // selection of "ir" ("" none, "Empty" a name no slot carries)
  bool stereoOn;
  const char* stereo;  // selection of "ir2"/"ir"
  float loCut, hiCut, loCut2, hiCut2, balance1, balance2, pan1, pan2;
  // Expected: responses (0 unit impulse, 1 = A, 2 = B), sections (lo, hi, gain), pans.
  int taps1, taps2;
  float aLo, aHi, aGain, bLo, bHi, bGain;
  float a0, a1, b0, b1;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class IrLoaderModes : public IrLoaderTest, public ::testing::WithParamInterface<ModeCase> {};

constexpr float kC = 0.70710678f;  // cos and sin of pi / 4
constexpr float kDb6 = 1.9952623f;

TEST_P(IrLoaderModes, ResponsesSectionsAndPans) {
  const ModeCase& c = GetParam();
  const Signal A = delta(5, 0.5f), B = delta(9, 0.25f);
  put(0, "A", A);
  put(1, "B", B);
  if (c.enable) choose("on_off", "ON");
  if (*c.mono) choose("ir", c.mono);
  if (c.stereoOn) choose("ir2\\on_off", "ON");
  if (*c.stereo) choose("ir2\\ir", c.stereo);
  set("lo_cut", c.loCut);
  set("hi_cut", c.hiCut);
  set("ir2\\lo_cut", c.loCut2);
  set("ir2\\hi_cut", c.hiCut2);
  set("ir2\\balance1", c.balance1);
  set("ir2\\balance2", c.balance2);
  set("ir2\\pan1", c.pan1);
  set("ir2\\pan2", c.pan2);
  ir->compile();

  const Signal x0 = noise(2048, 3, 0.5f), x1 = noise(2048, 4, 0.5f);
  auto [y0, y1] = run(x0, x1);
  if (!c.enable) {
    EXPECT_EQ(y0, x0);
    EXPECT_EQ(y1, x1);
    return;
  }
  const Signal unit = delta(0, 1.0f);
  const Signal* sets[3] = {&unit, &A, &B};
  const Signal w = cut(convolve(x0, *sets[c.taps1]), c.aLo, c.aHi, c.aGain);
  const Signal r = cut(convolve(x1, *sets[c.taps2]), c.bLo, c.bHi, c.bGain);
  Signal e0(w.size()), e1(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    e0[i] = c.a0 * w[i] + c.b0 * r[i];
    e1[i] = c.a1 * w[i] + c.b1 * r[i];
  }
  EXPECT_LT(maxDiff(y0, e0), 2e-6f);
  EXPECT_LT(maxDiff(y1, e1), 2e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IrLoaderModes,
    ::testing::Values(
        ModeCase{"Off", false, "A", false, "", 20, 20000, 20, 20000, 0, 0, -100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // Nothing usable selected: unit impulses and flat cuts, whatever the cut nodes say.
        ModeCase{"NothingSelected", true, "", false, "", 300, 3000, 20, 20000, 0, 0, -100, 100, 0, 0, 20, 20000, 1, 20,
                 20000, 1, 1, 0, 0, 1},
        ModeCase{"UnknownName", true, "Empty", true, "B", 300, 3000, 20, 20000, 0, 0, -100, 100, 0, 0, 20, 20000, 1, 20,
                 20000, 1, 1, 0, 0, 1},
        // Mono: response 1 on both channels, the first cuts on both, levels and pans of ir2 ignored.
        ModeCase{"Mono", true, "A", false, "B", 300, 3000, 100, 8000, 6, -6, 0, 0, 1, 1, 300, 3000, 1, 300, 3000, 1, 1, 0,
                 0, 1},
        ModeCase{"StereoWithoutSecond", true, "A", true, "", 300, 3000, 100, 8000, 6, 0, 0, 0, 1, 1, 300, 3000, 1, 300,
                 3000, 1, 1, 0, 0, 1},
        // Stereo: response 2 on channel 1 with its own cuts and level, both panned.
        ModeCase{"StereoHardPans", true, "A", true, "B", 20, 20000, 20, 20000, 0, 0, -100, 100, 1, 2, 20, 20000, 1, 20,
                 20000, 1, 1, 0, -4.371139e-08f, 1},
        ModeCase{"StereoLevelOne", true, "A", true, "B", 20, 20000, 20, 20000, 6, 0, -100, 100, 1, 2, 20, 20000, kDb6, 20,
                 20000, 1, 1, 0, -4.371139e-08f, 1},
        ModeCase{"StereoCentred", true, "A", true, "B", 300, 3000, 100, 8000, -6, 3, 0, 0, 1, 2, 300, 3000, 1 / kDb6,
                 100, 8000, 1.4125376f, kC, kC, kC, kC},
        ModeCase{"StereoCrossed", true, "A", true, "B", 20, 20000, 20, 20000, 0, 0, 100, -100, 1, 2, 20, 20000, 1, 20,
                 20000, 1, -4.371139e-08f, 1, 1, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(IrLoaderTest, SlotChangesTakeEffectOnTheNextPassAndUnplayableSlotsPlayDry) {
  choose("on_off", "ON");
  put(2, "Room", delta(3, 0.5f));
  choose("ir", "Room");
  // Slots as a client or an old file may hold them: a subnormal tap (played as 0), samples that
  // are not numbers, and taps that a full-scale input would drive past the float range (both not
  // played at all: the block plays dry, and says so once while the slot stays selected).
  Signal subnormal = delta(7, -0.25f);
  subnormal[12] = 1e-41f;
  Signal notNumbers = delta(4, 0.5f);
  notNumbers[10] = NAN;
  notNumbers[11] = INFINITY;
  notNumbers[2047] = -INFINITY;
  const Signal huge(IrLoader::kTaps, 3e38f);
  const Signal first = delta(3, 0.5f), second = delta(7, -0.25f), dry = delta(0, 1.0f);
  struct Run {
    const Signal* slot;
    const Signal* played;
  };
  const Run runs[] = {{&first, &first}, {&subnormal, &second}, {&notNumbers, &dry}, {&first, &first}, {&huge, &dry}};
  constexpr size_t kRuns = std::size(runs);

  // Each takes effect with the block after the pass; the filter's history and the cut section run
  // on across the changes.
  const Signal x = noise(kRuns * 256, 5, 0.5f);
  Signal firOut(x.size()), y(x.size());
  testing::internal::CaptureStdout();
  for (size_t r = 0; r < kRuns; ++r) {
    put(2, "Room", *runs[r].slot);
    ir->compile();
    ir->compile();
    const size_t from = r * 256;
    Signal part(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(from + 256));
    Signal out = this->run(part, part).first;
    std::copy(out.begin(), out.end(), y.begin() + static_cast<long>(from));
    Signal upTo(x.begin(), x.begin() + static_cast<long>(from + 256));
    Signal conv = convolve(upTo, *runs[r].played);
    std::copy(conv.begin() + static_cast<long>(from), conv.end(), firOut.begin() + static_cast<long>(from));
  }
  const std::string said = testing::internal::GetCapturedStdout();
  for (float v : y) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LT(maxDiff(y, cut(firOut, 20, 20000, 1)), 1e-6f);
  for (const char* line : {"W (IrLoader): impulse response \"Room\" refused, played without it: an impulse response "
                           "sample that is not a number\n",
                           "W (IrLoader): impulse response \"Room\" refused, played without it: impulse response taps "
                           "that could overflow a float on a full-scale input\n"}) {
    size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "told once: " << said;
  }
}

// Responses at the limits of what the block plays: anything a full-scale input cannot drive past
// the float range (less the headroom the chain after it needs) plays, however loud.
TEST_F(IrLoaderTest, ResponseFaultsNameWhatCannotPlay) {
  struct Case {
    const char* name;
    Signal taps;
    bool plays;
  };
  Signal oneNaN = response(3);
  oneNaN[1000] = NAN;
  const Case cases[] = {
      {"cabinet", response(2), true},
      {"all 1000", Signal(IrLoader::kTaps, 1000.0f), true},
      {"one tap at the float limit", delta(0, 3e38f), false},
      {"2048 taps of 3e38", Signal(IrLoader::kTaps, 3e38f), false},
      {"sum just under 2^-64 of the float range", Signal(IrLoader::kTaps, 8e15f), true},
      {"sum just over it", Signal(IrLoader::kTaps, 1e16f), false},
      {"one NaN", oneNaN, false},
      {"silence", Signal(IrLoader::kTaps, 0.0f), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IrLoader::responseFault(c.taps.data()) == nullptr, c.plays) << c.name;
}

TEST_F(IrLoaderTest, ExternalSwitchOffPassesTheBlockUnchanged) {
  put(0, "A", delta(5, 0.5f));
  choose("on_off", "ON");
  choose("ir", "A");
  ir->setExtOnOff(false);
  ir->compile();
  const Signal x0 = noise(64, 6, 0.5f), x1 = noise(64, 7, 0.5f);
  auto [y0, y1] = run(x0, x1);
  EXPECT_EQ(y0, x0);
  EXPECT_EQ(y1, x1);
  ir->setExtOnOff(true);
  ir->compile();
  EXPECT_NE(run(x0, x1).first, x0);
}

// The compile thread copies slots and offers tap sets while the audio thread convolves and a client
// rewrites the slots and moves the selections: every output is a number within the bounds the
// responses allow, and nothing is read while written (ThreadSanitizer).
class IrLoaderThreads : public IrLoaderTest {};

TEST_F(IrLoaderThreads, CompileAudioAndSlotWritesAtOnce) {
  const Signal a = response(21), b = response(22);
  put(0, "A", a);
  put(1, "B", b);
  choose("on_off", "ON");
  choose("ir", "A");
  choose("ir2\\on_off", "ON");
  choose("ir2\\ir", "B");
  ir->compile();
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread audio([&] {
    float buf[2][16];
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    while (!done.load()) {
      for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = u(rng);
      IrLoader::exec(ir.get(), buf);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
          if (!std::isfinite(buf[c][i]) || std::fabs(buf[c][i]) > 100.0f) bad.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::thread compile([&] {
    while (!done.load()) {
      ir->compile();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread client([&] {
    for (int round = 0; !done.load(); ++round) {
      put(round % 2, round % 2 ? "B" : "A", response(30 + round % 7));
      if (round % 3 == 0) list->swap(0, 1);
      if (round % 5 == 0) choose("ir2\\on_off", round % 2 ? "ON" : "OFF");
      set("ir2\\pan1", static_cast<float>(round % 200 - 100));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  done = true;
  audio.join();
  compile.join();
  client.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
