// The screen loop redraws every 60 ms: clear, rebuild the objects, render, send what changed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/QuietStdout.h"
#include "tests/ui/Scenes.h"
#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lvgl.h"

namespace {

// Home screen with moving meters, rebuilt and drawn into a 320 x 240 RGB565 framebuffer at row 35.
void BM_HomeScreenRedraw(benchmark::State& state) {
  QuietStdout quiet;
  lv_init();
  lv_display_t* d = lv_display_create(320, 170);
  lv_display_set_offset(d, 0, 35);
  lvgl::setDisplayOutput(d, std::make_unique<lvgl::MemoryFramebuffer>(320, 240));
  int meter = 0;
  for (auto _ : state) {
    lv_obj_clean(lv_screen_active());
    scenes::home(meter++);
    lv_timer_handler();
  }
  lv_deinit();
}
BENCHMARK(BM_HomeScreenRedraw)->Unit(benchmark::kMillisecond);

// The menu screen, the one with the most text.
void BM_MenuScreenRedraw(benchmark::State& state) {
  QuietStdout quiet;
  lv_init();
  lv_display_t* d = lv_display_create(320, 170);
  lvgl::setDisplayOutput(d, std::make_unique<lvgl::MemoryFramebuffer>(320, 240));
  for (auto _ : state) {
    lv_obj_clean(lv_screen_active());
    scenes::menu();
    lv_obj_invalidate(lv_screen_active());
    lv_timer_handler();
  }
  lv_deinit();
}
BENCHMARK(BM_MenuScreenRedraw)->Unit(benchmark::kMillisecond);

// The conversion of a whole 320 x 170 frame to RGB565 alone.
void BM_Rgb565FullFrame(benchmark::State& state) {
  std::vector<uint32_t> px(320 * 170);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u);
  std::vector<uint8_t> fb(320 * 240 * 2);
  lvgl::Frame f{px.data(), 320, 170, 320};
  for (auto _ : state) {
    lvgl::blitRgb565(f, lv_area_t{0, 0, 319, 169}, fb.data(), 640, 320, 240, 0, 35);
    benchmark::DoNotOptimize(fb.data());
  }
}
BENCHMARK(BM_Rgb565FullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
