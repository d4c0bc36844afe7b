#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/AudioProcessor.h"
#include "audio/OfflineRunner.h"
#include "audio/SimulatedCodec.h"
#include "nodes/NodeFloat.h"
#include "tests/audio/AudioFixture.h"
#include "tests/support/FrozenClock.h"

namespace {
float (*audio())[16] { return Codec::getAudio(); }

void fill(float value) {
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < 16; ++f) audio()[c][f] = value;
}

// The names of the ring's blocks in ring order, as one text.
std::string runChain() {
  trace().clear();
  AudioProcessor::processAudio();
  return trace();
}
}  // namespace

using AudioProcessorTest = AudioFixture;

TEST_F(AudioProcessorTest, RingOrderOfFrontAndBackRegistrations) {
  struct Case {
    const char* positions;  // one digit per block A, B, C, ...: 1 front, 0 back
    const char* order;
  };
  const Case cases[] = {
      {"0000", "ABCD"}, {"1111", "DCBA"}, {"0011", "DCAB"}, {"1100", "BACD"}, {"0101", "DBAC"},
  };
  static const char* const kNames[] = {"A", "B", "C", "D"};
  for (const Case& c : cases) {
    AudioProcessor::resetForTest();
    blocks_.clear();
    for (int i = 0; c.positions[i] != '\0'; ++i) block(kNames[i], c.positions[i] - '0');
    EXPECT_EQ(runChain(), c.order) << c.positions;
    trace().clear();
    AudioProcessor::compileBlocks();
    std::string compiled;
    for (char ch : std::string(c.order)) compiled += std::string("c") + ch;
    EXPECT_EQ(trace(), compiled) << c.positions;
  }
}

TEST_F(AudioProcessorTest, ThirtySecondBlockIsDroppedAtEitherEnd) {
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 33; ++i) names.push_back(std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
  for (int firstPosition : {0, 1}) {
    AudioProcessor::resetForTest();
    blocks_.clear();
    std::string expected;
    // 31 blocks alternating between the ends fill the ring.
    std::string front, back;
    for (int i = 0; i < 31; ++i) {
      int position = (i + firstPosition) % 2;
      block(names[i].c_str(), position);
      if (position == 1)
        front = names[i] + front;
      else
        back += names[i];
    }
    TestBlock* late_front = block(names[31].c_str(), 1);
    TestBlock* late_back = block(names[32].c_str(), 0);
    EXPECT_FALSE(AudioProcessor::hasBlock(late_front));
    EXPECT_FALSE(AudioProcessor::hasBlock(late_back));
    EXPECT_TRUE(AudioProcessor::hasBlock(blocks_.front().get()));
    EXPECT_EQ(runChain(), front + back) << "the 31 earlier blocks keep their order";
    EXPECT_EQ(late_front->runs.load(), 0);
    EXPECT_EQ(late_back->runs.load(), 0);
  }
}

TEST_F(AudioProcessorTest, OtherPositionRegistersNothingButInitialises) {
  EXPECT_FALSE(AudioProcessor::isInitialized());
  TestBlock* nowhere = block("X", 2);
  EXPECT_TRUE(AudioProcessor::isInitialized());
  EXPECT_FALSE(AudioProcessor::hasBlock(nowhere));
  EXPECT_EQ(runChain(), "");

  // A block without a DSP function registers nothing and initialises nothing.
  AudioProcessor::resetForTest();
  struct Silent : AudioBlock {
    Silent() : AudioBlock("silent", nullptr, nullptr, 0) {}
    bool compile() override { return false; }
  } silent;
  EXPECT_FALSE(AudioProcessor::isInitialized());
  EXPECT_FALSE(AudioProcessor::hasBlock(&silent));
  EXPECT_STREQ(silent.getName(), "silent");

  // Without any block the processor only warns: no meter node, no thread.
  testing::internal::CaptureStdout();
  AudioProcessor::audioInitialize(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "W (AudioProcessor): No audio block loaded\n");
  EXPECT_EQ(System::rootNode()->pathToNode("root\\sys\\_meters"), nullptr);
}

