// The host profile's MIDI port: a client opens the logged path, sends MIDI into the unit's source
// and reads the MIDI thru; the relay keeps working while no client is there.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "ControlHelpers.h"
#include "controls/HostMidiPort.h"
#include "controls/SourceMidi.h"

namespace {
using namespace ctltest;

int openClient(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  termios options{};
  tcgetattr(fd, &options);
  cfmakeraw(&options);
  tcsetattr(fd, TCSANOW, &options);
  return fd;
}

// Polls the source until the recorder holds `count` messages (or 2 s passed).
void pollUntil(SourceMidi& midi, RecordingControl& rec, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (rec.messages.size() < count && std::chrono::steady_clock::now() < deadline) {
    midi.tasks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Bytes readFor(int fd, size_t count) {
  Bytes out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
    uint8_t buffer[64];
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

TEST(HostMidiPortThreads, ClientBytesReachTheSourceAndThruComesBack) {
  Control::clear();
  testing::internal::CaptureStdout();
  const char* unitPath = HostMidiPort::open();
  std::string log = testing::internal::GetCapturedStdout();
  const std::string& clientPath = HostMidiPort::clientPath();
  ASSERT_FALSE(clientPath.empty());
  EXPECT_NE(log.find("I (SourceMidi): host MIDI port " + clientPath + "\n"), std::string::npos) << log;
  EXPECT_NE(clientPath, unitPath);
  testing::internal::CaptureStdout();
  EXPECT_EQ(HostMidiPort::open(), unitPath);  // one pair per process
  testing::internal::GetCapturedStdout();

  SourceMidi midi("midi", "MIDI", unitPath, 0, 0);
  Tree tree;
  auto* rec = new RecordingControl(tree.root, "midi");
  testing::internal::CaptureStdout();
  midi.tasks();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(midi.isInitialized());

  // Clients come and go: each one's bytes arrive and its thru comes back.
  for (int i = 0; i < 3; ++i) {
    int fd = openClient(clientPath);
    ASSERT_GE(fd, 0);
    const Bytes sent = {0xB0, 7, static_cast<uint8_t>(i), 0xF8, 0xC0, 3};
    ASSERT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    size_t before = rec->messages.size();
    pollUntil(midi, *rec, before + 3);
    ASSERT_EQ(rec->messages.size(), before + 3);
    EXPECT_EQ(rec->messages[before].bytes, (Bytes{0xB0, 7, static_cast<uint8_t>(i)}));
    EXPECT_EQ(readFor(fd, sent.size()), sent);
    close(fd);
  }
  EXPECT_TRUE(midi.isInitialized());
  Control::clear();
}

}  // namespace
