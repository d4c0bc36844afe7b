#include <algorithm>

#include "ui/lvgl/lv_private.h"

namespace {

// Texts stacked in a column as wide as the box.
struct ContentObj : lv_obj_t {
  ContentObj() : lv_obj_t(lvgl::Kind::MsgboxContent) {}
  bool selfSize(int32_t* w, int32_t* h) const override {
    int32_t gap = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_ROW);
    *w = 0;
    *h = 0;
    for (lv_obj_t* c : children) {
      int32_t cw, chh;
      lvgl::resolveSize(c, 0, 0, &cw, &chh);
      *w = std::max(*w, cw);
      *h += chh + (c == children.front() ? 0 : gap);
    }
    return true;
  }
  void arrangeChildren() override {
    int32_t gap = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_ROW);
    int32_t y = 0;
    for (lv_obj_t* c : children) {
      c->x = 0;
      c->y = y;
      c->w = LV_PCT(100);
      int32_t cw, chh;
      lvgl::resolveSize(c, 0, 0, &cw, &chh);
      y += chh + gap;
    }
  }
};

// Buttons side by side, equally wide.
struct FooterObj : lv_obj_t {
  FooterObj() : lv_obj_t(lvgl::Kind::MsgboxFooter) {}
  void arrangeChildren() override {
    if (children.empty()) return;
    int32_t gap = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_COLUMN);
    int32_t cw = coords.x2 - coords.x1 + 1 - lvgl::padLeft(this) - lvgl::padRight(this);
    auto n = int32_t(children.size());
    int32_t avail = cw - (n - 1) * gap;
    for (int32_t k = 0; k < n; ++k) {
      lv_obj_t* c = children[k];
      c->align = LV_ALIGN_LEFT_MID;
      c->x = avail * k / n + k * gap;
      c->y = 0;
      c->w = avail * (k + 1) / n - avail * k / n;
    }
  }
};

struct MsgboxObj : lv_obj_t {
  MsgboxObj() : lv_obj_t(lvgl::Kind::Msgbox) {}
  bool selfSize(int32_t* w, int32_t* h) const override {
    int32_t gap = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_ROW);
    *w = 0;
    *h = 0;
    for (lv_obj_t* c : children) {
      int32_t cw, chh;
      lvgl::resolveSize(c, 0, 0, &cw, &chh);
      *w = std::max(*w, cw);
      *h += chh + (c == children.front() ? 0 : gap);
    }
    return true;
  }
  lv_obj_t* content = nullptr;
  lv_obj_t* footer = nullptr;
};

MsgboxObj* msgbox(const lv_obj_t* obj) { return lvgl::as<MsgboxObj>(obj, lvgl::Kind::Msgbox); }

}  // namespace

lv_obj_t* lv_msgbox_create(lv_obj_t* parent) {
  if (!parent) parent = lv_screen_active();
  if (!parent) return nullptr;
  auto* box = new MsgboxObj();
  lvgl::initObject(box, parent);
  box->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  lv_obj_set_size(box, LV_DPI_DEF * 2, LV_SIZE_CONTENT);
  lv_obj_center(box);
  auto* content = new ContentObj();
  lvgl::initObject(content, box);
  content->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  lv_obj_set_size(content, LV_PCT(100), LV_SIZE_CONTENT);
  box->content = content;
  return box;
}

lv_obj_t* lv_msgbox_add_text(lv_obj_t* obj, const char* text) {
  MsgboxObj* box = msgbox(obj);
  if (!box) return nullptr;
  lv_obj_t* label = lv_label_create(box->content);
  lv_label_set_text(label, text ? text : "");
  lv_obj_set_width(label, LV_PCT(100));
  return label;
}

lv_obj_t* lv_msgbox_add_footer_button(lv_obj_t* obj, const char* text) {
  MsgboxObj* box = msgbox(obj);
  if (!box) return nullptr;
  if (!box->footer) {
    auto* footer = new FooterObj();
    lvgl::initObject(footer, box);
    footer->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
    lv_obj_set_size(footer, LV_PCT(100), LV_SIZE_CONTENT);
    lv_obj_set_align(footer, LV_ALIGN_BOTTOM_MID);
    box->footer = footer;
  }
  lv_obj_t* button = lv_button_create(box->footer);
  lv_obj_t* label = lv_label_create(button);
  lv_label_set_text(label, text ? text : "");
  lv_obj_center(label);
  return button;
}

lv_obj_t* lv_msgbox_get_content(lv_obj_t* obj) { return msgbox(obj) ? msgbox(obj)->content : nullptr; }
lv_obj_t* lv_msgbox_get_footer(lv_obj_t* obj) { return msgbox(obj) ? msgbox(obj)->footer : nullptr; }
