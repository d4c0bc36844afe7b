#pragma once
// A unit's system tree on a temporary home, with the audio processor, the USB audio path and the
// codec registry cleared before and after each test; and the small blocks the tests chain up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBlock.h"
#include "audio/AudioProcessor.h"
#include "audio/AudioUSB.h"
#include "audio/Codec.h"
#include "controls/Control.h"
#include "nodes/System.h"
#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "tests/audio/FakeUsbBackend.h"
#include "tests/support/TempDir.h"

// Names of blocks and compile passes in the order they ran (single-threaded tests only).
inline std::string& trace() {
  static std::string text;
  return text;
}

// A block that records its runs, can end the chain or the compile pass, and scales the buffer by
// a gain that its compile() takes from `nextGain` (so a change shows when the pass ran).
class TestBlock : public AudioBlock {
 public:
  TestBlock(const char* name, int position, bool traced = true)
      : AudioBlock(name, nullptr, &TestBlock::exec, position), traced_(traced) {}

  bool compile() override {
    compiles.fetch_add(1, std::memory_order_relaxed);
    if (traced_) trace() += std::string("c") + getName();
    gain.store(nextGain.load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (onCompile) onCompile(this);
    return stopCompile;
  }

  static bool exec(void* self, float (*buf)[16]) {
    auto* block = static_cast<TestBlock*>(self);
    block->runs.fetch_add(1, std::memory_order_relaxed);
    if (block->traced_) trace() += block->getName();
    const float g = block->gain.load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < 16; ++f) buf[c][f] *= g;
    return block->stopChain;
  }

  std::atomic<int> runs{0};
  std::atomic<int> compiles{0};
  std::atomic<float> gain{1.0f};
  std::atomic<float> nextGain{1.0f};
  bool stopChain = false;
  bool stopCompile = false;
  void (*onCompile)(TestBlock*) = nullptr;

 private:
  bool traced_;
};

class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    setCommandRunner(&runner);
    resetAll();
    setenv("APP_CALLED", "1", 1);
    System::initialize("kt0712");
    trace().clear();
  }
  void TearDown() override {
    resetAll();
    setCommandRunner(nullptr);
    unsetenv("APP_CALLED");
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  // Stops every audio thread before anything they use goes away.
  static void resetAll() {
    AudioProcessor::resetForTest();
    AudioUSB::resetForTest();
    Codec::reset();
    Control::clear();
    setTimeSource(nullptr);
    System::resetForTest();
  }

  // Starts the USB audio path on the fake backend (or another), with the controller's state file
  // saying `state`.
  void startUsb(const char* state, UsbAudioBackend* backend = nullptr) {
    setUsbState(state);
    AudioUSB::setBackend(backend != nullptr ? backend : &usb);
    AudioUSB::setStateFile(home.file("udc_state"));
    AudioUSB::initialize();
    AudioUSB::pollState();
  }
  // Replaces the state file in one step, so the state thread never reads half of it.
  void setUsbState(const char* state) {
    writeFile(home.file("udc_state.new"), state);
    std::rename(home.file("udc_state.new").c_str(), home.file("udc_state").c_str());
  }

  TestBlock* block(const char* name, int position, bool traced = true) {
    blocks_.push_back(std::make_unique<TestBlock>(name, position, traced));
    return blocks_.back().get();
  }

  TempDir home;
  RecordingCommandRunner runner;
  // Outlives TearDown, which closes the streams the USB path still holds.
  FakeUsbBackend usb;
  std::vector<std::unique_ptr<TestBlock>> blocks_;
};
