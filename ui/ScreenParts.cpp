#include "ui/ScreenParts.h"

void screen_theme() {
  lv_display_t* display = lv_display_get_default();
  lv_theme_t* theme = lv_theme_default_init(display, lv_palette_main(LV_PALETTE_BLUE),
                                            lv_palette_main(LV_PALETTE_RED), true, &lv_font_montserrat_14);
  lv_display_set_theme(display, theme);
}

lv_obj_t* screen_base(lv_obj_t* screen, int32_t stop) {
  lv_obj_t* base = lv_obj_create(screen);
  lv_obj_set_pos(base, 0, 0);
  lv_obj_set_size(base, 320, 170);
  lv_obj_set_style_pad_all(base, 0, LV_PART_MAIN);
  lv_obj_set_style_radius(base, 0, LV_PART_MAIN);
  lv_obj_set_style_bg_color(base, lv_color_hex(0x000000), LV_PART_MAIN);
  lv_obj_set_style_bg_opa(base, LV_OPA_COVER, LV_PART_MAIN);
  lv_obj_set_style_bg_grad_dir(base, LV_GRAD_DIR_VER, LV_PART_MAIN);
  lv_obj_set_style_bg_main_stop(base, stop, LV_PART_MAIN);
  lv_obj_set_style_bg_grad_stop(base, stop, LV_PART_MAIN);
  lv_obj_set_style_border_color(base, lv_color_hex(0x000000), LV_PART_MAIN);
  lv_obj_set_style_border_width(base, 7, LV_PART_MAIN);
  return base;
}

lv_obj_t* screen_title_line(lv_obj_t* screen) {
  static const lv_point_precise_t points[] = {{0, 0}, {306, 0}};
  lv_obj_t* line = lv_line_create(screen);
  lv_obj_set_pos(line, 7, 33);
  lv_line_set_points(line, points, 2);
  return line;
}

lv_obj_t* screen_label(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, const lv_font_t* font,
                       const char* text) {
  lv_obj_t* label = lv_label_create(parent);
  lv_obj_set_pos(label, x, y);
  lv_obj_set_size(label, w, h);
  lv_obj_set_style_text_font(label, font, LV_PART_MAIN);
  lv_label_set_text(label, text);
  return label;
}

lv_obj_t* screen_label_dots(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, const lv_font_t* font,
                            const char* text) {
  lv_obj_t* label = screen_label(parent, x, y, w, h, font, text);
  lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
  return label;
}

void screen_display_text(lv_obj_t* label, int32_t letterSpace) {
  lv_obj_set_style_text_color(label, lv_color_hex(0xFAFAFA), LV_PART_MAIN);
  lv_obj_set_style_radius(label, 10, LV_PART_MAIN);
  lv_obj_set_style_text_letter_space(label, letterSpace, LV_PART_MAIN);
  lv_obj_set_style_pad_bottom(label, 1, LV_PART_MAIN);
}

lv_obj_t* screen_bar(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, int32_t value, uint32_t colour,
                     int32_t radius) {
  lv_obj_t* bar = lv_bar_create(parent);
  lv_obj_set_pos(bar, x, y);
  lv_obj_set_size(bar, w, h);
  lv_bar_set_range(bar, 0, 100);
  lv_bar_set_value(bar, value, LV_ANIM_OFF);
  lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
  lv_obj_set_style_bg_color(bar, lv_color_hex(colour), LV_PART_INDICATOR);
  lv_obj_set_style_radius(bar, 0, LV_PART_INDICATOR);
  lv_obj_set_style_border_color(bar, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
  lv_obj_set_style_border_width(bar, 1, LV_PART_MAIN);
  lv_obj_set_style_bg_opa(bar, LV_OPA_TRANSP, LV_PART_MAIN);
  lv_obj_set_style_radius(bar, radius, LV_PART_MAIN);
  lv_obj_set_style_border_post(bar, true, LV_PART_MAIN);
  return bar;
}
