#include "nodes/NodePassword.h"

NodePassword::NodePassword(Node* parent, const char* key, const char* label, std::string value,
                           const char* itemType)
    : NodeItem(parent, key, label, std::move(value), itemType) {}

std::string NodePassword::getValue() { return ""; }

std::string NodePassword::toString() { return storedText(); }

bool NodePassword::valueShown() const { return false; }
