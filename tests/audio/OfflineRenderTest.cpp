#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sndfile.h>
#include <string>
#include <vector>

#include "audio/AudioProcessor.h"
#include "audio/OfflineRunner.h"
#include "audio/WavFileCodec.h"
#include "tests/audio/AudioFixture.h"

namespace {
void writeStereoWav(const std::string& path, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / 2));
  sf_close(file);
}

std::vector<float> readStereoWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  EXPECT_EQ(info.channels, 2);
  std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// Three small blocks whose combined effect is easy to state: swap the channels (front), delay
// channel 0 by one sample (back), halve both (back, compiled gain).
class Swap : public AudioBlock {
 public:
  Swap() : AudioBlock("swap", nullptr, &Swap::exec, kFront) {}
  bool compile() override { return false; }
  static bool exec(void*, float (*buf)[16]) {
    for (int f = 0; f < 16; ++f) std::swap(buf[0][f], buf[1][f]);
    return false;
  }
};

class OneSampleDelay : public AudioBlock {
 public:
  OneSampleDelay() : AudioBlock("delay", nullptr, &OneSampleDelay::exec, kBack) {}
  bool compile() override { return false; }
  static bool exec(void* self, float (*buf)[16]) {
    float& held = static_cast<OneSampleDelay*>(self)->held_;
    for (int f = 0; f < 16; ++f) std::swap(held, buf[0][f]);
    return false;
  }

 private:
  float held_ = 0.0f;
};

int64_t frozenClock() { return 42; }
}  // namespace

class OfflineRender : public AudioFixture {
 protected:
  // Renders the input through a fresh chain; returns the buffers processed.
  size_t render(const std::string& out) {
    AudioProcessor::resetForTest();
    blocks_.clear();
    Swap swap;
    OneSampleDelay delay;
    block("half", AudioBlock::kBack, false)->nextGain = 0.5f;
    WavFileCodec codec(home.file("in.wav"), out);
    OfflineRunner runner(codec);
    EXPECT_TRUE(runner.ready());
    // A guard against a hang, not a measurement.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    runner.run(SIZE_MAX, [&] { return codec.inputEnded() || std::chrono::steady_clock::now() > giveUp; });
    codec.close();
    EXPECT_EQ(runner.compilePasses(), 1 + runner.blocks() / 30) << "one before the first buffer, one per 30";
    return runner.blocks();
  }
};

TEST_F(OfflineRender, WavThroughAChainSampleExactDeterministicUnpaced) {
  constexpr int kFrames = 48000 * 3 + 5;  // 3 s and a partial last buffer
  std::vector<float> in(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    in[2 * i] = 0.8f * static_cast<float>(std::sin(i * 0.013));
    in[2 * i + 1] = -1.0f + 2.0f * static_cast<float>(i) / kFrames;
  }
  writeStereoWav(home.file("in.wav"), in);
  // With the clock standing still a paced run would never get past its first buffer.
  setTimeSource(&frozenClock);

  const size_t blocks = render(home.file("out1.wav"));
  EXPECT_EQ(blocks, (kFrames + 15) / 16u);
  const std::vector<float> out = readStereoWav(home.file("out1.wav"));
  ASSERT_EQ(out.size(), blocks * 16 * 2);
  // Channel 0 is the old channel 1, one sample late; channel 1 the old channel 0; both halved;
  // past the end of the input, silence.
  auto input = [&](size_t frame, int channel) { return frame < kFrames ? in[2 * frame + channel] : 0.0f; };
  for (size_t i = 0; i < out.size() / 2; ++i) {
    ASSERT_EQ(out[2 * i], (i >= 1 ? input(i - 1, 1) : 0.0f) * 0.5f) << i;
    ASSERT_EQ(out[2 * i + 1], input(i, 0) * 0.5f) << i;
  }

  render(home.file("out2.wav"));
  EXPECT_EQ(readFile(home.file("out1.wav")), readFile(home.file("out2.wav"))) << "byte for byte";
}
