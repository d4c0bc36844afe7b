#pragma once
// An assignable controller: the user picks a source (the analog control input, or a MIDI
// controller number, which can be learned) and the controller drives up to n linked parameters at
// once, each between its own minimum and maximum percentage of the target's slider range. The
// choices are ordinary child nodes under a folder the application gives: source chooser "src",
// learn switch "lrn", controller number "opt<i>_address" (with a MIDI source), level "_st", and
// per link a folder "lnk<k>" holding "min", "max" and the parameter link "lnk".
//
// The controller itself carries no value: it is not stored, its text is empty, any written text
// is accepted and changes nothing, and its value member is an empty text.
//
// Threads: messages arrive on the control thread; the child nodes it reads are written by the
// screens and the protocol (one writer per value).
#include <memory>
#include <string>
#include <vector>

#include "controls/NodeControl.h"

class NodeEnum;
class NodeFloat;
class NodeItem;
class NodeLink;
class NodeOnOff;
class NodePreset;

class NodeControlMulti : public NodeControl {
 public:
  // The label the chooser shows for the source "midi".
  static constexpr const char* midiLabel = "MIDI CC";
  // The lowest controller number the address takes.
  static constexpr int minAddress = 32;

  // Lists every registered source and links itself to all of them; creates the children under
  // childParent (the controller's own parent when null). Without any source it logs an error and
  // creates nothing. A given preset selector leaves "lrn" out of presets.
  NodeControlMulti(Node* parent, const char* key, const char* label, NodeEnum* channel, Node* childParent,
                   NodePreset* preset, int n);

  // Not stored.
  void* getStorageData(int* size) override;
  // Accepts any text and changes nothing.
  bool fromString(std::string text) override;
  // Empty.
  std::string toString() override;
  // "value":"".
  std::string getValueJSON() override;
  // Only notifies.
  void reset() override;
  // A message of the selected source: a learned MIDI controller or the analog value moves the
  // level and the links.
  void fromSource(const char* src, uint8_t* data, int len) override;

  NodeEnum* getSourceNode() const { return src_; }
  NodeOnOff* getLearnNode() const { return learn_; }
  NodeFloat* getAddressNode() const { return address_; }
  NodeFloat* getStatusNode() const { return status_; }
  int getLinkCount() const { return static_cast<int>(links_.size()); }
  NodeFloat* getMinNode(int k) const { return mins_[static_cast<size_t>(k)]; }
  NodeFloat* getMaxNode(int k) const { return maxs_[static_cast<size_t>(k)]; }
  NodeLink* getLinkNode(int k) const { return links_[static_cast<size_t>(k)]; }

 private:
  void drive();

  NodeEnum* const channel_;
  std::vector<const char*> names_;
  std::vector<const char*> labels_;
  int midiIndex_ = -1;
  NodeEnum* src_ = nullptr;
  NodeOnOff* learn_ = nullptr;
  NodeFloat* address_ = nullptr;
  NodeFloat* status_ = nullptr;
  std::vector<NodeItem*> folders_;
  std::vector<NodeFloat*> mins_;
  std::vector<NodeFloat*> maxs_;
  std::vector<NodeLink*> links_;
  // Keys and labels of the children made here; they must outlive the nodes.
  std::vector<std::unique_ptr<std::string>> texts_;
};
