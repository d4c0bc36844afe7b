#pragma once
// Labels: a text in the object's content area, wrapped at its width; LV_PART_MAIN styles.
#include "ui/lvgl/lv_types.h"

enum lv_label_long_mode_t : uint8_t {
  LV_LABEL_LONG_WRAP = 0,             // wrap into lines; text beyond the height is cut off
  LV_LABEL_LONG_DOT = 1,              // as wrap, the last visible line ends with "..." when text is left
  LV_LABEL_LONG_SCROLL = 2,           // drawn as LV_LABEL_LONG_CLIP (no animation here)
  LV_LABEL_LONG_SCROLL_CIRCULAR = 3,  // drawn as LV_LABEL_LONG_CLIP (no animation here)
  LV_LABEL_LONG_CLIP = 4,             // as wrap
};

// Creates a label with the text "Text" and content size.
lv_obj_t* lv_label_create(lv_obj_t* parent);
// Copies a new text (null keeps the text).
void lv_label_set_text(lv_obj_t* obj, const char* text);
// Sets the text with printf formatting.
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The label's text.
const char* lv_label_get_text(const lv_obj_t* obj);
// How text longer than the label is shown.
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);
