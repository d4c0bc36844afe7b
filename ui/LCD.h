#pragma once
// The display service: brings up the widget layer on the unit's 320 x 170 window at (0, 35) of
// "/dev/fb0", shows the boot splash and pumps the refresh. Screens draw on lv_screen_active()
// between a clear and the next flush.
//
// Threads: the widget layer has no lock. The board start calls initialize and splash on the event
// thread; the system thread waits for the board start to return before its first clear, and from
// then on it alone calls these.
#include "ui/lvgl/lv_style.h"

class LCD {
 public:
  // Starts the layer and the framebuffer display: offset (0, 35), 320 x 170.
  static void initialize();
  // Stores the function that splash() calls instead of the default splash.
  static void set_custom_splash(void (*splash)());
  // Draws the boot splash (the custom one if set) and renders it once.
  static void splash();
  // Renders pending changes: one refresh pass.
  static void flush();
  // Deletes every object on the active screen.
  static void clear();

  static void (*custom_splash)();

 private:
  static lv_style_t style_large;
  static lv_style_t style_small;
};
