#include "tests/ui/UiTestSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "ui/lvgl/lv_private.h"

namespace {

void collectLabels(const lv_obj_t* obj, std::vector<const lv_obj_t*>& out) {
  for (const lv_obj_t* c : obj->children) {
    if (c->kind == lvgl::Kind::Label) out.push_back(c);
    collectLabels(c, out);
  }
}

// How far a glyph's outline may cross the edge of its text area, in pixels.
constexpr double kFringe = 0.25;

bool inside(const lvgl::GlyphInk& g, const lv_area_t& box) {
  return g.left >= box.x1 - kFringe && g.top >= box.y1 - kFringe && g.right <= box.x2 + 1 + kFringe &&
         g.bottom <= box.y2 + 1 + kFringe;
}

// Pixels from the first to the last one, as "(x1,y1)..(x2,y2)".
std::string pixels(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  char text[80];
  snprintf(text, sizeof text, "(%d,%d)..(%d,%d)", int(x1), int(y1), int(x2), int(y2));
  return text;
}

}  // namespace

::testing::AssertionResult matchesGolden(const std::string& name, const lvgl::Frame& frame, int tolerance,
                                         int maxOff) {
  std::string path = std::string(PEDALYARD_SOURCE_DIR) + "/tests/ui/golden/" + name + ".png";
  const char* update = std::getenv("PEDALYARD_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    if (!lvgl::writePng(path, frame)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::vector<uint32_t> golden;
  int32_t w = 0, h = 0;
  if (!lvgl::readPng(path, &golden, &w, &h))
    return ::testing::AssertionFailure() << "no golden image " << path << " (PEDALYARD_UPDATE_GOLDEN=1 makes it)";
  if (w != frame.width || h != frame.height)
    return ::testing::AssertionFailure() << "golden is " << w << "x" << h << ", frame " << frame.width << "x"
                                         << frame.height;
  int off = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t a = golden[size_t(y) * w + x], b = frame.pixels[size_t(y) * frame.stride + x];
      for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) {
          ++off;
          break;
        }
    }
  if (off > maxOff) {
    std::string actual = std::string(PEDALYARD_BINARY_DIR) + "/" + name + ".actual.png";
    lvgl::writePng(actual, frame);
    return ::testing::AssertionFailure() << off << " pixels differ from " << path << "; this frame: " << actual;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult textInsideLabels(const lv_obj_t* root) {
  std::vector<const lv_obj_t*> labels;
  collectLabels(root, labels);
  std::ostringstream faults;
  for (const lv_obj_t* l : labels) {
    const lvgl::LabelInk ink = lvgl::labelInk(l);
    double left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    bool cut = false;
    for (const lvgl::GlyphInk& g : ink.glyphs) {
      cut = cut || !inside(g, ink.text_area);
      left = std::min(left, g.left), top = std::min(top, g.top);
      right = std::max(right, g.right), bottom = std::max(bottom, g.bottom);
    }
    if (!cut) continue;
    const lv_area_t& a = ink.text_area;
    faults << "\n  label \"" << lv_label_get_text(l) << "\" draws text in " << pixels(a.x1, a.y1, a.x2, a.y2)
           << ", its glyphs need "
           << pixels(int32_t(std::floor(left)), int32_t(std::floor(top)), int32_t(std::ceil(right)) - 1,
                     int32_t(std::ceil(bottom)) - 1);
  }
  if (faults.tellp() == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "text cut off at the edge of its label:" << faults.str();
}

HostEnv::HostEnv(const char* display) {
  setenv("PEDALYARD_HOST", "1", 1);
  if (display) setenv("PEDALYARD_DISPLAY", display, 1);
  else unsetenv("PEDALYARD_DISPLAY");
  HostProfile::reload();
}

HostEnv::~HostEnv() {
  unsetenv("PEDALYARD_HOST");
  unsetenv("PEDALYARD_DISPLAY");
  HostProfile::reload();
}
