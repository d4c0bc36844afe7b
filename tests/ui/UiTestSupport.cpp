#include "tests/ui/UiTestSupport.h"

#include <cstdio>
#include <vector>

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
