#pragma once
// An item holding a colour as six hexadecimal digits (red, green, blue), stepped by hue.
#include <string>

#include "nodes/NodeItem.h"

class NodeColor : public NodeItem {
 public:
  // An item of type "color"; value and default both take value.
  NodeColor(Node* parent, const char* key, const char* label, std::string value);

  // Five degrees of hue up or down at full saturation and half lightness.
  void edit(bool up) override;

  // The hue in degrees, 0 to below 360; 0 (with an error line) when the text is no colour.
  float getHue();
  // The channels 0..255; 0 when the text is no colour.
  int getR();
  int getG();
  int getB();
  // Sets the colour of that hue (clamped to 0..360) at full saturation and half lightness.
  void hueToS100L50(float hue);

  // The channels of a colour text (six hexadecimal digits); false when it is no colour. For a
  // screen that reads the value once and derives all it shows from that one copy.
  static bool channelsOf(const std::string& text, int rgb[3]);
  // The hue in degrees, 0 to below 360, of three channels 0..255.
  static float hueOf(const int rgb[3]);

 protected:
  // Only a colour: six hexadecimal digits, either case.
  bool acceptsText(const std::string& text) const override;
};
