#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "audio/AudioUSB.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "tests/audio/AudioFixture.h"

namespace {
float buf[2][16];

void fillBuffer(float value) {
  for (auto& row : buf)
    for (float& s : row) s = value;
}

Node* usbNode(const char* key) {
  return System::rootNode()->pathToNode(std::string("root\\usb\\") + key);
}
std::string status() { return usbNode("_status")->toString(); }
float volumeDb() { return static_cast<NodeFloat*>(usbNode("_volume"))->getValue(); }
void setMode(const char* mode) { static_cast<NodeEnum*>(usbNode("mode"))->setValue(mode); }
}  // namespace

class AudioUSBTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    for (int i = 0; i < 32; ++i) usb.host[i] = 1 << 29;  // the host plays 0.25 of full scale
  }
};

TEST_F(AudioUSBTest, NodesAndSecondInitialize) {
  EXPECT_FALSE(AudioUSB::isActive()) << "before initialize";
  startUsb("configured\n");
  EXPECT_TRUE(AudioUSB::isActive());
  auto* folder = static_cast<NodeItem*>(System::rootNode()->pathToNode("root\\usb"));
  ASSERT_NE(folder, nullptr);
  EXPECT_STREQ(folder->getDisplayName(), "Audio USB");
  EXPECT_STREQ(folder->getItemType(), "sfolder");
  EXPECT_EQ(usbNode("mode")->toString(), "MONITOR");
  EXPECT_STREQ(usbNode("mode")->getDisplayName(), "Audio Mode");
  EXPECT_EQ(status(), "OFF");
  EXPECT_STREQ(usbNode("_status")->getDisplayName(), "Connection status");
  EXPECT_EQ(volumeDb(), -50.0f);
  EXPECT_EQ(usbNode("_volume")->getJSON(DESC_FULL).find("\"unit\":\"dB\"") != std::string::npos, true);

  testing::internal::CaptureStdout();
  AudioUSB::initialize();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "W (AudioUSB): Already initialized\n");
}

TEST_F(AudioUSBTest, ExistingUsbFolderIsUsed) {
  new NodeItem(System::rootNode(), "usb", "USB", "", "sfolder");
  startUsb("configured\n");
  EXPECT_STREQ(System::rootNode()->pathToNode("root\\usb")->getDisplayName(), "USB");
  EXPECT_NE(usbNode("mode"), nullptr);
}

TEST_F(AudioUSBTest, WhatTheCodecGets) {
  // The processed buffer is 0.5 everywhere, the host plays 0.25 at full volume.
  struct Case {
    const char* state;  // the controller's state file
    bool cardListed;
    long hostRead;  // what a read returns
    const char* mode;
    float codec;  // what the codec gets
    const char* why;
  };
  const long all = FakeUsbBackend::kAll;
  const Case cases[] = {
      {"suspended\n", true, all, "STANDARD", 0.5f, "not configured: the processed signal"},
      {"suspended\n", true, all, "MONITOR", 0.5f, "not configured: the processed signal"},
      {"configured\n", false, all, "STANDARD", 0.5f, "data mode (no card): the processed signal"},
      {"configured\n", true, -EAGAIN, "STANDARD", 0.0f, "host not playing: silence"},
      {"configured\n", true, -EAGAIN, "MONITOR", 0.5f, "host not playing: the processed signal"},
      {"configured\n", true, 5, "STANDARD", 0.0f, "a short read counts as silence"},
      {"configured\n", true, all, "STANDARD", 0.25f, "the host's playback replaces"},
      {"configured\n", true, all, "MONITOR", 0.75f, "the host's playback is added"},
  };
  for (const Case& c : cases) {
    AudioUSB::resetForTest();
    System::resetForTest();
    System::initialize("kt0712");
    usb.listed = c.cardListed;
    usb.readResult = c.hostRead;
    startUsb(c.state);
    setMode(c.mode);
    AudioUSB::compile();
    AudioUSB::compile();  // the mode is read at the end of a pass
    fillBuffer(0.5f);
    AudioUSB::write(buf);
    for (int ch = 0; ch < 2; ++ch)
      for (int f = 0; f < 16; ++f) ASSERT_FLOAT_EQ(buf[ch][f], c.codec) << c.why;
    EXPECT_EQ(usb.closedUses.load(), 0);
  }
}

