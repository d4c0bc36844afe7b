#include "com/BleRepeatedLine.h"

#include "com/BleDbus.h"
#include "porting/Clock.h"
#include "porting/LogText.h"

namespace {
// As much of a text as one Bluetooth log line holds.
constexpr size_t kTextMax = 511;
}  // namespace

BleRepeatedLine::BleRepeatedLine(int level, const char* tag, const char* others, int64_t periodUs)
    : level_(level), tag_(tag), periodUs_(periodUs), others_(line(others)), lines_(periodUs, others_) {}

void BleRepeatedLine::occurred(const std::string& text) {
  if (!ble_log_enabled(level_)) return;
  lines_.occurred(line(text), esp_timer_get_time());
}

void BleRepeatedLine::flush() { lines_.flush(esp_timer_get_time()); }

void BleRepeatedLine::reset() { lines_ = RepeatedLine(periodUs_, others_); }

std::string BleRepeatedLine::line(const std::string& text) const {
  // The texts come from other processes (BlueZ's error messages, device names and addresses).
  return std::string(ble_log_prefix(level_)) + " (" + tag_ + "): " + logText(std::string_view(text).substr(0, kTextMax));
}
