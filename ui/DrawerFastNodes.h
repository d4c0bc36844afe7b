#pragma once
// A test slider in the monochrome buffer: a bar from 0 to 1 that the main encoder moves by 0.1;
// BROWSE closes it.
#include "ui/Listener.h"

class DrawerFastNodes : public Listener {
 public:
  DrawerFastNodes() = default;

  bool draw() override;
  // Every code is consumed.
  bool onEvent(int code) override;

  float getValue() const { return value_; }

 private:
  float value_ = 0.5f;
};

// The framed bar both slider overlays draw at (10, 28)..(117, 45), filled to `fraction` (0..1).
void draw_glcd_slider(float fraction);
