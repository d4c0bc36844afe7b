#pragma once
// The default theme: styles every new object by its kind; dark or light, with a primary and a
// secondary colour and a font. The screens install it on every redraw.
#include "ui/lvgl/lv_types.h"

// Sets up the one default theme and returns it (repeated calls update it in place).
lv_theme_t* lv_theme_default_init(lv_display_t* disp, lv_color_t color_primary, lv_color_t color_secondary,
                                  bool dark, const lv_font_t* font);
// The default theme (null before lv_theme_default_init).
lv_theme_t* lv_theme_default_get();
// Whether lv_theme_default_init ran.
bool lv_theme_default_is_inited();
