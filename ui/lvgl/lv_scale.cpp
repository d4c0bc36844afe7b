/*
 * Draws a horizontal tick scale: drawMain places a base line on one edge of the content box,
 * spreads `total` ticks evenly from its left edge to its right edge, and writes each major tick's
 * value beside that tick. Each setter checks the kind through scale(), stores the field and marks
 * the object dirty so the next frame redraws it. Getters return fixed fallbacks for objects of any
 * other kind. Widths, lengths, colours and fonts all come from the part styles in the object's
 * current state.
 */
#include <cairo.h>

#include <string>

#include "ui/lvgl/lv_private.h"

namespace {

struct ScaleObj : lv_obj_t {
  ScaleObj() : lv_obj_t(lvgl::Kind::Scale) {}

  // Fills a tick lw pixels wide, centred on x; a positive len grows down from y and a negative len
  // grows up to end on y (len -5 at y 40 covers rows 36..40). A zero width, length or opacity
  // draws nothing.
  void tick(cairo_t* cr, lv_part_t part, int32_t x, int32_t y, int32_t len) {
    int32_t lw = lvgl::styleNum(this, part, state, LV_STYLE_LINE_WIDTH);
    auto opa = lv_opa_t(lvgl::styleNum(this, part, state, LV_STYLE_LINE_OPA));
    if (lw <= 0 || len == 0 || opa == 0) return;
    lvgl::setColor(cr, lvgl::styleColor(this, part, state, LV_STYLE_LINE_COLOR), opa);
    cairo_rectangle(cr, x - lw / 2, len > 0 ? y : y + len + 1, lw, len > 0 ? len : -len);
    cairo_fill(cr);
  }

  // The content box c is coords shrunk by padding plus border width on each side.
  void drawMain(lvgl::DrawCtx& ctx) override {
    lv_area_t c{coords.x1 + lvgl::padLeft(this), coords.y1 + lvgl::padTop(this), coords.x2 - lvgl::padRight(this),
                coords.y2 - lvgl::padBottom(this)};
    int32_t cw = c.x2 - c.x1 + 1;
    if (cw <= 0) return;
    cairo_t* cr = ctx.cr;
    // Bottom mode hangs ticks down from the top of the content box, while top mode raises them
    // from its bottom; dir gives the sign of every tick length.
    bool below = mode == LV_SCALE_MODE_HORIZONTAL_BOTTOM;
    int32_t base = below ? c.y1 : c.y2;
    int32_t dir = below ? 1 : -1;
    int32_t mw = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_LINE_WIDTH);
    auto mopa = lv_opa_t(lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_LINE_OPA));
    if (mw > 0 && mopa > 0) {
      lvgl::setColor(cr, lvgl::styleColor(this, LV_PART_MAIN, state, LV_STYLE_LINE_COLOR), mopa);
      // The base line stays inside the content box: it runs down from base in bottom mode and ends
      // on base in top mode.
      cairo_rectangle(cr, c.x1, below ? base : base - mw + 1, cw, mw);
      cairo_fill(cr);
    }
    for (uint32_t i = 0; i < total; ++i) {
      // Tick i sits at c.x1 + (cw-1)*i/(total-1), so the first and last ticks land on the content
      // edges (cw 101, total 6 gives offsets 0, 20, 40, 60, 80, 100); int64 keeps the product from
      // overflowing, and a single tick goes to the left edge.
      int32_t x = total > 1 ? c.x1 + int32_t(int64_t(cw - 1) * i / (total - 1)) : c.x1;
      // With every 5, ticks 0, 5, 10 and so on are major; with every 0, none are.
      bool major = every > 0 && i % every == 0;
      lv_part_t part = major ? LV_PART_INDICATOR : LV_PART_ITEMS;
      int32_t len = lvgl::styleNum(this, part, state, LV_STYLE_LENGTH);
      tick(cr, part, x, base, dir * len);
      if (!major || !labels) continue;
      // The value is interpolated like the position: range 0..100 over 6 ticks gives 0, 20, ...,
      // 100, and the division truncates toward zero.
      int32_t v = total > 1 ? min + int32_t(int64_t(max - min) * i / (total - 1)) : min;
      std::string text = std::to_string(v);
      const lv_font_t* font = lvgl::styleFont(this, LV_PART_INDICATOR, state);
      int32_t ls = lvgl::styleNum(this, LV_PART_INDICATOR, state, LV_STYLE_TEXT_LETTER_SPACE);
      int32_t tw = lvgl::textWidth(font, text, ls), lh = lvgl::lineHeight(font);
      const int32_t gap = 2;
      // The label's line box starts 2 pixels past the tick's end, on the tick's side. Its baseline
      // is that top plus the line height minus the part below the baseline, and the text is
      // centred on the tick.
      int32_t top = below ? base + len + gap : base - len - gap - lh;
      lvgl::drawText(cr, font, text, x - tw / 2, top + lh - lvgl::baseLine(font), ls,
                     lvgl::styleColor(this, LV_PART_INDICATOR, state, LV_STYLE_TEXT_COLOR),
                     lv_opa_t(lvgl::styleNum(this, LV_PART_INDICATOR, state, LV_STYLE_TEXT_OPA)));
    }
  }

  lv_scale_mode_t mode = LV_SCALE_MODE_HORIZONTAL_BOTTOM;
  int32_t min = 0, max = 100;
  uint32_t total = 6, every = 5;
  bool labels = true;
};

