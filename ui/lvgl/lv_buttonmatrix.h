#pragma once
// Button matrix: rows of buttons drawn from a map of texts ("\n" starts a row, "" ends it);
// LV_PART_ITEMS styles the buttons, a button with LV_BUTTONMATRIX_CTRL_CHECKED in the checked
// state. pad_row and pad_column of LV_PART_MAIN separate them.
#include <cstdint>

#include "ui/lvgl/lv_types.h"

typedef uint32_t lv_buttonmatrix_ctrl_t;
enum : uint32_t {
  LV_BUTTONMATRIX_CTRL_NONE = 0x0000,
  LV_BUTTONMATRIX_CTRL_WIDTH_1 = 0x0001,  // widths 1..15 in the low four bits, relative in a row
  LV_BUTTONMATRIX_CTRL_WIDTH_15 = 0x000F,
  LV_BUTTONMATRIX_CTRL_HIDDEN = 0x0010,
  LV_BUTTONMATRIX_CTRL_NO_REPEAT = 0x0020,
  LV_BUTTONMATRIX_CTRL_DISABLED = 0x0040,
  LV_BUTTONMATRIX_CTRL_CHECKABLE = 0x0080,
  LV_BUTTONMATRIX_CTRL_CHECKED = 0x0100,
  LV_BUTTONMATRIX_CTRL_CLICK_TRIG = 0x0200,
  LV_BUTTONMATRIX_CTRL_POPOVER = 0x0400,
  LV_BUTTONMATRIX_CTRL_CUSTOM_1 = 0x4000,
  LV_BUTTONMATRIX_CTRL_CUSTOM_2 = 0x8000,
};
#define LV_BUTTONMATRIX_BUTTON_NONE 0xFFFF

// Creates a button matrix with a small default map.
lv_obj_t* lv_buttonmatrix_create(lv_obj_t* parent);
// Sets the map (texts are copied) and resets every button's control to width 1.
void lv_buttonmatrix_set_map(lv_obj_t* obj, const char* const map[]);
// Sets all controls, one per button (row breaks not counted).
void lv_buttonmatrix_set_ctrl_map(lv_obj_t* obj, const lv_buttonmatrix_ctrl_t ctrl_map[]);
// Adds control flags to one button (ignored beyond the last button).
void lv_buttonmatrix_set_button_ctrl(lv_obj_t* obj, uint32_t btn_id, lv_buttonmatrix_ctrl_t ctrl);
// Removes control flags from one button.
void lv_buttonmatrix_clear_button_ctrl(lv_obj_t* obj, uint32_t btn_id, lv_buttonmatrix_ctrl_t ctrl);
// Whether a button has all of these control flags.
bool lv_buttonmatrix_has_button_ctrl(const lv_obj_t* obj, uint32_t btn_id, lv_buttonmatrix_ctrl_t ctrl);
// Relative width 1..15 of one button.
void lv_buttonmatrix_set_button_width(lv_obj_t* obj, uint32_t btn_id, uint32_t width);
// Text of one button (null beyond the last).
const char* lv_buttonmatrix_get_button_text(const lv_obj_t* obj, uint32_t btn_id);
// Number of buttons.
uint32_t lv_buttonmatrix_get_button_count(const lv_obj_t* obj);
// Area of one button on the display, after layout; false beyond the last button.
bool lv_buttonmatrix_get_button_area(const lv_obj_t* obj, uint32_t btn_id, lv_area_t* area);
