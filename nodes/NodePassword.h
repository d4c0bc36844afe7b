#pragma once
// The access password: stored and edited like any text, but never reported to remote clients.
#include <string>

#include "nodes/NodeItem.h"

class NodePassword : public NodeItem {
 public:
  NodePassword(Node* parent, const char* key, const char* label, std::string value,
               const char* itemType);

  // Always empty: clients see a value member with an empty text.
  std::string getValue() override;
  // The password as written or stored, every byte of it: what a client's hash was made from.
  std::string toString() override;

 protected:
  bool valueShown() const override;
};