// Null for a null object or one of another kind, so every API call on such an object does nothing.
ScaleObj* scale(const lv_obj_t* obj) { return lvgl::as<ScaleObj>(obj, lvgl::Kind::Scale); }

}  // namespace

// A scale cannot be a screen, so a null parent gives null; scrolling is switched off and the
// default size is two DPI wide by half a DPI tall.
lv_obj_t* lv_scale_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new ScaleObj();
  lvgl::initObject(obj, parent);
  obj->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  lv_obj_set_size(obj, LV_DPI_DEF * 2, LV_DPI_DEF / 2);
  return obj;
}

void lv_scale_set_mode(lv_obj_t* obj, lv_scale_mode_t mode) {
  if (ScaleObj* s = scale(obj)) s->mode = mode, lvgl::markDirty(obj);
}
void lv_scale_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
  if (ScaleObj* s = scale(obj)) s->min = min, s->max = max, lvgl::markDirty(obj);
}
void lv_scale_set_total_tick_count(lv_obj_t* obj, uint32_t total_tick_count) {
  if (ScaleObj* s = scale(obj)) s->total = total_tick_count, lvgl::markDirty(obj);
}
void lv_scale_set_major_tick_every(lv_obj_t* obj, uint32_t major_tick_every) {
  if (ScaleObj* s = scale(obj)) s->every = major_tick_every, lvgl::markDirty(obj);
}
void lv_scale_set_label_show(lv_obj_t* obj, bool show_label) {
  if (ScaleObj* s = scale(obj)) s->labels = show_label, lvgl::markDirty(obj);
}
lv_scale_mode_t lv_scale_get_mode(const lv_obj_t* obj) { return scale(obj) ? scale(obj)->mode : LV_SCALE_MODE_HORIZONTAL_BOTTOM; }
uint32_t lv_scale_get_total_tick_count(const lv_obj_t* obj) { return scale(obj) ? scale(obj)->total : 0; }
uint32_t lv_scale_get_major_tick_every(const lv_obj_t* obj) { return scale(obj) ? scale(obj)->every : 0; }
int32_t lv_scale_get_range_min_value(const lv_obj_t* obj) { return scale(obj) ? scale(obj)->min : 0; }
int32_t lv_scale_get_range_max_value(const lv_obj_t* obj) { return scale(obj) ? scale(obj)->max : 0; }
