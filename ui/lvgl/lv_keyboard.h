#pragma once
// Keyboard: a button matrix with a map per mode. Only maps installed with lv_keyboard_set_map
// are shown (the built-in text and number maps are not provided: a mode without a map shows no
// keys). Created 100 % wide and 50 % high at the bottom centre of its parent.
#include "ui/lvgl/lv_buttonmatrix.h"

enum lv_keyboard_mode_t : uint8_t {
  LV_KEYBOARD_MODE_TEXT_LOWER = 0, LV_KEYBOARD_MODE_TEXT_UPPER, LV_KEYBOARD_MODE_SPECIAL,
  LV_KEYBOARD_MODE_NUMBER, LV_KEYBOARD_MODE_USER_1, LV_KEYBOARD_MODE_USER_2, LV_KEYBOARD_MODE_USER_3,
  LV_KEYBOARD_MODE_USER_4,
};

// Creates a keyboard in mode LV_KEYBOARD_MODE_TEXT_LOWER.
lv_obj_t* lv_keyboard_create(lv_obj_t* parent);
// Installs the map and control map of a mode (both copied); shown at once if it is the mode.
void lv_keyboard_set_map(lv_obj_t* kb, lv_keyboard_mode_t mode, const char* const map[],
                         const lv_buttonmatrix_ctrl_t ctrl_map[]);
// Switches to a mode: its map and control map replace the buttons.
void lv_keyboard_set_mode(lv_obj_t* kb, lv_keyboard_mode_t mode);
lv_keyboard_mode_t lv_keyboard_get_mode(const lv_obj_t* kb);
