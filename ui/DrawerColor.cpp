#include "ui/DrawerColor.h"

#include <cstdio>
#include <cstdlib>

#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/ScreenCodes.h"

namespace {

constexpr int kBack = 3, kSave = 4;
constexpr uint8_t kSliderX0 = 11, kSliderX1 = 106;
const uint8_t kSliderY[3] = {22, 34, 46};
const char* const kChannel[3] = {"R", "G", "B"};

// A colour text as 0xRRGGBB; what is no such number counts as black.
int parse(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 16);
  return end != text.c_str() && v >= 0 && v <= 0xFFFFFF ? int(v) : 0;
}

}  // namespace

DrawerColor::DrawerColor(std::string title, std::string* target)
    : target_(target),
      original_(target ? *target : std::string()),
      title_(std::move(title)),
      color_(parse(original_)) {}

bool DrawerColor::draw() {
  glcd_clear(false);
  glcd_drawStringFont(1, 1, title_.c_str(), glcd_font_small, 1);
  glcd_drawLine(0, 12, 127, 12, 1);
  for (int k = 0; k < 3; ++k) {
    uint8_t y = kSliderY[k];
    glcd_drawString(1, uint8_t(y - 2), kChannel[k], 1);
    glcd_drawLine(kSliderX0, y, kSliderX1, y, 1);
    uint8_t knob = uint8_t(kSliderX0 + channel(k) * (kSliderX1 - kSliderX0) / 255);
    bool marked = cursor_ == k;
    if (marked && editing_) glcd_fillCircle(knob, y, 3, 1);
    else glcd_drawCircle(knob, y, 3, marked ? 2 : 1);
    char value[8];
    snprintf(value, sizeof value, "%d", channel(k));
    glcd_drawStringFontRightAligned(126, uint8_t(y - 2), value, glcd_font_small, 1);
  }
  const char* buttons[2] = {"Back", "Save"};
  for (int b = 0; b < 2; ++b) {
    uint8_t x0 = uint8_t(b * 64), x1 = uint8_t(x0 + 63);
    bool on = cursor_ == kBack + b;
    if (on) glcd_fillRect(x0, 53, x1, 63, 1);
    glcd_drawStringCentered(uint8_t(x0 + 24), 56, 4, buttons[b], on ? 2 : 1);
  }
  return true;
}

void DrawerColor::write(const std::string& text) {
  if (target_) *target_ = text;
}

void DrawerColor::writeColor() {
  char text[8];
  snprintf(text, sizeof text, "%06X", color_ & 0xFFFFFF);
  write(text);
}

bool DrawerColor::onEvent(int code) {
  switch (code) {
    case ScreenCode::turnRight:
    case ScreenCode::turnLeft: {
      int step = code == ScreenCode::turnRight ? 1 : -1;
      if (editing_) {
        int v = channel(cursor_) + step;
        if (v < 0 || v > 255) break;
        int shift = 16 - 8 * cursor_;
        color_ = (color_ & ~(0xFF << shift)) | (v << shift);
        writeColor();
      } else if (cursor_ + step >= 0 && cursor_ + step <= kSave) {
        cursor_ += step;
      }
      break;
    }
    case ScreenCode::browseRelease:
      if (cursor_ < kBack) {
        editing_ = !editing_;
      } else {
        if (cursor_ == kBack) write(original_);
        else writeColor();
        EventDispatcher::closeScreen(this);
      }
      break;
    case EventCode::tick:
      ++blink_;
      break;
    default:
      break;
  }
  return true;
}
