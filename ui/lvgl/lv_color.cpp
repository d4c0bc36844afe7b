#include "ui/lvgl/lv_types.h"

lv_color_t lv_color_hex(uint32_t c) {
  return lv_color_t{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) { return lv_color_t{b, g, r}; }
lv_color_t lv_color_white() { return lv_color_hex(0xFFFFFF); }
lv_color_t lv_color_black() { return lv_color_hex(0x000000); }

uint32_t lv_color_to_u32(lv_color_t c) { return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue; }

uint16_t lv_color_to_u16(lv_color_t c) {
  return uint16_t(((c.red & 0xF8) << 8) | ((c.green & 0xFC) << 3) | (c.blue >> 3));
}

lv_color_t lv_palette_main(lv_palette_t p) {
  static const uint32_t main[LV_PALETTE_LAST] = {
      0xF44336, 0xE91E63, 0x9C27B0, 0x673AB7, 0x3F51B5, 0x2196F3, 0x03A9F4, 0x00BCD4, 0x009688, 0x4CAF50,
      0x8BC34A, 0xCDDC39, 0xFFEB3B, 0xFFC107, 0xFF9800, 0xFF5722, 0x795548, 0x607D8B, 0x9E9E9E,
  };
  return lv_color_hex(p < LV_PALETTE_LAST ? main[p] : 0x000000);
}

lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t ratio) {
  auto mix = [ratio](uint8_t a, uint8_t b) { return uint8_t((a * ratio + b * (255 - ratio) + 127) / 255); };
  return lv_color_t{mix(c1.blue, c2.blue), mix(c1.green, c2.green), mix(c1.red, c2.red)};
}
