#include "ui/ParamTiles.h"

#include <cstring>
#include <string>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"
#include "ui/lvgl/lvgl.h"

namespace {

constexpr int kTileY = 146, kTileW = 72, kTileH = 17;
constexpr int kHalf = 0x7F7F7F;

lv_obj_t* tileBar(lv_obj_t* parent, int x, int value, int colour, bool topLineOnly) {
  lv_obj_t* bar = lv_bar_create(parent);
  lv_obj_set_pos(bar, x + 7, kTileY);
  lv_obj_set_size(bar, kTileW, kTileH);
  lv_bar_set_value(bar, value, LV_ANIM_OFF);
  lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
  lv_obj_set_style_bg_color(bar, lv_color_hex(uint32_t(colour)), LV_PART_INDICATOR);
  lv_obj_set_style_radius(bar, 0, LV_PART_INDICATOR);
  lv_obj_set_style_border_color(bar, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
  lv_obj_set_style_border_width(bar, 1, LV_PART_MAIN);
  lv_obj_set_style_bg_opa(bar, LV_OPA_TRANSP, LV_PART_MAIN);
  lv_obj_set_style_radius(bar, 5, LV_PART_MAIN);
  lv_obj_set_style_border_post(bar, true, LV_PART_MAIN);
  if (topLineOnly) lv_obj_set_style_border_side(bar, LV_BORDER_SIDE_TOP, LV_PART_MAIN);
  return bar;
}

lv_obj_t* tileLabel(lv_obj_t* parent, int x, int y, int w, const char* text) {
  lv_obj_t* label = lv_label_create(parent);
  lv_obj_set_pos(label, x, y);
  lv_obj_set_size(label, w, 16);
  lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
  lv_label_set_text(label, text);
  return label;
}

void valueLabel(lv_obj_t* parent, int x, const char* text) { tileLabel(parent, x + 6, 148, 74, text); }
void nameLabel(lv_obj_t* parent, int x, const char* text) { tileLabel(parent, x + 7, 129, kTileW, text); }

// 0..100 of a float's travel, as the bar shows it.
int barValue(NodeFloat* f) {
  float position = f->toSlider();
  if (f->isInverted()) position = 1.0f - position;
  float percent = position * 100.0f;
  if (!(percent > 0.0f)) return 0;  // also NaN
  return percent >= 100.0f ? 100 : int(percent);
}

}  // namespace

bool is_switched_off(Node* folder) {
  Node* first = folder ? folder->childrenAt(0) : nullptr;
  if (!first || std::strcmp(first->getName(), "on_off") != 0 || std::strcmp(first->getType(), "enum") != 0) return false;
  auto* sw = dynamic_cast<NodeEnum*>(first);
  return sw && sw->isValue(NodeOnOff::OFF);
}

int get_param_color(Node* node) {
  Node* parent = node ? node->getParent() : nullptr;
  int c = parent ? parent->getStyleColor() : 0;
  if (is_switched_off(parent)) return c ? c & kHalf : kHalf;
  return c ? c : 0xFFFFFF;
}

void create_param_slider(lv_obj_t* parent, int x, Node* node, int colour, const char* name, const char* value) {
  if (!node) {
    if (!name || !value) return;
    tileBar(parent, x, 0, colour, true);
    valueLabel(parent, x, value);
    nameLabel(parent, x, name);
    return;
  }
  Node* up = node->getParent();
  if (is_switched_off(up)) colour &= kHalf;
  if (up && up->getParent() && is_switched_off(up->getParent())) colour &= kHalf;
  const char* type = node->getType();
  bool isFloat = std::strcmp(type, "float") == 0;
  bool isChoice = std::strcmp(type, "enum") == 0 || std::strcmp(type, "plist") == 0;
  if (isFloat) {
    auto* f = dynamic_cast<NodeFloat*>(node);
    tileBar(parent, x, f ? barValue(f) : 0, colour, false);
  } else if (isChoice) {
    tileBar(parent, x, 0, colour, true);
    valueLabel(parent, x, node->toString().c_str());
  }
  nameLabel(parent, x, node->getDisplayName());
}
