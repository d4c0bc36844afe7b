#include "controls/NodeControlMidiPC.h"

#include <cstring>
#include <vector>

#include "nodes/NodeEnum.h"
#include "nodes/NodeParList.h"
#include "porting/StringUtils.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
}  // namespace

NodeControlMidiPC::NodeControlMidiPC(Node* parent, const char* key, const char* label, NodeParList* list,
                                     int offset, NodeEnum* channel)
    : NodeControl(parent, key, label, list, "midi", "pc"),
      table_(new std::atomic<int>[static_cast<size_t>(list != nullptr ? list->getElementCount() : 0)]),
      count_(list != nullptr ? list->getElementCount() : 0),
      offset_(offset),
      channel_(channel),
      list_(list) {
  fill();
}

void NodeControlMidiPC::fill() {
  for (int i = 0; i < count_; ++i) table_[static_cast<size_t>(i)].store(offset_ < 0 ? offset_ : offset_ + i, relaxed);
}

int NodeControlMidiPC::getPC(int index) const {
  return index >= 0 && index < count_ ? table_[static_cast<size_t>(index)].load(relaxed) : -1;
}

void NodeControlMidiPC::onLoad() {
  for (int i = 0; i < count_; ++i) {
    int pc = getPC(i);
    if (pc < 0 || pc > 127) table_[static_cast<size_t>(i)].store(-1, relaxed);
  }
}

void* NodeControlMidiPC::getStorageData(int* size) {
  *size = count_ * 4;
  return table_.get();
}

std::string NodeControlMidiPC::copyStorageData() {
  std::vector<int> values(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i) values[static_cast<size_t>(i)] = getPC(i);
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(int));
}

bool NodeControlMidiPC::restoreStorageData(const std::string& data) {
  if (data.size() > static_cast<size_t>(count_) * 4) return false;
  // A shorter file fills the start of the table; the rest reads as zero.
  std::vector<int> values(static_cast<size_t>(count_), 0);
  std::memcpy(values.data(), data.data(), data.size());
  for (int i = 0; i < count_; ++i) table_[static_cast<size_t>(i)].store(values[static_cast<size_t>(i)], relaxed);
  return true;
}

bool NodeControlMidiPC::fromString(std::string text) {
  bool accepted = false;
  std::vector<int> values(static_cast<size_t>(count_));
  if (count_ > 0 && text.size() >= static_cast<size_t>(2 * count_ + 1) && text.front() == '[' && text.back() == ']' &&
      count(text, ',') == count_ - 1) {
    size_t pos = 1;
    accepted = true;
    for (int i = 0; i < count_ && accepted; ++i) {
      const char end = i + 1 < count_ ? ',' : ']';
      int n = tryParseInt(std::string_view(text).substr(pos), values[static_cast<size_t>(i)], end);
      if (n == 0) accepted = false;
      pos += static_cast<size_t>(n) + 1;
    }
    // The last element's bracket must close the text.
    if (accepted && pos != text.size()) accepted = false;
  }
  if (accepted)
    for (int i = 0; i < count_; ++i) table_[static_cast<size_t>(i)].store(values[static_cast<size_t>(i)], relaxed);
  notifyUpdate();
  return accepted;
}

std::string NodeControlMidiPC::toString() {
  std::string out = "[";
  for (int i = 0; i < count_; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(getPC(i));
  }
  out += ']';
  return out;
}

std::string NodeControlMidiPC::getValueJSON() { return "\"value\":" + toString(); }

void NodeControlMidiPC::reset() {
  fill();
  notifyUpdate();
}

void NodeControlMidiPC::fromSource(const char*, uint8_t* data, int len) {
  if (len != 2 || messageType(data[0]) != 4) return;
  if (!channelMatches(channel_, data[0] & 0x0F)) return;
  if (list_ == nullptr) return;
  for (int i = 0; i < count_; ++i) {
    if (getPC(i) != data[1]) continue;
    std::string name = list_->getValueAt(i);
    if (!name.empty()) list_->setValue(name);
    return;
  }
}
