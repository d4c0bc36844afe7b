#pragma once
// The real unit in the host profile on a temporary home, with a remote client over TCP and the
// client end of its MIDI port; it may be stopped and started again on the same home.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

class RunningApp : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    closeMidi();
    if (process != nullptr) {
      EXPECT_EQ(process->output().find("Sanitizer"), std::string::npos) << process->output();
      process->stop(SIGTERM);
    }
  }

  void start() {
    using namespace std::chrono_literals;
    port = freeTcpPort();
    process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
    ASSERT_TRUE(process->waitForOutput("I (Thread): comTasks create success", 60s)) << process->output();
    client = std::make_unique<TcpClient>(port, 20s);
    ASSERT_TRUE(client->valid());
  }
  void restart() {
    closeMidi();
    client.reset();
    // It stores what is pending before it ends; the next start must not find it still running.
    EXPECT_NE(process->stop(SIGTERM, std::chrono::seconds(30)), -1) << process->output();
    process = nullptr;
    start();
  }

  std::string request(const std::string& text) { return client->request(text, std::chrono::seconds(20)); }
  // The value member of a node's line ("\"ON\"", "80.000000", ...).
  std::string value(const std::string& path) {
    const std::string reply = request("read " + path);
    const std::string key = ":{\"value\":";
    const size_t at = reply.find(key);
    if (at == std::string::npos || reply.back() != '}') return "<" + reply + ">";
    return reply.substr(at + key.size(), reply.size() - at - key.size() - 1);
  }
  // Writes a value as a client does; the unit echoes the line.
  void write(const std::string& path, const std::string& json) {
    const std::string line = path + ":{\"value\":" + json + "}";
    EXPECT_EQ(request("write " + line), line + "\r\n");
  }
  // Polls until the node holds `expected` (10 s at most: the sanitizers, an emulated processor or a
  // busy machine slow the unit down); the node's value.
  std::string await(const std::string& path, const std::string& expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string got = value(path);
    while (got != expected && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      got = value(path);
    }
    return got;
  }

  // MIDI bytes into the unit's MIDI input.
  void midi(const std::vector<uint8_t>& bytes) {
    if (midiFd < 0) {
      const std::string marker = "I (SourceMidi): host MIDI port ";
      const std::string out = process->output();
      const size_t at = out.find(marker);
      ASSERT_NE(at, std::string::npos) << out;
      const std::string path = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
      midiFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(midiFd, 0) << path;
      termios options{};
      tcgetattr(midiFd, &options);
      cfmakeraw(&options);
      tcsetattr(midiFd, TCSANOW, &options);
    }
    ASSERT_EQ(::write(midiFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeMidi() {
    if (midiFd >= 0) close(midiFd);
    midiFd = -1;
  }

  UnitProcess unit;
  ChildProcess* process = nullptr;
  int port = 0;
  std::unique_ptr<TcpClient> client;
  int midiFd = -1;
};
