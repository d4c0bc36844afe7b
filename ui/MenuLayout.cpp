#include "ui/MenuLayout.h"

#include <cstring>

#include "nodes/NodeColor.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeLink.h"
#include "porting/JsonText.h"
#include "ui/ScreenParts.h"
#include "ui/UiAssets.h"
#include "ui/lvgl/lvgl.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr int kFirstRowY = 39;

int rowY(int r) { return kFirstRowY + MenuLayout::rowHeight * r; }
uint32_t textColor(bool selected) { return selected ? kBlack : kWhite; }

// A right-aligned text on the right side of a row.
lv_obj_t* rightText(int r, int x, int width, const char* text, bool selected) {
  lv_obj_t* label = MenuLayout::rowText(r, x, width, text, selected);
  lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
  lv_obj_set_style_pad_right(label, 4, LV_PART_MAIN);
  return label;
}

bool isColor(Node* node) {
  auto* item = dynamic_cast<NodeItem*>(node);
  return item && std::strcmp(node->getType(), "item") == 0 && std::strcmp(item->getItemType(), "color") == 0;
}

// A text item whose value is a text as clients read it (a link shows the name of its node).
bool isText(Node* node) {
  return dynamic_cast<NodeItem*>(node) != nullptr && dynamic_cast<NodeLink*>(node) == nullptr &&
         std::strcmp(node->getType(), "item") == 0;
}

// The hue slider of a colour row; its knob shows the colour. `text` is the one copy of the value.
void hueSlider(int r, int width, const std::string& text) {
  int rgb[3] = {0, 0, 0};
  bool valid = NodeColor::channelsOf(text, rgb);
  float hue = valid ? NodeColor::hueOf(rgb) : 0.0f;
  lv_obj_t* slider = lv_slider_create(lv_screen_active());
  lv_obj_set_pos(slider, width - 93, rowY(r) + 7);
  lv_obj_set_size(slider, 90, 10);
  lv_slider_set_value(slider, int32_t(hue * 0.2777778f), LV_ANIM_OFF);
  lv_obj_set_style_bg_image_src(slider, &img_hue_10, LV_PART_MAIN);
  lv_obj_set_style_bg_image_tiled(slider, true, LV_PART_MAIN);
  lv_obj_set_style_bg_image_recolor_opa(slider, 8, LV_PART_MAIN);
  lv_obj_set_style_bg_opa(slider, LV_OPA_TRANSP, LV_PART_INDICATOR);
  lv_obj_set_style_bg_color(slider, lv_color_make(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])),
                            LV_PART_KNOB);
}

}  // namespace

lv_obj_t* MenuLayout::title(const char* text) {
  lv_obj_t* label = screen_label_dots(lv_screen_active(), 7, 6, 296, 29, &lv_font_montserrat_24, text ? text : "");
  lv_obj_set_style_text_color(label, lv_color_hex(kWhite), LV_PART_MAIN);
  return label;
}

void MenuLayout::frame(const char* titleText) {
  screen_theme();
  screen_base(lv_screen_active());
  screen_title_line(lv_screen_active());
  title(titleText);
}

void MenuLayout::step(int* selected, int* top, int rowCount, bool down) {
  if (down) {
    if (*selected < rowCount - 1 && ++*selected == *top + visibleRows) ++*top;
  } else if (*selected >= 1 && --*selected < *top) {
    --*top;
  }
}

int MenuLayout::rowWidth(int rowCount) { return rowCount > visibleRows ? 292 : 306; }

void MenuLayout::scrollBar(int rowCount, int top) {
  if (rowCount <= visibleRows) return;
  lv_obj_t* bar = lv_bar_create(lv_screen_active());
  lv_obj_set_pos(bar, 305, kFirstRowY);
  lv_obj_set_size(bar, 8, 125);
  lv_bar_set_range(bar, 0, rowCount);
  lv_bar_set_mode(bar, LV_BAR_MODE_RANGE);
  lv_bar_set_value(bar, rowCount - top, LV_ANIM_OFF);
  lv_bar_set_start_value(bar, rowCount - visibleRows - top, LV_ANIM_OFF);
  lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
  lv_obj_set_style_bg_color(bar, lv_color_hex(kWhite), LV_PART_INDICATOR);
  lv_obj_set_style_radius(bar, 0, LV_PART_INDICATOR);
  lv_obj_set_style_border_color(bar, lv_color_hex(kWhite), LV_PART_MAIN);
  lv_obj_set_style_border_width(bar, 1, LV_PART_MAIN);
  lv_obj_set_style_bg_opa(bar, LV_OPA_TRANSP, LV_PART_MAIN);
  lv_obj_set_style_radius(bar, 5, LV_PART_MAIN);
}

