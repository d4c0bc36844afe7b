#pragma once
// A tree node (type "ctrl") that listens to a named control source and acts on another node.
// Concrete controls (MIDI CC, PC, clock) implement fromSource and their value conversions.
#include <cstdint>
#include <string>

#include "nodes/Node.h"

class NodeEnum;

class NodeControl : public Node {
 public:
  using ReceiveHook = void (*)(NodeControl*);

  // Links itself to the source named `source` when that is not empty.
  NodeControl(Node* parent, const char* key, const char* label, Node* ref, const char* source,
              const char* sourceType);

  // What a source calls for each message: fromSource, then the receive hook.
  void receiveFromSource(const char* src, uint8_t* data, int len);
  // Installs the receive hook; null is ignored.
  void setOnReceive(ReceiveHook hook);
  const char* getSource() const { return source_; }
  const char* getSourceType() const { return sourceType_; }
  Node* getRef() const { return ref_; }

  // Control nodes do not step.
  void edit(bool up) override;
  const char* getType() override;
  // ,"ref":"<path with doubled backslashes>","src":"<source><type>"
  std::string getDescription() override;
  // Handles one message of the source (valid only during the call).
  virtual void fromSource(const char* src, uint8_t* data, int len) = 0;

 protected:
  // The MIDI channel rule for a message on channel c (0..15): without a channel node nothing is
  // taken; a node offering the option "0" counts channels from 0, any other from 1; a selection
  // that is no number takes nothing.
  static bool channelMatches(NodeEnum* channel, int c);
  // The message kind of a status byte (bits 6..4: 3 control change, 4 program change).
  static int messageType(uint8_t status) { return (status >> 4) & 7; }

 private:
  ReceiveHook onReceive_ = nullptr;
  Node* const ref_;
  const char* const source_;
  const char* const sourceType_;
};
