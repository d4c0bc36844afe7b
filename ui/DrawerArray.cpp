#include "ui/DrawerArray.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "nodes/NodeArray.h"
#include "nodes/NodeTemp.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/GlcdView.h"
#include "ui/ScreenCodes.h"

namespace {

const char* const kCelsius = "\xB0" "C";
constexpr uint8_t kMenuX0 = 100, kMenuX1 = 124;
constexpr uint8_t kLineY = 57;

// A value and its unit as the bottom line shows them: temperatures in the unit the user chose.
std::string withUnit(const char* format, int decimals, float value, const char* unit) {
  std::string shownUnit = unit ? unit : "";
  if (shownUnit == kCelsius) {
    value = NodeTemp::convertTemperature(value);
    shownUnit = NodeTemp::getTemperatureUnit();
  }
  char text[64];
  snprintf(text, sizeof text, format, decimals, double(value), shownUnit.c_str());
  return text;
}

// A whole x position, kept within what the bottom line can print.
int wholeX(double x) {
  if (!(std::fabs(x) < 1e6)) return 0;  // also NaN
  return int(x);
}

}  // namespace

DrawerArray::DrawerArray(NodeArray* node) : node_(node), cursor_(node ? node->getLength() + 3 : 3) {}

void DrawerArray::reload() {
  values_.clear();
  if (!node_) return;
  int n = node_->getLength();
  for (int i = 0; i < n; ++i) values_.push_back(node_->getValueAt(i));
}

bool DrawerArray::draw() {
  if (!node_ || !node_->isLeaf()) return true;
  reload();
  // The buffer is shown: start from a blank one.
  glcd_clear(false);
  glcd_drawStringFont(1, 1, node_->getDisplayName(), glcd_font_small, 1);
  glcd_drawLine(0, 12, 127, 12, 1);
  const int n = count();
  if (n > 0) {
    chart_.setData(values_.data(), n);
    chart_.setSize(1, 18, 90, 55);
    chart_.setYLimits(0, 250, true, false);
    chart_.setYRange(20, 40, true, true);
    chart_.draw(0, n - 1, cursor_ < n ? cursor_ : -1);
  }
  drawMenu();
  if (n > 0) drawBottomLine();
  GlcdView::show();
  return true;
}

void DrawerArray::drawMenu() const {
  const int n = count();
  struct Entry {
    const char* text;
    uint8_t y0;
  } entries[] = {{stepX10_ ? "X10" : "X1", 17}, {"Add", 27}, {"Del", 37}, {"Back", 47}};
  for (int k = 0; k < 4; ++k) {
    bool on = cursor_ == n + k;
    uint8_t y0 = entries[k].y0, y1 = uint8_t(y0 + 9);
    if (on) glcd_fillRect(kMenuX0, y0, kMenuX1, y1, 1);
    else glcd_drawRect(kMenuX0, y0, kMenuX1, y1, 1);
    glcd_drawStringFont(kMenuX0 + 1, uint8_t(y0 + 2), entries[k].text, glcd_font_small, on ? 2 : 1);
  }
}

void DrawerArray::drawBottomLine() {
  const char* unit = node_->getUnit();
  std::string left, right;
  if (cursor_ >= 0 && cursor_ < count()) {
    int decimals = node_->getDecimals() < 0 ? 2 : node_->getDecimals();
    left = withUnit("VAL %.*f%s", decimals, values_[size_t(cursor_)], unit);
    int x = wholeX(double(node_->getXStart()) + double(cursor_) * double(node_->getXStep()));
    const char* xUnit = node_->getXUnit() ? node_->getXUnit() : "";
    char text[48];
    if (std::strcmp(xUnit, "s") == 0) snprintf(text, sizeof text, "CUR %01d:%02d", x / 60, x % 60);
    else snprintf(text, sizeof text, "CUR %d%s", x, xUnit);
    right = text;
  } else {
    left = withUnit("MIN %.*f%s", 0, chart_.getMin(), unit);
    right = withUnit("MAX %.*f%s", 0, chart_.getMax(), unit);
  }
  glcd_drawStringFont(1, kLineY, left.c_str(), glcd_font_small, 1);
  glcd_drawStringFontRightAligned(92, kLineY, right.c_str(), glcd_font_small, 1);
}

void DrawerArray::release() {
  held_ = false;
  const int n = count();
  if (cursor_ == n) {
    stepX10_ = !stepX10_;
  } else if (cursor_ == n + 1) {
    float value = n > 0 ? values_.back() : node_->getMin();
    if (node_->setValueAt(value, n)) {
      reload();
      ++cursor_;
    }
  } else if (cursor_ == n + 2) {
    if (n > 0 && node_->setLength(n - 1)) {
      reload();
      --cursor_;
    }
  } else if (cursor_ == n + 3) {
    EventDispatcher::closeScreen(this);
  }
}

bool DrawerArray::onEvent(int code) {
  if (code == EventCode::idle) {
    EventDispatcher::closeScreen(this);
    return false;
  }
  if (!node_) return true;
  reload();
  const int n = count();
  if (cursor_ > n + 3) cursor_ = n + 3;  // points went meanwhile
  switch (code) {
    case ScreenCode::turnRight:
    case ScreenCode::turnLeft: {
      bool up = code == ScreenCode::turnRight;
      if (held_ && cursor_ < n) {
        for (int k = stepX10_ ? 10 : 1; k > 0; --k) node_->editAt(cursor_, up);
        reload();
      } else if (up && cursor_ < n + 3) {
        ++cursor_;
      } else if (!up && cursor_ > 0) {
        --cursor_;
      }
      break;
    }
    case ScreenCode::browsePress:
      held_ = true;
      break;
    case ScreenCode::browseHoldRelease:
      held_ = false;
      break;
    case ScreenCode::browseRelease:
      release();
      break;
    case EventCode::tick:
      ++ticks_;
      break;
    default:
      break;
  }
  return true;
}
