#pragma once
// The two-state enumeration ("ON", "OFF") of every "Enable" switch and of many settings.
#include <string>

#include "nodes/NodeEnum.h"

class NodeOnOff : public NodeEnum {
 public:
  static constexpr const char* ON = "ON";
  static constexpr const char* OFF = "OFF";

  // Options "ON" then "OFF".
  NodeOnOff(Node* parent, const char* key, const char* label, std::string def);
  // The same with the key "on_off" (the blocks' "Enable" switches).
  NodeOnOff(Node* parent, const char* label, std::string def);

  // Up switches on, down switches off; notifies every time.
  void edit(bool up) override;
};
