#include <cairo.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "ui/lvgl/lv_private.h"

namespace {

struct LabelObj : lv_obj_t {
  LabelObj() : lv_obj_t(lvgl::Kind::Label) {}

  int32_t wrapWidth() const {
    if (w == LV_SIZE_CONTENT || LV_COORD_IS_SPEC(w)) return LV_COORD_MAX;
    return std::max(0, w - lvgl::padLeft(this) - lvgl::padRight(this));
  }

  bool selfSize(int32_t* cw, int32_t* chh) const override {
    const lv_font_t* font = lvgl::styleFont(this, LV_PART_MAIN, state);
    int32_t ls = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_LETTER_SPACE);
    int32_t lsp = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_LINE_SPACE);
    auto lines = lvgl::wrapText(font, text, ls, wrapWidth());
    int32_t widest = 0;
    for (const auto& l : lines) widest = std::max(widest, l.width);
    *cw = widest;
    *chh = int32_t(lines.size()) * lvgl::lineHeight(font) + int32_t(lines.size() - 1) * lsp;
    return true;
  }

  // One line as the label draws it: its text, pen start and baseline.
  struct Placed {
    std::string text;
    int32_t x, base, width;
  };
  struct Layout {
    lv_area_t area;  // the content box: the text is clipped to it
    const lv_font_t* font;
    int32_t letter_space;
    std::vector<Placed> lines;
  };

  Layout layout() const {
    Layout out{lv_area_t{coords.x1 + lvgl::padLeft(this), coords.y1 + lvgl::padTop(this),
                         coords.x2 - lvgl::padRight(this), coords.y2 - lvgl::padBottom(this)},
               lvgl::styleFont(this, LV_PART_MAIN, state),
               lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_LETTER_SPACE),
               {}};
    const lv_area_t& c = out.area;
    int32_t cw = c.x2 - c.x1 + 1, chh = c.y2 - c.y1 + 1;
    if (cw <= 0 || chh <= 0 || text.empty()) return out;
    const lv_font_t* font = out.font;
    int32_t ls = out.letter_space;
    int32_t lsp = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_LINE_SPACE);
    auto align = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_ALIGN);
    int32_t lh = lvgl::lineHeight(font);
    std::string_view all(text);
    auto lines = lvgl::wrapText(font, all, ls, cw);
    std::vector<std::string> shown;
    for (const auto& l : lines) shown.emplace_back(all.substr(l.begin, l.end - l.begin));
    size_t visible = size_t(std::max<int32_t>(1, (chh + lsp) / (lh + lsp)));
    if (mode == LV_LABEL_LONG_DOT && lines.size() > visible) {
      // The last visible line takes what follows it and ends with dots where it runs out.
      std::string last(all.substr(lines[visible - 1].begin));
      std::replace(last.begin(), last.end(), '\n', ' ');
      shown.resize(visible);
      while (!last.empty() && lvgl::textWidth(font, last + "...", ls) > cw) {
        size_t cut = last.size() - 1;
        while (cut > 0 && (uint8_t(last[cut]) & 0xC0) == 0x80) --cut;
        last.erase(cut);
      }
      shown.back() = last + "...";
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      int32_t top = c.y1 + int32_t(i) * (lh + lsp);
      if (top > c.y2) break;
      int32_t tw = lvgl::textWidth(font, shown[i], ls);
      int32_t x = align == LV_TEXT_ALIGN_CENTER ? c.x1 + (cw - tw) / 2
                  : align == LV_TEXT_ALIGN_RIGHT ? c.x2 + 1 - tw
                                                 : c.x1;
      out.lines.push_back(Placed{std::move(shown[i]), x, top + lh - lvgl::baseLine(font), tw});
    }
    return out;
  }

  void drawMain(lvgl::DrawCtx& ctx) override {
    const Layout l = layout();
    if (l.lines.empty()) return;
    const lv_area_t& c = l.area;
    auto decor = lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_DECOR);
    lv_color_t color = lvgl::styleColor(this, LV_PART_MAIN, state, LV_STYLE_TEXT_COLOR);
    auto opa = lv_opa_t(lvgl::styleNum(this, LV_PART_MAIN, state, LV_STYLE_TEXT_OPA));
    int32_t lh = lvgl::lineHeight(l.font);
    cairo_save(ctx.cr);
    cairo_rectangle(ctx.cr, c.x1, c.y1, c.x2 - c.x1 + 1, c.y2 - c.y1 + 1);
    cairo_clip(ctx.cr);
    for (const Placed& line : l.lines) {
      lvgl::drawText(ctx.cr, l.font, line.text, line.x, line.base, l.letter_space, color, opa);
      if (decor & (LV_TEXT_DECOR_UNDERLINE | LV_TEXT_DECOR_STRIKETHROUGH)) {
        int32_t off, thick;
        lvgl::underline(l.font, &off, &thick);
        lvgl::setColor(ctx.cr, color, opa);
        // Kept inside the label: a line of text may fill the label to its last row.
        if (decor & LV_TEXT_DECOR_UNDERLINE)
          cairo_rectangle(ctx.cr, line.x, std::min(line.base + off, c.y2 + 1 - thick), line.width, thick);
        if (decor & LV_TEXT_DECOR_STRIKETHROUGH)
          cairo_rectangle(ctx.cr, line.x, line.base - lh / 3, line.width, thick);
        cairo_fill(ctx.cr);
      }
    }
    cairo_restore(ctx.cr);
  }

  std::string text = "Text";
  lv_label_long_mode_t mode = LV_LABEL_LONG_WRAP;
};

LabelObj* label(const lv_obj_t* obj) { return lvgl::as<LabelObj>(obj, lvgl::Kind::Label); }

}  // namespace

namespace lvgl {

LabelInk labelInk(const lv_obj_t* obj) {
  LabelObj* l = label(obj);
  if (!l) return {};
  LabelObj::Layout layout = l->layout();
  LabelInk ink{layout.area, {}};
  for (const auto& line : layout.lines) {
    auto glyphs = glyphInk(layout.font, line.text, line.x, line.base, layout.letter_space);
    ink.glyphs.insert(ink.glyphs.end(), glyphs.begin(), glyphs.end());
  }
  return ink;
}

}  // namespace lvgl

lv_obj_t* lv_label_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new LabelObj();
  lvgl::initObject(obj, parent);
  obj->flags &= ~(LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
  return obj;
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
  LabelObj* l = label(obj);
  if (!l || !text) return;
  l->text = text;
  lvgl::markDirty(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (size_t(n) < sizeof buf) {
    lv_label_set_text(obj, buf);
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(size_t(n));
  lv_label_set_text(obj, big.c_str());
}

const char* lv_label_get_text(const lv_obj_t* obj) {
  LabelObj* l = label(obj);
  return l ? l->text.c_str() : nullptr;
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode) {
  if (LabelObj* l = label(obj)) {
    l->mode = long_mode;
    lvgl::markDirty(obj);
  }
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) {
  LabelObj* l = label(obj);
  return l ? l->mode : LV_LABEL_LONG_WRAP;
}
