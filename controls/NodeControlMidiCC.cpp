#include "controls/NodeControlMidiCC.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nodes/NodeEnum.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
static_assert(sizeof(std::atomic<int>) == 4 && std::atomic<int>::is_always_lock_free,
              "the stored form of a controller number is its 4 bytes");
}  // namespace

NodeControlMidiCC::NodeControlMidiCC(Node* parent, const char* key, const char* label, Node* ref, int cc,
                                     NodeEnum* channel)
    : NodeControl(parent, key, label, ref, "midi", "cc"), cc_(cc), defaultCC_(cc), channel_(channel) {
  if (ref != nullptr)
    printf("I (%s): MIDI CC %d - %s %s\n", "MIDI_CC", cc, ref->getPath().c_str(), ref->getDisplayName());
}

void* NodeControlMidiCC::getStorageData(int* size) {
  *size = sizeof(int);
  return &cc_;
}

std::string NodeControlMidiCC::copyStorageData() {
  int value = getCC();
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool NodeControlMidiCC::restoreStorageData(const std::string& data) {
  int stored = 0;
  bool whole = data.size() <= sizeof(stored);
  if (whole) std::memcpy(&stored, data.data(), data.size());
  bool valid = whole && stored >= 0 && stored <= 127;
  cc_.store(valid ? stored : defaultCC_, relaxed);
  return valid;
}

bool NodeControlMidiCC::fromString(std::string text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long number = strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < 0 || number > 127) return false;
  cc_.store(static_cast<int>(number), relaxed);
  notifyUpdate();
  return true;
}

std::string NodeControlMidiCC::toString() { return std::to_string(getCC()); }

std::string NodeControlMidiCC::getValueJSON() { return "\"value\":" + toString(); }

void NodeControlMidiCC::reset() {
  cc_.store(defaultCC_, relaxed);
  notifyUpdate();
}

void NodeControlMidiCC::fromSource(const char*, uint8_t* data, int len) {
  if (len != 3 || messageType(data[0]) != 3 || (data[1] & 0x7F) != getCC()) return;
  if (!channelMatches(channel_, data[0] & 0x0F)) return;
  Node* ref = getRef();
  if (ref == nullptr) return;
  const int v = data[2] & 0x7F;
  const char* type = ref->getType();
  if (strcmp(type, "float") == 0) {
    ref->fromSlider(static_cast<float>(v) * 0.007874016f);
  } else if (strcmp(type, "enum") == 0) {
    auto* options = dynamic_cast<NodeEnum*>(ref);
    if (options == nullptr) return;
    // Only a new selection is set: the blocks' switches start an audio fade on every notice, and
    // a controller repeating its value would otherwise dip the sound with each message.
    const int index = (127 - v) * options->getItemCount() / 128;
    if (index != options->getIndex()) options->setByIndex(index);
  }
}