TEST_F(AudioProcessorTest, ChainStopsAtFirstTrueButProcessorStepsStillRun) {
  startUsb("configured\n");
  for (int i = 0; i < 32; ++i) usb.host[i] = 1 << 29;  // 0.25 of full scale
  block("A", 0);
  TestBlock* b = block("B", 0);
  TestBlock* c = block("C", 0);
  b->stopChain = true;
  b->nextGain = 0.5f;
  c->nextGain = 0.0f;  // would silence the buffer if it ran
  CodecBlock loud{};
  for (auto& row : loud.samples)
    for (float& s : row) s = 1.0f;
  SimulatedCodec codec({loud, loud}, false, 2);
  OfflineRunner runner(codec);
  ASSERT_TRUE(runner.ready());

  const FrozenClock frozen;  // the audio has just run when the change comes
  ASSERT_TRUE(runner.step());
  EXPECT_EQ(trace(), "cAcBcCAB") << "the compile pass reaches C, the chain does not";
  ASSERT_EQ(usb.openStreams(), 2) << "the compile pass opened the gadget's streams";
  AudioProcessor::debounce(nullptr);  // audio runs now: a fade starts
  ASSERT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);
  ASSERT_TRUE(runner.step());
  EXPECT_EQ(c->runs.load(), 0);

  // After the chain: the fade stepped, the processed block went to the host and came back mixed
  // ("MONITOR", full volume), the output meters measured it and the codec got it.
  EXPECT_FLOAT_EQ(AudioProcessor::getDebounceVolume(), 0.7f);
  EXPECT_EQ(usb.writes.load(), 2);
  EXPECT_EQ(usb.written[0], 1 << 30) << "0.5 of full scale went to the host";
  ASSERT_EQ(codec.blocksWritten(), 2u);
  for (int ch = 0; ch < 2; ++ch)
    for (int f = 0; f < 16; ++f) EXPECT_FLOAT_EQ(codec.kept()[1].samples[ch][f], 0.75f);
  EXPECT_NEAR(AudioProcessor::meter(0, 0), 20 * std::log10(0.75f), 1e-3);
  EXPECT_NEAR(AudioProcessor::meter(0, 1), 0.0f, 1e-5);
  EXPECT_TRUE(AudioProcessor::channelSaturation(1, 1));
  EXPECT_FALSE(AudioProcessor::channelSaturation(1, 0));
}

TEST_F(AudioProcessorTest, CompilePassWritesMetersAndUsbBeforeStoppingAtFirstTrue) {
  usb.listed = false;
  startUsb("not attached\n");
  AudioProcessor::createMeterNodes(true);
  auto* in0 = static_cast<NodeFloat*>(System::rootNode()->pathToNode("root\\sys\\_meters\\_in0"));
  ASSERT_NE(in0, nullptr);
  static NodeFloat* seenNode;
  static float seenMeter;
  static int seenCardChecks;
  static FakeUsbBackend* seenUsb;
  seenNode = in0;
  seenUsb = &usb;
  TestBlock* a = block("A", 0);
  a->onCompile = [](TestBlock*) {
    seenMeter = seenNode->getValue();
    seenCardChecks = seenUsb->cardChecks;
  };
  block("B", 0)->stopCompile = true;
  block("C", 0);

  fill(0.0f);
  audio()[0][0] = 0.5f;
  AudioProcessor::processAudio();
  trace().clear();
  AudioProcessor::compileBlocks();
  EXPECT_EQ(trace(), "cAcB");
  EXPECT_NEAR(seenMeter, 20 * std::log10(0.5f), 1e-4) << "the meter node was written before A";
  EXPECT_EQ(seenCardChecks, 1) << "the USB pass ran before A";
  struct Meter {
    const char* path;
    const char* label;
    float value;
  };
  const Meter meters[] = {{"root\\sys\\_meters\\_in0", "In 1 Peak", -6.0206f},
                          {"root\\sys\\_meters\\_in1", "In 2 Peak", -110.0f},
                          {"root\\sys\\_meters\\_out0", "Out 2 Peak", -6.0206f},
                          {"root\\sys\\_meters\\_out1", "Out 2 Peak", -110.0f}};
  for (const Meter& m : meters) {
    auto* node = static_cast<NodeFloat*>(System::rootNode()->pathToNode(m.path));
    ASSERT_NE(node, nullptr) << m.path;
    EXPECT_STREQ(node->getDisplayName(), m.label);
    EXPECT_NEAR(node->getValue(), m.value, 1e-3) << m.path;
  }
}

