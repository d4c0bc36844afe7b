#pragma once
// The screens of everyday play as the unit runs them (ScreenTest: the system loop, the display, the
// object tree), with the unit's system tree, a clock the test sets, an audio processor run offline
// from a tone codec so that the meters and the tuner see a real signal, and modal screens answered
// when they show.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/CodecInterface.h"
#include "audio/OfflineRunner.h"
#include "nodes/System.h"
#include "tests/ui/ScreenTest.h"

// A sine per channel (frequency and amplitude may change between runs), as the codec's input.
class ToneCodec : public CodecInterface {
 public:
  ToneCodec() : CodecInterface("tone") {}
  bool initialize() override { return true; }
  bool audioRead(float gain) override;
  bool audioWrite(float) override { return true; }
  void setInputGain(int, int) override {}

  double hz[2] = {110.0, 110.0};
  float amplitude[2] = {0.0f, 0.0f};

 private:
  double phase_[2] = {0.0, 0.0};
};

class ScreenHarness : public ScreenTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // True when a label shows exactly this text.
  bool shows(const std::string& text) const { return label(text) != nullptr; }
  // Runs the audio processor over `blocks` buffers of the tone (a compile pass every 30).
  void play(size_t blocks);

  // When a refresh shows `text` (a modal screen's title), the codes go into the queue.
  void answerWhenShown(const std::string& text, std::vector<int> codes);
  // The titles answered so far, in order.
  std::vector<std::string> asked;

  // Sets the clock the screens, the nodes' change stamps and the tempo read. It moves on by 1 us
  // at every reading, so that later changes stamp later.
  static void setNow(int64_t us);
  static std::atomic<int64_t> now;

  lvgl::Frame frame() { return lvgl::displayFrame(display); }

  ToneCodec tone;
  std::unique_ptr<OfflineRunner> runner;

 private:
  static void resetAudio();
  std::deque<std::pair<std::string, std::vector<int>>> answers_;
};

// As matchesGolden, with display areas left out of the comparison: values another part estimates,
// which may move by a pixel or a digit without the screen being at fault.
::testing::AssertionResult matchesGoldenExcept(const std::string& name, const lvgl::Frame& frame,
                                               const std::vector<lv_area_t>& skip);
