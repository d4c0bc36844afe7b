#pragma once
// Scenes built the way the screens build theirs, for the golden images and the benchmark, until
// the screens they stand for exist (the generic screens' images are renders of the real ones).
#include <cstdio>

#include "ui/UiAssets.h"
#include "ui/lvgl/lvgl.h"

namespace scenes {

inline void theme() {
  lv_display_t* d = lv_display_get_default();
  lv_display_set_theme(d, lv_theme_default_init(d, lv_palette_main(LV_PALETTE_BLUE), lv_palette_main(LV_PALETTE_RED),
                                                true, &lv_font_montserrat_14));
}

inline void base(lv_obj_t* scr) {
  lv_obj_t* b = lv_obj_create(scr);
  lv_obj_set_pos(b, 0, 0);
  lv_obj_set_size(b, 320, 170);
  lv_obj_set_style_pad_all(b, 0, 0);
  lv_obj_set_style_radius(b, 0, 0);
  lv_obj_set_style_bg_color(b, lv_color_hex(0x000000), 0);
  lv_obj_set_style_bg_opa(b, LV_OPA_COVER, 0);
  lv_obj_set_style_bg_grad_dir(b, LV_GRAD_DIR_VER, 0);
  lv_obj_set_style_bg_main_stop(b, 50, 0);
  lv_obj_set_style_bg_grad_stop(b, 50, 0);
  lv_obj_set_style_border_color(b, lv_color_hex(0x000000), 0);
  lv_obj_set_style_border_width(b, 7, 0);
  static const lv_point_precise_t pts[] = {{0, 0}, {306, 0}};
  lv_obj_t* line = lv_line_create(scr);
  lv_obj_set_pos(line, 7, 33);
  lv_line_set_points(line, pts, 2);
}

inline lv_obj_t* label(lv_obj_t* parent, int x, int y, int w, int h, const lv_font_t* font, const char* text,
                       lv_text_align_t align = LV_TEXT_ALIGN_LEFT) {
  lv_obj_t* l = lv_label_create(parent);
  lv_obj_set_pos(l, x, y);
  lv_obj_set_size(l, w, h);
  lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_font(l, font, 0);
  lv_obj_set_style_text_align(l, align, 0);
  lv_label_set_text(l, text);
  return l;
}

inline lv_obj_t* bar(lv_obj_t* parent, int x, int y, int w, int h, int value, uint32_t colour, uint8_t sides) {
  lv_obj_t* b = lv_bar_create(parent);
  lv_obj_set_pos(b, x, y);
  lv_obj_set_size(b, w, h);
  lv_bar_set_range(b, 0, 100);
  lv_bar_set_value(b, value, LV_ANIM_OFF);
  lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_INDICATOR);
  lv_obj_set_style_bg_color(b, lv_color_hex(colour), LV_PART_INDICATOR);
  lv_obj_set_style_radius(b, 0, LV_PART_INDICATOR);
  lv_obj_set_style_border_width(b, 1, 0);
  lv_obj_set_style_border_color(b, lv_color_hex(0xFFFFFF), 0);
  lv_obj_set_style_bg_opa(b, 0, 0);
  lv_obj_set_style_radius(b, sides == LV_BORDER_SIDE_FULL ? 5 : 1, 0);
  lv_obj_set_style_border_side(b, sides, 0);
  lv_obj_set_style_border_post(b, true, 0);
  return b;
}

