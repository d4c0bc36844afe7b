#include "ui/AssignSlot.h"

#include "nodes/Node.h"

namespace {

std::string doubled(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

}  // namespace

namespace AssignSlot {

std::string storedPath(Node* node) { return node == nullptr ? std::string() : doubled(node->getPath()); }

std::string pathOf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

bool names(NodeItem* slot, Node* node) {
  if (slot == nullptr || node == nullptr) return false;
  const std::string text = slot->getValue();
  return !text.empty() && pathOf(text) == node->getPath();
}

Node* resolve(NodeItem* slot, Node* from) {
  if (slot == nullptr || from == nullptr) return nullptr;
  const std::string text = slot->getValue();
  return text.empty() ? nullptr : from->pathToNode(pathOf(text));
}

}  // namespace AssignSlot

NodeAssign::NodeAssign(Node* parent, const char* key, const char* label) : NodeItem(parent, key, label, "", "string") {}

bool NodeAssign::restoreStorageData(const std::string& data) {
  return NodeItem::restoreStorageData(doubled(AssignSlot::pathOf(data.substr(0, data.find('\0')))));
}
