#include "ui/DrawerNodeFloat.h"

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"
#include "ui/DrawerFastNodes.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/ScreenCodes.h"

DrawerNodeFloat::DrawerNodeFloat(NodeFloat* node, int upCode, int downCode, int timeout, std::string title,
                                 NodeEnum* toggle, int toggleCode, std::string text)
    : node_(node),
      upCode_(upCode),
      downCode_(downCode),
      timeout_(timeout),
      title_(std::move(title)),
      toggle_(toggle),
      toggleCode_(toggleCode),
      text_(std::move(text)) {}

bool DrawerNodeFloat::switchedOff() const { return toggle_ && toggle_->isValue(NodeOnOff::OFF); }

bool DrawerNodeFloat::draw() {
  glcd_clear(false);
  glcd_drawString(10, 16, title_.c_str(), 1);
  draw_glcd_slider(node_ ? node_->toSlider() : 0.0f);
  if (switchedOff()) {
    // Every other pixel of the bar cleared, then the notice on a clear box.
    for (int y = 29; y <= 44; ++y)
      for (int x = 10 + (y & 1); x <= 117; x += 2) glcd_drawPixel(uint8_t(x), uint8_t(y), 0);
    glcd_fillRect(47, 30, 75, 44, 0);
    glcd_drawRect(47, 30, 75, 44, 1);
    glcd_drawString(56, 35, "OFF", 1);
  }
  return true;
}

bool DrawerNodeFloat::onEvent(int code) {
  if (node_ && (code == upCode_ || code == downCode_)) {
    node_->edit(code == upCode_);
    idle_ = 0;
    return true;
  }
  if (toggle_ && code == toggleCode_) {
    toggle_->toggle();
    idle_ = 0;
    return true;
  }
  if (code == EventCode::tick) {
    int before = idle_;
    idle_ += 2;
    if (before >= timeout_ * 5 && !closing_) {
      closing_ = true;
      EventDispatcher::closeScreen(this);
    }
    return true;
  }
  return code >= ScreenCode::turnRight && code <= ScreenCode::browseHoldRelease;
}
