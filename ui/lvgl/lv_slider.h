#pragma once
// Sliders: a bar with a knob (LV_PART_KNOB, its size the bar's thickness plus the knob padding)
// at the value.
#include "ui/lvgl/lv_types.h"

// Creates a slider, range 0..100, value 0.
lv_obj_t* lv_slider_create(lv_obj_t* parent);
// Value, kept within the range.
void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_slider_get_value(const lv_obj_t* obj);
int32_t lv_slider_get_min_value(const lv_obj_t* obj);
int32_t lv_slider_get_max_value(const lv_obj_t* obj);
