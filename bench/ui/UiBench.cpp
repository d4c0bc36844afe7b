// The screen loop redraws every 60 ms: clear, rebuild the objects, render, send what changed.
// The home and signal-chain screens' draws are measured with the unit's tree (bench/app).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietStdout.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerNode.h"
#include "ui/EventDispatcher.h"
#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lvgl.h"

namespace {

// The node menu over a folder of 60 parameters, the menu with the most rows to pass over: one
// draw (the objects built from the nodes) and its render into the framebuffer.
void BM_NodeMenuDraw(benchmark::State& state) {
  QuietStdout quiet;
  lv_init();
  lv_display_t* d = lv_display_create(320, 170);
  lvgl::setDisplayOutput(d, std::make_unique<lvgl::MemoryFramebuffer>(320, 240));
  NodeItem folder(nullptr, "params", "Parameters", "", "hfolder");
  std::vector<std::unique_ptr<Node>> children;
  static char keys[60][8];
  for (int i = 0; i < 60; ++i) {
    snprintf(keys[i], sizeof keys[i], "p%02d", i);
    children.push_back(std::make_unique<NodeFloat>(&folder, keys[i], keys[i], 0, 100, float(i), "ms", 0.5f, false, 1));
  }
  auto* menu = new DrawerNode(&folder);
  for (int i = 0; i < 30; ++i) menu->onEvent(10);  // half way down
  for (auto _ : state) {
    lv_obj_clean(lv_screen_active());
    menu->draw();
    lv_timer_handler();
  }
  EventDispatcher::resetForTest();
  lv_deinit();
}
BENCHMARK(BM_NodeMenuDraw)->Unit(benchmark::kMillisecond);

// The keyboard: one draw of its text, key maps and highlighted key, and its render.
void BM_KeyboardDraw(benchmark::State& state) {
  QuietStdout quiet;
  lv_init();
  lv_display_t* d = lv_display_create(320, 170);
  lvgl::setDisplayOutput(d, std::make_unique<lvgl::MemoryFramebuffer>(320, 240));
  std::string name = "Clean_2";
  auto* keyboard = new DrawerKeyboard("Save as...", &name);
  int key = 0;
  for (auto _ : state) {
    keyboard->onEvent(key++ % 2 ? 10 : 11);
    lv_obj_clean(lv_screen_active());
    keyboard->draw();
    lv_timer_handler();
  }
  EventDispatcher::resetForTest();
  lv_deinit();
}
BENCHMARK(BM_KeyboardDraw)->Unit(benchmark::kMillisecond);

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
