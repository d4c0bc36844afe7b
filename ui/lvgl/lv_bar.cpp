#include <algorithm>

#include "ui/lvgl/lv_widgets_private.h"

namespace lvgl {

lv_area_t BarObj::trackArea() const {
  return lv_area_t{coords.x1 + styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_LEFT),
                   coords.y1 + styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_TOP),
                   coords.x2 - styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_RIGHT),
                   coords.y2 - styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_BOTTOM)};
}

int32_t BarObj::offsetOf(int32_t v, int32_t length) const {
  int64_t range = int64_t(max) - min;
  return range == 0 ? 0 : int32_t(int64_t(length) * (int64_t(v) - min) / range);
}

bool BarObj::indicatorArea(lv_area_t* out) const {
  lv_area_t t = trackArea();
  int32_t w = t.x2 - t.x1 + 1, h = t.y2 - t.y1 + 1;
  if (w <= 0 || h <= 0 || max == min) return false;
  int32_t from = mode == LV_BAR_MODE_RANGE         ? start
                 : mode == LV_BAR_MODE_SYMMETRICAL ? std::clamp(0, std::min(min, max), std::max(min, max))
                                                   : min;
  int32_t a = std::min(offsetOf(from, w >= h ? w : h), offsetOf(value, w >= h ? w : h));
  int32_t b = std::max(offsetOf(from, w >= h ? w : h), offsetOf(value, w >= h ? w : h));
  if (b <= a) return false;
  *out = w >= h ? lv_area_t{t.x1 + a, t.y1, t.x1 + b - 1, t.y2} : lv_area_t{t.x1, t.y2 - b + 1, t.x2, t.y2 - a};
  return true;
}

void BarObj::drawMain(DrawCtx& ctx) {
  lv_area_t ind;
  if (indicatorArea(&ind)) drawRect(ctx, this, LV_PART_INDICATOR, state, ind);
}

}  // namespace lvgl

namespace {

lvgl::BarObj* bar(const lv_obj_t* obj) {
  if (auto* b = lvgl::as<lvgl::BarObj>(obj, lvgl::Kind::Bar)) return b;
  return lvgl::as<lvgl::BarObj>(obj, lvgl::Kind::Slider);
}

void clampValues(lvgl::BarObj* b) {
  int32_t lo = std::min(b->min, b->max), hi = std::max(b->min, b->max);
  b->value = std::clamp(b->value, lo, hi);
  b->start = std::clamp(b->start, lo, hi);
  if (b->mode == LV_BAR_MODE_RANGE && b->start > b->value) b->start = b->value;
}

}  // namespace

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new lvgl::BarObj(lvgl::Kind::Bar);
  lvgl::initObject(obj, parent);
  obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
  lv_obj_set_size(obj, LV_DPI_DEF * 2, LV_DPI_DEF / 10);
  return obj;
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t) {
  lvgl::BarObj* b = bar(obj);
  if (!b) return;
  b->value = value;
  if (b->mode == LV_BAR_MODE_RANGE && b->value < b->start) b->value = b->start;
  clampValues(b);
  lvgl::markDirty(obj);
}

void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t) {
  lvgl::BarObj* b = bar(obj);
  if (!b || b->mode != LV_BAR_MODE_RANGE) return;
  b->start = start_value;
  clampValues(b);
  lvgl::markDirty(obj);
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
  lvgl::BarObj* b = bar(obj);
  if (!b) return;
  b->min = min;
  b->max = max;
  clampValues(b);
  lvgl::markDirty(obj);
}

void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode) {
  lvgl::BarObj* b = bar(obj);
  if (!b) return;
  b->mode = mode;
  if (mode != LV_BAR_MODE_RANGE) b->start = std::min(b->min, b->max);
  clampValues(b);
  lvgl::markDirty(obj);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) { return bar(obj) ? bar(obj)->value : 0; }
int32_t lv_bar_get_start_value(const lv_obj_t* obj) { return bar(obj) ? bar(obj)->start : 0; }
int32_t lv_bar_get_min_value(const lv_obj_t* obj) { return bar(obj) ? bar(obj)->min : 0; }
int32_t lv_bar_get_max_value(const lv_obj_t* obj) { return bar(obj) ? bar(obj)->max : 0; }
lv_bar_mode_t lv_bar_get_mode(const lv_obj_t* obj) { return bar(obj) ? bar(obj)->mode : LV_BAR_MODE_NORMAL; }
