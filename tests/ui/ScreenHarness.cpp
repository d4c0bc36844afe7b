#include "tests/ui/ScreenHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/Codec.h"
#include "ui/EventDispatcher.h"
#include "ui/TaskLoops.h"

int64_t ScreenHarness::now = 1000000000;

bool ToneCodec::audioRead(float) {
  float (*buf)[Codec::kFrames] = Codec::getAudio();
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) {
      buf[c][f] = amplitude[c] * float(std::sin(phase_[c]));
      phase_[c] = std::fmod(phase_[c] + 2.0 * M_PI * hz[c] / Codec::kSampleRate, 2.0 * M_PI);
    }
  return true;
}

void FrameRecorder::show(const lvgl::Frame& frame, const lv_area_t&, int32_t, int32_t) {
  Shown shown;
  shown.pixels.reserve(size_t(frame.width) * frame.height);
  for (int32_t y = 0; y < frame.height; ++y)
    shown.pixels.insert(shown.pixels.end(), frame.pixels + size_t(y) * frame.stride,
                        frame.pixels + size_t(y) * frame.stride + frame.width);
  std::vector<lv_obj_t*> stack{lv_screen_active()};
  while (!stack.empty()) {
    lv_obj_t* obj = stack.back();
    stack.pop_back();
    if (const char* text = obj->kind == lvgl::Kind::Label ? lv_label_get_text(obj) : nullptr)
      shown.texts.push_back(text);
    for (auto it = obj->children.rbegin(); it != obj->children.rend(); ++it) stack.push_back(*it);
  }
  frames.push_back(std::move(shown));
  if (onFrame) onFrame(frames.back().texts);
}

void ScreenHarness::SetUp() {
  AudioFixture::SetUp();
  EventDispatcher::resetForTest();
  setNow(1000000000);
  lv_init();
  display = lv_display_create(320, 170);
  auto output = std::make_unique<FrameRecorder>();
  recorder = output.get();
  lvgl::setDisplayOutput(display, std::move(output));
}

void ScreenHarness::TearDown() {
  EventDispatcher::resetForTest();
  lv_deinit();
  runner.reset();
  AudioFixture::TearDown();
}

void ScreenHarness::setNow(int64_t us) {
  now = us;
  setTimeSource([] { return now; });
}

void ScreenHarness::send(std::initializer_list<int> codes) {
  for (int code : codes) EventDispatcher::addEvent(code);
  refresh();
}

void ScreenHarness::refresh() {
  // A hidden marker goes with the next clear; the pass after the clear carries out the redraw.
  for (int pass = 0; pass < 100; ++pass) {
    lv_obj_t* marker = lv_obj_create(lv_screen_active());
    lv_obj_add_flag(marker, LV_OBJ_FLAG_HIDDEN);
    system_tasks_loop();
    if (lv_obj_get_child_count(lv_screen_active()) == 0) {
      system_tasks_loop();
      return;
    }
    lv_obj_delete(marker);
  }
  ADD_FAILURE() << "the display was never refreshed";
}

void ScreenHarness::play(size_t blocks) {
  if (!runner) {
    runner = std::make_unique<OfflineRunner>(tone);
    ASSERT_TRUE(runner->ready());
  }
  runner->run(blocks);
}

std::vector<lv_obj_t*> ScreenHarness::objects() {
  std::vector<lv_obj_t*> out;
  std::vector<lv_obj_t*> stack{lv_screen_active()};
  while (!stack.empty()) {
    lv_obj_t* obj = stack.back();
    stack.pop_back();
    if (obj != lv_screen_active()) out.push_back(obj);
    for (auto it = obj->children.rbegin(); it != obj->children.rend(); ++it) stack.push_back(*it);
  }
  lv_obj_update_layout(lv_screen_active());
  return out;
}

std::vector<std::string> ScreenHarness::texts() {
  std::vector<std::string> out;
  for (lv_obj_t* obj : ofKind(lvgl::Kind::Label)) out.push_back(lv_label_get_text(obj));
  return out;
}

bool ScreenHarness::shows(const std::string& text) {
  std::vector<std::string> all = texts();
  return std::find(all.begin(), all.end(), text) != all.end();
}

lv_obj_t* ScreenHarness::label(const std::string& text) {
  for (lv_obj_t* obj : ofKind(lvgl::Kind::Label))
    if (text == lv_label_get_text(obj)) return obj;
  return nullptr;
}

std::vector<lv_obj_t*> ScreenHarness::ofKind(lvgl::Kind kind) {
  std::vector<lv_obj_t*> out;
  for (lv_obj_t* obj : objects())
    if (obj->kind == kind) out.push_back(obj);
  return out;
}

lv_obj_t* ScreenHarness::at(lvgl::Kind kind, int32_t x, int32_t y) {
  for (lv_obj_t* obj : ofKind(kind))
    if (obj->coords.x1 == x && obj->coords.y1 == y) return obj;
  return nullptr;
}

std::string ScreenHarness::textAt(int32_t x, int32_t y) {
  lv_obj_t* obj = at(lvgl::Kind::Label, x, y);
  return obj ? lv_label_get_text(obj) : "<none>";
}

uint32_t ScreenHarness::pixel(int x, int y) {
  lvgl::Frame f = frame();
  return f.pixels[size_t(y) * f.stride + x] & 0xFFFFFF;
}

bool ScreenHarness::everShown(const std::string& text) {
  for (const FrameRecorder::Shown& shown : recorder->frames)
    if (std::find(shown.texts.begin(), shown.texts.end(), text) != shown.texts.end()) return true;
  return false;
}

uint32_t rgb(lv_color_t c) { return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue; }

::testing::AssertionResult matchesGoldenExcept(const std::string& name, const lvgl::Frame& frame,
                                               const std::vector<lv_area_t>& skip) {
  const char* update = std::getenv("PEDALYARD_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") return matchesGolden(name, frame);
  std::vector<uint32_t> golden;
  int32_t w = 0, h = 0;
  const std::string path = std::string(PEDALYARD_SOURCE_DIR) + "/tests/ui/golden/" + name + ".png";
  if (!lvgl::readPng(path, &golden, &w, &h) || w != frame.width || h != frame.height)
    return ::testing::AssertionFailure() << "no golden image " << path << " of the frame's size";
  std::vector<uint32_t> masked(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool skipped = std::any_of(skip.begin(), skip.end(), [&](const lv_area_t& a) {
        return x >= a.x1 && x <= a.x2 && y >= a.y1 && y <= a.y2;
      });
      masked[size_t(y) * w + x] = skipped ? golden[size_t(y) * w + x] : frame.pixels[size_t(y) * frame.stride + x];
    }
  return matchesGolden(name, lvgl::Frame{masked.data(), w, h, w});
}
