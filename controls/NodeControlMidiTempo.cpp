#include "controls/NodeControlMidiTempo.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "porting/Clock.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
}  // namespace

NodeControlMidiTempo::NodeControlMidiTempo(Node* parent, const char* key, const char* label, Node* ref)
    : NodeControl(parent, key, label, ref, "midi", "ck"),
      tempo_(0.0f),
      lastClock_(esp_timer_get_time()),
      count_(0),
      seconds_(0.0f) {}

void* NodeControlMidiTempo::getStorageData(int* size) {
  *size = sizeof(float);
  return &tempo_;
}

std::string NodeControlMidiTempo::copyStorageData() {
  float value = getTempo();
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool NodeControlMidiTempo::restoreStorageData(const std::string& data) {
  float stored = 0;
  bool whole = data.size() <= sizeof(stored);
  if (whole) std::memcpy(&stored, data.data(), data.size());
  bool valid = whole && std::isfinite(stored);
  tempo_.store(valid ? stored : 0.0f, relaxed);
  return valid;
}

bool NodeControlMidiTempo::fromString(std::string text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  float number = strtof(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(number)) return false;
  tempo_.store(number, relaxed);
  notifyUpdate();
  return true;
}

std::string NodeControlMidiTempo::toString() {
  // "%f", independent of the C locale.
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), static_cast<double>(getTempo()),
                                    std::chars_format::fixed, 6);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string NodeControlMidiTempo::getValueJSON() { return "\"value\":" + toString(); }

void NodeControlMidiTempo::reset() {
  tempo_.store(0.0f, relaxed);
  notifyUpdate();
}

void NodeControlMidiTempo::fromSource(const char*, uint8_t* data, int len) {
  if (len != 1 || data[0] != 0xF8) return;
  const int64_t now = esp_timer_get_time();
  // In 64 bits: after a silence of over an hour a 32-bit gap could wrap to a short one.
  const int64_t gap = now - lastClock_;
  lastClock_ = now;
  if (gap > 500000 || gap < 0) {
    count_ = 0;
    seconds_ = 0.0f;
    return;
  }
  ++count_;
  seconds_ += static_cast<float>(gap) * 0.000001f;
  if (seconds_ > 2.0f) {
    tempo_.store(2.5f * static_cast<float>(count_) / seconds_, relaxed);
    count_ = 0;
    seconds_ = 0.0f;
    notifyUpdate();
  }
}
