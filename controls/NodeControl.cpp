#include "controls/NodeControl.h"

#include "controls/Control.h"
#include "nodes/NodeEnum.h"
#include "porting/StringUtils.h"

NodeControl::NodeControl(Node* parent, const char* key, const char* label, Node* ref, const char* source,
                         const char* sourceType)
    : Node(parent, key, label), ref_(ref), source_(source), sourceType_(sourceType) {
  if (source_ != nullptr && *source_ != '\0') Control::linkSource(source_, this);
}

void NodeControl::receiveFromSource(const char* src, uint8_t* data, int len) {
  fromSource(src, data, len);
  if (onReceive_ != nullptr) onReceive_(this);
}

void NodeControl::setOnReceive(ReceiveHook hook) {
  if (hook != nullptr) onReceive_ = hook;
}

void NodeControl::edit(bool) {}

const char* NodeControl::getType() { return "ctrl"; }

std::string NodeControl::getDescription() {
  std::string out = ",";
  if (ref_ != nullptr) out += "\"ref\":\"" + ReplaceString(ref_->getPath(), "\\", "\\\\") + "\",";
  out += "\"src\":\"";
  out += source_ != nullptr ? source_ : "";
  out += sourceType_ != nullptr ? sourceType_ : "";
  out += "\"";
  return out;
}

bool NodeControl::channelMatches(NodeEnum* channel, int c) {
  if (channel == nullptr) return false;
  const int wanted = channel->hasValue("0") ? c : c + 1;
  return channel->toString() == std::to_string(wanted);
}
