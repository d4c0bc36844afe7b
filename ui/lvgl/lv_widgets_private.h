#pragma once
// Records of the widgets that others build on (slider on bar, keyboard on button matrix).
#include <string>
#include <vector>

#include "ui/lvgl/lv_private.h"

namespace lvgl {

struct BarObj : lv_obj_t {
  explicit BarObj(Kind k) : lv_obj_t(k) {}
  // The indicator's area; false when it is empty.
  bool indicatorArea(lv_area_t* area) const;
  // Position of a value along the bar, from its start, in pixels.
  int32_t offsetOf(int32_t value, int32_t length) const;
  lv_area_t trackArea() const;
  void drawMain(DrawCtx& ctx) override;
  int32_t min = 0, max = 100, value = 0, start = 0;
  lv_bar_mode_t mode = LV_BAR_MODE_NORMAL;
};

struct ButtonMatrixObj : lv_obj_t {
  explicit ButtonMatrixObj(Kind k) : lv_obj_t(k) {}
  void setMap(const std::vector<std::string>& map);  // entries as given, "\n" for a new row
  std::vector<lv_area_t> buttonAreas() const;
  void drawMain(DrawCtx& ctx) override;
  std::vector<std::string> texts;          // one per button
  std::vector<size_t> rowStarts;           // index of the first button of each row
  std::vector<lv_buttonmatrix_ctrl_t> ctrl;  // one per button
};

}  // namespace lvgl
