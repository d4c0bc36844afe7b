// The tap-tempo overlay over a bottom screen, driven through the system loop: hidden for the first
// four taps of a sequence, the measured tempo from the fifth, the sequence's time-out on ticks.
#include <gtest/gtest.h>

#include <memory>

#include "effects/Tempo.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "tests/ui/ScreenHarness.h"
#include "tests/ui/ScreenSink.h"
#include "ui/DrawerTempo.h"
#include "ui/EventDispatcher.h"
#include "ui/UiAssets.h"

namespace {

class DrawerTempoTest : public ScreenHarness {
 protected:
  void SetUp() override {
    ScreenHarness::SetUp();
    auto* folder = new NodeItem(System::appNode(), "output", "Master", "", "hfolder");
    tempo = std::make_unique<Tempo>(folder, nullptr);
    sink = new ScreenSink();
    new DrawerTempo(tempo.get());
  }
  void TearDown() override {
    ScreenHarness::TearDown();
    tempo.reset();
  }
  // Taps `n` times, `ms` apart.
  void tap(int n, int64_t ms) {
    for (int i = 0; i < n; ++i) {
      setNow(now.load() + ms * 1000);
      tempo->manualTap();
    }
  }

  std::unique_ptr<Tempo> tempo;
  ScreenSink* sink = nullptr;
};

TEST_F(DrawerTempoTest, ShowsTheTempoFromTheFifthTapUntilTheTimeOut) {
  REQUIRE_FONTS();
  tap(4, 500);
  settle();
  EXPECT_TRUE(objects().empty()) << "four taps measure nothing yet";
  EXPECT_EQ(tempo->getTempoNode()->getValue(), 120.0f);

  tap(1, 400);  // four intervals over 1.9 s
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"126.3", "TAP Tempo"}));
  lv_obj_t* bpm = label("126.3");
  ASSERT_NE(bpm, nullptr);
  EXPECT_EQ(area(bpm).x1, 0);
  EXPECT_EQ(area(bpm).y1, 55);
  EXPECT_EQ(lv_obj_get_width(bpm), 320);
  EXPECT_EQ(lv_obj_get_height(bpm), 87) << "tall enough for the digits of our face";
  EXPECT_EQ(lv_obj_get_style_text_font(bpm, LV_PART_MAIN), &ui_font_sans100);
  EXPECT_EQ(lv_obj_get_style_text_align(bpm, LV_PART_MAIN), LV_TEXT_ALIGN_CENTER);
  EXPECT_EQ(textColor(bpm), 0xFAFAFAu);
  EXPECT_EQ(lv_obj_get_style_text_letter_space(bpm, LV_PART_MAIN), -4);
  lv_obj_t* title = label("TAP Tempo");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(area(title).y1, 24);
  EXPECT_EQ(lv_obj_get_style_text_font(title, LV_PART_MAIN), &lv_font_montserrat_26);
  EXPECT_TRUE(matchesGolden("tempo_overlay", frame()));

  // Each tap restarts the time-out; ticks meanwhile are the overlay's, not the screen's below.
  send({20, 20, 20, 20, 20});
  tap(1, 500);
  for (int i = 0; i < 19; ++i) EventDispatcher::addEvent(20);
  settle();
  EXPECT_TRUE(shows("TAP Tempo")) << "19 ticks after the last tap";
  EXPECT_TRUE(sink->codes.empty());
  send({20});
  EXPECT_TRUE(objects().empty()) << "the 20th tick ends the sequence";
  EXPECT_FALSE(tempo->isTapping());

  // Idle: ticks and every other code go on down; the next tap starts a new sequence.
  send({20, 16});
  EXPECT_EQ(sink->codes, (std::vector<int>{20, 16}));
  tap(1, 10000000);
  EXPECT_TRUE(tempo->isTapping());
  EXPECT_EQ(tempo->getTapCount(), 0);
}

}  // namespace
