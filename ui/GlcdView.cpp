#include "ui/GlcdView.h"

#include <array>
#include <cstdint>

#include "ui/Glcd.h"
#include "ui/ScreenParts.h"
#include "ui/lvgl/lvgl.h"

namespace {

// The copy the image shows until the next draw (system thread only).
std::array<uint8_t, 128 * 64 * 4> pixels;
lv_image_dsc_t image = {{0x19, LV_COLOR_FORMAT_XRGB8888, 0, 128, 64, 128 * 4, 0}, uint32_t(pixels.size()),
                        pixels.data(), nullptr};

}  // namespace

lv_obj_t* GlcdView::show() {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      uint8_t v = glcd_getPixel(uint8_t(x), uint8_t(y)) ? 0xFF : 0x00;
      uint8_t* p = &pixels[size_t(y * 128 + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 0xFF;
    }
  screen_theme();
  screen_base(lv_screen_active());
  lv_obj_t* view = lv_image_create(lv_screen_active());
  lv_image_set_src(view, &image);
  lv_obj_set_pos(view, x, y);
  lv_obj_set_size(view, 128 * scale, 64 * scale);
  lv_image_set_inner_align(view, LV_IMAGE_ALIGN_STRETCH);
  lv_image_set_antialias(view, false);
  return view;
}
