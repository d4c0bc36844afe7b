#include "nodes/NodeArray.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr const char* TAG = "NodeArray";
constexpr std::memory_order relaxed = std::memory_order_relaxed;

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "the buffer is handed out as 32-bit words");

// A float printed as "%.*f" prints it, independent of the C locale.
void appendFixed(std::string& out, float value, int decimals) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  if (error == std::errc()) out.append(text, end);
}

void appendWord(std::string& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
}

uint32_t wordAt(const std::string& data, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = (word << 8) | static_cast<uint8_t>(data[offset + static_cast<size_t>(i)]);
  return word;
}
}  // namespace

NodeArray::NodeArray(Node* parent, const char* key, const char* label, int maxLength, float min,
                     float max, const char* unit, int decimals, const char* enc)
    : NodeArray(parent, key, label, maxLength, min, max, unit, decimals, enc, 0.0f, 1.0f, "") {}

NodeArray::NodeArray(Node* parent, const char* key, const char* label, int maxLength, float min,
                     float max, const char* unit, int decimals, const char* enc, float xStart,
                     float xStep, const char* xUnit)
    : Node(parent, key, label),
      maxLength_(maxLength > 0 ? maxLength : 0),
      data_(new std::atomic<uint32_t>[static_cast<size_t>(maxLength_) + 1]),
      min_(min),
      max_(max),
      unit_(unit != nullptr ? unit : ""),
      decimals_(decimals >= 0 && decimals <= 5 ? decimals : -1),
      enc_(enc != nullptr ? enc : ""),
      xStart_(xStart),
      xStep_(xStep),
      xUnit_(xUnit != nullptr ? xUnit : "") {
  for (int i = 0; i <= maxLength_; ++i) data_[static_cast<size_t>(i)].store(0, relaxed);
}

float NodeArray::raw(int index) const {
  return std::bit_cast<float>(data_[static_cast<size_t>(index) + 1].load(relaxed));
}

void NodeArray::storeRaw(int index, float value) {
  data_[static_cast<size_t>(index) + 1].store(std::bit_cast<uint32_t>(value), relaxed);
}

float NodeArray::clamp(float value) const {
  // Not-a-number fails both tests and reads as min.
  if (value > max_) return max_;
  return value >= min_ ? value : min_;
}

void* NodeArray::getStorageData(int* size) {
  *size = (maxLength_ + 1) * 4;
  return data_.get();
}

std::string NodeArray::copyStorageData() {
  std::string out;
  out.reserve(static_cast<size_t>(maxLength_ + 1) * 4);
  for (int i = 0; i <= maxLength_; ++i) appendWord(out, data_[static_cast<size_t>(i)].load(relaxed));
  return out;
}

bool NodeArray::restoreStorageData(const std::string& data) {
  const size_t size = static_cast<size_t>(maxLength_ + 1) * 4;
  if (data.size() > size) return false;
  // A shorter file fills the start of the buffer; the rest reads as zero.
  std::string block = data;
  block.resize(size, '\0');
  bool valid = true;
  for (int i = 1; i <= maxLength_; ++i) {
    uint32_t word = wordAt(block, static_cast<size_t>(i) * 4);
    if (!std::isfinite(std::bit_cast<float>(word))) {
      word = 0;
      valid = false;
    }
    data_[static_cast<size_t>(i)].store(word, relaxed);
  }
  int32_t length = static_cast<int32_t>(wordAt(block, 0));
  if (length < 0 || length > maxLength_) {
    length = 0;
    valid = false;
  }
  data_[0].store(static_cast<uint32_t>(length), relaxed);
  return valid;
}

void NodeArray::edit(bool) {}

bool NodeArray::fromString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  return decode(text.substr(1, text.size() - 2));
}

std::string NodeArray::toString() { return std::to_string(getLength()); }

const char* NodeArray::getType() { return "array"; }

std::string NodeArray::getDescription() {
  std::string out = ",\"min\":";
  appendFixed(out, min_, 6);
  out += ",\"max\":";
  appendFixed(out, max_, 6);
  out += ",\"enc\":\"";
  out += enc_;
  out += "\",\"unit\":\"";
  out += unit_;
  out += '"';
  if (decimals_ != -1) {
    out += ",\"dec\":";
    out += std::to_string(decimals_);
  }
  return out;
}

std::string NodeArray::getValueJSON() {
  std::string out = "\"value\":\"";
  out += encode();
  out += '"';
  return out;
}

void NodeArray::reset() { setLength(0); }

int NodeArray::getLength() const { return static_cast<int32_t>(data_[0].load(relaxed)); }

bool NodeArray::setLength(int n) {
  if (n < 0 || n > maxLength_) return false;
  if (static_cast<int32_t>(data_[0].exchange(static_cast<uint32_t>(n), relaxed)) == n) return true;
  notifyUpdate();
  return true;
}

