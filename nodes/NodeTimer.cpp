/*
 * Formats a float second count as clock text for the "mm:ss" and "hh:mm:ss" units, and steps it by
 * one second. For example, 3725 s shows as 1:02:05 under "hh:mm:ss".
 */
#include "nodes/NodeTimer.h"

#include <cstdio>
#include <cstring>

NodeTimer::NodeTimer(Node* parent, const char* key, const char* label, float min, float max,
                     float def, const char* unit)
    : NodeFloat(parent, key, label, min, max, def, unit, 0.5f, false, 0) {}

std::string NodeTimer::toString() {
  // Values beyond what int holds are shown as the float they are.
  float value = getValue();
  // The negated form also sends NaN to the float form, since every comparison with NaN is false.
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return NodeFloat::toString();
  int s = static_cast<int>(value);
  char text[48];
  if (strcmp(unit_, "mm:ss") == 0)
    snprintf(text, sizeof(text), "%d:%02d", s / 60, s % 60);
  else if (strcmp(unit_, "hh:mm:ss") == 0)
    snprintf(text, sizeof(text), "%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
  else
    return NodeFloat::toString();
  return text;
}

void NodeTimer::edit(bool up) { setValue(getValue() + (up ? 1.0f : -1.0f)); }
