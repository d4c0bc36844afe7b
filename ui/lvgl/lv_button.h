#pragma once
// Buttons: a themed object meant to hold a label; its content size follows the children.
#include "ui/lvgl/lv_types.h"

// Creates a button with content size.
lv_obj_t* lv_button_create(lv_obj_t* parent);
