#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "audio/AudioProcessor.h"
#include "audio/OfflineRunner.h"
#include "audio/SimulatedCodec.h"
#include "nodes/NodeFloat.h"
#include "tests/audio/AudioFixture.h"

namespace {
// Per buffer: the fade gain the chain saw and the parameter value in effect; per compile pass:
// the buffers before it, the fade state and the gain.
struct Probe {
  std::vector<float> gains;
  std::vector<float> applied;
  std::vector<size_t> passAt;
  std::vector<int> passStatus;
  std::vector<float> passGain;
};
Probe probe;

class ProbeBlock : public AudioBlock {
 public:
  ProbeBlock() : AudioBlock("probe", nullptr, &ProbeBlock::exec, kBack) {}
  bool compile() override {
    probe.passAt.push_back(probe.gains.size());
    probe.passStatus.push_back(AudioProcessor::fadeStatus());
    probe.passGain.push_back(AudioProcessor::getDebounceVolume());
    applied = parameter->getValue();
    return false;
  }
  static bool exec(void* self, float (*)[16]) {
    probe.gains.push_back(AudioProcessor::getDebounceVolume());
    probe.applied.push_back(static_cast<ProbeBlock*>(self)->applied);
    return false;
  }
  NodeFloat* parameter = nullptr;
  float applied = 0.0f;
};

// The gains of one fade that starts from gain `from`: down by 0.7 until the gain before the step
// is below 0.0014285715, up by 1.4285715 until it is above 0.48999998, then 1.0.
std::vector<float> fadeFrom(float from) {
  std::vector<float> g{from};
  do {
    g.push_back(g.back() * 0.7f);
  } while (!(g[g.size() - 2] < 0.0014285715f));
  do {
    g.push_back(g.back() * 1.4285715f);
  } while (!(g[g.size() - 2] > 0.48999998f));
  g.push_back(1.0f);
  return g;
}

// The gains around one fade, from the buffer after the change.
std::vector<float> expectedFade() { return fadeFrom(1.0f); }

int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }
}  // namespace

class FadeTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    probe = Probe{};
    fakeNow = 1000000;
    setTimeSource(&fakeClock);
    level = new NodeFloat(System::appNode(), "level", "Level", 0, 1, 1, "", 0.5f, false, 2);
    level->setOnChange(&AudioProcessor::debounce);
    probeBlock = std::make_unique<ProbeBlock>();
    probeBlock->parameter = level;
    runner = std::make_unique<OfflineRunner>(codec);
    ASSERT_TRUE(runner->ready());
  }

  // Steps `n` buffers, the clock moving on by one buffer after each.
  void run(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(runner->step());
      fakeNow += 333;
    }
  }

  // Passes that ran after `first` buffers and before `last`.
  std::vector<size_t> passesBetween(size_t first, size_t last) const {
    std::vector<size_t> at;
    for (size_t p : probe.passAt)
      if (p > first && p < last) at.push_back(p);
    return at;
  }

  NodeFloat* level = nullptr;
  std::unique_ptr<ProbeBlock> probeBlock;
  SimulatedCodec codec;
  std::unique_ptr<OfflineRunner> runner;
};

TEST_F(FadeTest, ExactGainSequenceWithOnePassAtTheBottom) {
  const std::vector<float> fade = expectedFade();
  ASSERT_EQ(fade.size(), 41u) << "20 buffers down, 19 up, then unity";
  EXPECT_FLOAT_EQ(fade[20], 0.00079792266f);
  EXPECT_FLOAT_EQ(fade[39], 0.70000005f);

  // The change comes after 45 buffers, so the periodic pass due after 60 falls in the fade-out.
  run(45);
  EXPECT_EQ(probe.passAt, (std::vector<size_t>{0, 30}));
  level->setValue(0.25f);
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);
  run(fade.size() + 1);

  EXPECT_EQ(std::vector<float>(probe.gains.begin() + 45, probe.gains.begin() + 45 + fade.size()), fade);
  EXPECT_EQ(probe.gains.back(), 1.0f);
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);

  // The periodic pass was held; the one pass ran after the 20th buffer, at the bottom.
  EXPECT_EQ(passesBetween(45, 45 + fade.size()), std::vector<size_t>{65});
  const size_t pass = probe.passAt.size() - 1;
  EXPECT_EQ(probe.passStatus[pass], AudioProcessor::kCompileRequested);
  EXPECT_EQ(probe.passGain[pass], fade[20]);
  // So the new value reached the audio only while it was faded out.
  for (size_t b = 45; b < 65; ++b) EXPECT_EQ(probe.applied[b], 1.0f) << b;
  for (size_t b = 65; b < probe.applied.size(); ++b) EXPECT_EQ(probe.applied[b], 0.25f) << b;
}

