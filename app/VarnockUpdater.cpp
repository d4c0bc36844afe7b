#include "app/VarnockUpdater.h"

#include "app/InfoData.h"
#include "app/VarnockBsp.h"
#include "nodes/System.h"
#include "ui/DrawerNode.h"
#include "ui/EventDispatcher.h"
#include "ui/lvgl/lvgl.h"

VarnockUpdater::VarnockUpdater(Node*, Node* root) : bsp_(new VarnockBsp()) { setInfoData(root); }

bool VarnockUpdater::draw() {
  drawScreen();
  return true;
}

void VarnockUpdater::drawScreen() {
  lv_display_t* display = lv_display_get_default();
  lv_display_set_theme(display, lv_theme_default_init(display, lv_palette_main(LV_PALETTE_BLUE),
                                                      lv_palette_main(LV_PALETTE_RED), true, &lv_font_montserrat_14));
  lv_obj_t* screen = lv_screen_active();

  lv_obj_t* title = lv_label_create(screen);
  lv_obj_set_pos(title, 0, 40);
  lv_obj_set_size(title, 320, 51);
  lv_label_set_long_mode(title, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_font(title, &lv_font_montserrat_40, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_label_set_text(title, "Update Mode");

  lv_obj_t* hint = lv_label_create(screen);
  lv_obj_set_pos(hint, 78, 129);
  lv_obj_set_size(hint, 235, 29);
  lv_label_set_long_mode(hint, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_font(hint, &lv_font_montserrat_16, LV_PART_MAIN | LV_STATE_DEFAULT);
  lv_label_set_text(hint, "press BROWSE for settings");
}

bool VarnockUpdater::onEvent(int code) {
  if (code != EventCode::group1 + EventCode::shortRelease) return false;
  // The menu, once open, takes BROWSE itself; a code that still reaches this screen then is no
  // request for a second menu.
  if (EventDispatcher::hasFocus(this)) new DrawerNode(System::systemNode());
  return true;
}
