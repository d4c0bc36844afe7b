#include "nodes/NodeOnOff.h"

NodeOnOff::NodeOnOff(Node* parent, const char* key, const char* label, std::string def)
    : NodeEnum(parent, key, label, {ON, OFF}, std::move(def)) {}

NodeOnOff::NodeOnOff(Node* parent, const char* label, std::string def)
    : NodeOnOff(parent, "on_off", label, std::move(def)) {}

void NodeOnOff::edit(bool up) { setValue(up ? ON : OFF); }
