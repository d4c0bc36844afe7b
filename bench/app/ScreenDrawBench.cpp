// One redraw of the home screen and of the signal-chain screen over the unit's whole tree, as the
// system thread does it every 60 ms: clear, rebuild the screen's objects, render and send what
// changed to a 320 x 240 RGB565 framebuffer. The home screen's meters move: the chain plays the
// generated signal between two draws (not timed).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/Varnock.h"
#include "audio/SimulatedCodec.h"
#include "bench/QuietStdout.h"
#include "effects/NamPlayer.h"
#include "nodes/System.h"
#include "tools/render/OfflineUnit.h"
#include "ui/Chain.h"
#include "ui/EventDispatcher.h"
#include "ui/Home.h"
#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lvgl.h"

namespace {

// The unit (built once per process) and a display like the board's.
struct Screens {
  Screens() {
    lv_init();
    lv_display_t* display = lv_display_create(320, 170);
    lv_display_set_offset(display, 0, 35);
    lvgl::setDisplayOutput(display, std::make_unique<lvgl::MemoryFramebuffer>(320, 240));
    ready = unit.ready() && unit.attach(codec);
  }
  OfflineUnit unit;
  SimulatedCodec codec{false};
  bool ready = false;
};

// The unit's application, or null (and the benchmark skipped) when the unit did not start.
Screens* screens(benchmark::State& state) {
  static Screens s;
  if (s.ready) return &s;
  state.SkipWithError("the unit did not start");
  return nullptr;
}

void redraw(Listener* screen) {
  lv_obj_clean(lv_screen_active());
  screen->draw();
  lv_timer_handler();
}

void BM_HomeScreenDrawMetersMoving(benchmark::State& state) {
  QuietStdout quiet;
  Screens* s = screens(state);
  if (s == nullptr) return;
  Varnock& app = s->unit.app();
  Home* home = new Home(System::appNode(), nullptr, app.getPresetNode(), app.getTuner(), app.getTempo(),
                        app.getAssignNodes());
  NamPlayer* amp = app.getNamAmp();
  home->setControls(amp->getLow(), amp->getMid(), amp->getTreble(), amp->getGain());
  home->setVolumeNode(app.getVolumeNode());
  home->setLevelNode(app.getLevelNode());
  home->setTuner(app.getTuner());
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 180; ++i) s->unit.step();  // 60 ms of audio
    state.ResumeTiming();
    redraw(home);
  }
  EventDispatcher::resetForTest();
}
BENCHMARK(BM_HomeScreenDrawMetersMoving)->Unit(benchmark::kMillisecond);

void BM_ChainScreenDraw(benchmark::State& state) {
  QuietStdout quiet;
  Screens* s = screens(state);
  if (s == nullptr) return;
  Varnock& app = s->unit.app();
  Chain* chain = new Chain(System::appNode(), nullptr, app.getPresetNode(), app.getLevelNode(), app.getVolumeNode(),
                           app.getAssignNodes());
  // On the fourth block: the row scrolled, the block's quick parameters on the tiles.
  for (int i = 0; i < 4; ++i) chain->onEvent(10);
  for (auto _ : state) redraw(chain);
  EventDispatcher::resetForTest();
}
BENCHMARK(BM_ChainScreenDraw)->Unit(benchmark::kMillisecond);

}  // namespace
