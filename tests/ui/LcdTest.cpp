#include "ui/LCD.h"

#include <gtest/gtest.h>


#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lvgl.h"

namespace {

class LcdTest : public ::testing::Test {
 protected:
  void TearDown() override {
    LCD::set_custom_splash(nullptr);
    lv_deinit();
  }
  lvgl::MemoryFramebuffer* framebuffer() {
    return dynamic_cast<lvgl::MemoryFramebuffer*>(lvgl::displayOutput(lv_display_get_default()));
  }
};

int customCalls = 0;
void customSplash() {
  ++customCalls;
  lv_obj_t* box = lv_obj_create(lv_screen_active());
  lv_obj_set_size(box, 10, 10);
}

TEST_F(LcdTest, InitializeLeavesA320x170WindowAtRow35OfTheFramebuffer) {
  HostEnv host(nullptr);
  LCD::initialize();
  EXPECT_EQ(lv_display_get_horizontal_resolution(nullptr), 320);
  EXPECT_EQ(lv_display_get_vertical_resolution(nullptr), 170);
  EXPECT_EQ(lv_display_get_offset_x(lv_display_get_default()), 0);
  EXPECT_EQ(lv_display_get_offset_y(lv_display_get_default()), 35);
  ASSERT_NE(framebuffer(), nullptr);

  // A white square at the window's top left lands 35 rows down the framebuffer.
  lv_obj_t* sq = lv_obj_create(lv_screen_active());
  lv_obj_set_pos(sq, 0, 0);
  lv_obj_set_size(sq, 4, 4);
  lv_obj_set_style_radius(sq, 0, 0);
  lv_obj_set_style_border_width(sq, 0, 0);
  lv_obj_set_style_bg_color(sq, lv_color_hex(0xFFFFFF), 0);
  LCD::flush();
  EXPECT_EQ(framebuffer()->pixel(0, 35), 0xFFFF);
  EXPECT_EQ(framebuffer()->pixel(3, 38), 0xFFFF);
  EXPECT_NE(framebuffer()->pixel(0, 34), 0xFFFF);
  EXPECT_NE(framebuffer()->pixel(4, 35), 0xFFFF);
}

TEST_F(LcdTest, DefaultSplashShowsTheNameLargeAndPlatformSmall) {
  REQUIRE_FONTS();
  HostEnv host(nullptr);
  LCD::initialize();
  LCD::splash();
  lv_obj_t* scr = lv_screen_active();
  ASSERT_EQ(lv_obj_get_child_count(scr), 3u);
  EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(scr, 1)), "KAVRO");
  EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(scr, 2)), "platform");
  EXPECT_EQ(lv_obj_get_style_text_font(lv_obj_get_child(scr, 1), LV_PART_MAIN), &lv_font_montserrat_48);
  EXPECT_EQ(lv_obj_get_style_text_font(lv_obj_get_child(scr, 2), LV_PART_MAIN), &lv_font_montserrat_14);
  EXPECT_EQ(framebuffer()->frames(), 1);  // rendered at once
  EXPECT_TRUE(textInsideLabels(scr));
  EXPECT_TRUE(matchesGolden("splash", lvgl::displayFrame(lv_display_get_default())));
}

TEST_F(LcdTest, CustomSplashReplacesTheDefaultAndStillRenders) {
  HostEnv host(nullptr);
  LCD::initialize();
  customCalls = 0;
  LCD::set_custom_splash(customSplash);
  LCD::splash();
  EXPECT_EQ(customCalls, 1);
  EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 1u);
  EXPECT_EQ(framebuffer()->frames(), 1);
}

TEST_F(LcdTest, ClearAndFlushCycle) {
  HostEnv host(nullptr);
  LCD::initialize();
  LCD::clear();  // an empty screen: harmless
  LCD::flush();
  int frames = framebuffer()->frames();
  LCD::flush();  // nothing changed: nothing new goes out
  EXPECT_EQ(framebuffer()->frames(), frames);

  lv_obj_t* box = lv_obj_create(lv_screen_active());
  lv_obj_set_size(box, 50, 50);
  LCD::flush();
  EXPECT_EQ(framebuffer()->frames(), frames + 1);
  // The screens rebuild the same objects every cycle: an identical frame is not sent again.
  LCD::clear();
  box = lv_obj_create(lv_screen_active());
  lv_obj_set_size(box, 50, 50);
  LCD::flush();
  EXPECT_EQ(framebuffer()->frames(), frames + 1);
  LCD::clear();
  LCD::flush();
  EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
  EXPECT_EQ(framebuffer()->frames(), frames + 2);
}

TEST_F(LcdTest, PngFramesOfTheHostProfile) {
  TempDir dir;
  HostEnv host(("png:" + dir.path()).c_str());
  LCD::initialize();
  LCD::splash();
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(lvgl::readPng(dir.file(lvgl::PngFrameOutput::fileName(1)), &px, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 170);
}

}  // namespace
