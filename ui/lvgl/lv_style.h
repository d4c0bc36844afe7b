#pragma once
// Styles: shared styles (lv_style_t, added to objects with lv_obj_add_style) and local styles
// (lv_obj_set_style_*). A property is looked up in the object's local styles, then in its added
// styles from the last added to the first, then in the theme's; within them the style whose state
// is the highest one contained in the object's state wins. Text properties not set anywhere are
// inherited from the parent; the rest fall back to LVGL's defaults.
#include <cstdint>
#include <vector>

#include "ui/lvgl/lv_types.h"

struct lv_font_t;

// Properties with numeric values: X(name, ID, C type).
#define LV_STYLE_NUM_PROPS(X)                                                                     \
  X(pad_top, PAD_TOP, int32_t) X(pad_bottom, PAD_BOTTOM, int32_t) X(pad_left, PAD_LEFT, int32_t) \
  X(pad_right, PAD_RIGHT, int32_t) X(pad_row, PAD_ROW, int32_t)                                  \
  X(pad_column, PAD_COLUMN, int32_t) X(radius, RADIUS, int32_t) X(bg_opa, BG_OPA, lv_opa_t)      \
  X(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t) X(bg_main_stop, BG_MAIN_STOP, int32_t)              \
  X(bg_grad_stop, BG_GRAD_STOP, int32_t) X(bg_image_opa, BG_IMAGE_OPA, lv_opa_t)                 \
  X(bg_image_recolor_opa, BG_IMAGE_RECOLOR_OPA, lv_opa_t)                                        \
  X(bg_image_tiled, BG_IMAGE_TILED, bool) X(border_opa, BORDER_OPA, lv_opa_t)                    \
  X(border_width, BORDER_WIDTH, int32_t) X(border_side, BORDER_SIDE, lv_border_side_t)           \
  X(border_post, BORDER_POST, bool) X(shadow_width, SHADOW_WIDTH, int32_t)                       \
  X(shadow_spread, SHADOW_SPREAD, int32_t) X(shadow_opa, SHADOW_OPA, lv_opa_t)                   \
  X(text_opa, TEXT_OPA, lv_opa_t) X(text_letter_space, TEXT_LETTER_SPACE, int32_t)               \
  X(text_line_space, TEXT_LINE_SPACE, int32_t) X(text_align, TEXT_ALIGN, lv_text_align_t)        \
  X(text_decor, TEXT_DECOR, lv_text_decor_t) X(line_width, LINE_WIDTH, int32_t)                  \
  X(line_opa, LINE_OPA, lv_opa_t) X(line_rounded, LINE_ROUNDED, bool) X(length, LENGTH, int32_t)

// Properties with colour values.
#define LV_STYLE_COLOR_PROPS(X)                                                                   \
  X(bg_color, BG_COLOR) X(bg_grad_color, BG_GRAD_COLOR) X(bg_image_recolor, BG_IMAGE_RECOLOR)    \
  X(border_color, BORDER_COLOR) X(shadow_color, SHADOW_COLOR) X(text_color, TEXT_COLOR)          \
  X(line_color, LINE_COLOR)

enum lv_style_prop_t : uint8_t {
  LV_STYLE_PROP_INV = 0,
#define LV_STYLE_ENUM_NUM(name, ID, type) LV_STYLE_##ID,
#define LV_STYLE_ENUM_COLOR(name, ID) LV_STYLE_##ID,
  LV_STYLE_NUM_PROPS(LV_STYLE_ENUM_NUM) LV_STYLE_COLOR_PROPS(LV_STYLE_ENUM_COLOR)
#undef LV_STYLE_ENUM_NUM
#undef LV_STYLE_ENUM_COLOR
  LV_STYLE_TEXT_FONT,
  LV_STYLE_BG_IMAGE_SRC,
  LV_STYLE_PROP_COUNT,
};

struct lv_style_value_t {
  int32_t num = 0;
  const void* ptr = nullptr;
  lv_color_t color = {0, 0, 0};
};

// A shared style; declare it static, lv_style_init it once, then set properties.
struct lv_style_t {
  std::vector<std::pair<lv_style_prop_t, lv_style_value_t>> props;
};

// Empties a style (also one used before).
void lv_style_init(lv_style_t* style);
// Sets any property of a shared style.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
// Reads a property of a shared style; false when the style does not set it.
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);

// lv_style_set_<name>(style, value) and lv_obj_set_style_<name>(obj, value, selector) set one
// property in a shared or in the object's local style for the part and state of `selector`;
// lv_obj_get_style_<name>(obj, part) reads the value in force for the object's current state.
#define LV_STYLE_DECL_NUM(name, ID, type)                                                 \
  void lv_style_set_##name(lv_style_t* style, type value);                                \
  void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector); \
  type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);
#define LV_STYLE_DECL_COLOR(name, ID)                                                           \
  void lv_style_set_##name(lv_style_t* style, lv_color_t value);                                \
  void lv_obj_set_style_##name(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector); \
  lv_color_t lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);
LV_STYLE_NUM_PROPS(LV_STYLE_DECL_NUM)
LV_STYLE_COLOR_PROPS(LV_STYLE_DECL_COLOR)
#undef LV_STYLE_DECL_NUM
#undef LV_STYLE_DECL_COLOR

// Font of texts.
void lv_style_set_text_font(lv_style_t* style, const lv_font_t* value);
void lv_obj_set_style_text_font(lv_obj_t* obj, const lv_font_t* value, lv_style_selector_t selector);
const lv_font_t* lv_obj_get_style_text_font(const lv_obj_t* obj, lv_part_t part);
// Background image: a pointer to an lv_image_dsc_t.
void lv_style_set_bg_image_src(lv_style_t* style, const void* value);
void lv_obj_set_style_bg_image_src(lv_obj_t* obj, const void* value, lv_style_selector_t selector);
const void* lv_obj_get_style_bg_image_src(const lv_obj_t* obj, lv_part_t part);

// Padding on all four sides.
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);

// Adds a shared style for the part and state of `selector`; it must outlive the object.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
