#pragma once
// Measures a tempo from MIDI timing clock (24 clocks per beat): clocks are counted until more than
// 2 s have passed, then the tempo is the count over the time; a pause of more than 0.5 s restarts
// the count. The tempo (BPM) is the node's value, stored as a 4-byte float.
//
// Threads: the control thread measures; the tempo is one atomic word for every reader.
#include <atomic>
#include <cstdint>
#include <string>

#include "controls/NodeControl.h"

class NodeControlMidiTempo : public NodeControl {
 public:
  // Source "midi", type "ck"; tempo 0.
  NodeControlMidiTempo(Node* parent, const char* key, const char* label, Node* ref);

  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored tempo that is not finite gives 0 (reported).
  bool restoreStorageData(const std::string& data) override;
  // A finite number: stored and notified, true; anything else: false.
  bool fromString(std::string text) override;
  // The tempo as "%f".
  std::string toString() override;
  std::string getValueJSON() override;
  // Tempo 0, notified.
  void reset() override;
  // Only the 1-byte clock 0xF8 counts.
  void fromSource(const char* src, uint8_t* data, int len) override;

  float getTempo() const { return tempo_.load(std::memory_order_relaxed); }

 private:
  std::atomic<float> tempo_;
  int64_t lastClock_;
  int count_;
  float seconds_;
};