TEST_F(FadeTest, ChangeDuringAFadeComesWithItsPassOrAFadeOfItsOwn) {
  const std::vector<float> fade = expectedFade();
  const size_t lastUp = fade.size() - 2;  // the fade-in's last buffer
  // A second fade follows from where the first fade-in ends, without going back to unity first.
  std::vector<float> twice(fade.begin(), fade.begin() + static_cast<std::ptrdiff_t>(lastUp));
  for (float g : fadeFrom(fade[lastUp])) twice.push_back(g);
  const size_t secondBottom =
      lastUp + static_cast<size_t>(std::min_element(twice.begin() + static_cast<std::ptrdiff_t>(lastUp), twice.end()) -
                                   (twice.begin() + static_cast<std::ptrdiff_t>(lastUp)));
  // After how many buffers of the fade the second change comes: during the fade-out, at the
  // bottom (the fade's pass has run), during the fade-in up to its last buffer.
  for (size_t later : {size_t{1}, size_t{5}, size_t{19}, size_t{20}, size_t{25}, size_t{38}}) {
    // Start where the first test started: a periodic pass falls due in the fade-out.
    while (runner->blocks() % 30 != 15) run(1);
    const size_t start = runner->blocks();
    level->setValue(0.25f);
    run(later);
    level->setValue(0.5f);
    if (later < 20) {
      // Made during the fade-out, the second value comes with the fade's own pass.
      run(fade.size() - later + 1);
      EXPECT_EQ(std::vector<float>(probe.gains.begin() + start, probe.gains.begin() + start + fade.size()), fade)
          << later;
      EXPECT_EQ(passesBetween(start, start + fade.size()), std::vector<size_t>{start + 20}) << later;
      EXPECT_EQ(probe.applied[start + 20], 0.5f) << later;
    } else {
      // Made after it, it is held back while the fade runs, and a fade of its own brings it: the
      // first fade runs to its end unchanged, no pass runs until the second one's bottom, and the
      // value is first heard there.
      run(twice.size() - later + 1);
      EXPECT_EQ(std::vector<float>(probe.gains.begin() + start, probe.gains.begin() + start + twice.size()), twice)
          << later;
      EXPECT_EQ(passesBetween(start, start + secondBottom + 1), (std::vector<size_t>{start + 20, start + secondBottom}))
          << later;
      for (size_t b = start + 20; b < start + secondBottom; ++b) EXPECT_EQ(probe.applied[b], 0.25f) << later << " " << b;
      EXPECT_EQ(probe.applied[start + secondBottom], 0.5f) << later;
    }
    EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle) << later;
    run(10);
    EXPECT_EQ(probe.applied.back(), 0.5f) << later;
    level->setValue(1.0f);
    run(fade.size() + 1);
  }
}

TEST_F(FadeTest, NoFadeWithoutAudioOrFromTheCompileSide) {
  level->setValue(0.5f);  // before any buffer
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
  run(1);
  EXPECT_EQ(probe.applied.back(), 0.5f) << "the value came with the regular pass";

  // Since the last buffer (microseconds), and whether a change then fades.
  struct Case {
    int64_t since;
    bool fades;
  };
  for (Case c : {Case{0, true}, Case{50000, true}, Case{50001, false}, Case{5000000, false}}) {
    const int64_t stamp = fakeNow;
    run(1);
    fakeNow = stamp + c.since;
    level->setValue(level->getValue() == 0.5f ? 0.75f : 0.5f);
    EXPECT_EQ(AudioProcessor::fadeStatus(), c.fades ? AudioProcessor::kFadingOut : AudioProcessor::kIdle)
        << c.since;
    run(expectedFade().size() + 1);
    EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
  }

  // A change made by a compile pass (a block setting another block's node) fades nothing.
  static NodeFloat* target;
  target = level;
  TestBlock* setter = block("setter", AudioBlock::kBack);
  setter->onCompile = [](TestBlock*) { target->setValue(target->getValue() == 0.5f ? 0.75f : 0.5f); };
  const size_t passes = runner->compilePasses();
  while (runner->compilePasses() == passes) run(1);
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
}

TEST(FadeWithoutCompileSide, DebounceDoesNothing) {
  AudioProcessor::resetForTest();
  Codec::reset();
  AudioProcessor::processAudio();  // audio runs, but nothing takes the compile side
  AudioProcessor::debounce(nullptr);
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
  AudioProcessor::resetForTest();
}
