/*
 * Resolves a link item's text to a node under the "app" child of the tree root, and steps the link
 * through that node's linkable map. Values double each backslash: nodeNamed and edit undo the
 * doubling before lookup, and edit doubles again before setValue, so the value text and the map
 * keys each keep their own form.
 */
#include "nodes/NodeLink.h"

#include <cstring>
#include <map>

#include "porting/StringUtils.h"

NodeLink::NodeLink(Node* parent, const char* key, const char* label, std::string value)
    : NodeItem(parent, key, label, std::move(value), "link") {}

Node* NodeLink::appNode() const {
  const Node* root = this;
  while (root->getParent() != nullptr) root = root->getParent();
  for (int i = 0; i < root->childrenCount(); ++i) {
    Node* child = root->childrenAt(i);
    if (strcmp(child->getName(), "app") == 0) return child;
  }
  return nullptr;
}

Node* NodeLink::nodeNamed(const std::string& value) const {
  Node* app = appNode();
  if (app == nullptr) return nullptr;
  return app->pathToNode(ReplaceString(value, "\\\\", "\\"));
}

Node* NodeLink::getLinkedNode() { return nodeNamed(getValue()); }

bool NodeLink::acceptsText(const std::string& text) const {
  // An empty text is accepted and means no link.
  return NodeItem::acceptsText(text) && (text.empty() || nodeNamed(text) != nullptr);
}

std::string NodeLink::toString() {
  Node* target = getLinkedNode();
  if (target == nullptr) return {};
  Node* parent = target->getParent();
  if (parent == nullptr || parent == appNode()) return target->getDisplayName();
  std::string text = parent->getDisplayName();
  text += '\\';
  text += target->getDisplayName();
  return text;
}

void NodeLink::edit(bool up) {
  Node* app = appNode();
  std::map<std::string, Node*> linkable;
  if (app != nullptr) linkable = app->getLinkableMap();
  auto found = linkable.find(ReplaceString(getValue(), "\\\\", "\\"));
  std::string path;
  if (found == linkable.end()) {
    // An unknown or empty value steps up to the first path; down leaves path empty, which clears
    // the link.
    if (up && !linkable.empty()) path = linkable.begin()->first;
  } else if (up) {
    // Up from the last path keeps the value unchanged.
    if (++found == linkable.end()) return;
    path = found->first;
  } else if (found != linkable.begin()) {
    path = (--found)->first;
  }
  setValue(ReplaceString(path, "\\", "\\\\"));
}
