#include "controls/SourceCtrl.h"

#include <cstdio>
#include <cstdlib>

#include "porting/Clock.h"

namespace {
constexpr const char* TAG = "SourceCtrl";
constexpr int64_t quietStartUs = 2000000;
constexpr int64_t windowUs = 1000000;
constexpr int bigChange = 10;
}  // namespace

SourceCtrl::SourceCtrl(const char* name, const char* label, int channel)
    : SourceCtrl(name, label, channel, nullptr) {}

SourceCtrl::SourceCtrl(const char* name, const char* label, int channel, std::function<int(int)> reader)
    : Source(name, label),
      channel(channel),
      initialized(false),
      accumulator(0),
      lastValue(0),
      windowTime(0),
      startTime(0),
      reader(std::move(reader)) {}

int SourceCtrl::read() const {
  if (!reader) return 0;
  int reading = reader(channel);
  if (reading < 0) return 0;
  return reading > 4095 ? 4095 : reading;
}

void SourceCtrl::initialize() {
  if (reader) accumulator = 2 * read();
  windowTime = startTime = esp_timer_get_time();
  printf("I (%s): Driver install done\n", TAG);
  initialized = true;
}

void SourceCtrl::tasks() {
  if (!initialized) {
    initialize();
    return;
  }
  if (reader) accumulator = read() + accumulator / 2;
  const uint8_t value = static_cast<uint8_t>((accumulator / 32) % 256);
  if (value == lastValue) return;
  const int64_t now = esp_timer_get_time();
  if (now - startTime < quietStartUs) {
    lastValue = value;
    return;
  }
  if (std::abs(value - lastValue) > bigChange) {
    lastValue = value;
    windowTime = now;
  }
  if (now - windowTime <= windowUs - 1) {
    lastValue = value;
    send(&lastValue, 1);
  }
}
