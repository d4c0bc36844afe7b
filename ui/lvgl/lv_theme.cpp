// The default theme's look, dark or light, for the kinds of objects this layer has. Sizes are the
// theme's own for a small display at 130 dpi.
#include "ui/lvgl/lv_private.h"

struct lv_theme_t {
  bool inited = false;
  lv_color_t primary{}, secondary{};
  bool dark = true;
  const lv_font_t* font = nullptr;
  lv_style_t scr, card, button, bar_main, bar_indicator, knob, line, scale_main, scale_items, scale_major,
      matrix_main, matrix_items, matrix_checked, msgbox, transparent;
};

namespace {

lv_theme_t theme;

void build(lv_theme_t& t) {
  const lv_color_t screen = lv_color_hex(t.dark ? 0x15171A : 0xEEEEEE);
  const lv_color_t card = lv_color_hex(t.dark ? 0x282B30 : 0xFFFFFF);
  const lv_color_t grey = lv_color_hex(t.dark ? 0x2F3237 : 0xEEEEEE);
  const lv_color_t key = lv_color_hex(t.dark ? 0x45484D : 0xFFFFFF);
  const lv_color_t text = lv_color_hex(t.dark ? 0xFAFAFA : 0x212121);
  const int32_t radius = 7, pad = 10, padSmall = 7;

  lv_style_init(&t.scr);
  lv_style_set_bg_opa(&t.scr, LV_OPA_COVER);
  lv_style_set_bg_color(&t.scr, screen);
  lv_style_set_text_color(&t.scr, text);
  lv_style_set_text_font(&t.scr, t.font);

  lv_style_init(&t.card);
  lv_style_set_radius(&t.card, radius);
  lv_style_set_bg_opa(&t.card, LV_OPA_COVER);
  lv_style_set_bg_color(&t.card, card);
  lv_style_set_border_color(&t.card, grey);
  lv_style_set_border_width(&t.card, 2);
  lv_style_set_pad_all(&t.card, pad);
  lv_style_set_pad_row(&t.card, padSmall);
  lv_style_set_pad_column(&t.card, padSmall);
  lv_style_set_text_color(&t.card, text);

  lv_style_init(&t.button);
  lv_style_set_radius(&t.button, radius);
  lv_style_set_bg_opa(&t.button, LV_OPA_COVER);
  lv_style_set_bg_color(&t.button, t.primary);
  lv_style_set_text_color(&t.button, lv_color_white());
  lv_style_set_pad_left(&t.button, pad);
  lv_style_set_pad_right(&t.button, pad);
  lv_style_set_pad_top(&t.button, 5);
  lv_style_set_pad_bottom(&t.button, 5);

  lv_style_init(&t.bar_main);
  lv_style_set_radius(&t.bar_main, LV_RADIUS_CIRCLE);
  lv_style_set_bg_opa(&t.bar_main, LV_OPA_COVER);
  lv_style_set_bg_color(&t.bar_main, lv_color_mix(t.primary, card, LV_OPA_30));

  lv_style_init(&t.bar_indicator);
  lv_style_set_radius(&t.bar_indicator, LV_RADIUS_CIRCLE);
  lv_style_set_bg_opa(&t.bar_indicator, LV_OPA_COVER);
  lv_style_set_bg_color(&t.bar_indicator, t.primary);

  lv_style_init(&t.knob);
  lv_style_set_radius(&t.knob, LV_RADIUS_CIRCLE);
  lv_style_set_bg_opa(&t.knob, LV_OPA_COVER);
  lv_style_set_bg_color(&t.knob, t.primary);
  lv_style_set_pad_all(&t.knob, 5);

  lv_style_init(&t.line);
  lv_style_set_line_color(&t.line, lv_palette_main(LV_PALETTE_GREY));
  lv_style_set_line_width(&t.line, 1);

  lv_style_init(&t.scale_main);
  lv_style_set_line_color(&t.scale_main, text);
  lv_style_set_line_width(&t.scale_main, 1);
  lv_style_init(&t.scale_items);
  lv_style_set_line_color(&t.scale_items, text);
  lv_style_set_line_width(&t.scale_items, 1);
  lv_style_set_length(&t.scale_items, 5);
  lv_style_init(&t.scale_major);
  lv_style_set_line_color(&t.scale_major, text);
  lv_style_set_line_width(&t.scale_major, 2);
  lv_style_set_length(&t.scale_major, 10);
  lv_style_set_text_color(&t.scale_major, text);

  lv_style_init(&t.matrix_main);
  lv_style_set_bg_opa(&t.matrix_main, LV_OPA_COVER);
  lv_style_set_bg_color(&t.matrix_main, card);
  lv_style_set_pad_all(&t.matrix_main, 4);
  lv_style_set_pad_row(&t.matrix_main, 3);
  lv_style_set_pad_column(&t.matrix_main, 3);
  lv_style_init(&t.matrix_items);
  lv_style_set_radius(&t.matrix_items, 5);
  lv_style_set_bg_opa(&t.matrix_items, LV_OPA_COVER);
  lv_style_set_bg_color(&t.matrix_items, key);
  lv_style_set_text_color(&t.matrix_items, text);
  lv_style_init(&t.matrix_checked);
  lv_style_set_bg_color(&t.matrix_checked, t.primary);
  lv_style_set_text_color(&t.matrix_checked, lv_color_white());

  lv_style_init(&t.msgbox);
  lv_style_set_pad_row(&t.msgbox, padSmall);

  lv_style_init(&t.transparent);
  lv_style_set_bg_opa(&t.transparent, LV_OPA_TRANSP);
  lv_style_set_pad_all(&t.transparent, 0);
  lv_style_set_pad_row(&t.transparent, 4);
  lv_style_set_pad_column(&t.transparent, padSmall);
}

void add(lv_obj_t* obj, const lv_style_t* s, lv_style_selector_t sel = 0) {
  obj->styles.push_back(lvgl::StyleEntry{s, sel, false, nullptr});
}

}  // namespace

