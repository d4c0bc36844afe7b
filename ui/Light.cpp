#include "ui/Light.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "audio/AudioProcessor.h"
#include "controls/IOArray.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeItem.h"
#include "nodes/Storage.h"
#include "porting/Clock.h"

namespace {

struct LightState {
  std::atomic<bool> initialized{false};
  std::atomic<bool> enabled{true};
  std::atomic<NodeItem*> color{nullptr};
  std::atomic<NodeEnum*> status{nullptr};
  std::mutex textLock;
  std::string defaultColor = "FF8A00";
  std::string tempColor;
  int rgb = 0;
  int64_t blinkStamp = 0;
  bool blinkStarted = false;
  bool blinkOn = false;
};

LightState& state() {
  static LightState s;
  return s;
}

int parseHex(const std::string& text) { return static_cast<int>(strtol(text.c_str(), nullptr, 16)); }

}  // namespace

void Light::initialize(Node* parent) {
  LightState& s = state();
  if (s.initialized.load()) return;
  std::string def;
  {
    std::lock_guard<std::mutex> guard(s.textLock);
    def = s.defaultColor;
  }
  auto* node = new NodeItem(parent, "color", "Color", def, "color");
  Storage::addItem(node);
  s.color.store(node);
  s.initialized.store(true);
}

void Light::setStatus(NodeEnum* status) { state().status.store(status); }

void Light::enable() { state().enabled.store(true); }

void Light::disable() { state().enabled.store(false); }

void Light::setDefaultColor(std::string color) {
  std::lock_guard<std::mutex> guard(state().textLock);
  state().defaultColor = std::move(color);
}

void Light::forceColor(std::string color) {
  LightState& s = state();
  if (!s.initialized.load()) return;
  s.color.load()->setValue(std::move(color));
  std::lock_guard<std::mutex> guard(s.textLock);
  s.tempColor.clear();
}

void Light::setTempColor(std::string color) {
  std::lock_guard<std::mutex> guard(state().textLock);
  state().tempColor = color.size() == 6 ? std::move(color) : std::string();
}

void Light::tasks() {
  LightState& s = state();
  if (!s.initialized.load() || !s.enabled.load()) return;
  s.rgb = parseHex(s.color.load()->getValue());
  int color = s.rgb;
  NodeEnum* status = s.status.load();
  if (status && status->isValue("OFF")) color = 0;
  {
    std::lock_guard<std::mutex> guard(s.textLock);
    if (s.tempColor.size() == 6) color = parseHex(s.tempColor);
  }

  const int64_t now = esp_timer_get_time();
  if (!s.blinkStarted) {
    s.blinkStarted = true;
    s.blinkStamp = now;
  }
  if (now - s.blinkStamp > blinkUs) {
    s.blinkStamp = now;
    s.blinkOn = !s.blinkOn;
  }

  int red, green, blue;
  if (AudioProcessor::saturation()) {
    red = s.blinkOn ? 255 : 0;
    green = 0;
    blue = 0;
  } else {
    red = (color >> 16) & 0xFF;
    green = (color >> 8) & 0xFF;
    blue = color & 0xFF;
  }

  IOArray::set_bit(redOutput, 1);
  IOArray::set_bit(greenOutput, 1);
  IOArray::set_bit(blueOutput, 1);
  const int max = IOArray::get_max_pwm();
  // Red's duty is scaled by 1/512, green's and blue's by 1/1024: full red reaches about half the
  // PWM range, full green or blue about a quarter.
  IOArray::set_pwm(redOutput, max * red / 512);
  IOArray::set_pwm(greenOutput, max * green / 1024);
  IOArray::set_pwm(blueOutput, max * blue / 1024);
}

void Light::resetForTest() {
  LightState& s = state();
  s.initialized.store(false);
  s.enabled.store(true);
  s.color.store(nullptr);
  s.status.store(nullptr);
  std::lock_guard<std::mutex> guard(s.textLock);
  s.defaultColor = "FF8A00";
  s.tempColor.clear();
  s.blinkStarted = false;
  s.blinkOn = false;
}
