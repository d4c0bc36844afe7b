#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/AlsaCodec.h"
#include "audio/Codec.h"
#include "audio/CodecPair.h"
#include "audio/SimulatedCodec.h"

namespace {
float (*audio())[Codec::kFrames] { return Codec::getAudio(); }

bool nullDeviceOpens() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "null", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

#define SKIP_WITHOUT_NULL_DEVICE() \
  if (!nullDeviceOpens()) GTEST_SKIP() << "ALSA's null device cannot be opened here"

// Reads until a buffer came (the device may need a moment), bounded.
bool readOne(CodecInterface& codec) {
  for (int attempt = 0; attempt < 100000; ++attempt)
    if (codec.audioRead(1.0f)) return true;
  return false;
}
}  // namespace

TEST(AlsaCodec, RunsBothWaysOnTheNullDevice) {
  SKIP_WITHOUT_NULL_DEVICE();
  AlsaCodec codec("null", "null");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(codec.initialize());
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("I (AlsaCodec): null opened for capture: "), std::string::npos) << output;
  EXPECT_NE(output.find("I (AlsaCodec): null opened for playback: "), std::string::npos) << output;
  EXPECT_EQ(codec.periodFrames(), 16u);
  EXPECT_TRUE(codec.initialize()) << "a second search finds it open";
  EXPECT_FALSE(codec.start(nullptr));
  for (int b = 0; b < 300; ++b) {
    ASSERT_TRUE(readOne(codec)) << b;
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) ASSERT_TRUE(std::isfinite(audio()[c][f]));
    audio()[0][0] = std::nanf("");  // the device must get a sane value for it
    audio()[1][3] = 4.0f;
    ASSERT_TRUE(codec.audioWrite(1.0f)) << b;
  }
}

TEST(AlsaCodec, OneDirectionOnTheNullDevice) {
  SKIP_WITHOUT_NULL_DEVICE();
  {
    AlsaCodec capture("null", "");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(capture.initialize());
    testing::internal::GetCapturedStdout();
    for (int b = 0; b < 100; ++b) ASSERT_TRUE(readOne(capture)) << b;
    EXPECT_FALSE(capture.audioWrite(1.0f)) << "no playback device";
  }
  // The generated signal played on the device, as the host profile does with a sound card.
  CodecPair pair("HostAudio", std::make_unique<SimulatedCodec>(),
                 std::make_unique<AlsaCodec>("", "null"));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(pair.initialize());
  EXPECT_FALSE(pair.start(nullptr));
  testing::internal::GetCapturedStdout();
  for (int b = 0; b < 300; ++b) {
    ASSERT_TRUE(pair.audioRead(1.0f));
    ASSERT_TRUE(pair.audioWrite(1.0f)) << b;
  }
  EXPECT_FALSE(static_cast<AlsaCodec&>(pair.output()).audioRead(1.0f)) << "no capture device";
}

// One line names the device and what the unit does instead; the ALSA library's own report of
// the failure (several lines on standard error) is kept back.
TEST(AlsaCodec, DevicesThatCannotBeUsedAreNotFoundInOneLine) {
  struct Case {
    const char* capture;
    const char* playback;
    const char* message;
  };
  const Case cases[] = {
      {"", "pedalyard_no_such_device", "ERROR (AlsaCodec): cannot open pedalyard_no_such_device for playback: "},
      {"pedalyard_no_such_device", "", "ERROR (AlsaCodec): cannot open pedalyard_no_such_device for capture: "},
      {"", "hw:99", "ERROR (AlsaCodec): cannot open hw:99 for playback: "},
      {"", "", "ERROR (AlsaCodec): neither a capture nor a playback device is named\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    AlsaCodec codec(c.capture, c.playback);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(codec.initialize());
    std::string errors = testing::internal::GetCapturedStderr();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.substr(0, strlen(c.message)), c.message);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    if (*c.capture != '\0' || *c.playback != '\0') {
      EXPECT_NE(output.find("; the unit runs without audio\n"), std::string::npos) << output;
    }
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(codec.audioRead(1.0f));
    EXPECT_FALSE(codec.audioWrite(1.0f));
  }
  // Outside the codec's open the library reports as it always does.
  snd_pcm_t* pcm = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_LT(snd_pcm_open(&pcm, "pedalyard_no_such_device", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}
