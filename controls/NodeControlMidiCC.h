#pragma once
// Maps one MIDI control change number, on the channel a channel node selects, onto a float
// parameter (through its slider law) or an enumeration (high controller values pick the first
// option). The controller number is the node's value: shown, written and stored like any other.
//
// Threads: the control thread reads the number while the protocol or a preset writes it; it is
// one atomic word.
#include <atomic>
#include <string>

#include "controls/NodeControl.h"

class NodeEnum;

class NodeControlMidiCC : public NodeControl {
 public:
  // Source "midi", type "cc"; the number and its default are cc. channel may be null (then every
  // message is ignored).
  NodeControlMidiCC(Node* parent, const char* key, const char* label, Node* ref, int cc, NodeEnum* channel);

  // The number as 4 bytes.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored number outside 0..127 gives the default (reported).
  bool restoreStorageData(const std::string& data) override;
  // A decimal number 0..127 (leading blanks and sign allowed, the rest ignored): stored and
  // notified, true. Anything else: false.
  bool fromString(std::string text) override;
  std::string toString() override;
  // "value": and the number.
  std::string getValueJSON() override;
  // Back to the default, notified.
  void reset() override;
  // A 3-byte control change with this number on the channel drives the reference.
  void fromSource(const char* src, uint8_t* data, int len) override;

  int getCC() const { return cc_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> cc_;
  const int defaultCC_;
  NodeEnum* const channel_;
};
