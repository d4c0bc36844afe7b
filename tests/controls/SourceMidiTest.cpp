// The MIDI source on a pseudo-terminal standing for the UART: messages parsed from the wire in
// order, MIDI thru, and a port that is missing, refuses its settings, fails or comes back.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ControlHelpers.h"
#include "controls/SourceMidi.h"
#include "tests/support/TempDir.h"

namespace {
using namespace ctltest;

class SourceMidiTest : public RegistryTest {
 protected:
  // Writes the bytes to the wire and polls until the source has echoed all of them (thru), so they
  // have been parsed; returns the echo.
  Bytes feed(SourceMidi& midi, const Pty& pty, const Bytes& bytes) {
    pty.write(bytes);
    Bytes echo;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (echo.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      midi.tasks();
      uint8_t buffer[512];
      ssize_t n = ::read(pty.master, buffer, sizeof(buffer));
      if (n > 0) echo.insert(echo.end(), buffer, buffer + n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return echo;
  }
};

TEST_F(SourceMidiTest, OpensThePortAtMidiSpeed) {
  Pty pty;
  SourceMidi midi("midi", "MIDI", pty.path.c_str(), 0, 0);
  EXPECT_FALSE(midi.isInitialized());
  testing::internal::CaptureStdout();
  midi.tasks();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (SourceMidi): Actual baud rate: 31250 baud\nI (SourceMidi): " + pty.path +
                " - load complete\nI (SourceMidi): Driver install done\n");
  EXPECT_TRUE(midi.isInitialized());
  EXPECT_EQ(Control::getSource("midi"), &midi);
  EXPECT_EQ(SourceMidi::MIDI_CLOCK_MESSAGE[0], 0xF8);
}

TEST_F(SourceMidiTest, DeliversEveryMessageOfAReadInOrder) {
  struct Case {
    const char* what;
    Bytes wire;
    std::vector<Bytes> messages;
  } cases[] = {
      {"control change", {0xB0, 7, 100}, {{0xB0, 7, 100}}},
      {"program change", {0xC3, 5}, {{0xC3, 5}}},
      {"an incomplete second change waits", {0xB0, 7, 100, 8}, {{0xB0, 7, 100}}},
      {"running status", {0xB0, 7, 100, 8, 127, 9, 0}, {{0xB0, 7, 100}, {0xB0, 8, 127}, {0xB0, 9, 0}}},
      {"running status of programs", {0xC0, 5, 6}, {{0xC0, 5}, {0xC0, 6}}},
      // Real-time bytes may stand inside a message; nothing after a clock is lost.
      {"clock inside a change", {0xB0, 0xF8, 7, 100}, {{0xF8}, {0xB0, 7, 100}}},
      {"every clock of a read", {0xF8, 0xF8, 0xB0, 7, 100, 0xF8}, {{0xF8}, {0xF8}, {0xB0, 7, 100}, {0xF8}}},
      {"active sensing inside a change", {0xB0, 7, 0xFE, 100}, {{0xB0, 7, 100}}},
      {"start, stop and reset are passed over", {0xFA, 0xC0, 0xFC, 2, 0xFF}, {{0xC0, 2}}},
      // Other status bytes end the message before them.
      {"system exclusive ends a change", {0xB0, 7, 0xF0, 100, 1, 2, 3, 4, 5, 6, 0xF7}, {}},
      {"note messages are not sent", {0x90, 64, 127, 0x80, 64, 0, 0xE0, 0, 64}, {}},
      {"data before any status", {7, 100, 5}, {}},
      {"a new status restarts", {0xB0, 7, 0xB1, 8, 9}, {{0xB1, 8, 9}}},
  };
  for (const Case& c : cases) {
    Control::clear();
    Pty pty;
    SourceMidi midi("midi", "MIDI", pty.path.c_str(), 0, 0);
    Tree tree;
    auto* rec = new RecordingControl(tree.root, "midi");
    testing::internal::CaptureStdout();
    midi.tasks();
    EXPECT_EQ(feed(midi, pty, c.wire), c.wire) << c.what;  // thru: every byte echoed
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec->bytes(), c.messages) << c.what;
    for (const auto& m : rec->messages) EXPECT_EQ(m.source, "midi");
  }
}

TEST_F(SourceMidiTest, AMessageMaySpanReads) {
  Pty pty;
  SourceMidi midi("midi", "MIDI", pty.path.c_str(), 0, 0);
  Tree tree;
  auto* rec = new RecordingControl(tree.root, "midi");
  testing::internal::CaptureStdout();
  feed(midi, pty, {0xB0, 7});
  EXPECT_TRUE(rec->messages.empty());
  feed(midi, pty, {0xF8});
  feed(midi, pty, {64, 65});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rec->bytes(), (std::vector<Bytes>{{0xF8}, {0xB0, 7, 64}}));
}

