// Samples that are not finite never stay in the chain: the codec's are set to 0 before any block
// (and the dry copy) sees them, and a block whose output is not finite is cleared and its buffer
// silenced before the next block runs, so the chain is heard again at the next buffer. The compile
// side tells of both, at most once a second each, with the number of buffers a line stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "audio/AudioProcessor.h"
#include "tests/audio/AllocationHook.h"
#include "tests/audio/AudioFixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A block with a running state, as a filter has: its output carries the state, so a state that is
// not a number would come out for good. `poison` puts one into the state (a filter blowing up).
class StatefulBlock : public AudioBlock {
 public:
  explicit StatefulBlock(const char* name) : AudioBlock(name, nullptr, &StatefulBlock::exec, kBack) {}
  bool compile() override { return false; }
  void clearState() override {
    state = 0.0f;
    ++clears;
  }
  static bool exec(void* self, float (*buf)[16]) {
    auto* b = static_cast<StatefulBlock*>(self);
    if (b->poison) b->state = kNaN;
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < 16; ++f) {
        if (!std::isfinite(buf[c][f])) b->sawNonFinite = true;
        b->state = 0.5f * b->state + 0.5f * buf[c][f];
        buf[c][f] = 0.5f * buf[c][f] + 0.5f * b->state;
      }
    return false;
  }
  float state = 0.0f;
  bool poison = false;
  bool sawNonFinite = false;
  int clears = 0;
};

// The microsecond clock, moved by the test.
int64_t nowUs = 0;
int64_t testClock() { return nowUs; }

class NonFiniteGuard : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    nowUs = 5000000;
    setTimeSource(&testClock);
  }
  // One buffer of `value` through the chain; the output.
  float (*buffer(float value))[16] {
    float(*buf)[16] = Codec::getAudio();
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < 16; ++f) buf[c][f] = value;
    AudioProcessor::processAudio();
    return buf;
  }
  static bool allEqual(float (*buf)[16], float value) {
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < 16; ++f)
        if (buf[c][f] != value) return false;
    return true;
  }
  // The lines one compile pass prints.
  static std::string pass() {
    testing::internal::CaptureStdout();
    AudioProcessor::compileBlocks();
    return testing::internal::GetCapturedStdout();
  }
};

}  // namespace

TEST_F(NonFiniteGuard, ABlockWhoseOutputIsNotFiniteIsClearedAndTheChainHeardAgainAtTheNextBuffer) {
  StatefulBlock before("Before"), faulty("Faulty"), after("After");
  for (int i = 0; i < 100; ++i) buffer(0.25f);
  ASSERT_TRUE(allEqual(buffer(0.25f), 0.25f)) << "settled";

  // The buffer the fault came out in goes on silent: what comes out is the later blocks' tails.
  faulty.poison = true;
  float(*faultyBuffer)[16] = buffer(0.25f);
  for (int f = 0; f < 16; ++f) EXPECT_TRUE(std::isfinite(faultyBuffer[0][f]) && faultyBuffer[0][f] < 0.25f) << f;
  faulty.poison = false;
  EXPECT_EQ(faulty.clears, 1);
  EXPECT_EQ(before.clears + after.clears, 0);
  EXPECT_FALSE(after.sawNonFinite) << "nothing after the faulty block took the fault";
  EXPECT_TRUE(std::isfinite(after.state));
  float(*next)[16] = buffer(0.25f);
  for (int f = 0; f < 16; ++f) EXPECT_GT(next[0][f], 0.05f) << "heard again at the next buffer";
  for (int i = 0; i < 100; ++i) buffer(0.25f);
  EXPECT_TRUE(allEqual(buffer(0.25f), 0.25f));

  EXPECT_EQ(pass(), "W (AudioProcessor): Chain item 2 (Faulty): output not finite, its state cleared\n");
  EXPECT_EQ(pass(), "");
}

