// The running unit's settings: the USB mode relinks the gadget through the root shell once per
// change (on a PC the host runner logs the script instead of running it).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/UsbGadgetMode.h"
#include "tests/app/RunningApp.h"

namespace {
using UnitSettings = RunningApp;

std::string scriptLine(bool data) {
  return "I (Host): script for sudo /bin/bash not run on this PC (" + std::to_string(UsbGadgetMode::script(data).size()) +
         " bytes)";
}
}  // namespace

TEST_F(UnitSettings, UsbModeRelinksTheGadgetOncePerChange) {
  using namespace std::chrono_literals;
  const std::string audio = scriptLine(false), data = scriptLine(true);
  ASSERT_NE(audio, data);
  EXPECT_EQ(process->countInOutput(audio), 0) << "the unit starts in data mode";
  const int dataAtStart = process->countInOutput(data);

  write("root\\usb\\usb_mode", "\"Audio\"");
  EXPECT_TRUE(process->waitForCount(audio, 1, 2s)) << process->output();
  write("root\\usb\\usb_mode", "\"Data\"");
  EXPECT_TRUE(process->waitForCount(data, dataAtStart + 1, 2s)) << process->output();
  std::this_thread::sleep_for(100ms);  // ten compile passes
  EXPECT_EQ(process->countInOutput(audio), 1);
  EXPECT_EQ(process->countInOutput(data), dataAtStart + 1);
}
