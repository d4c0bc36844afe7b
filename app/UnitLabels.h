#pragma once
// The unit's own two screens (the boot splash and the update screen) share their look: the default
// theme in the unit's colours, dark, and labels in fixed boxes.
#include <cstdint>

#include "ui/lvgl/lvgl.h"

// Installs the default theme: primary blue, secondary red, dark, Montserrat 14.
void unitTheme();
// A label on the active screen in the box (x, y, w, h); long texts end with dots.
lv_obj_t* boxLabel(int32_t x, int32_t y, int32_t w, int32_t h, const lv_font_t* font, const char* text,
                   bool centred);
