#include "ui/DrawerFastNodes.h"

#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/ScreenCodes.h"

void draw_glcd_slider(float fraction) {
  if (!(fraction > 0.0f)) fraction = 0.0f;  // also NaN
  if (fraction > 1.0f) fraction = 1.0f;
  glcd_drawLine(10, 28, 117, 28, 1);
  glcd_drawLine(10, 45, 117, 45, 1);
  // The sides stand one pixel outside the fill's span.
  glcd_drawLine(9, 28, 9, 45, 1);
  glcd_drawLine(118, 28, 118, 45, 1);
  int end = 10 + int(fraction * 107.0f);
  if (end > 10) glcd_fillRect(10, 29, uint8_t(end), 44, 1);
}

bool DrawerFastNodes::draw() {
  glcd_clear(false);
  glcd_drawString(10, 16, "Title", 1);
  draw_glcd_slider(value_);
  return true;
}

bool DrawerFastNodes::onEvent(int code) {
  // Tenths added up in binary drift past 0.9 and 0.1: compare with room for that.
  constexpr float slack = 1e-4f;
  if (code == ScreenCode::turnRight && value_ <= 0.9f + slack) value_ += 0.1f;
  else if (code == ScreenCode::turnLeft && value_ >= 0.1f - slack) value_ -= 0.1f;
  else if (code == ScreenCode::browseRelease) EventDispatcher::closeScreen(this);
  return true;
}
