#pragma once
// The monochrome buffer on the colour display: its 128 x 64 pixels scaled 2x (256 x 128, set
// pixels white on black) in the middle of a black screen, for the screens that draw only there.
#include "ui/lvgl/lv_types.h"

class GlcdView {
 public:
  static constexpr int scale = 2;
  static constexpr int x = (320 - 128 * scale) / 2, y = (170 - 64 * scale) / 2;

  // Copies the buffer as it is now and shows it on the active screen; returns the image object.
  static lv_obj_t* show();
};
