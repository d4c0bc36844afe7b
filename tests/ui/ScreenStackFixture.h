#pragma once
// Screens that record what the dispatcher asks of them, and a fixture that leaves the screen stack
// and the queue empty and holds the clock still. (The clock the tests move is TreeHelpers.h's
// FakeClock.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/nodes/TreeHelpers.h"
#include "tests/support/FrozenClock.h"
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

class ScreenStack : public testing::Test {
 protected:
  void SetUp() override { EventDispatcher::resetForTest(); }
  void TearDown() override { EventDispatcher::resetForTest(); }

  Log log;
  // A dispatch call ends after about 10 ms of the clock: on a loaded machine the real clock can pass
  // that before the first code is taken, and the test would see a call that handled nothing.
  FrozenClock frozen;
};

}  // namespace uitest
