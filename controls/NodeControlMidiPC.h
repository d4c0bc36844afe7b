#pragma once
// Maps MIDI program change numbers onto the entries of a list selector (the preset selector): a
// table gives each list element its program number (-1: none), and a program change on the
// selected channel selects the first element whose number matches, when that slot has a name.
// The table is the node's value, written as "[n0,n1,...]" and stored as 4 bytes per element.
//
// Threads: the control thread reads the table while the protocol writes it; each entry is one
// atomic word.
#include <atomic>
#include <memory>
#include <string>

#include "controls/NodeControl.h"

class NodeEnum;
class NodeParList;

class NodeControlMidiPC : public NodeControl {
 public:
  // Source "midi", type "pc"; one entry per element of the list. A negative offset leaves every
  // entry at the offset, otherwise entry i is offset + i. channel may be null.
  NodeControlMidiPC(Node* parent, const char* key, const char* label, NodeParList* list, int offset,
                    NodeEnum* channel);

  // Every stored number outside 0..127 becomes -1.
  void onLoad() override;
  // The table, 4 bytes per element.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  bool restoreStorageData(const std::string& data) override;
  // Exactly count integers in brackets, separated by commas: stored unchanged, true. Anything
  // else is refused (false). A change is notified in both cases.
  bool fromString(std::string text) override;
  // "[" then the numbers separated by "," then "]".
  std::string toString() override;
  std::string getValueJSON() override;
  // The table rebuilt from the offset, notified.
  void reset() override;
  // A 2-byte program change on the channel selects the matching element's slot.
  void fromSource(const char* src, uint8_t* data, int len) override;

  int getCount() const { return count_; }
  int getPC(int index) const;

 private:
  void fill();

  std::unique_ptr<std::atomic<int>[]> table_;
  const int count_;
  const int offset_;
  NodeEnum* const channel_;
  NodeParList* const list_;
};
