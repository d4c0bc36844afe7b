#pragma once
// Helpers of the control tests: a controllable clock, a tree that deletes its nodes, a control node
// and a source that record or inject messages, and a pseudo-terminal standing for a MIDI wire.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "controls/Control.h"
#include "controls/NodeControl.h"
#include "controls/Source.h"
#include "nodes/NodeItem.h"
#include "porting/Clock.h"

namespace ctltest {

using Bytes = std::vector<uint8_t>;

// Replaces the microsecond clock while alive.
class FakeClock {
 public:
  explicit FakeClock(int64_t start = 1000) {
    now().store(start);
    setTimeSource(&read);
  }
  ~FakeClock() { setTimeSource(nullptr); }
  void set(int64_t t) { now().store(t); }
  void advance(int64_t us) { now().fetch_add(us); }
  int64_t get() const { return now().load(); }

 private:
  static std::atomic<int64_t>& now() {
    static std::atomic<int64_t> value{0};
    return value;
  }
  static int64_t read() { return now().load(); }
};

// Owns every node below (and including) its root.
class Tree {
 public:
  Tree() : root(new NodeItem(nullptr, "root", "", "", "system")) {}
  ~Tree() {
    std::vector<Node*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
      for (Node* child : all[i]->getChildren()) all.push_back(child);
    for (Node* node : all) delete node;
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  NodeItem* folder(Node* parent, const char* key, const char* label = "") {
    return new NodeItem(parent, key, label, "", "vfolder");
  }
  Node* const root;
};

// Records every message it receives, with the source's name.
class RecordingControl : public NodeControl {
 public:
  struct Message {
    std::string source;
    Bytes bytes;
    bool operator==(const Message&) const = default;
  };
  RecordingControl(Node* parent, const char* source) : NodeControl(parent, "rec", "Rec", nullptr, source, "") {}
  void fromSource(const char* src, uint8_t* data, int len) override {
    messages.push_back({src, Bytes(data, data + len)});
  }
  bool fromString(std::string) override { return false; }
  std::string toString() override { return ""; }
  std::string getValueJSON() override { return "\"value\":0"; }
  void reset() override {}
  void* getStorageData(int* size) override {
    *size = 0;
    return nullptr;
  }
  std::vector<Bytes> bytes() const {
    std::vector<Bytes> out;
    for (const Message& m : messages) out.push_back(m.bytes);
    return out;
  }
  std::vector<Message> messages;
};

// A source whose messages the test sends.
class TestSource : public Source {
 public:
  using Source::Source;
  void emit(Bytes bytes) { send(bytes.data(), static_cast<int>(bytes.size())); }
};

// Registry emptied before each test (before a fixture's members register their sources) and
// after it.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { Control::clear(); }
  void TearDown() override { Control::clear(); }
};

// A pseudo-terminal: the test holds the master (the far end of a MIDI wire); the unit opens
// `path`.
class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(master, 0);
    char name[128] = {};
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    EXPECT_EQ(ptsname_r(master, name, sizeof(name)), 0);
    path = name;
  }
  ~Pty() { closeMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void write(const Bytes& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the unit wrote, waiting up to 2 s for `count` bytes.
  Bytes read(size_t count) const {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      uint8_t buffer[256];
      ssize_t n = ::read(master, buffer, sizeof(buffer));
      if (n > 0)
        out.insert(out.end(), buffer, buffer + n);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
  }
  void closeMaster() {
    if (master >= 0) close(master);
    master = -1;
  }

  int master = -1;
  std::string path;
};

}  // namespace ctltest
