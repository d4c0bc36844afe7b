#pragma once
// The block paths of the home screen's assignment slots. A slot holds the path of an effect block
// with every backslash doubled ("root\\app\\delay"), so that the value stands in a node line as a
// valid JSON text; paths read from a slot are taken in either form, so that slots written with
// single backslashes (stored before, or set by hand) still name their block.
#include <string>

#include "nodes/NodeItem.h"

class Node;

namespace AssignSlot {
// The text a slot stores for a node: its path with every backslash doubled.
std::string storedPath(Node* node);
// The path a slot's text names, in the tree's single-backslash form.
std::string pathOf(const std::string& text);
// True when the slot's text names the node.
bool names(NodeItem* slot, Node* node);
// The node the slot names, searched below `from`; null when none.
Node* resolve(NodeItem* slot, Node* from);
}  // namespace AssignSlot

// A slot node: a text item whose stored value may also be a path in the single-backslash form,
// which it takes in the doubled form.
class NodeAssign : public NodeItem {
 public:
  NodeAssign(Node* parent, const char* key, const char* label);
  bool restoreStorageData(const std::string& data) override;
};
