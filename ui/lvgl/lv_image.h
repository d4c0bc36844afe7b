#pragma once
// Images in memory, as LVGL 9 describes them; used as background images.
#include <cstdint>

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
