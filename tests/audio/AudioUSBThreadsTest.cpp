#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "audio/AudioUSB.h"
#include "tests/audio/AudioFixture.h"

using UsbAudioThreads = AudioFixture;

// The compile side closes and reopens the streams again and again while an audio thread exchanges
// buffers through them: the audio thread never touches a closed stream and never waits.
TEST_F(UsbAudioThreads, StreamsChangeHandsWhileTheAudioThreadRuns) {
  startUsb("configured\n");
  AudioUSB::compile();
  ASSERT_EQ(usb.openStreams(), 2);

  std::atomic<bool> stop{false};
  std::atomic<long> exchanges{0};
  std::thread audio([&] {
    float buf[2][16] = {};
    while (!stop.load(std::memory_order_acquire)) {
      AudioUSB::write(buf);
      exchanges.fetch_add(1, std::memory_order_relaxed);
    }
  });

  constexpr int kReopenings = 200;
  for (int round = 0; round < kReopenings; ++round) {
    // The host's side breaks: the audio thread finds the capture stream stopped.
    usb.healthy = false;
    usb.readResult = -EPIPE;
    while (get_alsa_status()) std::this_thread::yield();
    // (A read already under way may still find the stream running again: then nothing reopens.)
    usb.readResult = FakeUsbBackend::kAll;
    usb.healthy = true;
    AudioUSB::compile();  // takes the streams back, closes them, opens new ones, hands them over
    ASSERT_EQ(usb.openStreams(), 2);
    AudioUSB::compile();  // and a pass of speed steering on them
  }
  stop = true;
  audio.join();

  EXPECT_EQ(usb.closedUses.load(), 0);
  EXPECT_GT(usb.captureOpens, kReopenings / 2);
  EXPECT_EQ(usb.closes, 2 * (usb.captureOpens - 1));
  EXPECT_GT(exchanges.load(), kReopenings);
  EXPECT_GT(usb.writes.load(), kReopenings);
}
