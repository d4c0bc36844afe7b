#pragma once
// Scales: a row of ticks with value labels under (or over) a base line. LV_PART_MAIN draws the
// base line, LV_PART_ITEMS the minor ticks, LV_PART_INDICATOR the major ticks and labels; the
// `length` style gives each tick kind its length. Horizontal modes only.
#include <cstdint>

#include "ui/lvgl/lv_types.h"

enum lv_scale_mode_t : uint8_t {
  LV_SCALE_MODE_HORIZONTAL_TOP = 0x00,     // ticks and labels above the base line
  LV_SCALE_MODE_HORIZONTAL_BOTTOM = 0x01,  // ticks and labels below the base line
};

// Creates a scale (horizontal bottom, range 0..100, 6 ticks, every 5th major, labels shown).
lv_obj_t* lv_scale_create(lv_obj_t* parent);
void lv_scale_set_mode(lv_obj_t* obj, lv_scale_mode_t mode);
// Values of the first and the last tick.
void lv_scale_set_range(lv_obj_t* obj, int32_t min, int32_t max);
// Number of ticks (both ends included).
void lv_scale_set_total_tick_count(lv_obj_t* obj, uint32_t total_tick_count);
// Every n-th tick (from the first) is major; 0 makes none major.
void lv_scale_set_major_tick_every(lv_obj_t* obj, uint32_t major_tick_every);
// Whether major ticks get their value as a label.
void lv_scale_set_label_show(lv_obj_t* obj, bool show_label);
lv_scale_mode_t lv_scale_get_mode(const lv_obj_t* obj);
uint32_t lv_scale_get_total_tick_count(const lv_obj_t* obj);
uint32_t lv_scale_get_major_tick_every(const lv_obj_t* obj);
int32_t lv_scale_get_range_min_value(const lv_obj_t* obj);
int32_t lv_scale_get_range_max_value(const lv_obj_t* obj);
