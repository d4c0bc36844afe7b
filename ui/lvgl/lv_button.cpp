#include "ui/lvgl/lv_private.h"

lv_obj_t* lv_button_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new lv_obj_t(lvgl::Kind::Button);
  lvgl::initObject(obj, parent);
  obj->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  return obj;
}
