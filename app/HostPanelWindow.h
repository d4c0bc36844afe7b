#pragma once
// The strip the PC window shows beside the display: the panel's LEDs as the simulated panel's
// outputs drive them (brightness from their PWM duty), and the keys that work the panel
// (PanelControls.h): a key held down holds its footswitch or button, an encoder key turns one
// detent per press and per key repeat, and the pedal keys move the expression pedal a step per
// press and per key repeat.
#include <cstdint>

#include "ui/lvgl/DisplayOutput.h"

class SimulatedAds1115;
class SimulatedPanel;

class HostPanelWindow : public lvgl::WindowPanel {
 public:
  // The pedal keys work `pedal`, the host's converter when null.
  explicit HostPanelWindow(SimulatedPanel& panel, SimulatedAds1115* pedal = nullptr);

  int32_t width() const override { return 130; }
  void draw(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override;
  void key(const char* name, bool down, bool repeat) override;

  // The LEDs: three RGB footswitch LEDs, then ground lift and headphone mono.
  struct Led {
    const char* label;
    int red, green, blue;  // outputs; a one-colour LED names the same output three times
  };
  static constexpr int kLeds = 5;
  static const Led leds[kLeds];
  // The share of frames (0..1) in which each output was on since the previous call.
  void measure(float duty[24]);

 private:
  SimulatedPanel& panel_;
  SimulatedAds1115& pedal_;
  long lastOn_[24] = {};
  long lastFrames_ = 0;
  float duty_[24] = {};
};
