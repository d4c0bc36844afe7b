#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <string>

#include "audio/AlsaUsbBackend.h"
#include "audio/AudioUSB.h"
#include "nodes/NodeEnum.h"
#include "tests/audio/AudioFixture.h"

namespace {
bool nullDeviceOpens() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "null", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

// The controls and the mixer do not exist here; alsa-lib would say so on standard error each pass.
void quiet(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

using AudioUSBAlsa = AudioFixture;

// The real ALSA path, with ALSA's "null" device standing in for both gadget streams.
TEST_F(AudioUSBAlsa, OpensRunsAndClosesOnTheNullDevice) {
  if (!nullDeviceOpens()) GTEST_SKIP() << "ALSA's null device cannot be opened here";
  writeFile(home.file("cards"), " 0 [UAC2Gadget     ]: UAC2_Gadget - UAC2_Gadget\n");
  AlsaUsbNames names;
  names.captureDevice = "null";
  names.playbackDevice = "null";
  names.cardsFile = home.file("cards");
  // No such controls or mixer here: the speed writes and the volume fail quietly.
  names.playbackControl = "hw:97";
  names.captureControl = "hw:98";
  names.mixerDevice = "hw:99";
  AlsaUsbBackend alsa(names);
  snd_lib_error_set_handler(&quiet);
  EXPECT_TRUE(alsa.cardListed());

  testing::internal::CaptureStdout();
  startUsb("configured\n", &alsa);
  static_cast<NodeEnum*>(System::rootNode()->pathToNode("root\\usb\\mode"))->setValue("STANDARD");
  AudioUSB::compile();
  AudioUSB::compile();
  const std::string opened = testing::internal::GetCapturedStdout();
  for (const char* line : {"I (Alsa): capture supported configurations:\n",
                           "I (Alsa): Capture initialized successfully:\n",
                           "I (Alsa): playback supported configurations:\n",
                           "I (Alsa): Playback initialized successfully:\n",
                           "I (Alsa): Sample rate: 48000 Hz\n", "I (Alsa): Channels: 2\n"})
    EXPECT_NE(opened.find(line), std::string::npos) << line << opened;
  EXPECT_TRUE(get_alsa_status());

  // Running: the null device plays nothing back, so "STANDARD" sends silence to the codec, and
  // the streams stay open pass after pass.
  float buf[2][16];
  for (int block = 0; block < 300; ++block) {
    for (auto& row : buf)
      for (float& s : row) s = 0.5f;
    AudioUSB::write(buf);
    for (auto& row : buf)
      for (float s : row) ASSERT_EQ(s, 0.0f) << block;
    if (block % 30 == 0) AudioUSB::compile();
  }
  EXPECT_TRUE(get_alsa_status());
  EXPECT_EQ(System::rootNode()->pathToNode("root\\usb\\_volume")->toString(), "-50.00 dB")
      << "no mixer: the volume reads its floor";

  cleanup_alsa();
  EXPECT_FALSE(get_alsa_status());
  for (auto& row : buf)
    for (float& s : row) s = 0.5f;
  AudioUSB::write(buf);
  EXPECT_EQ(buf[0][0], 0.5f) << "closed: the processed signal";
  snd_lib_error_set_handler(nullptr);
}
