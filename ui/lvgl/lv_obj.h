#pragma once
// Objects: a retained tree of rectangles with styles, drawn parent first. Positions are relative
// to the parent's content area (inside its border and padding), moved by its scroll offset.
// Objects are owned by their parent; deleting one deletes its children.
#include <cstdint>

#include "ui/lvgl/lv_style.h"
#include "ui/lvgl/lv_types.h"

// Creates a plain object (themed as a card) on `parent`; null parent: a new screen.
lv_obj_t* lv_obj_create(lv_obj_t* parent);
// Deletes an object with all its children.
void lv_obj_delete(lv_obj_t* obj);
// Deletes all children of an object; null does nothing.
void lv_obj_clean(lv_obj_t* obj);

// Parent of an object (null for a screen).
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
// The screen an object is on.
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
// Child number `idx` in creation order; negative counts from the last; null when out of range.
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
// Number of children.
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);

// Position relative to the parent's content area (as aligned by lv_obj_set_align).
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
// Size in pixels, LV_PCT(n) of the parent's content, or LV_SIZE_CONTENT.
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
// The point of the parent that x and y count from.
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
// Alignment and offset at once.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
// Centres an object on its parent.
void lv_obj_center(lv_obj_t* obj);

// Recomputes the positions and sizes of the object's screen now.
void lv_obj_update_layout(const lv_obj_t* obj);
// Position relative to the parent's content area, after layout.
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
// Size after layout.
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
// Size without border and padding, after layout.
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
// Area on the display, after layout.
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);

// Flags (LV_OBJ_FLAG_HIDDEN hides the object and its children).
void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
// States select which styles apply.
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);

// Scrolls the children so that content x (or y) is at the left (top); kept within the content.
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);

// Marks the object's display for redrawing.
void lv_obj_invalidate(const lv_obj_t* obj);
