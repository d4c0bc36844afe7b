#pragma once
// Screens rendered in the test's own process the way the unit draws them, to compare with the
// unit's PNG frames.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "nodes/System.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ScreenSink.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/EventDispatcher.h"
#include "ui/LCD.h"

// A screen as the unit draws it, rendered in this process over a system tree of its own (on a
// home of its own) with a screen underneath, as the unit has one.
inline std::vector<uint32_t> renderHere(const std::function<void()>& draw) {
  TempDir home;
  RecordingCommandRunner runner;
  HostEnv env(nullptr);
  setenv("PEDALYARD_HOME", home.path().c_str(), 1);
  setenv("APP_CALLED", "1", 1);
  HostProfile::reload();
  setCommandRunner(&runner);
  System::initialize("kt0712");
  LCD::initialize();
  new ScreenSink();
  draw();
  lvgl::Frame f = lvgl::displayFrame(lv_display_get_default());
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x) pixels.push_back(f.pixels[size_t(y) * f.stride + x] | 0xFF000000u);
  EventDispatcher::resetForTest();
  lv_deinit();
  System::resetForTest();
  setCommandRunner(nullptr);
  unsetenv("APP_CALLED");
  unsetenv("PEDALYARD_HOME");
  return pixels;
}

