#include "controls/Source.h"

#include "controls/Control.h"
#include "controls/NodeControl.h"

Source::Source(const char* name, const char* label) : name_(name), label_(label) {
  if (name_ != nullptr) Control::addSource(this);
}

void Source::tasks() {}

void Source::addController(NodeControl* node) {
  if (node != nullptr) controllers_.insert(node);
}

void Source::send(uint8_t* data, int len) {
  for (NodeControl* node : controllers_) node->receiveFromSource(name_, data, len);
}
