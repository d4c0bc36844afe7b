#include "tests/ui/ScreenHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/AudioProcessor.h"
#include "audio/AudioUSB.h"
#include "audio/Codec.h"
#include "controls/Control.h"
#include "porting/Clock.h"
#include "ui/EventDispatcher.h"

std::atomic<int64_t> ScreenHarness::now{1000000000};

bool ToneCodec::audioRead(float) {
  float (*buf)[Codec::kFrames] = Codec::getAudio();
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) {
      buf[c][f] = amplitude[c] * float(std::sin(phase_[c]));
      phase_[c] = std::fmod(phase_[c] + 2.0 * M_PI * hz[c] / Codec::kSampleRate, 2.0 * M_PI);
    }
  return true;
}

void ScreenHarness::resetAudio() {
  AudioProcessor::resetForTest();
  AudioUSB::resetForTest();
  Codec::reset();
  Control::clear();
  setTimeSource(nullptr);
}

void ScreenHarness::SetUp() {
  ScreenTest::SetUp();
  resetAudio();
  startSystem();
  setNow(1000000000);
  onRefresh = [this] {
    if (answers_.empty()) return;
    const std::vector<std::string> shown = texts();
    if (std::find(shown.begin(), shown.end(), answers_.front().first) == shown.end()) return;
    for (int code : answers_.front().second) EventDispatcher::addEvent(code);
    asked.push_back(answers_.front().first);
    answers_.pop_front();
  };
}

void ScreenHarness::TearDown() {
  EventDispatcher::resetForTest();
  runner.reset();
  resetAudio();
  ScreenTest::TearDown();
}

void ScreenHarness::setNow(int64_t us) {
  now = us;
  setTimeSource([] { return now.fetch_add(1); });
}

void ScreenHarness::play(size_t blocks) {
  if (!runner) {
    runner = std::make_unique<OfflineRunner>(tone);
    ASSERT_TRUE(runner->ready());
  }
  runner->run(blocks);
}

void ScreenHarness::answerWhenShown(const std::string& text, std::vector<int> codes) {
  answers_.emplace_back(text, std::move(codes));
}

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
