// A WAV input played live, as the running unit plays it: the file, then silence for as long as
// buffers are asked for; in real time no buffer comes before the board's converter would deliver
// it. (Played offline, reading ends with the file: WavFileCodecTest.)
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sndfile.h>
#include <string>
#include <vector>

#include "audio/Codec.h"
#include "audio/WavFileCodec.h"
#include "porting/Clock.h"
#include "tests/support/TempDir.h"

namespace {
constexpr int kFileBlocks = 30;
constexpr int kReadBlocks = 150;

// Stereo, every sample different from zero and from the other channel's.
std::vector<float> stereoSignal(int frames) {
  std::vector<float> s(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    s[2 * static_cast<size_t>(i)] = 0.5f + 0.25f * static_cast<float>(std::sin(i * 0.01));
    s[2 * static_cast<size_t>(i) + 1] = -0.5f - static_cast<float>(i) / (4.0f * static_cast<float>(frames));
  }
  return s;
}
}  // namespace

TEST(WavFileCodecLiveThreads, TheFileThenSilenceAndInRealTimeNothingEarly) {
  TempDir dir;
  const std::vector<float> signal = stereoSignal(kFileBlocks * Codec::kFrames);
  {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(dir.file("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, signal.data(), kFileBlocks * Codec::kFrames);
    sf_close(file);
  }
  for (WavFileCodec::Play play : {WavFileCodec::Play::RealTime, WavFileCodec::Play::AtTheOutputsPace}) {
    const bool realTime = play == WavFileCodec::Play::RealTime;
    SCOPED_TRACE(realTime ? "in real time" : "at the output's pace");
    WavFileCodec codec(dir.file("in.wav"), dir.file("out.wav"), play);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(codec.initialize());
    EXPECT_FALSE(codec.start(nullptr));
    int mismatches = 0;
    const int64_t start = esp_timer_get_time();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int b = 0; b < kReadBlocks; ++b) {
      // False only while the file thread has not read ahead yet.
      while (!codec.audioRead(1.0f)) ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "buffer " << b;
      if (realTime) {
        ASSERT_GE(esp_timer_get_time(), start + b * 1000 / 3) << "buffer " << b << " came early";
      }
      for (int c = 0; c < Codec::kChannels; ++c)
        for (int f = 0; f < Codec::kFrames; ++f) {
          const size_t frame = static_cast<size_t>(b * Codec::kFrames + f);
          const float expected = b < kFileBlocks ? signal[2 * frame + static_cast<size_t>(c)] : 0.0f;
          if (Codec::getAudio()[c][f] != expected) ++mismatches;
        }
      ASSERT_TRUE(codec.audioWrite(1.0f));
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(codec.inputEnded());
    codec.close();
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string ended = "I (WavFileCodec): input " + dir.file("in.wav") + " ended after 0.010 s";
    EXPECT_NE(said.find(ended), std::string::npos) << said;
    EXPECT_EQ(said.find(ended), said.rfind(ended)) << "told once\n" << said;
    SF_INFO info{};
    SNDFILE* out = sf_open(dir.file("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(out, nullptr);
    sf_close(out);
    EXPECT_EQ(info.frames, kReadBlocks * Codec::kFrames) << "the silence is written too";
  }
}
