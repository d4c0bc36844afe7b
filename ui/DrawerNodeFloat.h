#pragma once
// A self-closing value overlay in the monochrome buffer: a float node as a framed bar, stepped by
// two given codes, with an on/off switch toggled by a third; "OFF" and a dotted bar while the
// switch is off. Each tick adds 2 to an idle count that those codes restart; the tick after the
// count reached timeout x 5 closes it.
#include <string>

#include "ui/Listener.h"

class NodeEnum;
class NodeFloat;

class DrawerNodeFloat : public Listener {
 public:
  DrawerNodeFloat(NodeFloat* node, int upCode, int downCode, int timeout, std::string title, NodeEnum* toggle,
                  int toggleCode, std::string text);

  bool draw() override;
  // Its codes and 10 to 15 are consumed; other codes below 10 and from 16 (but the tick) go on.
  bool onEvent(int code) override;

 private:
  bool switchedOff() const;

  NodeFloat* node_;
  int upCode_, downCode_;
  int timeout_;
  std::string title_;
  NodeEnum* toggle_;
  int toggleCode_;
  std::string text_;
  int idle_ = 0;
  bool closing_ = false;
};
