#pragma once
// Bars: LV_PART_MAIN is the background, LV_PART_INDICATOR the filled part inside the main
// padding. Horizontal when wider than high (filled from the left), else filled from the bottom.
#include "ui/lvgl/lv_types.h"

enum lv_bar_mode_t : uint8_t {
  LV_BAR_MODE_NORMAL = 0,       // filled from the minimum to the value
  LV_BAR_MODE_SYMMETRICAL = 1,  // filled from zero to the value
  LV_BAR_MODE_RANGE = 2,        // filled from the start value to the value
};

// Creates a bar, range 0..100, value 0.
lv_obj_t* lv_bar_create(lv_obj_t* parent);
// Value, kept within the range (and not below the start value in range mode).
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
// Start value of range mode, kept between the minimum and the value.
void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t anim);
// Range; the values are pulled into it. An inverted range (min > max) fills the other way.
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_start_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);
lv_bar_mode_t lv_bar_get_mode(const lv_obj_t* obj);