lv_theme_t* lv_theme_default_init(lv_display_t*, lv_color_t color_primary, lv_color_t color_secondary, bool dark,
                                  const lv_font_t* font) {
  if (!font) font = LV_FONT_DEFAULT;
  auto same = [](lv_color_t a, lv_color_t b) { return lv_color_to_u32(a) == lv_color_to_u32(b); };
  if (theme.inited && same(theme.primary, color_primary) && same(theme.secondary, color_secondary) &&
      theme.dark == dark && theme.font == font)
    return &theme;
  theme.inited = true;
  theme.primary = color_primary;
  theme.secondary = color_secondary;
  theme.dark = dark;
  theme.font = font;
  build(theme);
  lvgl::markAllDirty();
  return &theme;
}

lv_theme_t* lv_theme_default_get() { return theme.inited ? &theme : nullptr; }
bool lv_theme_default_is_inited() { return theme.inited; }

namespace lvgl {

lv_theme_t* themeForNewDisplay() {
  if (!theme.inited)
    lv_theme_default_init(nullptr, lv_palette_main(LV_PALETTE_BLUE), lv_palette_main(LV_PALETTE_RED), true,
                          LV_FONT_DEFAULT);
  return &theme;
}

void themeForget() { theme.inited = false; }

void themeApply(lv_obj_t* obj) {
  lv_display_t* d = displayOf(obj);
  lv_theme_t* t = d && d->theme ? d->theme : lv_theme_default_get();
  if (!t) return;
  if (!obj->parent) {
    add(obj, &t->scr);
    return;
  }
  switch (obj->kind) {
    case Kind::Obj: add(obj, &t->card); break;
    case Kind::Button: add(obj, &t->button); break;
    case Kind::Bar:
    case Kind::Slider:
      add(obj, &t->bar_main);
      add(obj, &t->bar_indicator, LV_PART_INDICATOR);
      if (obj->kind == Kind::Slider) add(obj, &t->knob, LV_PART_KNOB);
      break;
    case Kind::Line: add(obj, &t->line); break;
    case Kind::Scale:
      add(obj, &t->scale_main);
      add(obj, &t->scale_items, LV_PART_ITEMS);
      add(obj, &t->scale_major, LV_PART_INDICATOR);
      break;
    case Kind::ButtonMatrix:
    case Kind::Keyboard:
      add(obj, &t->matrix_main);
      add(obj, &t->matrix_items, LV_PART_ITEMS);
      add(obj, &t->matrix_checked, LV_PART_ITEMS | LV_STATE_CHECKED);
      break;
    case Kind::Msgbox:
      add(obj, &t->card);
      add(obj, &t->msgbox);
      break;
    case Kind::MsgboxContent:
    case Kind::MsgboxFooter: add(obj, &t->transparent); break;
    case Kind::Label:
    case Kind::Image: break;
  }
}

}  // namespace lvgl
