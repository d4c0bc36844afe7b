/*
 * Implements the float parameter: a clamped value in one lock-free atomic, conversions between it
 * and a 0..1 slider position through a logarithmic shape law, and text, JSON and raw-byte forms.
 * Setters that should notify only on a change go through store, which swaps the value and notifies
 * only when it differs; fromSlider instead stores and notifies every time. The shape is read on
 * each use, and fromSlider repairs it to 0.5 when it lies outside (0,1). Shapes close to 0.5 use
 * the straight line.
 */
#include "nodes/NodeFloat.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;

static_assert(sizeof(std::atomic<float>) == sizeof(float) && std::atomic<float>::is_always_lock_free,
              "the stored form of a float node is its value's four bytes");

// A float printed as "%.*f" prints it, but independent of the C locale, so a point is the decimal
// separator whatever a library sets; 64 bytes hold any float with up to 6 decimals ("%f" of the
// largest float is 47 characters), so the text is never cut.
void appendFixed(std::string& out, float value, int decimals) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  if (error == std::errc()) out.append(text, end);
}

// The greater of value and min, max when above it; not-a-number gives min.
float clampToRange(float value, float min, float max) {
  if (value > max) return max;
  return value >= min ? value : min;
}

// Shapes within 0.01 of 0.5 take the straight line, because the curve divides by K - 1, and at
// exactly 0.5 k = 1 and K - 1 = 0.
bool isLinearShape(double shape) { return shape > 0.49 && shape < 0.51; }
}  // namespace

NodeFloat::NodeFloat(Node* parent, const char* key, const char* label, float min, float max,
                     float def, const char* unit, float shape, bool inverted, int decimals)
    : Node(parent, key, label),
      value_(def),
      def_(def),
      min_(min),
      max_(max),
      unit_(unit),
      shape_(shape),
      inverted_(inverted),
      decimals_(decimals >= 0 && decimals <= 5 ? decimals : -1) {}

NodeFloat::NodeFloat(Node* parent, const char* key, const char* label, float min, float max,
                     float def, const char* unit, float shape, bool inverted)
    : NodeFloat(parent, key, label, min, max, def, unit, shape, inverted, -1) {}

void* NodeFloat::getStorageData(int* size) {
  *size = sizeof(float);
  return &value_;
}

std::string NodeFloat::copyStorageData() {
  float value = getValue();
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool NodeFloat::restoreStorageData(const std::string& data) {
  // A shorter file fills the start of the value; the rest reads as zero.
  float stored = 0;
  // A block longer than a float is not read at all, and the clamped default is used.
  bool whole = data.size() <= sizeof(stored);
  if (whole) std::memcpy(&stored, data.data(), data.size());
  float value = clampToRange(def_, min_, max_);
  if (whole && std::isfinite(stored)) value = clampToRange(stored, min_, max_);
  value_.store(value, relaxed);
  // True only when the stored bytes were taken unchanged; a clamped or replaced value reports
  // false.
  return whole && value == stored;
}

void NodeFloat::edit(bool up) {
  float position = toSlider();
  // toSlider ignores inversion, so the position is flipped here and fromSlider flips it back. Up
  // therefore moves the shown slider up.
  if (inverted_) position = 1 - position;
  fromSlider(up ? position + 0.02f : position - 0.02f);
}

void NodeFloat::fromSlider(float position) {
  // Not-a-number counts as the top of the travel; every other position is held to 0..1.
  float x = std::isnan(position) ? 1.0f : std::fmin(std::fmax(position, 0.0f), 1.0f);
  if (inverted_) x = 1 - x;
  float shape = shape_.load(relaxed);
  if (!(shape > 0 && shape < 1)) {
    shape = 0.5f;
    shape_.store(shape, relaxed);
  }
  float value;
  if (isLinearShape(shape)) {
    value = min_ + x * (max_ - min_);
  } else {
    // Shape 0.25 gives k = 3 and K = 9. At x = 0.5 the travel is (3 - 1) / 8 = 0.25, so half the
    // slider covers a quarter of the range.
    float k = static_cast<float>(1.0 / static_cast<double>(shape) - 1.0);
    float K = k * k;
    double travel = static_cast<double>(powf(K, x) - 1.0f) / static_cast<double>(K - 1.0f);
    value = static_cast<float>(min_ + static_cast<double>(max_ - min_) * travel);
  }
  value_.store(value, relaxed);
  notifyUpdate();
}

bool NodeFloat::fromString(std::string text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  float number = strtof(begin, &end);
  // errno is cleared first because strtof only sets it. Text with no number is refused; anything
  // after the number is ignored.
  if (end == begin || errno == ERANGE) return false;
  if (number > max_ || number < min_) return false;
  // Not-a-number passes both range tests and is taken as min.
  if (std::isnan(number)) number = min_;
  return store(number);
}

std::string NodeFloat::toString() {
  std::string text;
  // -1 decimals means two. unit_ is read, so it must not be null.
  appendFixed(text, getValue(), decimals_ != -1 ? decimals_ : 2);
  if (unit_[0] == '\0') return text;
  text += ' ';
  text += unit_;
  return text;
}

const char* NodeFloat::getType() { return "float"; }

std::string NodeFloat::getDescription() {
  std::string out = ",\"min\":";
  appendFixed(out, min_, 6);
  out += ",\"max\":";
  appendFixed(out, max_, 6);
  out += ",\"def\":";
  appendFixed(out, def_, 6);
  out += ",\"unit\":\"";
  out += unit_;
  out += "\",\"shape\":";
  appendFixed(out, shape_.load(relaxed), 6);
  out += inverted_ ? ",\"inv\":1" : ",\"inv\":0";
  if (decimals_ != -1) {
    out += ",\"dec\":";
    out += std::to_string(decimals_);
  }
  return out;
}

std::string NodeFloat::getValueJSON() {
  std::string out = "\"value\":";
  appendFixed(out, getValue(), 6);
  return out;
}

void NodeFloat::reset() { store(clampToRange(def_, min_, max_)); }

float NodeFloat::getValue() const { return value_.load(relaxed); }

bool NodeFloat::setValue(float value) { return store(clampToRange(value, min_, max_)); }

float NodeFloat::toSlider() const {
  float v = clampToRange(getValue(), min_, max_);
  float x = (v - min_) / (max_ - min_);
  float shape = shape_.load(relaxed);
  // An invalid shape reads as linear here without being repaired; only fromSlider repairs it.
  if (!(shape > 0 && shape < 1) || (shape > 0.49f && shape < 0.51f)) return x;
  float k = static_cast<float>(1.0 / static_cast<double>(shape) - 1.0);
  float K = k * k;
  // The inverse of fromSlider's curve: x*(K-1)+1 = K^t, and log base K is log base k halved, hence
  // 0.5 / log10(k). With shape 0.25 and x = 0.25, log10(3)*0.5/log10(3) gives 0.5.
  return static_cast<float>(std::log10(x * (K - 1) + 1) * 0.5 / std::log10(k));
}

bool NodeFloat::isInverted() const { return inverted_; }

bool NodeFloat::store(float value) {
  // One writer per value at a time; the exchange keeps the comparison and the store together.
  if (value_.exchange(value, relaxed) == value) return false;
  notifyUpdate();
  return true;
}