bool NodeArray::setValueAt(float value, int index) {
  if (index < 0 || index >= maxLength_) return false;
  if (index >= getLength()) setLength(index + 1);
  if (raw(index) != value) {
    storeRaw(index, value);
    notifyUpdate();
  }
  return true;
}

float NodeArray::getValueAt(int index) const {
  if (index < 0 || index >= getLength()) return 0;
  return clamp(raw(index));
}

float NodeArray::getInterpolatedValueAt(float x) const {
  const int length = getLength();
  if (length == 0) return 0;
  if (x < 0) return getValueAt(0);
  // Also catches not-a-number and x beyond any int, which cannot be truncated.
  if (!(x < static_cast<float>(length - 1))) return getValueAt(length - 1);
  int i = static_cast<int>(x);
  if (i + 1 >= length) return getValueAt(length - 1);
  float f = x - static_cast<float>(i);
  return (1 - f) * getValueAt(i) + f * getValueAt(i + 1);
}

void NodeArray::editAt(int index, bool up) {
  static const float steps[] = {10.0f, 1.0f, 0.1f, 0.01f, 0.001f, 0.0001f, 0.00001f};
  const float step = steps[decimals_ + 1];
  if (index < 0 || index >= maxLength_) return;
  float value;
  if (index < getLength()) {
    value = clamp(raw(index)) + (up ? step : -step);
  } else {
    setLength(index + 1);
    value = up ? step : -step;
  }
  if (raw(index) != value) {
    storeRaw(index, value);
    notifyUpdate();
  }
}

void NodeArray::copy(NodeArray* source) {
  if (source == nullptr) return;
  if (source->maxLength_ != maxLength_) {
    printf("ERROR (%s): source must have the same size\n", TAG);
    return;
  }
  // Taken before this array is emptied, so copying an array onto itself keeps its points.
  std::vector<float> values(static_cast<size_t>(source->getLength()));
  for (size_t i = 0; i < values.size(); ++i) values[i] = source->getValueAt(static_cast<int>(i));
  reset();
  for (size_t i = 0; i < values.size(); ++i) setValueAt(values[i], static_cast<int>(i));
}

std::string NodeArray::toStringAt(int index) const {
  if (index < 0 || index >= getLength()) return {};
  std::string text;
  appendFixed(text, getValueAt(index), decimals_ != -1 ? decimals_ : 2);
  if (unit_[0] != '\0') {
    text += ' ';
    text += unit_;
  }
  return text;
}

int NodeArray::encodingScale() const {
  if (strcmp(enc_, EncB2D0) == 0) return 1;
  if (strcmp(enc_, EncB2D1) == 0) return 10;
  return 0;
}

std::string NodeArray::encode() const {
  const int scale = encodingScale();
  if (scale == 0) return {};
  std::string out;
  const int length = getLength();
  out.reserve(static_cast<size_t>(length) * 2);
  for (int i = 0; i < length; ++i) {
    float scaled = std::round(getValueAt(i) * static_cast<float>(scale));
    // Beyond 13 bits a code would wrap to an unrelated number: the nearest code is sent instead.
    int n = scaled >= maxCode ? maxCode : scaled <= -maxCode ? -maxCode : static_cast<int>(scaled);
    bool negative = n < 0;
    int magnitude = negative ? -n : n;
    out += static_cast<char>(0x80 + (magnitude & 0x7F));
    out += static_cast<char>(0x80 + (negative ? 0x40 : 0) + ((magnitude >> 7) & 0x3F));
  }
  return out;
}

bool NodeArray::decode(std::string text) {
  const int scale = encodingScale();
  if (scale == 0) return false;
  if (text.size() % 2 != 0) {
    printf("ERROR (%s): wrong item size = %d\n", TAG, static_cast<int>(text.size()));
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0x80) == 0) {
      printf("ERROR (%s): wrong item at index = %d\n", TAG, static_cast<int>(i));
      return false;
    }
  }
  const int codes = static_cast<int>(text.size() / 2);
  for (int k = 0; k < codes && k < maxLength_; ++k) {
    uint8_t first = static_cast<uint8_t>(text[static_cast<size_t>(k) * 2]);
    uint8_t second = static_cast<uint8_t>(text[static_cast<size_t>(k) * 2 + 1]);
    int magnitude = ((second & 0x3F) << 7) | (first & 0x7F);
    float value = static_cast<float>((second & 0x40) != 0 ? -magnitude : magnitude);
    if (scale == 10) value /= 10.0f;
    setValueAt(value, k);
  }
  if (codes <= maxLength_) setLength(codes);
  return true;
}
