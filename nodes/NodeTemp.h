#pragma once
// A temperature held in degrees Celsius, shown and stepped in the unit chosen by the one shared
// unit node "temp_unit" under "sys" (persisted, "C" or "F").
//
// The unit node joins the tree when the system tree is built (System::initialize creates it), so
// the tree's shape is settled before any thread walks it; later calls only read it.
#include <string>

#include "nodes/NodeFloat.h"

class NodeTemp : public NodeFloat {
 public:
  // Unit "C"; creates the unit node when it does not exist yet.
  NodeTemp(Node* parent, const char* key, const char* label, float min, float max, float def,
           float shape, bool inverted, int decimals);

  // Creates the unit node under the system node and registers it for storage, once; does nothing
  // while the system tree does not exist.
  static void createSystemNode();
  // Celsius to the chosen unit.
  static float convertTemperature(float celsius);
  // A temperature difference in the chosen unit.
  static float convertDeltaTemperature(float delta);
  // The degree sign (0xB0 in the display fonts) and the unit letter.
  static std::string getTemperatureUnit();

  // The value in the chosen unit with the decimals (or two), a space and the degree text.
  std::string toString() override;
  // Fahrenheit: 2 °F up or down, landing on a whole degree; Celsius: 1 °C.
  void edit(bool up) override;

  // Forgets the unit node (tests delete the tree it hangs in).
  static void resetForTest();
};
