#include <algorithm>

#include "ui/lvgl/lv_widgets_private.h"

namespace lvgl {

void ButtonMatrixObj::setMap(const std::vector<std::string>& map) {
  texts.clear();
  rowStarts.assign(1, 0);
  for (const std::string& t : map) {
    if (t == "\n") rowStarts.push_back(texts.size());
    else texts.push_back(t);
  }
  ctrl.assign(texts.size(), 0);
  markDirty(this);
}

std::vector<lv_area_t> ButtonMatrixObj::buttonAreas() const {
  std::vector<lv_area_t> areas(texts.size(), lv_area_t{0, 0, -1, -1});
  lv_area_t c{coords.x1 + padLeft(this), coords.y1 + padTop(this), coords.x2 - padRight(this),
              coords.y2 - padBottom(this)};
  int32_t prow = styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_ROW);
  int32_t pcol = styleNum(this, LV_PART_MAIN, state, LV_STYLE_PAD_COLUMN);
  auto rows = int32_t(rowStarts.size());
  int32_t hAvail = c.y2 - c.y1 + 1 - (rows - 1) * prow;
  for (int32_t r = 0; r < rows; ++r) {
    size_t first = rowStarts[r], last = r + 1 < rows ? rowStarts[r + 1] : texts.size();
    int32_t units = 0;
    for (size_t i = first; i < last; ++i) units += std::max<int32_t>(1, ctrl[i] & 0xF);
    int32_t n = int32_t(last - first);
    if (n == 0) continue;
    int32_t wAvail = c.x2 - c.x1 + 1 - (n - 1) * pcol;
    int32_t y1 = c.y1 + hAvail * r / rows + r * prow, y2 = c.y1 + hAvail * (r + 1) / rows + r * prow - 1;
    int32_t before = 0;
    for (size_t i = first; i < last; ++i) {
      int32_t k = int32_t(i - first), u = std::max<int32_t>(1, ctrl[i] & 0xF);
      areas[i] = lv_area_t{c.x1 + wAvail * before / units + k * pcol, y1,
                           c.x1 + wAvail * (before + u) / units + k * pcol - 1, y2};
      before += u;
    }
  }
  return areas;
}

void ButtonMatrixObj::drawMain(DrawCtx& ctx) {
  auto areas = buttonAreas();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (ctrl[i] & LV_BUTTONMATRIX_CTRL_HIDDEN) continue;
    auto st = lv_state_t(state | ((ctrl[i] & LV_BUTTONMATRIX_CTRL_CHECKED) ? LV_STATE_CHECKED : 0) |
                         ((ctrl[i] & LV_BUTTONMATRIX_CTRL_DISABLED) ? LV_STATE_DISABLED : 0));
    drawRect(ctx, this, LV_PART_ITEMS, st, areas[i]);
    drawTextInArea(ctx, this, LV_PART_ITEMS, st, texts[i], areas[i]);
  }
}

}  // namespace lvgl

namespace {

lvgl::ButtonMatrixObj* matrix(const lv_obj_t* obj) {
  if (auto* m = lvgl::as<lvgl::ButtonMatrixObj>(obj, lvgl::Kind::ButtonMatrix)) return m;
  return lvgl::as<lvgl::ButtonMatrixObj>(obj, lvgl::Kind::Keyboard);
}

}  // namespace

lv_obj_t* lv_buttonmatrix_create(lv_obj_t* parent) {
  if (!parent) return nullptr;
  auto* obj = new lvgl::ButtonMatrixObj(lvgl::Kind::ButtonMatrix);
  lvgl::initObject(obj, parent);
  obj->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
  lv_obj_set_size(obj, LV_DPI_DEF * 3, LV_DPI_DEF * 2);
  obj->setMap({"Btn1", "Btn2", "Btn3", "\n", "Btn4", "Btn5"});
  return obj;
}

void lv_buttonmatrix_set_map(lv_obj_t* obj, const char* const map[]) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  if (!m || !map) return;
  std::vector<std::string> entries;
  for (size_t i = 0; map[i] && map[i][0]; ++i) entries.emplace_back(map[i]);
  m->setMap(entries);
}

void lv_buttonmatrix_set_ctrl_map(lv_obj_t* obj, const lv_buttonmatrix_ctrl_t ctrl_map[]) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  if (!m || !ctrl_map) return;
  std::copy(ctrl_map, ctrl_map + m->ctrl.size(), m->ctrl.begin());
  lvgl::markDirty(obj);
}

void lv_buttonmatrix_set_button_ctrl(lv_obj_t* obj, uint32_t btn_id, lv_buttonmatrix_ctrl_t ctrl) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  if (!m || btn_id >= m->ctrl.size()) return;
  m->ctrl[btn_id] |= ctrl;
  lvgl::markDirty(obj);
}

void lv_buttonmatrix_clear_button_ctrl(lv_obj_t* obj, uint32_t btn_id, lv_buttonmatrix_ctrl_t ctrl) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  if (!m || btn_id >= m->ctrl.size()) return;
  m->ctrl[btn_id] &= ~ctrl;
  lvgl::markDirty(obj);
}

bool lv_buttonmatrix_has_button_ctrl(const lv_obj_t* obj, uint32_t btn_id, lv_buttonmatrix_ctrl_t ctrl) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  return m && btn_id < m->ctrl.size() && (m->ctrl[btn_id] & ctrl) == ctrl;
}

void lv_buttonmatrix_set_button_width(lv_obj_t* obj, uint32_t btn_id, uint32_t width) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  if (!m || btn_id >= m->ctrl.size()) return;
  m->ctrl[btn_id] = (m->ctrl[btn_id] & ~0xFu) | std::clamp<uint32_t>(width, 1, 15);
  lvgl::markDirty(obj);
}

const char* lv_buttonmatrix_get_button_text(const lv_obj_t* obj, uint32_t btn_id) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  return m && btn_id < m->texts.size() ? m->texts[btn_id].c_str() : nullptr;
}

uint32_t lv_buttonmatrix_get_button_count(const lv_obj_t* obj) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  return m ? uint32_t(m->texts.size()) : 0;
}

bool lv_buttonmatrix_get_button_area(const lv_obj_t* obj, uint32_t btn_id, lv_area_t* area) {
  lvgl::ButtonMatrixObj* m = matrix(obj);
  if (!m || btn_id >= m->texts.size() || !area) return false;
  lv_obj_update_layout(obj);
  *area = m->buttonAreas()[btn_id];
  return true;
}
