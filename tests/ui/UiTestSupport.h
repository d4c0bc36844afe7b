#pragma once
// Helpers of the display tests: a fresh layer per test, the host profile's memory framebuffer,
// and golden images compared with a tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "porting/HostProfile.h"
#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lvgl.h"

// Tests that draw text need the fonts that scripts/setup installs.
#define REQUIRE_FONTS()                                                                         \
  do {                                                                                          \
    if (!lv_font_files_found()) GTEST_SKIP() << "fonts not installed: run scripts/setup first"; \
  } while (0)

// A 320 x 170 display drawing into a memory framebuffer; the layer is reset afterwards.
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lv_init();
    display = lv_display_create(320, 170);
    screen = lv_screen_active();
  }
  void TearDown() override { lv_deinit(); }

  lvgl::Frame frame() { return lvgl::displayFrame(display); }
  uint32_t pixel(int x, int y) {
    lvgl::Frame f = frame();
    return f.pixels[size_t(y) * f.stride + x] & 0xFFFFFF;
  }
  // Installs the theme the screens use.
  void screenTheme() {
    lv_theme_t* th = lv_theme_default_init(display, lv_palette_main(LV_PALETTE_BLUE), lv_palette_main(LV_PALETTE_RED),
                                           true, &lv_font_montserrat_14);
    lv_display_set_theme(display, th);
  }

  lv_display_t* display = nullptr;
  lv_obj_t* screen = nullptr;
};

// Compares a frame with tests/ui/golden/<name>.png: at most `maxOff` pixels may differ by more
// than `tolerance` in a channel. PEDALYARD_UPDATE_GOLDEN=1 writes the frame as the new golden.
::testing::AssertionResult matchesGolden(const std::string& name, const lvgl::Frame& frame, int tolerance = 48,
                                         int maxOff = 40);

// Whether every label below `root` (the active screen, say) as last laid out shows its text whole:
// no glyph it draws reaches outside the area it draws text in, where it would be cut off. An
// outline may cross that edge by less than a quarter of a pixel: glyphs sit on whole pixels with
// whole-pixel advances, so an edge may land a little past them, leaving at most a faint fringe.
::testing::AssertionResult textInsideLabels(const lv_obj_t* root);

// Sets the host profile's environment for one test and restores it.
class HostEnv {
 public:
  HostEnv(const char* display);
  ~HostEnv();
};
