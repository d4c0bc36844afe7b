#pragma once
// The screens as the unit runs them: the system tree on a temporary home, a 320 x 170 display whose
// frames are recorded, the screen stack driven by queued event codes through the system thread's
// own loop (system_tasks_loop, which dispatches, renders, asks for a redraw and clears), a clock the
// test sets, and an audio processor run offline from a tone codec so that the meters and the
// tuner see a real signal.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "audio/CodecInterface.h"
#include "audio/OfflineRunner.h"
#include "tests/audio/AudioFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lvgl/lv_private.h"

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

// Every frame the display sends out, with the texts of the labels it was drawn from.
class FrameRecorder : public lvgl::DisplayOutput {
 public:
  struct Shown {
    std::vector<uint32_t> pixels;  // 320 x 170
    std::vector<std::string> texts;
  };
  void show(const lvgl::Frame& frame, const lv_area_t& changed, int32_t offset_x, int32_t offset_y) override;

  std::vector<Shown> frames;
  // Called for each frame with its texts (the test answers a modal screen from here).
  std::function<void(const std::vector<std::string>&)> onFrame;
};

class ScreenHarness : public AudioFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Queues codes, then runs the system loop until the screens have drawn afresh.
  void send(std::initializer_list<int> codes);
  // Runs the system loop until a refresh cleared the display and the next pass drew the screens.
  void refresh();
  // Runs the audio processor over `blocks` buffers of the tone (a compile pass every 30).
  void play(size_t blocks);

  // The objects on the active screen, parents before children.
  std::vector<lv_obj_t*> objects();
  // Every label text on the active screen, in drawing order.
  std::vector<std::string> texts();
  bool shows(const std::string& text);
  // The first label with exactly this text; null when none.
  lv_obj_t* label(const std::string& text);
  // The objects of a kind, in drawing order.
  std::vector<lv_obj_t*> ofKind(lvgl::Kind kind);
  // The object of a kind whose top left corner sits at (x, y) on the display; null when none.
  lv_obj_t* at(lvgl::Kind kind, int32_t x, int32_t y);
  // The label's text at (x, y), "<none>" when there is no label there.
  std::string textAt(int32_t x, int32_t y);

  lvgl::Frame frame() { return lvgl::displayFrame(display); }
  uint32_t pixel(int x, int y);
  // Texts of every frame the display sent out so far.
  bool everShown(const std::string& text);

  // Sets the clock the screens and the tempo read.
  static void setNow(int64_t us);
  static int64_t now;

  lv_display_t* display = nullptr;
  FrameRecorder* recorder = nullptr;
  ToneCodec tone;
  std::unique_ptr<OfflineRunner> runner;
};

// As matchesGolden, with display areas left out of the comparison: values another part estimates,
// which may move by a pixel or a digit without the screen being at fault.
::testing::AssertionResult matchesGoldenExcept(const std::string& name, const lvgl::Frame& frame,
                                               const std::vector<lv_area_t>& skip);

// Colour of a style property as 0xRRGGBB.
uint32_t rgb(lv_color_t c);
