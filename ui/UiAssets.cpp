#include "ui/UiAssets.h"

#include <array>
#include <cstdint>

const lv_font_t ui_font_arzet_light102 = {"Montserrat_300Light", 102};
const lv_font_t ui_font_arzet24 = {"Montserrat_400Regular", 24};
const lv_font_t ui_font_sans100 = {"Montserrat_500Medium", 100};
const lv_font_t ui_font_azer60 = {"Montserrat_600SemiBold", 60};

namespace {

constexpr int kHueW = 90, kHueH = 10;

constexpr std::array<uint8_t, kHueW * kHueH * 4> hueStrip() {
  std::array<uint8_t, kHueW * kHueH * 4> px{};
  for (int x = 0; x < kHueW; ++x) {
    // Hue in sixths of the circle, 255 steps each.
    int h = x * 6 * 255 / kHueW;
    int sector = h / 255, f = h % 255;
    int r = 0, g = 0, b = 0;
    switch (sector) {
      case 0: r = 255, g = f; break;
      case 1: r = 255 - f, g = 255; break;
      case 2: g = 255, b = f; break;
      case 3: g = 255 - f, b = 255; break;
      case 4: r = f, b = 255; break;
      default: r = 255, b = 255 - f; break;
    }
    for (int y = 0; y < kHueH; ++y) {
      int at = (y * kHueW + x) * 4;
      px[at] = uint8_t(b);
      px[at + 1] = uint8_t(g);
      px[at + 2] = uint8_t(r);
      px[at + 3] = 255;
    }
  }
  return px;
}

constexpr auto kHuePixels = hueStrip();

}  // namespace

const lv_image_dsc_t img_hue_10 = {
    {0x19, LV_COLOR_FORMAT_XRGB8888, 0, kHueW, kHueH, kHueW * 4, 0}, uint32_t(kHuePixels.size()), kHuePixels.data(),
    nullptr};
