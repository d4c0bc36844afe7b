#include "controls/NodeControlMulti.h"

#include <cstdio>
#include <cstring>

#include "controls/Control.h"
#include "controls/Source.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeLink.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"

namespace {
constexpr const char* TAG = "NodeControlMulti";
}  // namespace

NodeControlMulti::NodeControlMulti(Node* parent, const char* key, const char* label, NodeEnum* channel,
                                   Node* childParent, NodePreset* preset, int n)
    : NodeControl(parent, key, label, nullptr, "", ""), channel_(channel) {
  for (const std::string& name : Control::listSources()) {
    Source* source = Control::getSource(name.c_str());
    const char* sourceLabel = source->getLabel();
    if (name == "midi") {
      midiIndex_ = static_cast<int>(names_.size());
      sourceLabel = midiLabel;
    }
    names_.push_back(source->getName());
    labels_.push_back(sourceLabel);
    printf("I (%s): %s - detected source %s %s\n", TAG, key, name.c_str(), sourceLabel);
  }
  if (names_.empty()) {
    printf("ERROR (%s): No detected source\n", TAG);
    return;
  }
  Node* home = childParent != nullptr ? childParent : parent;
  auto text = [this](std::string value) {
    texts_.push_back(std::make_unique<std::string>(std::move(value)));
    return texts_.back()->c_str();
  };

  src_ = new NodeEnum(home, "src", "Source", labels_, midiIndex_ >= 0 ? midiLabel : labels_.front());
  learn_ = new NodeOnOff(home, "lrn", "Learn", NodeOnOff::OFF);
  if (preset != nullptr) preset->addIgnoreNode(learn_);
  if (midiIndex_ >= 0)
    address_ = new NodeFloat(home, text("opt" + std::to_string(midiIndex_) + "_address"), "Address", minAddress,
                             127, minAddress, "", 0.5f, false, 0);
  status_ = new NodeFloat(home, "_st", "Status", 0, 100, 0, "%", 0.5f, false, 1);
  for (int k = 1; k <= n; ++k) {
    auto* folder = new NodeItem(home, text("lnk" + std::to_string(k)), text("Link " + std::to_string(k)), "",
                                "vfolder_tc");
    folders_.push_back(folder);
    mins_.push_back(new NodeFloat(folder, "min", "Min Value", 0, 100, 0, "%", 0.5f, false, 1));
    maxs_.push_back(new NodeFloat(folder, "max", "Max Value", 0, 100, 100, "%", 0.5f, false, 1));
    links_.push_back(new NodeLink(folder, "lnk", "Param", ""));
  }
  for (const char* name : names_) Control::linkSource(name, this);
}

void* NodeControlMulti::getStorageData(int* size) {
  *size = 0;
  return nullptr;
}

bool NodeControlMulti::fromString(std::string) { return true; }

std::string NodeControlMulti::toString() { return {}; }

std::string NodeControlMulti::getValueJSON() { return "\"value\":\"\""; }

void NodeControlMulti::reset() { notifyUpdate(); }

void NodeControlMulti::fromSource(const char* src, uint8_t* data, int len) {
  if (src_ == nullptr || src == nullptr || len < 1) return;
  const int selected = src_->getIndex();
  if (selected < 0 || selected >= static_cast<int>(names_.size())) return;
  const char* name = names_[static_cast<size_t>(selected)];
  if (strcmp(src, name) != 0) return;

  if (selected == midiIndex_) {
    if (len != 3 || messageType(data[0]) != 3 || !channelMatches(channel_, data[0] & 0x0F)) return;
    const int cc = data[1] & 0x7F;
    const int v = data[2] & 0x7F;
    if (learn_->isValue(NodeOnOff::ON)) {
      // A controller below the address range could never be stored as itself: learning waits
      // for one it can keep rather than keeping another number.
      if (cc < minAddress) return;
      address_->setValue(static_cast<float>(cc));
      learn_->setValue(NodeOnOff::OFF);
      return;
    }
    if (static_cast<int>(address_->getValue()) != cc) return;
    status_->setValue(static_cast<float>(v) * 0.78740156f);
    drive();
    return;
  }
  if (strstr(name, "ctrl") != nullptr) {
    status_->setValue(static_cast<float>(data[0]) * 0.3921569f);
    drive();
  }
}

void NodeControlMulti::drive() {
  const float s = status_->getValue() * 0.01f;
  for (size_t k = 0; k < links_.size(); ++k) {
    // Only float parameters have a slider law to drive.
    auto* target = dynamic_cast<NodeFloat*>(links_[k]->getLinkedNode());
    if (target == nullptr) continue;
    const float min = mins_[k]->getValue();
    const float max = maxs_[k]->getValue();
    target->fromSlider((s * max + (1 - s) * min) * 0.01f);
  }
}
