#pragma once
// A tree node (type "ctrl") that listens to a named control source and acts on another node.
// Concrete controls (MIDI CC, PC, clock) implement fromSource and their value conversions.
#include <cstdint>
#include <string>

#include "nodes/Node.h"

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

 private:
  ReceiveHook onReceive_ = nullptr;
  Node* const ref_;
  const char* const source_;
  const char* const sourceType_;
};
