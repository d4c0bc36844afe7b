#pragma once
// The widget layer: LVGL 9's names, signatures and enum values for the subset the screens use,
// drawn with cairo and FreeType.
//
// How the screens use it: LCD (ui/LCD.h) starts it and refreshes it; a screen's draw() installs
// the theme (lv_theme_default_init + lv_display_set_theme on lv_display_get_default()), then
// creates objects on lv_screen_active() and sets their local styles; LCD::clear deletes them all
// before the next redraw.
#include "ui/lvgl/lv_bar.h"
#include "ui/lvgl/lv_button.h"
#include "ui/lvgl/lv_buttonmatrix.h"
#include "ui/lvgl/lv_display.h"
#include "ui/lvgl/lv_event.h"
#include "ui/lvgl/lv_font.h"
#include "ui/lvgl/lv_image.h"
#include "ui/lvgl/lv_keyboard.h"
#include "ui/lvgl/lv_label.h"
#include "ui/lvgl/lv_line.h"
#include "ui/lvgl/lv_msgbox.h"
#include "ui/lvgl/lv_obj.h"
#include "ui/lvgl/lv_scale.h"
#include "ui/lvgl/lv_slider.h"
#include "ui/lvgl/lv_style.h"
#include "ui/lvgl/lv_symbol_def.h"
#include "ui/lvgl/lv_theme.h"
#include "ui/lvgl/lv_types.h"
