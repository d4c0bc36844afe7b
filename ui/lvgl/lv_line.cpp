#include <cairo.h>

#include <algorithm>

#include "ui/lvgl/lv_private.h"

namespace {

struct LineObj : lv_obj_t {
  LineObj() : lv_obj_t(lvgl::Kind::Line) {}

  bool selfSize(int32_t* w, int32_t* h) const override {
    int32_t lw = std::max(1, lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_LINE_WIDTH));
    int32_t mx = 0, my = 0;
    for (const auto& p : points) {
      mx = std::max(mx, p.x);
      my = std::max(my, p.y);
    }
    *w = mx + lw;
    *h = my + lw;
    return true;
  }

  void drawMain(lvgl::DrawCtx& ctx) override {
    int32_t lw = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_LINE_WIDTH);
    auto opa = lv_opa_t(lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_LINE_OPA));
    if (points.size() < 2 || lw <= 0 || opa == 0) return;
    cairo_t* cr = ctx.cr;
    bool rounded = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_LINE_ROUNDED) != 0;
    // Odd widths centre on pixel middles so that a 1 px line covers whole pixels.
    double o = lw % 2 ? 0.5 : 0.0;
    cairo_save(cr);
    cairo_new_path(cr);
    for (size_t i = 0; i < points.size(); ++i) {
      double x = coords.x1 + points[i].x + o, y = coords.y1 + points[i].y + o;
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, rounded ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, rounded ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    lvgl::setColor(cr, lvgl::styleColor(this, LV_PART_MAIN, state, LV_STYLE_LINE_COLOR), opa);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  std::vector<lv_point_precise_t> points;
};

}  // namespace

lv_obj_t* lv_line_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new LineObj();
  lvgl::initObject(obj, parent);
  obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
  return obj;
}

void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num) {
  auto* l = lvgl::as<LineObj>(obj, lvgl::Kind::Line);
  if (!l) return;
  l->points.assign(points, points + (points ? point_num : 0));
  lvgl::markDirty(obj);
}

uint32_t lv_line_get_point_count(const lv_obj_t* obj) {
  auto* l = lvgl::as<LineObj>(obj, lvgl::Kind::Line);
  return l ? uint32_t(l->points.size()) : 0;
}