TEST_F(AudioUSBTest, SamplesToTheHost) {
  startUsb("configured\n");
  AudioUSB::compile();
  struct Case {
    float sample;
    int32_t word;
  };
  const Case cases[] = {
      {0.5f, 1 << 30},
      {-0.25f, -(1 << 29)},
      {1.0f, 2147482624},
      {-1.0f, -2147482624},
      {7.0f, 2147482624},
      {std::numeric_limits<float>::quiet_NaN(), -2147482624},
      {std::numeric_limits<float>::infinity(), 2147482624},
      {1.75f / 2147483648.0f, 1},    // toward zero
      {-1.75f / 2147483648.0f, -1},  // toward zero
  };
  for (const Case& c : cases) {
    fillBuffer(0.0f);
    buf[1][3] = c.sample;
    AudioUSB::write(buf);
    EXPECT_EQ(usb.written[2 * 3 + 1], c.word) << c.sample;
    EXPECT_EQ(usb.written[2 * 3], 0) << "interleaved: channel 0 of the same frame";
  }
  EXPECT_EQ(usb.lastWriteFrames, 16);
}

TEST_F(AudioUSBTest, HostVolumeFromTheMixer) {
  struct Case {
    bool mixer;
    long min, max, now;
    float gain;  // applied to the host's playback
    float db;    // "_volume"
  };
  const Case cases[] = {
      {true, 0, 100, 100, 1.0f, 0.0f},
      {true, -40, 40, 0, 0.0625f, -24.0824f},
      {true, 0, 100, 0, 0.0f, -50.0f},
      {true, 0, 3, 2, 0.18974736f, -14.4365f},  // (2 * 100) / 3 = 66 in whole numbers: 0.66^4
      {false, 0, 100, 100, 0.0f, -50.0f},
  };
  startUsb("configured\n");
  setMode("STANDARD");
  for (const Case& c : cases) {
    usb.mixer = c.mixer;
    usb.volumeMin = c.min;
    usb.volumeMax = c.max;
    usb.volumeNow = c.now;
    AudioUSB::compile();
    EXPECT_NEAR(volumeDb(), c.db, 1e-3) << c.now;
    fillBuffer(0.0f);
    AudioUSB::write(buf);
    EXPECT_NEAR(buf[0][0], 0.25f * c.gain, 1e-7) << c.now;
  }
  // Not configured: nothing of the host reaches the codec, and the status says so.
  setUsbState("suspended\n");
  AudioUSB::pollState();
  AudioUSB::compile();
  EXPECT_EQ(status(), "OFF");
}

TEST_F(AudioUSBTest, StatusFollowsBothDelays) {
  struct Case {
    int64_t playback, capture;
    const char* status;
  };
  const Case cases[] = {{128, 128, "SYNC"}, {33, 223, "SYNC"}, {32, 128, "ON"},
                        {224, 128, "ON"},   {128, 32, "ON"},   {128, 224, "ON"}};
  startUsb("configured\n");
  AudioUSB::compile();
  for (const Case& c : cases) {
    usb.playbackDelay = c.playback;
    usb.captureDelay = c.capture;
    fillBuffer(0.0f);
    AudioUSB::write(buf);  // the audio thread reads the delays
    AudioUSB::compile();
    EXPECT_EQ(status(), c.status) << c.playback << " " << c.capture;
  }
}

