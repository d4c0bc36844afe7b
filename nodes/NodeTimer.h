#pragma once
// A duration in seconds, shown as minutes and seconds ("mm:ss") or hours, minutes and seconds
// ("hh:mm:ss") as its unit text says.
#include <string>

#include "nodes/NodeFloat.h"

class NodeTimer : public NodeFloat {
 public:
  // Linear, not inverted, no decimals.
  NodeTimer(Node* parent, const char* key, const char* label, float min, float max, float def,
            const char* unit);

  // Whole seconds (cut toward zero) as "m:ss" or "h:mm:ss"; other units as a float node shows them.
  std::string toString() override;
  // One second up or down.
  void edit(bool up) override;
};
