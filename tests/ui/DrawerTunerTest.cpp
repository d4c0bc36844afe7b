// The tuner screen over a bottom screen, with a tone played through the tuner block in the audio
// processor's chain: note, octave, frequency, level, the deviation bar, the reference step and the
// footswitches. The pitch estimate itself is the tuner block's business: the expectations here
// leave it a few cents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "effects/Tuner.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "tests/ui/ScreenHarness.h"
#include "tests/ui/ScreenSink.h"
#include "ui/DrawerTuner.h"
#include "ui/UiAssets.h"
#include "ui/lvgl/lv_widgets_private.h"

namespace {

class DrawerTunerTest : public ScreenHarness {
 protected:
  void SetUp() override {
    ScreenHarness::SetUp();
    auto* folder = new NodeItem(System::appNode(), "tuner", "Tuner", "", "hfolder");
    tuner = std::make_unique<Tuner>(folder, false);
    sink = new ScreenSink();
    new DrawerTuner(tuner.get());
  }
  void TearDown() override {
    ScreenHarness::TearDown();
    tuner.reset();
  }
  // About half a second of a tone on input 1 through the chain, then a redraw.
  void listen(double hz, float amplitude) {
    tone.hz[0] = hz;
    tone.amplitude[0] = amplitude;
    play(1500);
    settle();
  }
  lvgl::BarObj* deviationBar() { return static_cast<lvgl::BarObj*>(at(lvgl::Kind::Bar, 17, 45)); }
  double shownHz() { return std::atof(textAt(17, 134).c_str()); }
  // The bar and the frequency move with the estimate's last cents.
  ::testing::AssertionResult looksLike(const std::string& name) {
    return matchesGoldenExcept(name, frame(), {{17, 45, 302, 74}, {17, 134, 122, 162}});
  }

  std::unique_ptr<Tuner> tuner;
  ScreenSink* sink = nullptr;
};

TEST_F(DrawerTunerTest, OffItDrawsNothingAndPassesEveryCode) {
  listen(110.0, 0.5f);
  EXPECT_TRUE(objects().empty());
  send({10, 16, 17, 248});
  EXPECT_EQ(sink->codes, (std::vector<int>{10, 16, 17, 248}));
  EXPECT_EQ(tuner->getRefNode()->toString(), "440");
}

TEST_F(DrawerTunerTest, SilenceShowsDashesAndNoBar) {
  REQUIRE_FONTS();
  tuner->getOnOff()->setValue(NodeOnOff::ON);
  listen(110.0, 0.0f);
  EXPECT_EQ(textAt(7, 6), "Tuner");
  EXPECT_EQ(textAt(17, 134), "---.- Hz");
  EXPECT_EQ(textAt(17, 111), "---.- dB");
  EXPECT_EQ(textAt(7, 99), "");
  EXPECT_EQ(deviationBar(), nullptr);
  EXPECT_EQ(ofKind(lvgl::Kind::Scale).size(), 1u);
  EXPECT_TRUE(matchesGolden("tuner_silence", frame()));
}

TEST_F(DrawerTunerTest, ShowsTheNoteOfAnOpenAString) {
  REQUIRE_FONTS();
  tuner->getOnOff()->setValue(NodeOnOff::ON);
  listen(110.0, 0.5f);

  EXPECT_EQ(textAt(7, 99), "A");
  lv_obj_t* note = at(lvgl::Kind::Label, 7, 99);
  EXPECT_EQ(lv_obj_get_style_text_font(note, LV_PART_MAIN), &ui_font_azer60);
  EXPECT_EQ(lv_obj_get_style_text_align(note, LV_PART_MAIN), LV_TEXT_ALIGN_CENTER);
  EXPECT_EQ(textColor(note), 0xFAFAFAu);
  EXPECT_EQ(textAt(180, 93), "") << "no sharp";
  lv_obj_t* octave = label("2");
  ASSERT_NE(octave, nullptr);
  EXPECT_EQ(area(octave).x1, 183);
  EXPECT_EQ(area(octave).y1, 126);
  EXPECT_NEAR(shownHz(), 110.0, 0.4);
  EXPECT_EQ(textAt(17, 111), "-6 dB");
  EXPECT_EQ(textAt(208, 111), "Freq A4");
  EXPECT_EQ(texts().back(), LV_SYMBOL_MINUS);
  EXPECT_TRUE(shows("440"));
  EXPECT_TRUE(shows(LV_SYMBOL_PLUS));

  lvgl::BarObj* bar = deviationBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->mode, LV_BAR_MODE_RANGE);
  EXPECT_EQ(bar->value - bar->start, 8) << "in tune: a band of 8 around the centre";
  EXPECT_NEAR(bar->start, 46, 4);
  EXPECT_EQ(bgColor(bar, LV_PART_INDICATOR), 0x00FF00u);
  EXPECT_TRUE(looksLike("tuner_a2"));
}