TEST_F(SourceMidiTest, MissingPortIsTriedEveryPassAndLoggedOnce) {
  TempDir dir;
  const std::string path = dir.file("midi");
  SourceMidi midi("midi", "MIDI", path.c_str(), 0, 0);
  Tree tree;
  auto* rec = new RecordingControl(tree.root, "midi");
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; ++i) midi.tasks();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (SourceMidi): Error in opening " + path + "\n");
  EXPECT_FALSE(midi.isInitialized());

  // The device appears: the next pass opens it.
  auto first = std::make_unique<Pty>();
  std::filesystem::create_symlink(first->path, path);
  testing::internal::CaptureStdout();
  feed(midi, *first, {0xC0, 1});
  EXPECT_EQ(rec->bytes(), (std::vector<Bytes>{{0xC0, 1}}));

  // The far end goes away (the port hangs up): the port is closed, logged once, and opened
  // again when the device is back, with no half message carried over.
  feed(midi, *first, {0xB0, 7});
  first.reset();
  for (int i = 0; i < 5; ++i) midi.tasks();
  EXPECT_FALSE(midi.isInitialized());
  Pty second;
  std::filesystem::remove(path);
  std::filesystem::create_symlink(second.path, path);
  feed(midi, second, {100, 0xC0, 2});
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ERROR (SourceMidi): " + path + " - disconnected\n"), std::string::npos) << log;
  EXPECT_EQ(rec->bytes(), (std::vector<Bytes>{{0xC0, 1}, {0xC0, 2}}));
  EXPECT_TRUE(midi.isInitialized());
}

// Without a port (a PC where no pseudo-terminal could be made) the source opens nothing, no board
// device included, and tells nothing pass after pass: the missing port was told where it was made.
TEST_F(SourceMidiTest, WithoutAPortNothingIsOpenedOrTold) {
  SourceMidi midi("midi", "MIDI", nullptr, 0, 0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; ++i) midi.tasks();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(midi.isInitialized());
}

// A port that opens but does not take the serial settings (here a plain file, which is no
// terminal) is not used: initialize says so, the failure is logged once however often it is
// tried, and the port is set up once a terminal stands there.
TEST_F(SourceMidiTest, PortRefusingTheSettingsIsNotUsedAndLoggedOnce) {
  TempDir dir;
  const std::string path = dir.file("midi");
  { std::ofstream(path) << "not a terminal"; }
  SourceMidi midi("midi", "MIDI", path.c_str(), 0, 0);
  Tree tree;
  auto* rec = new RecordingControl(tree.root, "midi");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(midi.initialize());
  for (int i = 0; i < 5; ++i) midi.tasks();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR (SourceMidi): " + path + " - cannot set 31250 baud: " + std::strerror(ENOTTY) + "\n");
  EXPECT_FALSE(midi.isInitialized());

  Pty pty;
  std::filesystem::remove(path);
  std::filesystem::create_symlink(pty.path, path);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(midi.initialize());
  feed(midi, pty, {0xC0, 3});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("I (SourceMidi): Actual baud rate: 31250 baud\n"),
            std::string::npos);
  EXPECT_EQ(rec->bytes(), (std::vector<Bytes>{{0xC0, 3}}));
}

}  // namespace