// The home screen's layout: preset name, bank and slot, tempo, level section and four tiles.
inline void home(int meter) {
  theme();
  lv_obj_t* scr = lv_screen_active();
  base(scr);
  lv_obj_t* warn = label(scr, 217, 9, 23, 29, &lv_font_montserrat_18, LV_SYMBOL_WARNING);
  lv_obj_set_style_text_color(warn, lv_color_hex(0xFF8800), 0);
  lv_obj_set_style_text_color(label(scr, 7, 6, 203, 29, &lv_font_montserrat_24, "Crunch rhythm lead"),
                              lv_color_hex(0xFFFFFF), 0);
  lv_obj_t* bank = lv_label_create(scr);
  lv_obj_set_pos(bank, 5, 37);
  lv_obj_set_size(bank, 209, 84);
  lv_obj_set_style_text_font(bank, &ui_font_arzet_light102, 0);
  lv_obj_set_style_text_color(bank, lv_color_hex(0xFAFAFA), 0);
  lv_obj_set_style_text_letter_space(bank, -4, 0);
  lv_obj_set_style_pad_bottom(bank, 1, 0);
  lv_label_set_text(bank, "07B");
  const char* tempo[] = {"120", ".", "5"};
  const int tx[] = {229, 283, 298}, tw[] = {60, 17, 14};
  for (int i = 0; i < 3; ++i) {
    lv_obj_t* t = label(scr, tx[i], 8, tw[i], LV_SIZE_CONTENT, &ui_font_arzet24, tempo[i], LV_TEXT_ALIGN_RIGHT);
    lv_label_set_long_mode(t, LV_LABEL_LONG_WRAP);
  }
  label(scr, 209, 77, 26, 16, &lv_font_montserrat_14, "in", LV_TEXT_ALIGN_RIGHT);
  label(scr, 209, 102, 26, 16, &lv_font_montserrat_14, "out", LV_TEXT_ALIGN_RIGHT);
  label(scr, 204, 49, 31, 16, &lv_font_montserrat_14, "Vol", LV_TEXT_ALIGN_RIGHT);
  bar(scr, 241, 48, 72, 17, 70, 0x777777, LV_BORDER_SIDE_FULL);
  const int my[] = {110, 101, 84, 75};
  for (int i = 0; i < 4; ++i)
    bar(scr, 241, my[i], 72, 9, (meter + 13 * i) % 101, i == 2 ? 0xFF0000 : 0x999999,
        LV_BORDER_SIDE_BOTTOM | LV_BORDER_SIDE_LEFT);
  const char* names[] = {"Gain", "Bass", "Middle", "Treble"};
  for (int k = 0; k < 4; ++k) {
    int x = 78 * k;
    bar(scr, x + 7, 146, 72, 17, 20 + 20 * k, 0xFFFFFF, LV_BORDER_SIDE_FULL);
    label(scr, x + 7, 129, 72, 16, &lv_font_montserrat_14, names[k], LV_TEXT_ALIGN_CENTER);
  }
}

// The tuner: range bar, scale, note and texts; a row of block tiles in a scrolled container.
inline void tuner() {
  theme();
  lv_obj_t* scr = lv_screen_active();
  base(scr);
  lv_obj_set_style_text_color(label(scr, 7, 6, 296, 29, &lv_font_montserrat_24, "Tuner"), lv_color_hex(0xFFFFFF), 0);
  lv_obj_t* b = lv_bar_create(scr);
  lv_obj_set_pos(b, 17, 45);
  lv_obj_set_size(b, 286, 30);
  lv_bar_set_range(b, 0, 100);
  lv_bar_set_mode(b, LV_BAR_MODE_RANGE);
  lv_bar_set_value(b, 59, LV_ANIM_OFF);
  lv_bar_set_start_value(b, 51, LV_ANIM_OFF);
  lv_obj_set_style_bg_color(b, lv_color_hex(0x00FF00), LV_PART_INDICATOR);
  lv_obj_set_style_bg_opa(b, LV_OPA_COVER, LV_PART_INDICATOR);
  lv_obj_set_style_radius(b, 0, LV_PART_INDICATOR);
  lv_obj_set_style_radius(b, 3, 0);
  lv_obj_set_style_border_post(b, true, 0);
  lv_obj_set_style_bg_opa(b, 0, 0);
  lv_obj_t* s = lv_scale_create(scr);
  lv_obj_set_pos(s, 18, 73);
  lv_obj_set_size(s, 284, 40);
  lv_scale_set_mode(s, LV_SCALE_MODE_HORIZONTAL_BOTTOM);
  lv_scale_set_range(s, -50, 50);
  lv_scale_set_total_tick_count(s, 21);
  lv_scale_set_major_tick_every(s, 5);
  lv_scale_set_label_show(s, true);
  lv_obj_set_style_length(s, 5, LV_PART_ITEMS);
  lv_obj_set_style_length(s, 10, LV_PART_INDICATOR);
  lv_obj_t* note = lv_label_create(scr);
  lv_obj_set_pos(note, 7, 99);
  lv_obj_set_size(note, 306, 55);
  lv_obj_set_style_text_font(note, &ui_font_azer60, 0);
  lv_obj_set_style_text_align(note, LV_TEXT_ALIGN_CENTER, 0);
  lv_obj_set_style_text_color(note, lv_color_hex(0xFAFAFA), 0);
  lv_label_set_text(note, "A");
  lv_obj_t* sharp = lv_label_create(scr);
  lv_obj_set_pos(sharp, 180, 93);
  lv_obj_set_style_text_font(sharp, &lv_font_montserrat_26, 0);
  lv_label_set_text(sharp, "#");
  label(scr, 17, 134, 106, 29, &lv_font_montserrat_20, "440.0 Hz");
  lv_obj_t* plus = label(scr, 218, 134, 85, 29, &lv_font_montserrat_20, LV_SYMBOL_PLUS, LV_TEXT_ALIGN_RIGHT);
  lv_label_set_long_mode(plus, LV_LABEL_LONG_CLIP);
  label(scr, 218, 134, 85, 29, &lv_font_montserrat_20, "440", LV_TEXT_ALIGN_CENTER);
  label(scr, 218, 134, 50, 29, &lv_font_montserrat_20, LV_SYMBOL_MINUS);
}

