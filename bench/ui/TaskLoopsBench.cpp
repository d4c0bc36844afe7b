// The system thread's work: every 10 ms a dispatch, every sixth pass the display rendered, a redraw
// queued and the screen cleared; the next pass rebuilds the screen.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/QuietStdout.h"
#include "ui/EventDispatcher.h"
#include "ui/LCD.h"
#include "ui/Listener.h"
#include "ui/TaskLoops.h"
#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lvgl.h"

namespace {

// A screen of the usual weight: a title, eight value labels and a level bar, with a changing value.
class BusyScreen : public Listener {
 public:
  bool draw() override {
    lv_obj_t* screen = lv_screen_active();
    lv_obj_t* title = lv_label_create(screen);
    lv_obj_set_style_text_font(title, &lv_font_montserrat_28, 0);
    lv_label_set_text(title, "Preset 12");
    for (int i = 0; i < 8; ++i) {
      lv_obj_t* label = lv_label_create(screen);
      lv_obj_set_pos(label, 10 + 75 * (i % 4), 60 + 40 * (i / 4));
      lv_label_set_text(label, std::to_string(value_ + i).c_str());
    }
    lv_obj_t* bar = lv_bar_create(screen);
    lv_obj_set_pos(bar, 10, 150);
    lv_obj_set_size(bar, 300, 10);
    lv_bar_set_value(bar, value_ % 100, LV_ANIM_OFF);
    ++value_;
    return true;
  }
  bool onEvent(int) override { return false; }

 private:
  int value_ = 0;
};

// Six passes: one in which the screen draws, one in which the display renders and is cleared.
void BM_SystemLoopRefreshPeriod(benchmark::State& state) {
  QuietStdout quiet;
  setenv("PEDALYARD_HOST", "1", 1);
  unsetenv("PEDALYARD_DISPLAY");
  EventDispatcher::resetForTest();
  resetTaskLoopsForTest();
  LCD::initialize();
  new BusyScreen();
  auto* framebuffer = dynamic_cast<lvgl::MemoryFramebuffer*>(lvgl::displayOutput(lv_display_get_default()));
  const int before = framebuffer ? framebuffer->frames() : 0;
  for (auto _ : state)
    for (int pass = 0; pass < refreshPasses; ++pass) system_tasks_step();
  // Every period sends a new frame: the values on the screen change at each draw.
  state.counters["frames/period"] =
      framebuffer ? double(framebuffer->frames() - before) / double(state.iterations()) : 0.0;
  state.counters["fonts"] = lv_font_files_found() ? 1 : 0;
  EventDispatcher::resetForTest();
  resetTaskLoopsForTest();
  lv_deinit();
  unsetenv("PEDALYARD_HOST");
}
BENCHMARK(BM_SystemLoopRefreshPeriod)->Unit(benchmark::kMicrosecond);

}  // namespace
