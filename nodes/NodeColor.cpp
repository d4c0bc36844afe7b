#include "nodes/NodeColor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "porting/LogText.h"

namespace {
// One channel of a hue at full saturation and half lightness, from its position 0..1 on the hue
// circle. Single precision, as the stored colours were computed.
int channel(float x) {
  if (x < 1.0f / 6.0f) return static_cast<int>(x * 1530.0f + 0.5f);
  if (x < 0.5f) return 255;
  if (x < 2.0f / 3.0f) return static_cast<int>((2.0f / 3.0f - x) * 1530.0f + 0.5f);
  return 0;
}

float wrap(float x) { return x > 1.0f ? x - 1.0f : x; }
}  // namespace

NodeColor::NodeColor(Node* parent, const char* key, const char* label, std::string value)
    : NodeItem(parent, key, label, value, "color", value) {}

bool NodeColor::channelsOf(const std::string& text, int rgb[3]) {
  unsigned r = 0, g = 0, b = 0;
  if (sscanf(text.c_str(), "%02x%02x%02x", &r, &g, &b) != 3) return false;
  rgb[0] = static_cast<int>(r);
  rgb[1] = static_cast<int>(g);
  rgb[2] = static_cast<int>(b);
  return true;
}

bool NodeColor::acceptsText(const std::string& text) const {
  return text.size() == 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; });
}

int NodeColor::getR() {
  int rgb[3];
  return channelsOf(getValue(), rgb) ? rgb[0] : 0;
}

int NodeColor::getG() {
  int rgb[3];
  return channelsOf(getValue(), rgb) ? rgb[1] : 0;
}

int NodeColor::getB() {
  int rgb[3];
  return channelsOf(getValue(), rgb) ? rgb[2] : 0;
}

float NodeColor::getHue() {
  int rgb[3];
  std::string text = getValue();
  if (!channelsOf(text, rgb)) {
    printf("ERROR (%s): Wrong format %s\n", "NodeColor", logText(text).c_str());
    return 0;
  }
  return hueOf(rgb);
}

float NodeColor::hueOf(const int rgb[3]) {
  float r = rgb[0] * (1.0f / 255), g = rgb[1] * (1.0f / 255), b = rgb[2] * (1.0f / 255);
  float mx = std::max({r, g, b});
  float mn = std::min({r, g, b});
  float d = mx - mn;
  if (d == 0) return 0;
  float h;
  if (mx == r)
    h = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g)
    h = 2 + (b - r) / d;
  else
    h = 4 + (r - g) / d;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

void NodeColor::hueToS100L50(float hue) {
  hue = std::clamp(hue, 0.0f, 360.0f);
  float t = hue / 360.0f;
  float third = 1.0f / 3.0f;
  int r = channel(wrap(t + third));
  int g = channel(wrap(t));
  int b = channel(wrap(hue < 120 ? t + 2.0f / 3.0f : t - third));
  char text[8];
  snprintf(text, sizeof(text), "%02x%02x%02x", r & 0xFF, g & 0xFF, b & 0xFF);
  setValue(text);
}

void NodeColor::edit(bool up) {
  float hue = getHue();
  printf("I (%s): %f\n", "NodeColorEdit", static_cast<double>(hue));
  if (up)
    hueToS100L50(hue < 354 ? hue + 5 : 359);
  else
    hueToS100L50(hue > 5 ? hue - 5 : 0);
}
