#pragma once
// Lines: a polyline through points relative to the object; line_* styles of LV_PART_MAIN.
#include <cstdint>

#include "ui/lvgl/lv_types.h"

// Creates a line with no points and content size.
lv_obj_t* lv_line_create(lv_obj_t* parent);
// Sets the points (copied, so the array may go after the call).
void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num);
// Number of points.
uint32_t lv_line_get_point_count(const lv_obj_t* obj);
