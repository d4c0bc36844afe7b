#pragma once
// Screens that record what the dispatcher asks of them, a clock the test moves, and a fixture that
// leaves the screen stack and the queue empty.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "porting/Clock.h"
#include "ui/EventDispatcher.h"
#include "ui/Listener.h"

namespace uitest {

// What the screens were asked, in order: "name draw", "name 12", "name bc 20", "name deleted".
using Log = std::vector<std::string>;

class Screen : public Listener {
 public:
  Screen(std::string name, Log& log, bool covers = false, bool consumes = false)
      : name_(std::move(name)), log_(log), covers_(covers), consumes_(consumes) {}
  ~Screen() override { log_.push_back(name_ + " deleted"); }

  bool draw() override {
    log_.push_back(name_ + " draw");
    if (onDraw) onDraw();
    return covers_;
  }
  bool onEvent(int code) override {
    log_.push_back(name_ + " " + std::to_string(code));
    if (handler) return handler(code);
    return consumes_;
  }
  bool onBroadcast(int code) override {
    log_.push_back(name_ + " bc " + std::to_string(code));
    return false;
  }

  // Replaces the fixed answer of onEvent.
  std::function<bool(int)> handler;
  std::function<void()> onDraw;

 private:
  std::string name_;
  Log& log_;
  bool covers_, consumes_;
};

// The microsecond clock, moved by the test.
class FakeClock {
 public:
  explicit FakeClock(int64_t start = 1000000) {
    now().store(start);
    setTimeSource(&read);
  }
  ~FakeClock() { setTimeSource(nullptr); }
  void advance(int64_t us) { now().fetch_add(us); }
  int64_t get() const { return now().load(); }

 private:
  static std::atomic<int64_t>& now() {
    static std::atomic<int64_t> t{0};
    return t;
  }
  static int64_t read() { return now().load(); }
};

class ScreenStack : public testing::Test {
 protected:
  void SetUp() override { EventDispatcher::resetForTest(); }
  void TearDown() override { EventDispatcher::resetForTest(); }

  Log log;
};

}  // namespace uitest
