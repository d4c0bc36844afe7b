#include "ui/lvgl/lv_widgets_private.h"

namespace {

struct KeyboardObj : lvgl::ButtonMatrixObj {
  KeyboardObj() : ButtonMatrixObj(lvgl::Kind::Keyboard) {}
  struct Map {
    bool set = false;
    std::vector<std::string> entries;
    std::vector<lv_buttonmatrix_ctrl_t> ctrl;
  };
  void show() {
    const Map& m = maps[mode];
    setMap(m.entries);
    for (size_t i = 0; i < ctrl.size() && i < m.ctrl.size(); ++i) ctrl[i] = m.ctrl[i];
  }
  Map maps[8];
  lv_keyboard_mode_t mode = LV_KEYBOARD_MODE_TEXT_LOWER;
};

KeyboardObj* keyboard(const lv_obj_t* obj) { return lvgl::as<KeyboardObj>(obj, lvgl::Kind::Keyboard); }

}  // namespace

lv_obj_t* lv_keyboard_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new KeyboardObj();
  lvgl::initObject(obj, parent);
  obj->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  lv_obj_set_size(obj, LV_PCT(100), LV_PCT(50));
  lv_obj_align(obj, LV_ALIGN_BOTTOM_MID, 0, 0);
  obj->show();
  return obj;
}

void lv_keyboard_set_map(lv_obj_t* kb, lv_keyboard_mode_t mode, const char* const map[],
                         const lv_buttonmatrix_ctrl_t ctrl_map[]) {
  KeyboardObj* k = keyboard(kb);
  if (!k || mode > LV_KEYBOARD_MODE_USER_4 || !map) return;
  KeyboardObj::Map& m = k->maps[mode];
  m.set = true;
  m.entries.clear();
  size_t buttons = 0;
  for (size_t i = 0; map[i] && map[i][0]; ++i) {
    m.entries.emplace_back(map[i]);
    if (m.entries.back() != "\n") ++buttons;
  }
  m.ctrl.assign(buttons, 0);
  if (ctrl_map) m.ctrl.assign(ctrl_map, ctrl_map + buttons);
  if (k->mode == mode) k->show();
}

void lv_keyboard_set_mode(lv_obj_t* kb, lv_keyboard_mode_t mode) {
  KeyboardObj* k = keyboard(kb);
  if (!k || mode > LV_KEYBOARD_MODE_USER_4) return;
  k->mode = mode;
  k->show();
}

lv_keyboard_mode_t lv_keyboard_get_mode(const lv_obj_t* kb) {
  KeyboardObj* k = keyboard(kb);
  return k ? k->mode : LV_KEYBOARD_MODE_TEXT_LOWER;
}