TEST_F(AudioProcessorTest, MetersOnKnownSignals) {
  // Peak: only the first frame counts, and it decays by 0.995 per buffer.
  fill(0.0f);
  audio()[0][5] = 1.0f;  // not the first frame
  audio()[1][0] = -0.5f;
  AudioProcessor::processAudio();
  EXPECT_FLOAT_EQ(AudioProcessor::meter(0, 1), -110.0f);
  EXPECT_FALSE(AudioProcessor::channelSaturation(0, 1));
  EXPECT_NEAR(AudioProcessor::meter(1, 1), 20 * std::log10(0.5), 1e-4);
  float peak = 0.5f;
  for (int i = 0; i < 100; ++i) {
    fill(0.0f);
    AudioProcessor::processAudio();
    peak *= 0.995f;
  }
  EXPECT_NEAR(AudioProcessor::meter(1, 1), 20 * std::log10(peak + 1e-7), 1e-3);
  EXPECT_NEAR(AudioProcessor::meter(1, 0), 20 * std::log10(peak + 1e-7), 1e-3);

  // Mean square: 16 smoothing steps per buffer toward x^2.
  AudioProcessor::resetForTest();
  fill(0.5f);
  AudioProcessor::processAudio();
  const double oneBuffer = 0.25 * (1 - std::pow(0.999, 16));
  EXPECT_NEAR(AudioProcessor::meter_rms(0, 1), 10 * std::log10(oneBuffer), 1e-3);
  for (int i = 0; i < 2000; ++i) {
    fill(0.5f);
    AudioProcessor::processAudio();
  }
  EXPECT_NEAR(AudioProcessor::meter_rms(0, 1), 10 * std::log10(0.25), 1e-3);
  EXPECT_NEAR(AudioProcessor::meter_rms(1, 0), 10 * std::log10(0.25), 1e-3);

  // Floors, and values that are not numbers.
  AudioProcessor::resetForTest();
  fill(0.0f);
  AudioProcessor::processAudio();
  EXPECT_FLOAT_EQ(AudioProcessor::meter(0, 1), -110.0f);
  EXPECT_FLOAT_EQ(AudioProcessor::meter_rms(0, 1), -130.0f);
  fill(std::numeric_limits<float>::quiet_NaN());
  AudioProcessor::processAudio();
  EXPECT_FLOAT_EQ(AudioProcessor::meter(0, 1), -110.0f);
  EXPECT_FLOAT_EQ(AudioProcessor::meter_rms(0, 1), -130.0f) << "a NaN does not stick in the mean square";
  fill(std::numeric_limits<float>::infinity());
  AudioProcessor::processAudio();
  EXPECT_TRUE(AudioProcessor::channelSaturation(0, 1)) << "an infinite sample saturates";
  fill(0.5f);
  AudioProcessor::processAudio();
  EXPECT_LT(AudioProcessor::meter(0, 1), 0.0f) << "an infinite sample does not stick in the peak";
  EXPECT_NEAR(AudioProcessor::meter(0, 1), 20 * std::log10(0.5), 1e-4);

  // Readers outside the channels and directions.
  for (auto [ch, in] : {std::pair{2, 1}, std::pair{-1, 0}, std::pair{0, 2}}) {
    EXPECT_EQ(AudioProcessor::meter(ch, in), 0.0f);
    EXPECT_EQ(AudioProcessor::meter_rms(ch, in), 0.0f);
    EXPECT_FALSE(AudioProcessor::channelSaturation(ch, in));
  }
}

TEST_F(AudioProcessorTest, SaturationCountsDownFourHundredBuffers) {
  struct Case {
    float first;
    bool saturates;
  };
  for (Case c : {Case{0.95f, true}, Case{-0.95f, true}, Case{1.5f, true}, Case{0.9499f, false}}) {
    AudioProcessor::resetForTest();
    fill(0.0f);
    audio()[1][0] = c.first;
    AudioProcessor::processAudio();
    EXPECT_EQ(AudioProcessor::channelSaturation(1, 1), c.saturates) << c.first;
    EXPECT_EQ(AudioProcessor::channelSaturation(1, 0), c.saturates) << "the output too";
    EXPECT_FALSE(AudioProcessor::channelSaturation(0, 1));
    EXPECT_EQ(AudioProcessor::saturation(), c.saturates);
    if (!c.saturates) continue;
    for (int i = 0; i < 399; ++i) {
      fill(0.0f);
      AudioProcessor::processAudio();
    }
    EXPECT_TRUE(AudioProcessor::saturation()) << "399 buffers later";
    fill(0.0f);
    AudioProcessor::processAudio();
    EXPECT_FALSE(AudioProcessor::saturation()) << "400 buffers later";
  }
}