TEST_F(AudioUSBTest, SpeedSteeringTowardHalfABuffer) {
  startUsb("configured\n");
  AudioUSB::compile();  // opens the streams
  fillBuffer(0.0f);
  AudioUSB::write(buf);
  usb.speeds.clear();
  AudioUSB::compile();
  ASSERT_EQ(usb.speeds.size(), 2u);
  EXPECT_EQ(usb.speeds[0], (std::pair<bool, int>{true, 1000000}));
  EXPECT_EQ(usb.speeds[1], (std::pair<bool, int>{false, 1000000}));

  // 48 frames more in the playback stream: a target of 1001000, approached by a tenth per pass.
  usb.playbackDelay = 176;
  usb.captureDelay = 80;  // 48 frames less in the capture stream: 1001000 as well
  AudioUSB::write(buf);
  usb.speeds.clear();
  for (int pass = 0; pass < 3; ++pass) AudioUSB::compile();
  const std::vector<std::pair<bool, int>> expected = {
      {true, 1000100}, {false, 1000100}, {true, 1000190}, {false, 1000190}, {true, 1000271}, {false, 1000271}};
  EXPECT_EQ(usb.speeds, expected);
}

TEST_F(AudioUSBTest, StreamErrors) {
  startUsb("configured\n");
  AudioUSB::compile();
  ASSERT_EQ(usb.openStreams(), 2);
  fillBuffer(0.5f);

  // A failed write re-prepares the playback stream and primes it with silence.
  usb.writeResult = -EPIPE;
  AudioUSB::write(buf);
  EXPECT_EQ(usb.prepares.load(), 1);
  EXPECT_EQ(usb.lastWriteFrames, 128);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(usb.written[i], 0);
  usb.writeResult = FakeUsbBackend::kAll;

  // A failed read that stopped the capture stream: the next pass reopens both streams.
  usb.readResult = -EPIPE;
  usb.healthy = false;
  AudioUSB::write(buf);
  EXPECT_TRUE(get_alsa_status() == false);
  usb.healthy = true;
  usb.readResult = FakeUsbBackend::kAll;
  AudioUSB::compile();
  EXPECT_EQ(usb.captureOpens, 2);
  EXPECT_EQ(usb.playbackOpens, 2);
  EXPECT_EQ(usb.closes, 2);
  EXPECT_EQ(usb.openStreams(), 2);
  EXPECT_TRUE(get_alsa_status());

  // A read error that left the stream running changes nothing.
  usb.readResult = -EIO;
  AudioUSB::write(buf);
  AudioUSB::compile();
  EXPECT_EQ(usb.captureOpens, 2);
  EXPECT_EQ(usb.closedUses.load(), 0);
}

TEST_F(AudioUSBTest, OpeningFailures) {
  struct Case {
    int captureError, playbackError;
    bool openedOnError;
    const char* message;
  };
  const Case cases[] = {
      {-ENOENT, 0, false, "ERROR (Alsa): Failed to initialize capture\n\n"},
      {-EINVAL, 0, true, "ERROR (Alsa): Failed to initialize capture\n\n"},
      {0, -ENOENT, false, "ERROR (Alsa): Failed to initialize playback\n\n"},
      {0, -EINVAL, true, "ERROR (Alsa): Failed to initialize playback\n\n"},
  };
  startUsb("configured\n");
  setMode("STANDARD");
  for (const Case& c : cases) {
    usb.captureOpenError = c.captureError;
    usb.playbackOpenError = c.playbackError;
    usb.openedOnError = c.openedOnError;
    testing::internal::CaptureStdout();
    AudioUSB::compile();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos);
    EXPECT_EQ(usb.openStreams(), 0) << "whatever opened is closed again";
    fillBuffer(0.5f);
    AudioUSB::write(buf);
    EXPECT_EQ(buf[0][0], 0.5f) << "no streams: the processed signal, even in STANDARD";
  }
  usb.captureOpenError = usb.playbackOpenError = 0;
  AudioUSB::compile();
  EXPECT_EQ(usb.openStreams(), 2);
  EXPECT_EQ(init_alsa(), 0) << "reopens both";
  cleanup_alsa();
  EXPECT_EQ(usb.openStreams(), 0);
  EXPECT_FALSE(get_alsa_status());
  usb.listed = false;
  EXPECT_FALSE(alsa_is_card_ready());
  EXPECT_EQ(init_alsa(), 1);
}
