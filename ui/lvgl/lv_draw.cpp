// Drawing of the object tree with cairo: rectangles with radius, gradient, image, border and
// shadow, then each widget's own content, then the children clipped to their parent.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/lvgl/lv_private.h"

namespace {

double ch(uint8_t v) { return v / 255.0; }

void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

int32_t radiusFor(const lv_obj_t* obj, lv_part_t part, lv_state_t state, int32_t w, int32_t h) {
  int32_t r = lvgl::styleNum(obj, part, state, LV_STYLE_RADIUS);
  return std::max(0, std::min(r, std::min(w, h) / 2));
}

// Image descriptors as cairo surfaces, made once per descriptor.
std::map<const lv_image_dsc_t*, cairo_surface_t*>& images() {
  static std::map<const lv_image_dsc_t*, cairo_surface_t*> m;
  return m;
}

cairo_surface_t* imageSurface(const lv_image_dsc_t* dsc) {
  auto it = images().find(dsc);
  if (it != images().end()) return it->second;
  cairo_surface_t* s = lvgl::imageSurfaceOf(dsc);
  images()[dsc] = s;
  return s;
}

}  // namespace

namespace lvgl {

cairo_surface_t* imageSurfaceOf(const lv_image_dsc_t* dsc) {
  if (!dsc || dsc->header.w == 0 || dsc->header.h == 0) return nullptr;
  int w = int(dsc->header.w), h = int(dsc->header.h);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  auto* dst = cairo_image_surface_get_data(s);
  int dstride = cairo_image_surface_get_stride(s);
  int bpp = dsc->header.cf == LV_COLOR_FORMAT_RGB888 ? 3 : 4;
  uint32_t sstride = dsc->header.stride ? dsc->header.stride : uint32_t(w * bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t at = size_t(y) * sstride + size_t(x) * bpp;
      if (!dsc->data || at + bpp > dsc->data_size) continue;
      const uint8_t* p = dsc->data + at;
      uint32_t a = dsc->header.cf == LV_COLOR_FORMAT_ARGB8888 ? p[3] : 255;
      uint32_t b = p[0] * a / 255, g = p[1] * a / 255, r = p[2] * a / 255;
      reinterpret_cast<uint32_t*>(dst + y * dstride)[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  cairo_surface_mark_dirty(s);
  return s;
}

void setColor(cairo_t* cr, lv_color_t c, lv_opa_t opa) {
  cairo_set_source_rgba(cr, ch(c.red), ch(c.green), ch(c.blue), opa / 255.0);
}

void drawBorder(DrawCtx& ctx, const lv_obj_t* obj, lv_part_t part, lv_state_t state, const lv_area_t& a) {
  int32_t bw = styleNum(obj, part, state, LV_STYLE_BORDER_WIDTH);
  auto opa = lv_opa_t(styleNum(obj, part, state, LV_STYLE_BORDER_OPA));
  auto side = styleNum(obj, part, state, LV_STYLE_BORDER_SIDE);
  int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
  if (bw <= 0 || opa == 0 || side == LV_BORDER_SIDE_NONE || w <= 0 || h <= 0) return;
  cairo_t* cr = ctx.cr;
  setColor(cr, styleColor(obj, part, state, LV_STYLE_BORDER_COLOR), opa);
  bw = std::min(bw, std::min(w, h) / 2 + 1);
  if ((side & LV_BORDER_SIDE_FULL) == LV_BORDER_SIDE_FULL) {
    int32_t r = radiusFor(obj, part, state, w, h);
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    roundedPath(cr, a.x1, a.y1, w, h, r);
    if (w > 2 * bw && h > 2 * bw) roundedPath(cr, a.x1 + bw, a.y1 + bw, w - 2 * bw, h - 2 * bw, std::max(0, r - bw));
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  if (side & LV_BORDER_SIDE_TOP) cairo_rectangle(cr, a.x1, a.y1, w, bw);
  if (side & LV_BORDER_SIDE_BOTTOM) cairo_rectangle(cr, a.x1, a.y2 + 1 - bw, w, bw);
  if (side & LV_BORDER_SIDE_LEFT) cairo_rectangle(cr, a.x1, a.y1, bw, h);
  if (side & LV_BORDER_SIDE_RIGHT) cairo_rectangle(cr, a.x2 + 1 - bw, a.y1, bw, h);
  cairo_fill(cr);
}

void drawRect(DrawCtx& ctx, const lv_obj_t* obj, lv_part_t part, lv_state_t state, const lv_area_t& a, bool border) {
  cairo_t* cr = ctx.cr;
  int32_t w = a.x2 - a.x1 + 1, h = a.y2 - a.y1 + 1;
  if (w <= 0 || h <= 0) return;
  int32_t r = radiusFor(obj, part, state, w, h);

  int32_t sw = styleNum(obj, part, state, LV_STYLE_SHADOW_WIDTH);
  int32_t spread = styleNum(obj, part, state, LV_STYLE_SHADOW_SPREAD);
  auto sopa = lv_opa_t(styleNum(obj, part, state, LV_STYLE_SHADOW_OPA));
  if ((sw > 0 || spread > 0) && sopa > 0) {
    // A solid shape grown by the spread with a half-transparent edge of the shadow width.
    lv_color_t sc = styleColor(obj, part, state, LV_STYLE_SHADOW_COLOR);
    if (sw > 0) {
      int32_t grow = spread + sw;
      setColor(cr, sc, lv_opa_t(sopa / 2));
      roundedPath(cr, a.x1 - grow, a.y1 - grow, w + 2 * grow, h + 2 * grow, r + grow);
      cairo_fill(cr);
    }
    setColor(cr, sc, sopa);
    roundedPath(cr, a.x1 - spread, a.y1 - spread, w + 2 * spread, h + 2 * spread, r + spread);
    cairo_fill(cr);
  }

  auto bopa = lv_opa_t(styleNum(obj, part, state, LV_STYLE_BG_OPA));
  if (bopa > 0) {
    lv_color_t c1 = styleColor(obj, part, state, LV_STYLE_BG_COLOR);
    auto dir = styleNum(obj, part, state, LV_STYLE_BG_GRAD_DIR);
    roundedPath(cr, a.x1, a.y1, w, h, r);
    if (dir == LV_GRAD_DIR_VER || dir == LV_GRAD_DIR_HOR) {
      lv_color_t c2 = styleColor(obj, part, state, LV_STYLE_BG_GRAD_COLOR);
      double s1 = std::clamp(styleNum(obj, part, state, LV_STYLE_BG_MAIN_STOP), 0, 255) / 255.0;
      double s2 = std::clamp(styleNum(obj, part, state, LV_STYLE_BG_GRAD_STOP), 0, 255) / 255.0;
      cairo_pattern_t* p = dir == LV_GRAD_DIR_VER ? cairo_pattern_create_linear(0, a.y1, 0, a.y2 + 1)
                                                  : cairo_pattern_create_linear(a.x1, 0, a.x2 + 1, 0);
      cairo_pattern_add_color_stop_rgba(p, s1, ch(c1.red), ch(c1.green), ch(c1.blue), bopa / 255.0);
      cairo_pattern_add_color_stop_rgba(p, std::max(s1, s2), ch(c2.red), ch(c2.green), ch(c2.blue), bopa / 255.0);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
    } else {
      setColor(cr, c1, bopa);
      cairo_fill(cr);
    }
  }

  auto* img = static_cast<const lv_image_dsc_t*>(styleValue(obj, part, state, LV_STYLE_BG_IMAGE_SRC).ptr);
  if (img && img->header.w > 0 && img->header.h > 0) {
    cairo_save(cr);
    roundedPath(cr, a.x1, a.y1, w, h, r);
    cairo_clip(cr);
    cairo_surface_t* s = imageSurface(img);
    bool tiled = styleNum(obj, part, state, LV_STYLE_BG_IMAGE_TILED) != 0;
    double ox = tiled ? a.x1 : a.x1 + (w - int32_t(img->header.w)) / 2;
    double oy = tiled ? a.y1 : a.y1 + (h - int32_t(img->header.h)) / 2;
    cairo_set_source_surface(cr, s, ox, oy);
    if (tiled) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    else cairo_rectangle(cr, ox, oy, img->header.w, img->header.h), cairo_clip(cr);
    cairo_paint_with_alpha(cr, styleNum(obj, part, state, LV_STYLE_BG_IMAGE_OPA) / 255.0);
    auto ropa = lv_opa_t(styleNum(obj, part, state, LV_STYLE_BG_IMAGE_RECOLOR_OPA));
    if (ropa > 0) {
      setColor(cr, styleColor(obj, part, state, LV_STYLE_BG_IMAGE_RECOLOR), ropa);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }

  if (border) drawBorder(ctx, obj, part, state, a);
}

void drawTextInArea(DrawCtx& ctx, const lv_obj_t* obj, lv_part_t part, lv_state_t state, std::string_view text,
                    const lv_area_t& a) {
  const lv_font_t* font = styleFont(obj, part, state);
  int32_t ls = styleNum(obj, part, state, LV_STYLE_TEXT_LETTER_SPACE);
  int32_t tw = textWidth(font, text, ls), lh = lineHeight(font);
  int32_t x = a.x1 + (a.x2 - a.x1 + 1 - tw) / 2;
  int32_t top = a.y1 + (a.y2 - a.y1 + 1 - lh) / 2;
  drawText(ctx.cr, font, text, x, top + lh - baseLine(font), ls, styleColor(obj, part, state, LV_STYLE_TEXT_COLOR),
           lv_opa_t(styleNum(obj, part, state, LV_STYLE_TEXT_OPA)));
}

void drawObject(DrawCtx& ctx, lv_obj_t* obj) {
  if (obj->flags & LV_OBJ_FLAG_HIDDEN) return;
  const lv_area_t& a = obj->coords;
  int32_t ext = styleNum(obj, LV_PART_MAIN, obj->state, LV_STYLE_SHADOW_WIDTH) +
                std::max(0, styleNum(obj, LV_PART_MAIN, obj->state, LV_STYLE_SHADOW_SPREAD)) + 2;
  if (a.x1 - ext > ctx.clip.x2 || a.x2 + ext < ctx.clip.x1 || a.y1 - ext > ctx.clip.y2 || a.y2 + ext < ctx.clip.y1)
    return;
  bool post = styleNum(obj, LV_PART_MAIN, obj->state, LV_STYLE_BORDER_POST) != 0;
  drawRect(ctx, obj, LV_PART_MAIN, obj->state, a, !post && !obj->drawsOwnBorder());
  obj->drawMain(ctx);
  if (!obj->children.empty()) {
    DrawCtx inner = ctx;
    if (!(obj->flags & LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
      inner.clip = lv_area_t{std::max(a.x1, ctx.clip.x1), std::max(a.y1, ctx.clip.y1), std::min(a.x2, ctx.clip.x2),
                             std::min(a.y2, ctx.clip.y2)};
    }
    if (inner.clip.x1 <= inner.clip.x2 && inner.clip.y1 <= inner.clip.y2) {
      cairo_save(ctx.cr);
      cairo_rectangle(ctx.cr, inner.clip.x1, inner.clip.y1, inner.clip.x2 - inner.clip.x1 + 1,
                      inner.clip.y2 - inner.clip.y1 + 1);
      cairo_clip(ctx.cr);
      for (lv_obj_t* c : obj->children) drawObject(inner, c);
      cairo_restore(ctx.cr);
    }
  }
  if (post && !obj->drawsOwnBorder()) drawBorder(ctx, obj, LV_PART_MAIN, obj->state, a);
}

void imagesForget() {
  for (auto& [d, s] : images()) cairo_surface_destroy(s);
  images().clear();
}

}  // namespace lvgl
