#pragma once
// An item holding the path of another node (backslashes doubled, so the value member stays valid
// JSON) and stepping through the nodes under the application node "app" that may be linked.
#include <string>

#include "nodes/NodeItem.h"

class NodeLink : public NodeItem {
 public:
  // An item of type "link" with the given target path.
  NodeLink(Node* parent, const char* key, const char* label, std::string value);

  // The previous or next linkable node under "app" (paths in byte order); notifies on a change.
  void edit(bool up) override;
  // The target's label, after its parent's label and a backslash unless the parent is "app".
  std::string toString() override;
  // The target node, null when the value names none.
  Node* getLinkedNode();

 protected:
  // Only a link: empty (none), or the path of a node under "app" that getLinkedNode finds.
  bool acceptsText(const std::string& text) const override;

 private:
  // The node `value` names under "app", null when none.
  Node* nodeNamed(const std::string& value) const;
  // The application node: the child "app" of this tree's root.
  Node* appNode() const;
};
