// Temperature nodes with the shared unit node, and timer nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SystemFixture.h"
#include "TreeHelpers.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeTemp.h"
#include "nodes/NodeTimer.h"

namespace {
// Unit suffixes that the temperature texts end with, for Celsius and for Fahrenheit.
const std::string kC = "\xB0" "C";
const std::string kF = "\xB0" "F";

class NodeTempTest : public SystemFixture {
 protected:
  // Finds the shared unit node by its path under the system branch, or null if it was never made.
  NodeEnum* unit() { return static_cast<NodeEnum*>(System::rootNode()->pathToNode("root\\sys\\temp_unit")); }
  // The default of -1 decimals gives two decimals in the text ("20.00"); 1 gives one ("20.0").
  NodeTemp* temp(int decimals = -1) {
    return new NodeTemp(System::appNode(), "temp", "Temperature", -40, 120, 20, 0.5f, false, decimals);
  }
};
}  // namespace

TEST_F(NodeTempTest, UnitChoosesTextConversionsAndSteps) {
  // Starting the system makes the unit node, and it starts on "C".
  testing::internal::CaptureStdout();
  initialize(false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("I (NodeTemp): Creating unit node\n"), std::string::npos);
  ASSERT_NE(unit(), nullptr);
  EXPECT_EQ(unit()->toString(), "C");

  // Building two more temperature nodes prints nothing, so they reuse the one unit node.
  testing::internal::CaptureStdout();
  NodeTemp* t = temp();
  NodeTemp* precise = new NodeTemp(System::appNode(), "precise", "Precise", -40, 120, 20, 0.5f, false, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the unit node exists once";

  EXPECT_EQ(t->toString(), "20.00 " + kC);
  EXPECT_EQ(precise->toString(), "20.0 " + kC);
  EXPECT_EQ(NodeTemp::convertTemperature(20), 20);
  EXPECT_EQ(NodeTemp::convertDeltaTemperature(5), 5);
  EXPECT_EQ(NodeTemp::getTemperatureUnit(), kC);
  // In Celsius a step moves 1 degree: 20 goes up to 21, then down twice to 19.
  t->edit(true);
  EXPECT_EQ(t->getValue(), 21);
  t->edit(false);
  t->edit(false);
  EXPECT_EQ(t->getValue(), 19);

  // Switching to "F" changes only the text and the conversions: 20 is shown as 68, and a delta of
  // 5 becomes 9 (5 × 9 / 5).
  unit()->setValue("F");
  t->setValue(20);
  EXPECT_EQ(t->toString(), "68.00 " + kF);
  EXPECT_EQ(precise->toString(), "68.0 " + kF);
  EXPECT_FLOAT_EQ(NodeTemp::convertTemperature(20), 68);
  EXPECT_FLOAT_EQ(NodeTemp::convertDeltaTemperature(5), 9);
  EXPECT_EQ(NodeTemp::getTemperatureUnit(), kF);
  // Steps of 2 °F landing on whole degrees, stored in Celsius.
  t->edit(true);
  // 70 °F is stored as (70 - 32) × 5 / 9, about 21.11 °C.
  EXPECT_NEAR(t->getValue(), (70 - 32) * 0.5555556f, 1e-5);
  EXPECT_EQ(t->toString(), "70.00 " + kF);
  t->edit(false);
  t->edit(false);
  EXPECT_EQ(t->toString(), "66.00 " + kF);
  t->setValue(20.3f);  // 68.54 °F: the next step up lands on 71 °F
  t->edit(true);
  EXPECT_EQ(t->toString(), "71.00 " + kF);
  // The range still holds in Celsius.
  t->setValue(120);
  t->edit(true);
  EXPECT_EQ(t->getValue(), 120);
}

TEST_F(NodeTempTest, WithoutTheSystemTreeNothingIsCreated) {
  testing::internal::CaptureStdout();
  // Without the system tree, conversions return the value unchanged and the unit is Celsius, with
  // a warning.
  EXPECT_EQ(NodeTemp::convertTemperature(20), 20);
  EXPECT_EQ(NodeTemp::getTemperatureUnit(), kC);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("System must be initialized before using system node"),
            std::string::npos);
  Tree tree;
  NodeTemp* t = new NodeTemp(tree.root, "temp", "Temperature", -40, 120, 20, 0.5f, false, -1);
  // The node adds no unit node to a plain tree, so the root keeps one child.
  EXPECT_EQ(t->toString(), "20.00 C") << "no unit node: the float's own text";
  EXPECT_EQ(tree.root->childrenCount(), 1);
}

TEST(NodeTimer, TextsAndSteps) {
  Tree tree;
  struct Case {
    const char* unit;
    float value;
    const char* text;
  } cases[] = {
      {"hh:mm:ss", 3725.9f, "1:02:05"}, {"mm:ss", 3725.9f, "62:05"}, {"mm:ss", 59.99f, "0:59"},
      {"hh:mm:ss", 0, "0:00:00"},       {"mm:ss", 0, "0:00"},       {"s", 3725.9f, "3726 s"},
  };
  for (const auto& c : cases) {
    NodeTimer* timer = new NodeTimer(tree.root, "timer", "Timer", 0, 100000, 0, c.unit);
    timer->setValue(c.value);
    EXPECT_EQ(timer->toString(), c.text) << c.unit << " " << c.value;
  }
  // From 9.5, a step up reaches the maximum of 10 and stays there; a step down gives 9.
  NodeTimer* timer = new NodeTimer(tree.root, "t", "Timer", 0, 10, 9.5f, "mm:ss");
  timer->edit(true);
  EXPECT_EQ(timer->getValue(), 10);
  timer->edit(true);
  EXPECT_EQ(timer->getValue(), 10) << "clamped";
  timer->edit(false);
  EXPECT_EQ(timer->getValue(), 9);
}
