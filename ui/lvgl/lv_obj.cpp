#include <algorithm>
#include <cstdlib>

#include "ui/lvgl/lv_private.h"

namespace {

long live = 0;

bool isPct(int32_t v) { return LV_COORD_IS_SPEC(v) && v != LV_SIZE_CONTENT; }
int32_t pctOf(int32_t v, int32_t whole) {
  int32_t p = v & ~LV_COORD_TYPE_SPEC;
  if (p > LV_PCT_POS_MAX) p = -(p - LV_PCT_POS_MAX);
  return int32_t(int64_t(whole) * p / 100);
}

void deleteTree(lv_obj_t* obj) {
  for (lv_obj_t* c : obj->children) deleteTree(c);
  obj->children.clear();
  delete obj;
}

int32_t contentWidth(const lv_obj_t* o) { return o->coords.x2 - o->coords.x1 + 1 - lvgl::padLeft(o) - lvgl::padRight(o); }
int32_t contentHeight(const lv_obj_t* o) { return o->coords.y2 - o->coords.y1 + 1 - lvgl::padTop(o) - lvgl::padBottom(o); }

void place(lv_obj_t* obj, const lv_obj_t* parent) {
  int32_t pw = contentWidth(parent), ph = contentHeight(parent);
  int32_t w, h;
  lvgl::resolveSize(obj, pw, ph, &w, &h);
  int32_t x = isPct(obj->x) ? pctOf(obj->x, pw) : obj->x;
  int32_t y = isPct(obj->y) ? pctOf(obj->y, ph) : obj->y;
  switch (obj->align) {
    case LV_ALIGN_TOP_MID: x += pw / 2 - w / 2; break;
    case LV_ALIGN_TOP_RIGHT: x += pw - w; break;
    case LV_ALIGN_BOTTOM_LEFT: y += ph - h; break;
    case LV_ALIGN_BOTTOM_MID: x += pw / 2 - w / 2; y += ph - h; break;
    case LV_ALIGN_BOTTOM_RIGHT: x += pw - w; y += ph - h; break;
    case LV_ALIGN_LEFT_MID: y += ph / 2 - h / 2; break;
    case LV_ALIGN_RIGHT_MID: x += pw - w; y += ph / 2 - h / 2; break;
    case LV_ALIGN_CENTER: x += pw / 2 - w / 2; y += ph / 2 - h / 2; break;
    default: break;
  }
  x += parent->coords.x1 + lvgl::padLeft(parent) - parent->scroll_x;
  y += parent->coords.y1 + lvgl::padTop(parent) - parent->scroll_y;
  obj->coords = lv_area_t{x, y, x + w - 1, y + h - 1};
  obj->arrangeChildren();
  for (lv_obj_t* c : obj->children) place(c, obj);
}

int32_t scrollMax(const lv_obj_t* obj, bool horizontal) {
  int32_t extent = 0;
  for (const lv_obj_t* c : obj->children) {
    int32_t far = horizontal ? c->coords.x2 + obj->scroll_x - (obj->coords.x1 + lvgl::padLeft(obj)) + 1
                             : c->coords.y2 + obj->scroll_y - (obj->coords.y1 + lvgl::padTop(obj)) + 1;
    extent = std::max(extent, far);
  }
  int32_t room = horizontal ? contentWidth(obj) : contentHeight(obj);
  return std::max(0, extent - room);
}

void scrollTo(lv_obj_t* obj, int32_t v, bool horizontal) {
  if (!obj) return;
  lv_obj_update_layout(obj);
  v = std::clamp(v, 0, scrollMax(obj, horizontal));
  (horizontal ? obj->scroll_x : obj->scroll_y) = v;
  lvgl::markDirty(obj);
}

}  // namespace

lv_obj_t::~lv_obj_t() { --live; }
bool lv_obj_t::selfSize(int32_t*, int32_t*) const { return false; }
void lv_obj_t::arrangeChildren() {}
void lv_obj_t::drawMain(lvgl::DrawCtx&) {}

