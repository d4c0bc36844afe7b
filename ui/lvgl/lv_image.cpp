#include <cairo.h>

#include "ui/lvgl/lv_private.h"

namespace {

struct ImageObj : lv_obj_t {
  ImageObj() : lv_obj_t(lvgl::Kind::Image) {}

  bool selfSize(int32_t* w, int32_t* h) const override {
    *w = src ? int32_t(src->header.w) : 0;
    *h = src ? int32_t(src->header.h) : 0;
    return true;
  }

  void drawMain(lvgl::DrawCtx& ctx) override {
    cairo_surface_t* s = lvgl::imageSurfaceOf(src);
    if (!s) return;
    lv_area_t c{coords.x1 + lvgl::padLeft(this), coords.y1 + lvgl::padTop(this), coords.x2 - lvgl::padRight(this),
                coords.y2 - lvgl::padBottom(this)};
    double cw = c.x2 - c.x1 + 1, chh = c.y2 - c.y1 + 1, iw = src->header.w, ih = src->header.h;
    cairo_t* cr = ctx.cr;
    cairo_save(cr);
    cairo_rectangle(cr, c.x1, c.y1, cw, chh);
    cairo_clip(cr);
    double x = c.x1, y = c.y1;
    switch (align) {
      case LV_IMAGE_ALIGN_TOP_MID: x += (cw - iw) / 2; break;
      case LV_IMAGE_ALIGN_TOP_RIGHT: x += cw - iw; break;
      case LV_IMAGE_ALIGN_BOTTOM_LEFT: y += chh - ih; break;
      case LV_IMAGE_ALIGN_BOTTOM_MID: x += (cw - iw) / 2, y += chh - ih; break;
      case LV_IMAGE_ALIGN_BOTTOM_RIGHT: x += cw - iw, y += chh - ih; break;
      case LV_IMAGE_ALIGN_LEFT_MID: y += (chh - ih) / 2; break;
      case LV_IMAGE_ALIGN_RIGHT_MID: x += cw - iw, y += (chh - ih) / 2; break;
      case LV_IMAGE_ALIGN_TOP_LEFT:
      case LV_IMAGE_ALIGN_STRETCH:
      case LV_IMAGE_ALIGN_TILE: break;
      default: x += (cw - iw) / 2, y += (chh - ih) / 2; break;  // centred
    }
    // Whole pixels, as the layer places everything.
    x = int32_t(x);
    y = int32_t(y);
    if (align == LV_IMAGE_ALIGN_STRETCH) {
      cairo_translate(cr, x, y);
      cairo_scale(cr, cw / iw, chh / ih);
      x = y = 0;
    }
    cairo_set_source_surface(cr, s, x, y);
    cairo_pattern_t* p = cairo_get_source(cr);
    cairo_pattern_set_filter(p, antialias ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    if (align == LV_IMAGE_ALIGN_TILE) cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
  }

  const lv_image_dsc_t* src = nullptr;
  lv_image_align_t align = LV_IMAGE_ALIGN_DEFAULT;
  bool antialias = true;
};

ImageObj* image(const lv_obj_t* obj) { return lvgl::as<ImageObj>(obj, lvgl::Kind::Image); }

}  // namespace

lv_obj_t* lv_image_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new ImageObj();
  lvgl::initObject(obj, parent);
  obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
  return obj;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
  if (ImageObj* i = image(obj)) {
    i->src = static_cast<const lv_image_dsc_t*>(src);
    lvgl::markDirty(obj);
  }
}

const void* lv_image_get_src(const lv_obj_t* obj) { return image(obj) ? image(obj)->src : nullptr; }

void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align) {
  if (ImageObj* i = image(obj)) {
    i->align = align;
    lvgl::markDirty(obj);
  }
}

lv_image_align_t lv_image_get_inner_align(const lv_obj_t* obj) {
  return image(obj) ? image(obj)->align : LV_IMAGE_ALIGN_DEFAULT;
}

void lv_image_set_antialias(lv_obj_t* obj, bool antialias) {
  if (ImageObj* i = image(obj)) {
    i->antialias = antialias;
    lvgl::markDirty(obj);
  }
}

bool lv_image_get_antialias(const lv_obj_t* obj) { return image(obj) ? image(obj)->antialias : true; }
