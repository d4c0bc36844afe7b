#pragma once
// Fonts and images the screens name besides LVGL's own. The display faces are Montserrat
// weights: Light for the large bank and slot text, Regular for the tempo digits, Medium for the
// tap-tempo figure and SemiBold for the tuner's note.
#include "ui/lvgl/lv_font.h"
#include "ui/lvgl/lv_image.h"

extern const lv_font_t ui_font_arzet_light102;
extern const lv_font_t ui_font_arzet24;
extern const lv_font_t ui_font_sans100;
extern const lv_font_t ui_font_azer60;

// A hue strip, 90 x 10: hue 0 to 360 degrees from left to right at full saturation and value.
extern const lv_image_dsc_t img_hue_10;