namespace lvgl {

long liveObjects() { return live; }

void initObject(lv_obj_t* obj, lv_obj_t* parent) {
  ++live;
  obj->parent = parent;
  parent->children.push_back(obj);
  themeApply(obj);
  markDirty(obj);
}

lv_display_t* displayOf(const lv_obj_t* obj) {
  while (obj && obj->parent) obj = obj->parent;
  return obj ? obj->disp : nullptr;
}

void markDirty(const lv_obj_t* obj) {
  if (lv_display_t* d = displayOf(obj)) d->dirty = true;
}

void resolveSize(lv_obj_t* obj, int32_t pw, int32_t ph, int32_t* w, int32_t* h) {
  *w = isPct(obj->w) ? pctOf(obj->w, pw) : obj->w;
  *h = isPct(obj->h) ? pctOf(obj->h, ph) : obj->h;
  if (obj->w != LV_SIZE_CONTENT && obj->h != LV_SIZE_CONTENT) return;
  int32_t cw = 0, ch = 0;
  if (!obj->selfSize(&cw, &ch)) {
    // Children that do not depend on this object's size count with their far edge; aligned
    // ones with their size and offset.
    for (lv_obj_t* c : obj->children) {
      int32_t w2, h2;
      resolveSize(c, 0, 0, &w2, &h2);
      bool topLeft = c->align == LV_ALIGN_DEFAULT || c->align == LV_ALIGN_TOP_LEFT;
      cw = std::max(cw, (topLeft ? c->x : std::abs(c->x)) + w2);
      ch = std::max(ch, (topLeft ? c->y : std::abs(c->y)) + h2);
    }
  }
  if (obj->w == LV_SIZE_CONTENT) *w = cw + padLeft(obj) + padRight(obj);
  if (obj->h == LV_SIZE_CONTENT) *h = ch + padTop(obj) + padBottom(obj);
}

lv_obj_t* createScreen(lv_display_t* disp) {
  if (!disp) return nullptr;
  auto* scr = new lv_obj_t(Kind::Obj);
  ++live;
  scr->disp = disp;
  disp->screens.push_back(scr);
  themeApply(scr);
  disp->dirty = true;
  return scr;
}

void layoutScreen(lv_obj_t* screen) {
  lv_display_t* d = screen->disp;
  screen->coords = lv_area_t{0, 0, (d ? d->hor_res : 0) - 1, (d ? d->ver_res : 0) - 1};
  screen->arrangeChildren();
  for (lv_obj_t* c : screen->children) place(c, screen);
}

}  // namespace lvgl

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
  if (!parent) return lvgl::createScreen(lv_display_get_default());
  auto* obj = new lv_obj_t(lvgl::Kind::Obj);
  lvgl::initObject(obj, parent);
  lv_obj_set_size(obj, LV_DPI_DEF * 2, LV_DPI_DEF);
  return obj;
}

void lv_obj_delete(lv_obj_t* obj) {
  if (!obj) return;
  lvgl::markDirty(obj);
  if (lv_obj_t* p = obj->parent) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), obj), p->children.end());
  } else if (lv_display_t* d = obj->disp) {
    d->screens.erase(std::remove(d->screens.begin(), d->screens.end(), obj), d->screens.end());
    if (d->active == obj) d->active = nullptr;
  }
  deleteTree(obj);
}

