// Neural amp-model player: the node tree and list, the gains of a compile pass, a model written into
// a slot parsed and played through the worker against the reference output, the dry and off paths,
// replacing and swapping slots under a playing model, bad model files, restarts from silence when
// switched on or after a fault, no allocation on the audio and worker paths, late workers, and all
// threads at once.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "effects/NamPlayer.h"
#include "effects/nam/NeuralModel.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "porting/Debug.h"
#include "tests/audio/AllocationHook.h"
#include "tests/audio/AudioFixture.h"
#include "tests/effects/nam/NamFixtures.h"

namespace {

using Signal = std::vector<float>;
using namtest::goldenPath;
using namtest::readFloats;
using namtest::readText;

Signal noise(size_t n, unsigned seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  Signal x(n);
  for (float& v : x) v = u(rng);
  return x;
}

std::string modelText(const char* name) { return readText(goldenPath(std::string(name) + ".nam")); }

// wavenet.nam with a loudness of 0 dB: its recommended output adjustment is -18 dB.
std::string loudnessZeroText() {
  std::string text = modelText("wavenet");
  const std::string key = "\"loudness\": -20.020729064941406";
  text.replace(text.find(key), key.size(), "\"loudness\": 0.0");
  return text;
}

// The player's chain after the model, with the same settings, fed the same blocks: what the worker
// must produce.
class Reference {
 public:
  Reference(float low, float mid, float treble) {
    lowCut_.set_lo_cut_1_order(2);
    low_.set_lpf_shelf(100, 0.7f, low);
    mid_.set_peaking(800, 0.7f, mid);
    treble_.set_hpf_shelf(5000, 0.7f, treble);
  }
  void setModel(const std::string& text) {
    model_ = text.empty() ? nullptr : namtest::load(text);
    if (model_) model_->Prewarm();
  }
  // What the player does when it is switched on or restarts: the model settled to silence, and the
  // low cut settled on what the model then gives, as long silence would leave them. Returns that.
  float restart() {
    float settled[16] = {};
    if (model_) {
      model_->Prewarm();
      const float silence[16] = {};
      model_->Process(silence, settled, 16);
    }
    settleLowCut(settled[15]);
    return settled[15];
  }
  void settleLowCut(float x) { lowCut_.settle(x); }
  void block(const float* in, float inGain, float outGain, float* out) {
    float x[16];
    for (int i = 0; i < 16; ++i) x[i] = in[i] * inGain;
    if (model_)
      model_->Process(x, out, 16);
    else
      std::memcpy(out, x, sizeof x);
    for (int i = 0; i < 16; ++i)
      if (!std::isfinite(out[i])) out[i] = 0.0f;
    for (QuadBiquad* s : {&lowCut_, &low_, &mid_, &treble_}) s->exec(out, out, 16);
    for (int i = 0; i < 16; ++i) out[i] *= outGain;
  }

