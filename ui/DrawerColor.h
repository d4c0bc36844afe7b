#pragma once
// A colour editor in the monochrome buffer: red, green and blue sliders of a six-digit colour
// text (RRGGBB), "Back" (restores the text as it was) and "Save". BROWSE on a channel starts or
// ends editing it with the main encoder, one step of 0..255 per detent, written through at once.
#include <string>

#include "ui/Listener.h"

class DrawerColor : public Listener {
 public:
  DrawerColor(std::string title, std::string* target);

  bool draw() override;
  // Every code is consumed.
  bool onEvent(int code) override;

  int getColor() const { return color_; }
  int getCursor() const { return cursor_; }
  bool isEditing() const { return editing_; }

 private:
  int channel(int k) const { return (color_ >> (16 - 8 * k)) & 0xFF; }
  void write(const std::string& text);
  void writeColor();

  std::string* target_;
  std::string original_;
  std::string title_;
  int color_;
  int cursor_ = 0;
  int blink_ = 0;
  bool editing_ = false;
};