lv_obj_t* MenuLayout::rowBox(int r, int width, bool selected) {
  lv_obj_t* box = lv_label_create(lv_screen_active());
  lv_obj_set_pos(box, 7, rowY(r));
  lv_obj_set_size(box, width, rowHeight);
  lv_label_set_text(box, "");
  lv_obj_set_style_bg_color(box, lv_color_hex(selected ? kWhite : kBlack), LV_PART_MAIN);
  lv_obj_set_style_bg_opa(box, selected ? LV_OPA_COVER : LV_OPA_TRANSP, LV_PART_MAIN);
  return box;
}

lv_obj_t* MenuLayout::rowText(int r, int x, int width, const std::string& text, bool selected) {
  lv_obj_t* label = lv_label_create(lv_screen_active());
  lv_obj_set_pos(label, x, rowY(r) + 1);
  // A whole line of the font (22 px, 20 in the layout), so that descenders are not cut off; it
  // still ends inside the row.
  lv_obj_set_size(label, width, lv_font_get_line_height(&lv_font_montserrat_20));
  lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_font(label, &lv_font_montserrat_20, LV_PART_MAIN);
  lv_obj_set_style_text_color(label, lv_color_hex(textColor(selected)), LV_PART_MAIN);
  lv_label_set_text(label, text.c_str());
  return label;
}

void MenuLayout::backRow(int r, int width, bool selected) {
  rowBox(r, width, selected);
  rowText(r, 8, 240, "Back", selected);
}

void MenuLayout::nodeRow(int r, int width, Node* node, bool selected, bool edited) {
  if (!edited) rowBox(r, width, selected);
  rowText(r, 8, 240, node->getDisplayName(), selected && !edited);
  if (!node->isLeaf()) {
    rightText(r, 140, width - 136, LV_SYMBOL_MINUS, selected);
    rightText(r, 140, width - 133, LV_SYMBOL_RIGHT, selected);
    return;
  }
  if (isColor(node)) {
    std::string text = static_cast<NodeItem*>(node)->getValue();
    if (edited) {
      lv_obj_t* box = lv_label_create(lv_screen_active());
      lv_obj_set_pos(box, width - 103, rowY(r));
      lv_obj_set_size(box, 110, rowHeight);
      lv_label_set_text(box, "");
      lv_obj_set_style_bg_color(box, lv_color_hex(kWhite), LV_PART_MAIN);
      lv_obj_set_style_bg_opa(box, LV_OPA_COVER, LV_PART_MAIN);
    }
    hueSlider(r, width, text);
    return;
  }
  std::string value = node->toString();
  // A text is shown as the characters it stands for, not as its escapes.
  if (isText(node)) value = jsonTextDecoded(value);
  if (!edited) {
    rightText(r, 140, width - 133, value.c_str(), selected);
    return;
  }
  // The value being edited, in a box that hugs it at the right edge of the row.
  lv_obj_t* label = lv_label_create(lv_screen_active());
  lv_obj_align(label, LV_ALIGN_TOP_RIGHT, width + 7 - 320, rowY(r));
  lv_obj_set_size(label, LV_SIZE_CONTENT, rowHeight);
  lv_obj_set_style_text_font(label, &lv_font_montserrat_20, LV_PART_MAIN);
  lv_obj_set_style_pad_top(label, 1, LV_PART_MAIN);
  lv_obj_set_style_pad_left(label, 4, LV_PART_MAIN);
  lv_obj_set_style_pad_right(label, 4, LV_PART_MAIN);
  lv_obj_set_style_bg_color(label, lv_color_hex(selected ? kWhite : kBlack), LV_PART_MAIN);
  lv_obj_set_style_bg_opa(label, selected ? LV_OPA_COVER : LV_OPA_TRANSP, LV_PART_MAIN);
  lv_obj_set_style_text_color(label, lv_color_hex(textColor(selected)), LV_PART_MAIN);
  lv_label_set_text(label, value.c_str());
}