struct OffPitch {
  const char* name;
  double cents;
  int from, to;  // the red band, give or take the estimate
};

class DrawerTunerOffPitch : public DrawerTunerTest, public ::testing::WithParamInterface<OffPitch> {};

TEST_P(DrawerTunerOffPitch, ShowsARedBandFromTheCentre) {
  REQUIRE_FONTS();
  const OffPitch& c = GetParam();
  tuner->getOnOff()->setValue(NodeOnOff::ON);
  const double hz = 110.0 * std::pow(2.0, c.cents / 1200.0);
  listen(hz, 0.5f);
  EXPECT_EQ(textAt(7, 99), "A");
  EXPECT_NEAR(shownHz(), hz, 0.4);
  lvgl::BarObj* bar = deviationBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bgColor(bar, LV_PART_INDICATOR), 0xFF0000u);
  EXPECT_NEAR(bar->start, c.from, 3);
  EXPECT_NEAR(bar->value, c.to, 3);
  EXPECT_TRUE(looksLike(std::string("tuner_") + c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawerTunerOffPitch,
                         ::testing::Values(OffPitch{"sharp20", 20.0, 50, 70}, OffPitch{"flat20", -20.0, 30, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawerTunerTest, TheEncoderStepsTheReferenceAndFootswitchesTurnItOff) {
  REQUIRE_FONTS();
  tuner->getOnOff()->setValue(NodeOnOff::ON);
  listen(110.0, 0.5f);
  send({10});
  EXPECT_EQ(tuner->getRefNode()->toString(), "442");
  EXPECT_TRUE(shows("442"));
  send({11, 11, 11, 11, 11, 11, 11});
  EXPECT_EQ(tuner->getRefNode()->toString(), "432") << "stops at the lowest";
  EXPECT_TRUE(shows("432"));
  // 110 Hz against A4 = 432 Hz is about 32 cents sharp.
  play(1500);
  settle();
  lvgl::BarObj* bar = deviationBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bgColor(bar, LV_PART_INDICATOR), 0xFF0000u);
  EXPECT_NEAR(bar->value, 82, 3);

  // Presses and releases after a hold are swallowed; nothing below sees them.
  send({16, 19, 46, 49, 246, 249});
  EXPECT_TRUE(tuner->getOnOff()->isValue(NodeOnOff::ON));
  EXPECT_TRUE(sink->codes.empty());
  // Other codes pass on.
  send({43, 20});
  EXPECT_EQ(sink->codes, (std::vector<int>{43, 20}));

  for (int code : {17, 18, 47, 48, 247, 248}) {
    SCOPED_TRACE(code);
    tuner->getOnOff()->setValue(NodeOnOff::ON);
    sink->codes.clear();
    send({code});
    EXPECT_TRUE(tuner->getOnOff()->isValue(NodeOnOff::OFF));
    EXPECT_TRUE(sink->codes.empty());
    EXPECT_TRUE(objects().empty());
  }
}

}  // namespace
