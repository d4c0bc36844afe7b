#include "app/PanelControls.h"

#include "app/InputScanner.h"

namespace {
using S = InputScanner;
constexpr auto enc = S::encoderBits;
}  // namespace

// Keys in columns, one per encoder and its button: the top letter row turns clockwise, the row
// below turns back, the bottom row presses the button; the footswitches are the digits.
const PanelControl panelControls[kPanelControls] = {
    {"fs1", S::footswitch1Bit, -1, -1, "1", nullptr},
    {"fs2", S::footswitch2Bit, -1, -1, "2", nullptr},
    {"fs3", S::footswitch3Bit, -1, -1, "3", nullptr},
    {"browse", S::browseBit, -1, -1, "Z", nullptr},
    {"btn2", S::button2Bit, -1, -1, "X", nullptr},
    {"btn3", S::button3Bit, -1, -1, "C", nullptr},
    {"btn4", S::button4Bit, -1, -1, "V", nullptr},
    {"btn5", S::button5Bit, -1, -1, "B", nullptr},
    {"enc1", -1, enc[0].a, enc[0].b, "Q", "A"},
    {"enc2", -1, enc[1].a, enc[1].b, "W", "S"},
    {"enc3", -1, enc[2].a, enc[2].b, "E", "D"},
    {"enc4", -1, enc[3].a, enc[3].b, "R", "F"},
    {"enc5", -1, enc[4].a, enc[4].b, "T", "G"},
};

const PanelControl* findPanelControl(const std::string& name) {
  for (const PanelControl& c : panelControls)
    if (name == c.name) return &c;
  return nullptr;
}

const PanelControl* findPanelKey(const std::string& key, bool* back) {
  for (const PanelControl& c : panelControls) {
    if (key == c.key) {
      *back = false;
      return &c;
    }
    if (c.keyBack && key == c.keyBack) {
      *back = true;
      return &c;
    }
  }
  return nullptr;
}
