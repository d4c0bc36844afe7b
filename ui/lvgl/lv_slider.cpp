/*
 * Draws a slider as a bar (through BarObj::drawMain) with a knob over the value's end. The value
 * and range calls forward to the bar functions, so clamping and the value-to-offset mapping are
 * the bar's.
 */
#include <algorithm>

#include "ui/lvgl/lv_widgets_private.h"

namespace {

struct SliderObj : lvgl::BarObj {
  SliderObj() : BarObj(lvgl::Kind::Slider) {}
  void drawMain(lvgl::DrawCtx& ctx) override {
    BarObj::drawMain(ctx);
    lv_area_t t = trackArea();
    int32_t w = t.x2 - t.x1 + 1, h = t.y2 - t.y1 + 1;
    if (w <= 0 || h <= 0) return;
    // The knob is as thick as the bar, centred on the value's end, grown by its padding.
    int32_t size = std::min(coords.x2 - coords.x1 + 1, coords.y2 - coords.y1 + 1);
    lv_area_t k;
    // On a track at least as wide as it is tall, the knob's centre is offsetOf's result measured
    // from the left edge; on a taller track it is measured up from the bottom, so the knob rises
    // as the value grows.
    if (w >= h) {
      int32_t cx = t.x1 + offsetOf(value, w);
      // The knob spans size pixels centred on cx (size 10 and cx 50 give x 45..54) and covers the
      // object's full height.
      k = lv_area_t{cx - size / 2, coords.y1, cx - size / 2 + size - 1, coords.y2};
    } else {
      int32_t cy = t.y2 - offsetOf(value, h);
      k = lv_area_t{coords.x1, cy - size / 2, coords.x2, cy - size / 2 + size - 1};
    }
    // The knob padding pushes each side outward; a negative padding pulls that side in.
    k.x1 -= lvgl::styleNum(this, LV_PART_KNOB, state, LV_STYLE_PAD_LEFT);
    k.x2 += lvgl::styleNum(this, LV_PART_KNOB, state, LV_STYLE_PAD_RIGHT);
    k.y1 -= lvgl::styleNum(this, LV_PART_KNOB, state, LV_STYLE_PAD_TOP);
    k.y2 += lvgl::styleNum(this, LV_PART_KNOB, state, LV_STYLE_PAD_BOTTOM);
    lvgl::drawRect(ctx, this, LV_PART_KNOB, state, k);
  }
};

}  // namespace

// A null parent gives null; the object is 2 DPI by a tenth of a DPI and not scrollable.
lv_obj_t* lv_slider_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new SliderObj();
  lvgl::initObject(obj, parent);
  obj->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  obj->flags |= LV_OBJ_FLAG_OVERFLOW_VISIBLE;  // the knob reaches past the bar
  lv_obj_set_size(obj, LV_DPI_DEF * 2, LV_DPI_DEF / 10);
  return obj;
}

void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim) { lv_bar_set_value(obj, value, anim); }
void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max) { lv_bar_set_range(obj, min, max); }
int32_t lv_slider_get_value(const lv_obj_t* obj) { return lv_bar_get_value(obj); }
int32_t lv_slider_get_min_value(const lv_obj_t* obj) { return lv_bar_get_min_value(obj); }
int32_t lv_slider_get_max_value(const lv_obj_t* obj) { return lv_bar_get_max_value(obj); }
