#include "ui/DrawerPopup.h"

#include <algorithm>

#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/ScreenParts.h"
#include "ui/ScreenCodes.h"
#include "ui/lvgl/lvgl.h"

namespace {

const char* const kButtons[] = {"Back", "Ok", "Save"};

// Left and right edge of each button of the monochrome mirror, by kind.
struct Box {
  int x0, x1;
};
const Box kBoxes[3][3] = {{{54, 74}}, {{36, 59}, {69, 92}}, {{21, 44}, {51, 74}, {81, 105}}};

}  // namespace

DrawerPopup::DrawerPopup(std::string title, std::string message, int kind, int* result)
    : title_(std::move(title)), message_(std::move(message)), kind_(std::clamp(kind, 0, 2)), result_(result) {
  if (kind_ == 1 && result_ && *result_ != 0) selected_ = 1;
}

int DrawerPopup::buttonCount() const { return kind_ + 1; }

bool DrawerPopup::draw() {
  screen_theme();
  screen_base(lv_screen_active(), 0);
  lv_obj_t* box = lv_msgbox_create(lv_screen_active());
  lv_obj_set_size(box, 240, 120);
  lv_obj_set_style_pad_top(box, 15, LV_PART_MAIN);
  lv_obj_set_style_pad_bottom(box, 15, LV_PART_MAIN);
  for (const std::string* text : {&title_, &message_}) {
    if (text->empty() && text == &message_) continue;
    lv_obj_t* label = lv_msgbox_add_text(box, text->c_str());
    lv_obj_set_style_text_font(label, &lv_font_montserrat_18, LV_PART_MAIN);
    lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
  }
  const char* const* names = kind_ == 0 ? kButtons + 1 : kButtons;
  for (int i = 0; i < buttonCount(); ++i) {
    bool selected = i == selected_;
    lv_obj_t* button = lv_msgbox_add_footer_button(box, names[i]);
    lv_obj_set_style_border_color(button, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_border_width(button, 1, LV_PART_MAIN);
    lv_obj_set_style_bg_color(button, lv_color_hex(selected ? 0xFFFFFF : 0x000000), LV_PART_MAIN);
    lv_obj_set_style_text_color(button, lv_color_hex(selected ? 0x000000 : 0xFFFFFF), LV_PART_MAIN);
  }
  drawMonochrome();
  return true;
}

void DrawerPopup::drawMonochrome() const {
  bool withMessage = !message_.empty();
  int dy = withMessage ? 0 : 5;
  glcd_fillRect(10, uint8_t(3 + dy), 117, uint8_t(60 - dy), 0);
  glcd_drawRect(13, uint8_t(6 + dy), 114, uint8_t(57 - dy), 1);
  glcd_drawString(22, uint8_t(12 + dy), title_.c_str(), 1);
  if (withMessage) glcd_drawString(22, 19, message_.c_str(), 1);
  int top = withMessage ? 41 : 36;
  const char* const* names = kind_ == 0 ? kButtons + 1 : kButtons;
  for (int i = 0; i < buttonCount(); ++i) {
    const Box& b = kBoxes[kind_][i];
    // The single "Ok" box reaches one row lower than the buttons of a choice.
    int bottom = top + (kind_ == 0 ? 11 : 10);
    bool selected = i == selected_;
    if (selected) glcd_fillRect(uint8_t(b.x0), uint8_t(top), uint8_t(b.x1), uint8_t(bottom), 1);
    else glcd_drawRect(uint8_t(b.x0), uint8_t(top), uint8_t(b.x1), uint8_t(bottom), 1);
    glcd_drawStringCentered(uint8_t(b.x0 + 3), uint8_t(top + 1), 4, names[i], selected ? 2 : 1);
  }
}

bool DrawerPopup::onEvent(int code) {
  switch (code) {
    case ScreenCode::turnRight:
      if (selected_ < kind_) ++selected_;
      break;
    case ScreenCode::turnLeft:
      if (selected_ > 0) --selected_;
      break;
    case ScreenCode::browsePress:
      armed_ = true;
      break;
    case ScreenCode::browseRelease:
      if (!armed_) break;
      if (result_ && kind_ > 0) *result_ = selected_;
      armed_ = false;
      EventDispatcher::closeScreen(this);
      break;
    default:
      break;
  }
  return true;
}
