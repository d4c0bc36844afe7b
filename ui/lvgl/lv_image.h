#pragma once
// Images in memory, as LVGL 9 describes them, used as background images and shown by the image
// widget. The widget shows its source at the image's size (LV_SIZE_CONTENT) or, inside a larger or
// smaller widget, placed or scaled by its inner alignment. Its pixels are read afresh on every
// draw, so a source whose pixels change is shown as it is when the display refreshes.
#include <cstdint>

#include "ui/lvgl/lv_types.h"

enum lv_color_format_t : uint8_t {
  LV_COLOR_FORMAT_RGB888 = 0x0F, LV_COLOR_FORMAT_ARGB8888 = 0x10, LV_COLOR_FORMAT_XRGB8888 = 0x11,
};

struct lv_image_header_t {
  uint32_t magic = 0x19;
  uint32_t cf = LV_COLOR_FORMAT_XRGB8888;
  uint32_t flags = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  uint32_t stride = 0;
  uint32_t reserved_2 = 0;
};

// Pixels of `data` row by row, `header.stride` bytes per row; 32-bit formats hold B, G, R, A.
struct lv_image_dsc_t {
  lv_image_header_t header;
  uint32_t data_size = 0;
  const uint8_t* data = nullptr;
  const void* reserved = nullptr;
};

// Where the image sits in a widget of another size; from LV_IMAGE_ALIGN_STRETCH on it is scaled.
enum lv_image_align_t : uint8_t {
  LV_IMAGE_ALIGN_DEFAULT = 0, LV_IMAGE_ALIGN_TOP_LEFT, LV_IMAGE_ALIGN_TOP_MID, LV_IMAGE_ALIGN_TOP_RIGHT,
  LV_IMAGE_ALIGN_BOTTOM_LEFT, LV_IMAGE_ALIGN_BOTTOM_MID, LV_IMAGE_ALIGN_BOTTOM_RIGHT, LV_IMAGE_ALIGN_LEFT_MID,
  LV_IMAGE_ALIGN_RIGHT_MID, LV_IMAGE_ALIGN_CENTER, LV_IMAGE_ALIGN_AUTO_TRANSFORM, LV_IMAGE_ALIGN_STRETCH,
  LV_IMAGE_ALIGN_TILE,
};

// Creates an image widget without a source (content size).
lv_obj_t* lv_image_create(lv_obj_t* parent);
// The source: a pointer to an lv_image_dsc_t that must outlive the widget (null: none).
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(const lv_obj_t* obj);
// Placement of the image in the widget (default: centred, not scaled).
void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align);
lv_image_align_t lv_image_get_inner_align(const lv_obj_t* obj);
// Smooth (true, the default) or pixel-exact (false) scaling.
void lv_image_set_antialias(lv_obj_t* obj, bool antialias);
bool lv_image_get_antialias(const lv_obj_t* obj);
