#pragma once
// A named producer of control messages (the MIDI input, the analog control input). Every message
// goes to each control node linked to the source; all of it happens on the control thread.
#include <cstdint>
#include <set>

class NodeControl;

class Source {
 public:
  // A non-null name registers the source with Control.
  Source(const char* name, const char* label);
  // One poll step, every 10 ms on the control thread; the base does nothing.
  virtual void tasks();

  // Links a control node (each node once; kept ordered by address).
  void addController(NodeControl* node);
  // Hands one message to every linked node; the data stay the source's.
  void send(uint8_t* data, int len);
  const char* getName() const { return name_; }
  const char* getLabel() const { return label_; }

 protected:
  ~Source() = default;  // sources live as long as the process

 private:
  const char* const name_;
  const char* const label_;
  std::set<NodeControl*> controllers_;
};