TEST_F(NonFiniteGuard, SamplesThatAreNotNumbersFromTheCodecBecomeSilence) {
  StatefulBlock only("Only");
  for (int i = 0; i < 100; ++i) buffer(0.25f);
  for (float bad : {kNaN, kInf, -kInf}) {
    float(*buf)[16] = Codec::getAudio();
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < 16; ++f) buf[c][f] = f % 2 == 0 ? bad : 0.25f;
    AudioProcessor::processAudio();
    const float* dry = AudioProcessor::getInput();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(dry[i], i % 2 == 0 ? 0.0f : 0.25f) << "the dry copy too, " << i;
  }
  EXPECT_FALSE(only.sawNonFinite);
  EXPECT_EQ(only.clears, 0);
  for (int i = 0; i < 100; ++i) buffer(0.25f);
  EXPECT_TRUE(allEqual(buffer(0.25f), 0.25f));
  EXPECT_EQ(pass(), "W (AudioProcessor): input samples not finite, replaced by silence (3 buffers)\n");
}

// A fault that goes on (a block driven past the float range on every buffer) is told at once, then
// once a second with the buffers since; the audio thread neither allocates nor prints for it.
TEST_F(NonFiniteGuard, AFaultThatGoesOnIsToldOnceASecond) {
  StatefulBlock faulty("Faulty");
  faulty.poison = true;
  testing::internal::CaptureStdout();
  allocation_hook::reset();
  allocation_hook::arm();
  buffer(0.25f);
  allocation_hook::disarm();
  const std::string audioThread = testing::internal::GetCapturedStdout();
  EXPECT_EQ(allocation_hook::count(), 0u);
  EXPECT_EQ(audioThread, "") << "told from the compile side only";

  const std::string line = "W (AudioProcessor): Chain item 1 (Faulty): output not finite, its state cleared";
  EXPECT_EQ(pass(), line + "\n");
  for (int second = 0; second < 2; ++second) {
    for (int i = 0; i < 3000; ++i) {
      buffer(0.25f);
      if (i % 30 == 29) {
        nowUs += 10000;
        EXPECT_EQ(pass(), i == 2999 ? line + " (3000 buffers)\n" : "") << i;
      }
    }
  }
  EXPECT_EQ(faulty.clears, 6001);
}

// Finite input far beyond full scale, which no converter delivers, goes the way of samples that are
// not numbers: each sample beyond the limit becomes silence in the buffer and the dry copy, while
// hot but plausible samples pass untouched; told once, with the buffers it stands for, in a line
// of its own beside the not-a-number line, and the audio thread allocates and prints nothing.
TEST_F(NonFiniteGuard, InputFarBeyondFullScaleBecomesSilence) {
  StatefulBlock only("Only");
  const float limit = AudioProcessor::kInputLimit;
  const struct {
    float value;
    bool kept;
  } cases[] = {{1e30f, false}, {-1e30f, false}, {3e38f, false}, {1e5f, false}, {-17.0f, false},
               {limit, true},  {-limit, true},  {4.0f, true},   {-1.5f, true}, {0.99f, true}};
  uint32_t replaced = 0;
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    float(*buf)[16] = Codec::getAudio();
    for (int ch = 0; ch < 2; ++ch)
      for (int f = 0; f < 16; ++f) buf[ch][f] = f % 4 == 1 ? c.value : 0.25f;
    allocation_hook::reset();
    allocation_hook::arm();
    AudioProcessor::processAudio();
    allocation_hook::disarm();
    EXPECT_EQ(allocation_hook::count(), 0u);
    const float* dry = AudioProcessor::getInput();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(dry[i], i % 4 == 1 ? (c.kept ? c.value : 0.0f) : 0.25f) << i;
    if (!c.kept) ++replaced;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "told from the compile side only";
  EXPECT_EQ(only.clears, 0) << "nothing reached the block";
  for (int i = 0; i < 100; ++i) buffer(0.25f);
  EXPECT_TRUE(allEqual(buffer(0.25f), 0.25f)) << "the chain plays on";
  EXPECT_EQ(pass(), "W (AudioProcessor): input samples far beyond full scale, replaced by silence (" +
                        std::to_string(replaced) + " buffers)\n");
  EXPECT_EQ(pass(), "");

  // A buffer holding both kinds counts for both.
  float(*buf)[16] = Codec::getAudio();
  for (int ch = 0; ch < 2; ++ch)
    for (int f = 0; f < 16; ++f) buf[ch][f] = f == 0 ? kNaN : f == 1 ? 1e30f : 0.25f;
  AudioProcessor::processAudio();
  nowUs += 2000000;
  EXPECT_EQ(pass(),
            "W (AudioProcessor): input samples not finite, replaced by silence\n"
            "W (AudioProcessor): input samples far beyond full scale, replaced by silence\n");
}