 private:
  std::unique_ptr<NeuralAudio::NeuralModel> model_;
  QuadBiquad lowCut_, low_, mid_, treble_;
};

class NamPlayerTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    Debug::reset();
  }
  void TearDown() override {
    AudioProcessor::resetForTest();
    players_.clear();
    NamPlayer::setWorkerStartHook(nullptr);
    AudioFixture::TearDown();
  }

  NamPlayer* make(const char* folderKey, const char* listKey, const char* name, bool duplicate) {
    auto* folder = new NodeItem(System::appNode(), folderKey, "Amp", "", "hfolder");
    players_.push_back(std::make_unique<NamPlayer>(folder, System::rootNode(), nullptr, listKey, name, duplicate));
    return players_.back().get();
  }
  NamPlayer* amp() { return make("amp", "nam_amp", "Nam Amp", true); }
  // The standard golden model in slot 0, selected, the player on at full level.
  void playStandardModel(NamPlayer* player) {
    put(player, 0, "A1", modelText("wavenet_a1_standard"));
    player->getModel()->setValue("A1");
    player->getOnOff()->setValue("ON");
    player->getLevel()->setValue(100);
    player->compile();
  }

  // Writes a model file into a slot as a finished transfer does.
  static void put(NamPlayer* player, int slot, const char* name, const std::string& text) {
    std::vector<uint8_t> data(NamPlayer::kSlotBytes, 0);
    std::memcpy(data.data(), text.data(), std::min(text.size(), data.size() - 1));
    player->getList()->setElementAt(slot, name, data.data());
  }

  static void waitIdle(NamPlayer* player) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player->isBusy()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the worker never finished";
      std::this_thread::yield();
    }
  }
  // One block through exec as the audio thread does, then waits for the worker to finish it.
  static void block(NamPlayer* player, const float* in0, const float* in1, float* out0, float* out1) {
    float buf[2][16];
    std::memcpy(buf[0], in0, sizeof buf[0]);
    std::memcpy(buf[1], in1, sizeof buf[1]);
    allocation_hook::arm();
    const bool ended = NamPlayer::exec(player, buf);
    allocation_hook::disarm();
    EXPECT_FALSE(ended);
    std::memcpy(out0, buf[0], sizeof buf[0]);
    std::memcpy(out1, buf[1], sizeof buf[1]);
    waitIdle(player);
  }
  // Plays one silent block through a player that is on. Its worker finishes a block only after
  // the line it prints when it starts, so that line cannot land in output captured after this,
  // however late the worker was scheduled.
  static void waitWorkerStarted(NamPlayer* player) {
    const float silence[16] = {};
    float out[2][16];
    block(player, silence, silence, out[0], out[1]);
  }
  // Runs a signal on channel 0 (and `other` on channel 1) through whole blocks.
  static void run(NamPlayer* player, const Signal& x, const Signal& other, Signal& y0, Signal& y1) {
    y0.assign(x.size(), 0.0f);
    y1.assign(x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); i += 16) block(player, &x[i], &other[i], &y0[i], &y1[i]);
  }

  std::vector<std::unique_ptr<NamPlayer>> players_;
};

TEST_F(NamPlayerTest, NodeTreeListAndInstances) {
  NamPlayer* first = amp();
  NamPlayer* second = make("drive", "nam_drive", "Nam Drive", false);
  EXPECT_EQ(System::rootNode()->pathToNode("root\\app\\amp")->getJSON(DESC_FULL, true),
            "root\\app\\amp:{\"desc\":\"Amp\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
            "root\\app\\amp\\on_off:{\"desc\":\"Enable\",\"value\":\"OFF\",\"type\":\"enum\",\"def\":\"OFF\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\amp\\model:{\"desc\":\"Model\",\"value\":\"\",\"type\":\"plist\",\"ref\":\"root\\\\nam_amp\"}\r\n"
            "root\\app\\amp\\gain:{\"desc\":\"Gain\",\"value\":0.000000,\"type\":\"float\",\"min\":-20.000000,\"max\":20.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
            "root\\app\\amp\\lvl:{\"desc\":\"Volume\",\"value\":50.000000,\"type\":\"float\",\"min\":0.000000,\"max\":100.000000,\"def\":50.000000,\"unit\":\"%\",\"shape\":0.500000,\"inv\":0,\"dec\":0}\r\n"
            "root\\app\\amp\\low:{\"desc\":\"Low\",\"value\":0.000000,\"type\":\"float\",\"min\":-15.000000,\"max\":15.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
            "root\\app\\amp\\mid:{\"desc\":\"Mid\",\"value\":0.000000,\"type\":\"float\",\"min\":-15.000000,\"max\":15.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}\r\n"
            "root\\app\\amp\\treble:{\"desc\":\"Treble\",\"value\":0.000000,\"type\":\"float\",\"min\":-15.000000,\"max\":15.000000,\"def\":0.000000,\"unit\":\"dB\",\"shape\":0.500000,\"inv\":0,\"dec\":1}");
  const std::string list = first->getList()->getJSON(DESC_FULL);
  EXPECT_EQ(list.substr(0, 35), "root\\nam_amp:{\"desc\":\"NAM list\",\"va");
  EXPECT_NE(list.find("\"type\":\"list\",\"size\":524288,\"count\":50,\"group\":0,\"chunk\":1024,\"gzip\":true,"
                      "\"item_type\":\"nam\"}"),
            std::string::npos)
      << list;
  EXPECT_EQ(second->getList()->getPath(), "root\\nam_drive");

  ASSERT_EQ(NamPlayer::instances.size(), 2u);
  EXPECT_EQ(NamPlayer::instances[0], first);
  EXPECT_EQ(NamPlayer::instances[1], second);
  EXPECT_EQ(first->getInstanceIndex(), 0);
  EXPECT_EQ(second->getInstanceIndex(), 1);
  EXPECT_STREQ(first->getName(), "Nam Amp");
  EXPECT_EQ(first->getOnOff(), System::rootNode()->pathToNode("root\\app\\amp\\on_off"));
  EXPECT_EQ(first->getLow(), System::rootNode()->pathToNode("root\\app\\amp\\low"));
  EXPECT_EQ(first->getMid(), System::rootNode()->pathToNode("root\\app\\amp\\mid"));
  EXPECT_EQ(first->getTreble(), System::rootNode()->pathToNode("root\\app\\amp\\treble"));
  EXPECT_EQ(first->getGain(), System::rootNode()->pathToNode("root\\app\\amp\\gain"));
  EXPECT_EQ(first->getActiveSlot(), -1);
}

