#include "controls/SimulatedAds1115.h"

#include <cmath>

SimulatedAds1115& SimulatedAds1115::instance() {
  // Never destroyed: the control thread reads it until the process ends.
  static auto* converter = new SimulatedAds1115;
  return *converter;
}

int SimulatedAds1115::open(const char*) { return 0; }

bool SimulatedAds1115::setAddress(int address) {
  std::lock_guard<std::mutex> guard(mutex_);
  address_ = address;
  return true;
}

ssize_t SimulatedAds1115::write(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  pointer_ = data[0] & 3;
  if (size >= 3 && pointer_ == 1) config_ = static_cast<uint16_t>(data[1] << 8 | data[2]);
  return static_cast<ssize_t>(size);
}

ssize_t SimulatedAds1115::read(uint8_t* data, size_t size) {
  uint16_t value;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (pointer_ == 1) {
      value = config_;
    } else if (pointer_ == 0) {
      float counts = std::round(millivolts_.load() / 0.125f);
      if (!(counts > -32768.0f)) counts = -32768.0f;
      if (counts > 32767.0f) counts = 32767.0f;
      value = static_cast<uint16_t>(static_cast<int16_t>(counts));
    } else {
      value = 0;
    }
  }
  if (size > 0) data[0] = static_cast<uint8_t>(value >> 8);
  if (size > 1) data[1] = static_cast<uint8_t>(value & 0xFF);
  return static_cast<ssize_t>(size < 2 ? size : 2);
}

void SimulatedAds1115::setMillivolts(float mv) { millivolts_.store(mv); }

float SimulatedAds1115::millivolts() const { return millivolts_.load(); }

uint16_t SimulatedAds1115::config() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return config_;
}

int SimulatedAds1115::address() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return address_;
}
