#pragma once
// The array editor: an array node's values as a chart in the monochrome buffer, with a side menu
// ("X1"/"X10" step, "Add", "Del", "Back") and a bottom line of the point under the cursor (or the
// scale's minimum and maximum). The main encoder moves the cursor; while BROWSE is held it edits
// the point under the cursor by one step of its decimals, or ten with "X10". While the editor is
// on top the colour display shows the buffer scaled 2x.
#include <vector>

#include "ui/GlcdChart.h"
#include "ui/Listener.h"

class NodeArray;

class DrawerArray : public Listener {
 public:
  explicit DrawerArray(NodeArray* node);

  bool draw() override;
  // Every code is consumed except the idle code.
  bool onEvent(int code) override;

  int getCursor() const { return cursor_; }
  bool isHeld() const { return held_; }
  bool isStepX10() const { return stepX10_; }

 private:
  void reload();
  int count() const { return int(values_.size()); }
  void drawMenu() const;
  void drawBottomLine();
  void release();

  NodeArray* node_;
  GlcdChart chart_;
  std::vector<float> values_;
  int cursor_;
  int ticks_ = 0;
  bool stepX10_ = false;
  bool held_ = false;
};