// The stored slots are parsed when the player is built, before any pass.
TEST_F(NamPlayerTest, StoredModelsAreParsedAtConstruction) {
  NamPlayer* first = amp();
  put(first, 4, "Lead", modelText("wavenet"));
  players_.clear();
  AudioProcessor::resetForTest();
  System::resetForTest();
  System::initialize("kt0712");
  NamPlayer* again = amp();
  EXPECT_TRUE(again->hasModel(4));
  EXPECT_FALSE(again->hasModel(3));
}

struct GainCase {
  const char* name;
  const char* model;  // "" none, "loud0": wavenet with loudness 0
  float gain, lvl;
  float inAdj, outAdj;  // the model's recommended adjustments (dB)
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class NamPlayerGains : public NamPlayerTest, public ::testing::WithParamInterface<GainCase> {};

// Input gain 10^((inAdj + gain) / 20); output gain (e^(0.03469202 lvl) - 1) x 10^((outAdj + 18) / 20)
// x 0.032142857580768826, taken from the model selected in the same pass.
TEST_P(NamPlayerGains, FollowTheFormulas) {
  const GainCase& c = GetParam();
  NamPlayer* player = amp();
  if (*c.model) {
    put(player, 7, "M", std::string(c.model) == "loud0" ? loudnessZeroText() : modelText(c.model));
    player->getModel()->setValue("M");
  }
  player->getGain()->setValue(c.gain);
  player->getLevel()->setValue(c.lvl);
  player->compile();
  const double in = std::pow(10.0, (c.inAdj + c.gain) / 20.0);
  const double out = (std::exp(0.03469202 * c.lvl) - 1.0) * std::pow(10.0, (c.outAdj + 18.0) / 20.0) * 0.032142857580768826;
  EXPECT_NEAR(player->getInputGain(), in, in * 1e-4);
  EXPECT_NEAR(player->getOutputGain(), out, out * 1e-4 + 1e-9);
  if (c.lvl == 0.0f) {
    EXPECT_EQ(player->getOutputGain(), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamPlayerGains,
    ::testing::Values(GainCase{"NoModel", "", 0, 50, 0, 0}, GainCase{"NoModelSilent", "", 3, 0, 0, 0},
                      GainCase{"Wavenet", "wavenet", 6, 100, -6.3f, 2.02073f},
                      GainCase{"Lstm", "lstm", -20, 25, -6.3f, 19.8407f},
                      GainCase{"UnityAtFullVolume", "loud0", 0, 100, -6.3f, -18.0f},
                      GainCase{"NoMetadata", "wavenet_a1_standard", -4.5f, 73, 0, 0}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// A model written into a slot is parsed on the compile pass and played by the worker: the golden
// output, through the tone stack and level, one block late; both channels; no allocation on the
// audio thread or the worker.
TEST_F(NamPlayerTest, PlaysTheGoldenOutputThroughTheWorkerOneBlockLate) {
  NamPlayer::setWorkerStartHook(&allocation_hook::arm);
  NamPlayer* player = amp();
  playStandardModel(player);
  ASSERT_TRUE(player->hasModel(0));
  ASSERT_EQ(player->getActiveSlot(), 0);
  EXPECT_EQ(player->getInputGain(), 1.0f);

  const Signal in = readFloats(goldenPath("wavenet_a1_standard.in.f32"));
  const Signal golden = readFloats(goldenPath("wavenet_a1_standard.out.f32"));
  ASSERT_EQ(in.size(), 4800u);
  // The same chain run here: the engine on this thread, then the tone stack and level.
  Reference chain(0, 0, 0);
  chain.setModel(modelText("wavenet_a1_standard"));
  const float settled = chain.restart();
  // The reference output through the tone stack and level.
  Reference tone(0, 0, 0);
  tone.settleLowCut(settled);
  Signal expected(in.size()), fromGolden(in.size());
  for (size_t i = 0; i < in.size(); i += 16) {
    chain.block(&in[i], 1.0f, player->getOutputGain(), &expected[i]);
    tone.block(&golden[i], 1.0f, player->getOutputGain(), &fromGolden[i]);
  }

  Signal other(in.size(), 0.125f), y0, y1;
  allocation_hook::reset();
  run(player, in, other, y0, y1);
  EXPECT_EQ(allocation_hook::count(), 0u);

  for (int i = 0; i < 16; ++i) EXPECT_EQ(y0[i], 0.0f) << "the first block carries nothing yet";
  float worst = 0.0f, worstGolden = 0.0f, peak = 0.0f;
  for (size_t i = 16; i < y0.size(); ++i) {
    worst = std::max(worst, std::fabs(y0[i] - expected[i - 16]));
    worstGolden = std::max(worstGolden, std::fabs(y0[i] - fromGolden[i - 16]));
    peak = std::max(peak, std::fabs(fromGolden[i - 16]));
    ASSERT_EQ(y1[i], y0[i]) << i;
  }
  // The worker computes exactly what the chain computes on this thread.
  EXPECT_LE(worst, 1e-6f * peak);
  // Against the reference output: the engine's 1e-5 grows in the tone stack, whose low shelf at
  // 100 Hz amplifies rounding differences (its poles sit close to 1 and the model's output carries
  // a DC offset); a wrong model, level or latency is off by far more.
  EXPECT_LE(worstGolden, 1e-3f * peak) << "peak " << peak;
}

struct PathCase {
  const char* name;
  bool enable;
  bool duplicate;
};

class NamPlayerPaths : public NamPlayerTest, public ::testing::WithParamInterface<PathCase> {};

// On without a model: channel 0 x input gain through the tone stack and level, on both channels,
// one block late. Off: the amp player copies channel 0 into channel 1, the drive player passes.
TEST_P(NamPlayerPaths, DryAndOff) {
  const PathCase& c = GetParam();
  NamPlayer* player = make("p", "nam_p", "P", c.duplicate);
  if (c.enable) player->getOnOff()->setValue("ON");
  player->getGain()->setValue(6);
  player->getLow()->setValue(4);
  player->getMid()->setValue(-3);
  player->getTreble()->setValue(2);
  player->compile();
  const Signal x = noise(1024, 1, 0.5f), other = noise(1024, 2, 0.5f);
  Signal y0, y1;
  run(player, x, other, y0, y1);
  if (!c.enable) {
    EXPECT_EQ(y0, x);
    EXPECT_EQ(y1, c.duplicate ? x : other);
    return;
  }
  Reference ref(4, -3, 2);
  Signal e(x.size());
  for (size_t i = 0; i < x.size(); i += 16) ref.block(&x[i], player->getInputGain(), player->getOutputGain(), &e[i]);
  for (size_t i = 16; i < x.size(); ++i) {
    ASSERT_NEAR(y0[i], e[i - 16], 1e-6f) << i;
    ASSERT_EQ(y1[i], y0[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NamPlayerPaths,
                         ::testing::Values(PathCase{"OnWithoutModel", true, false},
                                           PathCase{"OffAmp", false, true}, PathCase{"OffDrive", false, false}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

struct ChangeCase {
  const char* name;
  int action;  // 0: a new file into the playing slot, 1: the two slots swapped, 2: a file that does
               // not parse into the playing slot, 3: another slot selected
  const char* after;  // the model playing afterwards ("" dry)
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class NamPlayerChanges : public NamPlayerTest, public ::testing::WithParamInterface<ChangeCase> {};

// A model playing in slot 0 ("Lead", wavenet) beside slot 1 ("Crunch", lstm); one change, one
// compile pass. From the very next block the new state plays, freshly prewarmed with its own levels:
// no dry or silent block in between, and the old model is gone once the worker let go of it.
TEST_P(NamPlayerChanges, SwitchWithoutAGap) {
  const ChangeCase& c = GetParam();
  NamPlayer* player = amp();
  put(player, 0, "Lead", modelText("wavenet"));
  put(player, 1, "Crunch", modelText("lstm"));
  player->getModel()->setValue("Lead");
  player->getOnOff()->setValue("ON");
  player->getLevel()->setValue(80);
  player->compile();

  Reference ref(0, 0, 0);
  ref.setModel(modelText("wavenet"));
  ref.restart();
  const Signal x = noise(64 * 16, 3, 0.3f), other(x.size(), 0.0f);
  Signal y0(x.size()), y1(x.size()), e(x.size());
  const size_t half = x.size() / 2;
  for (size_t i = 0; i < x.size(); i += 16) {
    if (i == half) {
      testing::internal::CaptureStdout();
      if (c.action == 0) put(player, 0, "Lead", modelText("lstm"));
      if (c.action == 1) player->getList()->swap(0, 1);
      if (c.action == 2) put(player, 0, "Lead", "{\"version\": \"0.5.4\", \"architecture\": \"Wave");
      if (c.action == 3) player->getModel()->setValue("Crunch");
      player->compile();
      const std::string log = testing::internal::GetCapturedStdout();
      EXPECT_EQ(log.find("ERROR (NamPlayer): Error parsing nam file\n") != std::string::npos, c.action == 2) << log;
      EXPECT_EQ(player->retiredCount(), 0u);
      ref.setModel(*c.after ? modelText(c.after) : std::string());
    }
    ref.block(&x[i], player->getInputGain(), player->getOutputGain(), &e[i]);
    block(player, &x[i], &other[i], &y0[i], &y1[i]);
  }
  for (size_t i = 16; i < x.size(); ++i) ASSERT_NEAR(y0[i], e[i - 16], 1e-6f) << i;
  EXPECT_EQ(player->getActiveSlot(), c.action == 1 ? 1 : c.action == 3 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, NamPlayerChanges,
                         ::testing::Values(ChangeCase{"NewFileInPlayingSlot", 0, "lstm"},
                                           ChangeCase{"SlotsSwapped", 1, "wavenet"},
                                           ChangeCase{"BadFileInPlayingSlot", 2, ""},
                                           ChangeCase{"OtherSlotSelected", 3, "lstm"}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Off, the player keeps its worker asleep (no cycle on its record), yet the first block after
// switching on plays the block before it at the input gain, as if the worker had copied it, and
// the worker takes over from the next block: no stale or silent block at the switch.
TEST_F(NamPlayerTest, OffLeavesTheWorkerAsleepAndSwitchingOnHasNoGap) {
  NamPlayer* player = amp();
  player->getGain()->setValue(6);
  player->compile();
  const Signal x = noise(12 * 16, 4, 0.5f), other(x.size(), 0.0f);
  Signal y0(x.size()), y1(x.size());
  for (size_t i = 0; i < 8 * 16; i += 16) block(player, &x[i], &other[i], &y0[i], &y1[i]);
  EXPECT_EQ(Debug::getCycleTicks_n(0), 0u) << "the worker ran for a player that is off";

  player->getOnOff()->setValue("ON");
  player->compile();
  for (size_t i = 8 * 16; i < x.size(); i += 16) block(player, &x[i], &other[i], &y0[i], &y1[i]);
  const float gain = player->getInputGain();
  for (size_t i = 8 * 16; i < 9 * 16; ++i) {
    ASSERT_EQ(y0[i], x[i - 16] * gain) << i;
    ASSERT_EQ(y1[i], y0[i]) << i;
  }
  Reference ref(0, 0, 0);
  Signal e(x.size());
  for (size_t i = 8 * 16; i < x.size(); i += 16) ref.block(&x[i], gain, player->getOutputGain(), &e[i]);
  for (size_t i = 9 * 16; i < x.size(); ++i) ASSERT_NEAR(y0[i], e[i - 16], 1e-6f) << i;
  EXPECT_NE(Debug::getCycleTicks_n(0), 0u);
}

// A model and its tone stack start from silence when the player is switched on, and again when
// the model gave samples that are not numbers: from the worker's first block after either, the
// output is that of a model freshly settled to silence, fed from then on. (Without the restart the
// model would replay what it heard before the switch, up to its whole receptive field.)
TEST_F(NamPlayerTest, SwitchedOnOrAfterAFaultTheModelStartsFromSilence) {
  NamPlayer* player = amp();
  playStandardModel(player);
  const Signal x = noise(600 * 16, 9, 0.5f), other(x.size(), 0.0f);
  Signal y0(x.size()), y1(x.size());
  for (size_t i = 0; i < 200 * 16; i += 16) block(player, &x[i], &other[i], &y0[i], &y1[i]);
  player->getOnOff()->setValue("OFF");
  player->compile();
  for (size_t i = 200 * 16; i < 300 * 16; i += 16) block(player, &x[i], &other[i], &y0[i], &y1[i]);
  player->getOnOff()->setValue("ON");
  player->compile();
  testing::internal::CaptureStdout();
  // Blocks 300 on with the player on again; block 400 holds samples that are not numbers.
  Signal in = x;
  for (size_t i = 400 * 16; i < 401 * 16; ++i) in[i] = NAN;
  for (size_t i = 300 * 16; i < x.size(); i += 16) block(player, &in[i], &other[i], &y0[i], &y1[i]);
  player->compile();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (NamPlayer): Nam Amp: model output not finite, model restarted\n");

  const float gain = player->getInputGain(), level = player->getOutputGain();
  for (size_t from : {300, 401}) {
    Reference fresh(0, 0, 0);
    fresh.setModel(modelText("wavenet_a1_standard"));
    fresh.restart();
    const size_t to = from == 300 ? 400 : 600;
    Signal e((to - from) * 16);
    for (size_t b = from; b < to; ++b) fresh.block(&x[b * 16], gain, level, &e[(b - from) * 16]);
    // The worker's block b comes out with exec's block b + 1.
    for (size_t i = 0; i + 16 < e.size(); ++i)
      ASSERT_NEAR(y0[from * 16 + 16 + i], e[i], 1e-6f) << "from block " << from << ", sample " << i;
  }
  for (float v : y0) ASSERT_TRUE(std::isfinite(v));
}

// A stretch of input that breaks the model, longer than one block (samples that are not numbers,
// or finite ones so large that the model's arithmetic overflows): the model is restarted after
// every block that came out not finite, so from the first good block on it plays as a model
// freshly settled to silence would, in both kinds of model. Told once, with the number of blocks.
TEST_F(NamPlayerTest, AModelIsRestartedAfterEveryBlockThatCameOutNotFinite) {
  struct Case {
    const char* model;
    float bad;
  };
  const char* folders[] = {"amp0", "amp1", "amp2"};
  const char* lists[] = {"nam_amp0", "nam_amp1", "nam_amp2"};
  int n = 0;
  for (const Case& c : {Case{"lstm", NAN}, Case{"lstm", 1e30f}, Case{"wavenet_a1_standard", NAN}}) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.bad));
    NamPlayer* player = make(folders[n], lists[n], "Nam Amp", true);
    ++n;
    put(player, 0, "M", modelText(c.model));
    player->getModel()->setValue("M");
    player->getOnOff()->setValue("ON");
    player->getLevel()->setValue(100);
    player->compile();
    const Signal x = noise(400 * 16, 11, 0.5f), other(x.size(), 0.0f);
    // Blocks 100 to 109 are bad.
    Signal in = x;
    for (size_t i = 100 * 16; i < 110 * 16; ++i) in[i] = c.bad;
    Signal y0(x.size()), y1(x.size());
    waitWorkerStarted(player);
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < x.size(); i += 16) block(player, &in[i], &other[i], &y0[i], &y1[i]);
    player->compile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "W (NamPlayer): Nam Amp: model output not finite, model restarted (10 blocks)\n");

    Reference fresh(0, 0, 0);
    fresh.setModel(modelText(c.model));
    fresh.restart();
    const float gain = player->getInputGain(), level = player->getOutputGain();
    Signal e((400 - 110) * 16);
    for (size_t b = 110; b < 400; ++b) fresh.block(&x[b * 16], gain, level, &e[(b - 110) * 16]);
    for (size_t i = 0; i + 16 < e.size(); ++i)
      ASSERT_NEAR(y0[110 * 16 + 16 + i], e[i], 1e-6f) << "sample " << i << " after the bad stretch";
    for (float v : y0) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST_F(NamPlayerTest, SlotsAndFilesOutOfBoundsAreRefused) {
  NamPlayer* player = amp();
  TempDir dir;
  writeFile(dir.file("ok.nam"), modelText("wavenet"));
  writeFile(dir.file("big.nam"), std::string(NamPlayer::kSlotBytes, ' '));  // no room for its NUL
  player->loadModel(50);
  player->loadModel(-1);
  player->loadModelFromFile("Big", dir.file("ok.nam"), 50);
  player->loadModelFromFile("Big", dir.file("big.nam"), 3);
  player->loadModelFromFile("Gone", dir.file("missing.nam"), 4);
  EXPECT_TRUE(player->getList()->emptyAt(3));
  EXPECT_TRUE(player->getList()->emptyAt(4));
  player->loadModelFromFile("From file", dir.file("ok.nam"), 2);
  EXPECT_EQ(player->getList()->nameAt(2), "From file");
  player->compile();
  EXPECT_TRUE(player->hasModel(2));
}

// A worker still busy when the next block comes: that block is silent, the overrun is counted on
// the player's record, and the compile thread prints it (the audio thread never prints).
TEST_F(NamPlayerTest, LateWorkerGivesSilenceAndIsCounted) {
  NamPlayer* player = amp();
  // The worker may run real-time on its own CPU: sharing that CPU, this thread would be preempted
  // by every wake-up and never see the worker busy. Keep this thread off the players' CPUs (after
  // the worker was created, which would otherwise inherit the narrowed set).
  cpu_set_t saved;
  sched_getaffinity(0, sizeof(saved), &saved);
  cpu_set_t others = saved;
  for (int cpu : {1, 2, 3}) CPU_CLR(cpu, &others);
  if (CPU_COUNT(&others) == 0 || sched_setaffinity(0, sizeof(others), &others) != 0)
    GTEST_SKIP() << "no CPU apart from the players' to run on";
  struct RestoreAffinity {
    cpu_set_t set;
    ~RestoreAffinity() { sched_setaffinity(0, sizeof(set), &set); }
  } restore{saved};
  put(player, 0, "A1", modelText("wavenet_a1_standard"));
  player->getModel()->setValue("A1");
  player->getOnOff()->setValue("ON");
  player->compile();
  float buf[2][16];
  auto fill = [&] {
    for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 0.25f;
  };
  // Two blocks to warm up, then pairs of blocks back to back until the second finds the worker busy.
  for (int i = 0; i < 2; ++i) {
    fill();
    NamPlayer::exec(player, buf);
    waitIdle(player);
  }
  bool late = false;
  for (int attempt = 0; attempt < 200 && !late; ++attempt) {
    fill();
    NamPlayer::exec(player, buf);
    const uint32_t before = player->getOverruns();
    fill();
    NamPlayer::exec(player, buf);
    late = player->getOverruns() == before + 1;
    if (late) {
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[ch][i], 0.0f);
    }
    waitIdle(player);
  }
  ASSERT_TRUE(late);
  EXPECT_GE(Debug::get_overrun_cnt_n(0), 1u);
  testing::internal::CaptureStdout();
  player->compile();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR (NamPlayer): CPU Overrun 2 0\n"), std::string::npos);
}

// A worker kept from running (its processor taken away for a while) finds every block busy. Each
// block is counted, but the line tells of them at most once a second, with the number of blocks it
// stands for, however many blocks and compile passes go by; after a quiet spell the next overrun
// is told at once.
namespace {
std::atomic<bool> workerHeld{false};
void holdWorker() {
  while (workerHeld.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
int64_t stalledNow = 0;
}  // namespace

TEST_F(NamPlayerTest, AStalledWorkerIsCountedExactlyAndToldOnceASecond) {
  workerHeld = true;
  NamPlayer::setWorkerStartHook(&holdWorker);
  NamPlayer* player = amp();
  player->getOnOff()->setValue("ON");
  player->compile();
  // Let go before the fixture deletes the player, which waits for its worker.
  struct Release {
    ~Release() { workerHeld = false; }
  } release;
  setTimeSource([] { return stalledNow; });
  struct RestoreClock {
    ~RestoreClock() { setTimeSource(nullptr); }
  } restoreClock;
  float buf[2][16] = {};
  // A compile pass every 10 ms, 30 blocks in between.
  auto run = [&](int64_t fromUs, int64_t toUs, bool blocks) {
    testing::internal::CaptureStdout();
    for (stalledNow = fromUs; stalledNow < toUs; stalledNow += 10000) {
      for (int b = 0; blocks && b < 30; ++b) NamPlayer::exec(player, buf);
      player->compile();
    }
    return testing::internal::GetCapturedStdout();
  };
  auto lines = [](std::initializer_list<int> counts) {
    std::string text;
    for (int n : counts) text += "ERROR (NamPlayer): CPU Overrun 2 0 (" + std::to_string(n) + " blocks late)\n";
    return text;
  };

  struct Step {
    int64_t fromUs, toUs;
    bool blocks;
    std::string log;
  };
  const Step steps[] = {
      // Told at 0 s (the first 30 blocks but the hand-over and the warm-up), 1 s and 2 s.
      {0, 2995000, true, lines({28, 3000, 3000})},
      // The ones of the last second, then nothing to tell.
      {3000000, 8000000, false, lines({2970})},
      // Late again after a quiet spell: told at once, then not for a second.
      {8000000, 8010000, true, lines({30})},
      {8010000, 8990000, true, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.fromUs);
    EXPECT_EQ(run(step.fromUs, step.toUs, step.blocks), step.log);
  }
  const uint32_t blocks = 30 * (300 + 1 + 98);
  EXPECT_EQ(player->getOverruns(), blocks - 2);
  EXPECT_EQ(Debug::get_overrun_cnt_n(0), blocks - 2);
}

// Everything at once: the audio thread runs blocks, the compile thread passes, a client rewrites and
// swaps the slots (good and bad files) and the selection moves. Nothing crashes, every sample is a
// number, and no model is freed under the worker (AddressSanitizer, ThreadSanitizer).

class NamPlayerThreads : public NamPlayerTest {
 protected:
  // The audio thread: a tone through exec every 300 us until `done`, counting the blocks and the
  // samples that are not finite or far too loud; `each` runs before each block with its number.
  std::thread audioThread(NamPlayer* player, std::function<void(int)> each = {}) {
    return std::thread([this, player, each] {
      float buf[2][16];
      float phase = 0.0f;
      for (int n = 0; !done.load(); ++n) {
        for (int i = 0; i < 16; ++i) {
          buf[0][i] = buf[1][i] = 0.3f * std::sin(phase);
          phase += 0.0144f;
        }
        if (each) each(n);
        NamPlayer::exec(player, buf);
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < 16; ++i)
            if (!std::isfinite(buf[c][i]) || std::fabs(buf[c][i]) > 100.0f) bad.fetch_add(1);
        blocks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<int> blocks{0};
};

TEST_F(NamPlayerThreads, SlotWritesSelectionsCompileAndAudioAtOnce) {
  NamPlayer* player = amp();
  const std::string wavenet = modelText("wavenet"), lstm = modelText("lstm");
  put(player, 0, "Lead", wavenet);
  put(player, 1, "Crunch", lstm);
  player->getModel()->setValue("Lead");
  player->getOnOff()->setValue("ON");
  player->compile();

  std::thread audio = audioThread(player);
  std::thread compile([&] {
    while (!done.load()) {
      player->compile();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread client([&] {
    const char* broken = "{\"architecture\": \"LSTM\", \"config\": {";
    for (int round = 0; !done.load(); ++round) {
      switch (round % 5) {
        case 0: put(player, 0, "Lead", lstm); break;
        case 1: player->getList()->swap(0, 1); break;
        case 2: put(player, 1, "Crunch", broken); break;
        case 3: put(player, 1, "Crunch", wavenet); break;
        case 4: player->getModel()->setValue(round % 2 ? "Crunch" : "Lead"); break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  done = true;
  audio.join();
  compile.join();
  client.join();
  waitIdle(player);
  player->compile();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(blocks.load(), 100);
  EXPECT_EQ(player->retiredCount(), 0u);
}

// The player switched on and off on every pass while the audio thread runs it: each switch-on
// resets the model and tone stack from the compile side, which the worker owns while it runs;
// an audio block that comes out not finite asks the worker to restart. Nothing races, nothing
// comes out that is not finite.
TEST_F(NamPlayerThreads, SwitchingOnAndOffAndRestartsWhileAudioRuns) {
  NamPlayer* player = amp();
  put(player, 0, "Lead", modelText("wavenet"));
  player->getModel()->setValue("Lead");
  player->compile();

  std::thread audio = audioThread(player, [player](int n) {
    if (n % 50 == 0) player->clearState();
  });
  std::atomic<int> passes{0};
  std::thread compile([&] {
    for (int pass = 0; !done.load(); ++pass) {
      player->getOnOff()->setValue(pass % 2 ? "ON" : "OFF");
      player->compile();
      passes.store(pass + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // However slow the machine: enough blocks for thirty restarts, and a few hundred switches.
  while (blocks.load() < 1500 || passes.load() < 300) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  audio.join();
  compile.join();
  waitIdle(player);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
