// The status light on the I/O array's outputs, seen on the wire: the simulated panel counts in how
// many frames each output was on.
#include "ui/Light.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "controls/IOArray.h"
#include "controls/SimulatedPanel.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

namespace {

class LightThreads : public testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
    Light::resetForTest();
    IOArray::setBus(&panel);
    testing::internal::CaptureStdout();
    IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    IOArray::shutdown();
    Light::resetForTest();
    Storage::resetForTest();
    // Nodes belong to no one in the unit; here the test deletes what it and the light made.
    for (int i = parent->childrenCount(); i-- > 0;) delete parent->childrenAt(i);
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }

  // Sends two whole PWM periods of frames and returns in how many each light output was on.
  struct Duties {
    long red, green, blue;
  };
  Duties sendTwoPeriods() {
    panel.clearCounts();
    const int frames = 2 * IOArray::get_max_pwm();
    for (int i = 0; i < frames; ++i) IOArray::task_send();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (panel.frames() < frames && std::chrono::steady_clock::now() < deadline) {
      while (IOArray::has_data() != 0) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (IOArray::has_data() != 0) {
    }
    return {panel.onFrames(Light::redOutput) / 2, panel.onFrames(Light::greenOutput) / 2,
            panel.onFrames(Light::blueOutput) / 2};
  }

  TempDir home;
  SimulatedPanel panel{false};
  std::unique_ptr<NodeItem> parent = std::make_unique<NodeItem>(nullptr, "sys", "System", "", "system");
};

TEST_F(LightThreads, NothingMovesBeforeInitialize) {
  Light::setTempColor("FFFFFF");
  Light::tasks();
  Duties d = sendTwoPeriods();
  EXPECT_EQ(d.red + d.green + d.blue, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IOArray::get_output_status(i), 0) << i;
}

TEST_F(LightThreads, ColourTemporaryColourAndStatusSetTheDuties) {
  Light::initialize(parent.get());
  auto* color = dynamic_cast<NodeItem*>(parent->pathToNode("sys\\color"));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->getValue(), "FF8A00");

  struct Case {
    const char* node;
    const char* temp;
    Duties duty;  // of 32 frames: red 32 x r / 512, green and blue 32 x c / 1024
  } cases[] = {
      {"FF8A00", "", {15, 4, 0}},        {"FFFFFF", "", {15, 7, 7}},        {"000000", "", {0, 0, 0}},
      {"FFFFFF", "0000FF", {0, 0, 7}},   {"0000FF", "FF00", {0, 0, 7}},     {"0000FF", "FF00000", {0, 0, 7}},
      {"102040", "", {1, 1, 2}},
  };
  for (const Case& c : cases) {
    Light::forceColor(c.node);
    Light::setTempColor(c.temp);
    Light::tasks();
    // The three outputs are switched on; the duty does the rest.
    EXPECT_EQ(IOArray::get_output_status(2), (1 << 4) | (1 << 7) | (1 << 2)) << c.node << " " << c.temp;
    Duties d = sendTwoPeriods();
    EXPECT_EQ(d.red, c.duty.red) << c.node << " " << c.temp;
    EXPECT_EQ(d.green, c.duty.green) << c.node << " " << c.temp;
    EXPECT_EQ(d.blue, c.duty.blue) << c.node << " " << c.temp;
  }

  // A status switch at "OFF" darkens the light, except for a temporary colour.
  auto* status = new NodeOnOff(parent.get(), "light", "Light", "OFF");
  Light::setStatus(status);
  Light::forceColor("FFFFFF");
  Light::setTempColor("");
  Light::tasks();
  Duties dark = sendTwoPeriods();
  EXPECT_EQ(dark.red + dark.green + dark.blue, 0);
  Light::setTempColor("00FF00");
  Light::tasks();
  EXPECT_EQ(sendTwoPeriods().green, 7);
  Light::setStatus(nullptr);
  Light::setTempColor("");

  // Forcing a colour drops the temporary one.
  Light::setTempColor("00FF00");
  Light::forceColor("FF0000");
  Light::tasks();
  Duties d = sendTwoPeriods();
  EXPECT_EQ(d.red, 15);
  EXPECT_EQ(d.green, 0);

  // Disabled: the outputs stay as they were.
  Light::disable();
  Light::forceColor("000000");
  Light::tasks();
  EXPECT_EQ(sendTwoPeriods().red, 15);
}

}  // namespace
