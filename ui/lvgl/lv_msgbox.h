#pragma once
// Message box: a card centred on its parent holding a content column of texts and, at its
// bottom, a footer row of equally wide buttons.
#include "ui/lvgl/lv_types.h"

// Creates a message box on `parent` (null: on the active screen).
lv_obj_t* lv_msgbox_create(lv_obj_t* parent);
// Adds a text line to the content; returns its label.
lv_obj_t* lv_msgbox_add_text(lv_obj_t* obj, const char* text);
// Adds a button with a label to the footer; returns the button.
lv_obj_t* lv_msgbox_add_footer_button(lv_obj_t* obj, const char* text);
// The content column and the footer row (null until a button exists).
lv_obj_t* lv_msgbox_get_content(lv_obj_t* obj);
lv_obj_t* lv_msgbox_get_footer(lv_obj_t* obj);
