#pragma once
// Basic types, enumerations and colours of the widget layer, with LVGL 9's names and values for
// the subset the screens use.
#include <cstdint>

typedef int32_t lv_value_precise_t;
typedef uint8_t lv_opa_t;
typedef uint32_t lv_style_selector_t;
typedef uint32_t lv_part_t;
typedef uint16_t lv_state_t;

struct lv_obj_t;
struct lv_display_t;
struct lv_font_t;
struct lv_theme_t;

// Areas are inclusive on both ends, as in LVGL.
struct lv_area_t {
  int32_t x1, y1, x2, y2;
};

struct lv_point_precise_t {
  lv_value_precise_t x, y;
};

// Special coordinates: a size that follows the content, and percentages of the parent.
#define LV_COORD_TYPE_SHIFT (29U)
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
#define LV_COORD_TYPE_MASK (3 << LV_COORD_TYPE_SHIFT)
// Negative pixel values have both type bits set; only the pattern 01 marks a special value.
#define LV_COORD_IS_SPEC(x) (((x) & LV_COORD_TYPE_MASK) == LV_COORD_TYPE_SPEC)
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(LV_COORD_MAX)
#define LV_PCT_STORED_MAX (LV_COORD_MAX - 1)
#define LV_PCT_POS_MAX (LV_PCT_STORED_MAX / 2)
#define LV_PCT(x) (LV_COORD_SET_SPEC(((x) < 0 ? (LV_PCT_POS_MAX - ((x) > -LV_PCT_POS_MAX ? (x) : -LV_PCT_POS_MAX)) : ((x) < LV_PCT_POS_MAX ? (x) : LV_PCT_POS_MAX))))
#define LV_RADIUS_CIRCLE 0x7FFF
#define LV_DPI_DEF 130

enum : uint8_t {
  LV_OPA_TRANSP = 0, LV_OPA_0 = 0, LV_OPA_10 = 25, LV_OPA_20 = 51, LV_OPA_30 = 76, LV_OPA_40 = 102,
  LV_OPA_50 = 127, LV_OPA_60 = 153, LV_OPA_70 = 178, LV_OPA_80 = 204, LV_OPA_90 = 229,
  LV_OPA_100 = 255, LV_OPA_COVER = 255,
};

enum lv_align_t : uint8_t {
  LV_ALIGN_DEFAULT = 0, LV_ALIGN_TOP_LEFT, LV_ALIGN_TOP_MID, LV_ALIGN_TOP_RIGHT, LV_ALIGN_BOTTOM_LEFT,
  LV_ALIGN_BOTTOM_MID, LV_ALIGN_BOTTOM_RIGHT, LV_ALIGN_LEFT_MID, LV_ALIGN_RIGHT_MID, LV_ALIGN_CENTER,
};

// Parts and states are plain constants so that selectors combine them with | in C++.
inline constexpr uint32_t LV_PART_MAIN = 0x000000, LV_PART_SCROLLBAR = 0x010000, LV_PART_INDICATOR = 0x020000,
                          LV_PART_KNOB = 0x030000, LV_PART_SELECTED = 0x040000, LV_PART_ITEMS = 0x050000,
                          LV_PART_CURSOR = 0x060000, LV_PART_CUSTOM_FIRST = 0x080000, LV_PART_ANY = 0x0F0000;

inline constexpr uint32_t LV_STATE_DEFAULT = 0x0000, LV_STATE_CHECKED = 0x0001, LV_STATE_FOCUSED = 0x0002,
                          LV_STATE_FOCUS_KEY = 0x0004, LV_STATE_EDITED = 0x0008, LV_STATE_HOVERED = 0x0010,
                          LV_STATE_PRESSED = 0x0020, LV_STATE_SCROLLED = 0x0040, LV_STATE_DISABLED = 0x0080,
                          LV_STATE_ANY = 0xFFFF;

typedef uint32_t lv_obj_flag_t;
enum : uint32_t {
  LV_OBJ_FLAG_HIDDEN = 1u << 0, LV_OBJ_FLAG_CLICKABLE = 1u << 1, LV_OBJ_FLAG_SCROLLABLE = 1u << 4,
  LV_OBJ_FLAG_OVERFLOW_VISIBLE = 1u << 20,
};

enum lv_text_align_t : uint8_t {
  LV_TEXT_ALIGN_AUTO = 0, LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT,
};

typedef uint8_t lv_text_decor_t;
enum : uint8_t {
  LV_TEXT_DECOR_NONE = 0x00, LV_TEXT_DECOR_UNDERLINE = 0x01, LV_TEXT_DECOR_STRIKETHROUGH = 0x02,
};

typedef uint8_t lv_border_side_t;  // sides combine with |
enum : uint8_t {
  LV_BORDER_SIDE_NONE = 0x00, LV_BORDER_SIDE_BOTTOM = 0x01, LV_BORDER_SIDE_TOP = 0x02,
  LV_BORDER_SIDE_LEFT = 0x04, LV_BORDER_SIDE_RIGHT = 0x08, LV_BORDER_SIDE_FULL = 0x0F,
  LV_BORDER_SIDE_INTERNAL = 0x10,
};

enum lv_grad_dir_t : uint8_t { LV_GRAD_DIR_NONE = 0, LV_GRAD_DIR_VER, LV_GRAD_DIR_HOR };

enum lv_anim_enable_t : uint8_t { LV_ANIM_OFF = 0, LV_ANIM_ON };

// LVGL 9 keeps the channels in this order.
struct lv_color_t {
  uint8_t blue, green, red;
};

enum lv_palette_t : uint8_t {
  LV_PALETTE_RED, LV_PALETTE_PINK, LV_PALETTE_PURPLE, LV_PALETTE_DEEP_PURPLE, LV_PALETTE_INDIGO,
  LV_PALETTE_BLUE, LV_PALETTE_LIGHT_BLUE, LV_PALETTE_CYAN, LV_PALETTE_TEAL, LV_PALETTE_GREEN,
  LV_PALETTE_LIGHT_GREEN, LV_PALETTE_LIME, LV_PALETTE_YELLOW, LV_PALETTE_AMBER, LV_PALETTE_ORANGE,
  LV_PALETTE_DEEP_ORANGE, LV_PALETTE_BROWN, LV_PALETTE_BLUE_GREY, LV_PALETTE_GREY, LV_PALETTE_LAST,
  LV_PALETTE_NONE = 0xff,
};

// Colour from 0xRRGGBB; a top byte is ignored.
lv_color_t lv_color_hex(uint32_t c);
// Colour from its three channels.
lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b);
// Pure white.
lv_color_t lv_color_white();
// Pure black.
lv_color_t lv_color_black();
// 0xRRGGBB of a colour.
uint32_t lv_color_to_u32(lv_color_t c);
// The colour in RGB565.
uint16_t lv_color_to_u16(lv_color_t c);
// Main shade of a palette colour (the 500 shade of the material palette).
lv_color_t lv_palette_main(lv_palette_t p);
// Mix of two colours: `ratio` 255 gives c1, 0 gives c2.
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t ratio);