void lv_obj_clean(lv_obj_t* obj) {
  if (!obj) return;
  lvgl::markDirty(obj);
  for (lv_obj_t* c : obj->children) deleteTree(c);
  obj->children.clear();
  obj->scroll_x = obj->scroll_y = 0;
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) { return obj ? obj->parent : nullptr; }

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
  while (obj && obj->parent) obj = obj->parent;
  return const_cast<lv_obj_t*>(obj);
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
  if (!obj) return nullptr;
  int32_t n = int32_t(obj->children.size());
  if (idx < 0) idx += n;
  return idx >= 0 && idx < n ? obj->children[idx] : nullptr;
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) { return obj ? uint32_t(obj->children.size()) : 0; }

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
  if (!obj) return;
  obj->x = x;
  obj->y = y;
  lvgl::markDirty(obj);
}
void lv_obj_set_x(lv_obj_t* obj, int32_t x) {
  if (obj) lv_obj_set_pos(obj, x, obj->y);
}
void lv_obj_set_y(lv_obj_t* obj, int32_t y) {
  if (obj) lv_obj_set_pos(obj, obj->x, y);
}
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
  if (!obj) return;
  obj->w = w;
  obj->h = h;
  lvgl::markDirty(obj);
}
void lv_obj_set_width(lv_obj_t* obj, int32_t w) {
  if (obj) lv_obj_set_size(obj, w, obj->h);
}
void lv_obj_set_height(lv_obj_t* obj, int32_t h) {
  if (obj) lv_obj_set_size(obj, obj->w, h);
}
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) {
  if (!obj) return;
  obj->align = align;
  lvgl::markDirty(obj);
}
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
  lv_obj_set_align(obj, align);
  lv_obj_set_pos(obj, x_ofs, y_ofs);
}
void lv_obj_center(lv_obj_t* obj) { lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0); }

void lv_obj_update_layout(const lv_obj_t* obj) {
  if (lv_obj_t* scr = lv_obj_get_screen(obj)) lvgl::layoutScreen(scr);
}

int32_t lv_obj_get_x(const lv_obj_t* obj) {
  if (!obj) return 0;
  lv_obj_update_layout(obj);
  const lv_obj_t* p = obj->parent;
  return p ? obj->coords.x1 - p->coords.x1 - lvgl::padLeft(p) + p->scroll_x : obj->coords.x1;
}
int32_t lv_obj_get_y(const lv_obj_t* obj) {
  if (!obj) return 0;
  lv_obj_update_layout(obj);
  const lv_obj_t* p = obj->parent;
  return p ? obj->coords.y1 - p->coords.y1 - lvgl::padTop(p) + p->scroll_y : obj->coords.y1;
}
int32_t lv_obj_get_width(const lv_obj_t* obj) {
  if (!obj) return 0;
  lv_obj_update_layout(obj);
  return obj->coords.x2 - obj->coords.x1 + 1;
}
int32_t lv_obj_get_height(const lv_obj_t* obj) {
  if (!obj) return 0;
  lv_obj_update_layout(obj);
  return obj->coords.y2 - obj->coords.y1 + 1;
}
int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
  if (!obj) return 0;
  lv_obj_update_layout(obj);
  return contentWidth(obj);
}
int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
  if (!obj) return 0;
  lv_obj_update_layout(obj);
  return contentHeight(obj);
}
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
  if (!obj || !coords) return;
  lv_obj_update_layout(obj);
  *coords = obj->coords;
}

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) {
  if (!obj) return;
  obj->flags |= f;
  lvgl::markDirty(obj);
}
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) {
  if (!obj) return;
  obj->flags &= ~f;
  lvgl::markDirty(obj);
}
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) { return obj && (obj->flags & f) == f; }

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) {
  if (!obj) return;
  obj->state = lv_state_t(obj->state | state);
  lvgl::markDirty(obj);
}
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) {
  if (!obj) return;
  obj->state = lv_state_t(obj->state & ~state);
  lvgl::markDirty(obj);
}
lv_state_t lv_obj_get_state(const lv_obj_t* obj) { return obj ? obj->state : lv_state_t(0); }
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) { return obj && (obj->state & state) == state; }

void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t) { scrollTo(obj, x, true); }
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t) { scrollTo(obj, y, false); }
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) { return obj ? obj->scroll_x : 0; }
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) { return obj ? obj->scroll_y : 0; }

void lv_obj_invalidate(const lv_obj_t* obj) { lvgl::markDirty(obj); }
