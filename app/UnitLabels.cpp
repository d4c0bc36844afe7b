#include "app/UnitLabels.h"

void unitTheme() {
  lv_display_t* display = lv_display_get_default();
  lv_display_set_theme(display, lv_theme_default_init(display, lv_palette_main(LV_PALETTE_BLUE),
                                                      lv_palette_main(LV_PALETTE_RED), true, &lv_font_montserrat_14));
}

lv_obj_t* boxLabel(int32_t x, int32_t y, int32_t w, int32_t h, const lv_font_t* font, const char* text,
                   bool centred) {
  lv_obj_t* label = lv_label_create(lv_screen_active());
  lv_obj_set_pos(label, x, y);
  lv_obj_set_size(label, w, h);
  lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_font(label, font, LV_PART_MAIN | LV_STATE_DEFAULT);
  if (centred) lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_label_set_text(label, text);
  return label;
}