// Block tiles in a scrolled row, the second one selected.
inline void chain() {
  theme();
  lv_obj_t* scr = lv_screen_active();
  base(scr);
  lv_obj_t* row = lv_obj_create(scr);
  lv_obj_set_pos(row, 7, 35);
  lv_obj_set_size(row, 306, 110);
  lv_obj_set_style_pad_all(row, 0, 0);
  lv_obj_set_style_bg_opa(row, 0, 0);
  lv_obj_set_style_border_width(row, 0, 0);
  lv_obj_set_style_radius(row, 0, 0);
  lv_obj_remove_flag(row, LV_OBJ_FLAG_SCROLLABLE);
  const uint32_t colours[] = {0x3399FF, 0xFF6600, 0x060606, 0x33CC33, 0xCC33CC, 0xFFFF00};
  const char* names[] = {"Gate", "Comp", "Amp", "Cab", "Mod", "Dly"};
  for (int i = 0; i < 6; ++i) {
    int x = 20 + 75 * i, y = 20;
    static const lv_point_precise_t pts[] = {{0, 0}, {95, 0}};
    lv_obj_t* l = lv_line_create(row);
    lv_obj_set_pos(l, x - 20, y + 30);
    lv_line_set_points(l, pts, 2);
    lv_obj_t* btn = lv_button_create(row);
    lv_obj_set_pos(btn, x, y);
    lv_obj_set_size(btn, 55, 55);
    lv_obj_set_style_border_color(btn, lv_color_hex(0xFFFFFF), 0);
    lv_obj_set_style_border_width(btn, 1, 0);
    lv_obj_set_style_radius(btn, 5, 0);
    lv_obj_set_style_bg_color(btn, lv_color_hex(colours[i]), 0);
    if (i == 1) {
      lv_obj_set_style_shadow_width(btn, 1, 0);
      lv_obj_set_style_shadow_color(btn, lv_color_hex(0xFFFFFF), 0);
      lv_obj_set_style_shadow_spread(btn, 3, 0);
    }
    bool dark = (colours[i] & 0xE0E0E0) == 0;
    lv_obj_t* n = lv_label_create(btn);
    lv_obj_set_align(n, LV_ALIGN_CENTER);
    lv_label_set_text(n, names[i]);
    lv_obj_set_style_text_color(n, lv_color_hex(dark ? 0x777777 : 0x000000), 0);
    lv_obj_t* t = lv_label_create(btn);
    lv_obj_set_pos(t, 18, 15);
    lv_obj_set_align(t, LV_ALIGN_CENTER);
    lv_label_set_text(t, i == 1 ? "2" : "");
    lv_obj_set_style_text_color(t, lv_color_hex(dark ? 0xFFFFFF : 0x000000), 0);
  }
  lv_obj_scroll_to_x(row, 2 * 50, LV_ANIM_OFF);
}

}  // namespace scenes
