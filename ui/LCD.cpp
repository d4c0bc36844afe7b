#include "ui/LCD.h"

#include "ui/lvgl/lvgl.h"

void (*LCD::custom_splash)() = nullptr;
lv_style_t LCD::style_large;
lv_style_t LCD::style_small;

void LCD::initialize() {
  lv_init();
  lv_display_t* display = lv_linux_fbdev_create();
  lv_linux_fbdev_set_file(display, "/dev/fb0");
  lv_display_set_offset(display, 0, 35);
  lv_display_set_resolution(display, 320, 210);
  lv_display_set_resolution(display, 320, 170);
}

void LCD::set_custom_splash(void (*splash)()) { custom_splash = splash; }

void LCD::splash() {
  if (custom_splash) {
    custom_splash();
    lv_timer_handler();
    return;
  }
  lv_obj_t* screen = lv_screen_active();
  lv_obj_t* back = lv_obj_create(screen);
  lv_obj_set_pos(back, 0, 0);
  lv_obj_set_size(back, 320, 170);
  lv_obj_set_style_pad_left(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_pad_top(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_pad_right(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_pad_bottom(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_radius(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_bg_color(back, lv_color_hex(0xFF000000), LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_bg_opa(back, 255, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_bg_grad_dir(back, LV_GRAD_DIR_VER, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_bg_main_stop(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_bg_grad_stop(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_border_color(back, lv_color_hex(0x000000), LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_border_width(back, 0, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_border_width(back, 7, LV_PART_MAIN | LV_STATE_DEFAULT);

  lv_style_init(&style_large);
  lv_style_set_text_font(&style_large, &lv_font_montserrat_48);
  lv_style_set_text_align(&style_large, LV_TEXT_ALIGN_CENTER);
  lv_style_init(&style_small);
  lv_style_set_text_font(&style_small, &lv_font_montserrat_14);
  lv_style_set_text_align(&style_small, LV_TEXT_ALIGN_CENTER);

  lv_obj_t* name = lv_label_create(screen);
  lv_obj_add_style(name, &style_large, 0);
  lv_label_set_text(name, "KAVRO");
  lv_obj_center(name);
  lv_obj_set_style_text_color(name, lv_color_hex(0xFFFFFF), LV_PART_MAIN | LV_STATE_DEFAULT);

  lv_obj_t* sub = lv_label_create(screen);
  lv_obj_add_style(sub, &style_small, 0);
  lv_label_set_text(sub, "platform");
  lv_obj_align(sub, LV_ALIGN_CENTER, 48, 30);
  lv_obj_set_style_text_color(sub, lv_color_hex(0xFFFFFF), LV_PART_MAIN | LV_STATE_DEFAULT);

  lv_timer_handler();
}

void LCD::flush() {
  lv_timer_handler();
}

void LCD::clear() {
  lv_obj_clean(lv_screen_active());
}
