#include "ui/DrawerKeyboard.h"

#include <cstring>

#include "ui/EventDispatcher.h"
#include "ui/MenuLayout.h"
#include "ui/ScreenCodes.h"
#include "ui/lvgl/lvgl.h"

namespace {

// The three key maps (rows end with "\n", the map with "") and their relative key widths.
const char* const kLower[] = {"123", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", LV_SYMBOL_BACKSPACE, "\n",
                              "ABC", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", LV_SYMBOL_OK, "\n",
                              "u", "v", "w", "x", "y", "z", "_", "-", " ", LV_SYMBOL_CLOSE, ""};
const char* const kUpper[] = {"123", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", LV_SYMBOL_BACKSPACE, "\n",
                              "ABC", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", LV_SYMBOL_OK, "\n",
                              "U", "V", "W", "X", "Y", "Z", "_", "-", " ", LV_SYMBOL_CLOSE, ""};
const lv_buttonmatrix_ctrl_t kLetterWidths[] = {8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 6, 8, 4, 4, 4, 4, 4, 4,
                                                4, 4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6};
const char* const kNumbers[] = {"ABC", "1", "2", "3", "4", LV_SYMBOL_BACKSPACE, "\n",
                                "-", "5", "6", "7", LV_SYMBOL_OK, "\n",
                                "_", "8", "9", "0", " ", LV_SYMBOL_CLOSE, ""};
const lv_buttonmatrix_ctrl_t kNumberWidths[] = {4, 4, 4, 4, 4, 6, 4, 4, 4, 4, 6, 4, 4, 4, 4, 6, 6};

constexpr int kLetterKeys = 34, kNumberKeys = 17;

// The text of key `index` of a map (rows not counted).
const char* keyText(const char* const* map, int index) {
  for (int i = 0, k = 0; map[i][0]; ++i) {
    if (std::strcmp(map[i], "\n") == 0) continue;
    if (k++ == index) return map[i];
  }
  return "";
}

const char* const* mapOf(int mode) { return mode == 0 ? kLower : mode == 1 ? kUpper : kNumbers; }

// The shared style of the highlighted key: white with black text.
lv_style_t* pressedStyle() {
  static lv_style_t style;
  static bool initialised = false;
  if (!initialised) {
    initialised = true;
    lv_style_init(&style);
    lv_style_set_bg_color(&style, lv_color_hex(0xFFFFFF));
    lv_style_set_bg_opa(&style, LV_OPA_COVER);
    lv_style_set_text_color(&style, lv_color_hex(0x000000));
  }
  return &style;
}

// Drops the last character, a whole UTF-8 sequence (texts may come from remote clients).
void dropLast(std::string& text) {
  if (text.empty()) return;
  size_t cut = text.size() - 1;
  while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80 && text.size() - cut < 4) --cut;
  text.erase(cut);
}

}  // namespace

DrawerKeyboard::DrawerKeyboard(std::string title, std::string* target, const char* initial, size_t maxLength,
                               bool* confirmed)
    : target_(target),
      text_(target ? *target : std::string()),
      title_(std::move(title)),
      maxLength_(maxLength),
      confirmed_(confirmed) {
  if (target_ && initial) *target_ = initial;
  if (confirmed_) *confirmed_ = false;
}

int DrawerKeyboard::keyCount() const { return mode_ < 2 ? kLetterKeys : kNumberKeys; }

bool DrawerKeyboard::draw() {
  lv_style_t* pressed = pressedStyle();
  MenuLayout::frame(title_.c_str());
  lv_obj_t* text = lv_label_create(lv_screen_active());
  lv_obj_set_pos(text, 7, 43);
  lv_obj_set_size(text, 306, 25);
  lv_label_set_long_mode(text, LV_LABEL_LONG_DOT);
  lv_obj_set_style_text_font(text, &lv_font_montserrat_20, LV_PART_MAIN);
  lv_obj_set_style_text_color(text, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
  lv_label_set_text(text, text_.c_str());

  lv_obj_t* kb = lv_keyboard_create(lv_screen_active());
  lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_USER_1, kLower, kLetterWidths);
  lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_USER_2, kUpper, kLetterWidths);
  lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_USER_3, kNumbers, kNumberWidths);
  lv_keyboard_set_mode(kb, mode_ == 0   ? LV_KEYBOARD_MODE_USER_1
                           : mode_ == 1 ? LV_KEYBOARD_MODE_USER_2
                                        : LV_KEYBOARD_MODE_USER_3);
  lv_obj_add_style(kb, pressed, LV_PART_ITEMS | LV_STATE_CHECKED);
  lv_obj_set_pos(kb, 6, 73);
  lv_obj_set_size(kb, 308, 90);
  lv_obj_set_align(kb, LV_ALIGN_DEFAULT);
  lv_buttonmatrix_set_button_ctrl(kb, uint32_t(key_), LV_BUTTONMATRIX_CTRL_CHECKED);
  return true;
}

void DrawerKeyboard::close() {
  closed_ = true;
  EventDispatcher::closeScreen(this);
}

void DrawerKeyboard::press() {
  const char* key = keyText(mapOf(mode_), key_);
  bool letters = mode_ < 2;
  if (key_ == 0) {
    mode_ += letters ? 2 : -2;  // numbers and back, keeping the case
  } else if (letters && key_ == 12) {
    mode_ ^= 1;
  } else if (std::strcmp(key, LV_SYMBOL_BACKSPACE) == 0) {
    dropLast(text_);
  } else if (std::strcmp(key, LV_SYMBOL_OK) == 0) {
    if (target_) *target_ = text_;
    if (confirmed_) *confirmed_ = true;
    close();
  } else if (std::strcmp(key, LV_SYMBOL_CLOSE) == 0) {
    close();
  } else if (text_.size() < maxLength_) {
    text_ += key;
  }
}

bool DrawerKeyboard::onEvent(int code) {
  if (closed_) return true;
  switch (code) {
    case ScreenCode::turnRight:
      key_ = key_ + 1 < keyCount() ? key_ + 1 : 0;
      break;
    case ScreenCode::turnLeft:
      key_ = key_ > 0 ? key_ - 1 : keyCount() - 1;
      break;
    case ScreenCode::browseRelease:
      press();
      break;
    case EventCode::tick:
      tickPhase_ = tickPhase_ < 1 ? tickPhase_ + 1 : -1;
      break;
    case ScreenCode::back:
      close();
      break;
    default:
      break;
  }
  return true;
}
