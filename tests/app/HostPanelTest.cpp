// The host's stand-ins for the panel: the pipe's lines and the window's keys working the simulated
// panel, and the window's LEDs read back from the panel's outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <linux/spi/spidev.h>
#include <string>
#include <vector>

#include "app/HostPanelPipe.h"
#include "app/HostPanelWindow.h"
#include "app/InputScanner.h"
#include "app/PanelControls.h"
#include "controls/SimulatedPanel.h"

namespace {

// Each wait of the pipe, with the level of `bit` while it waited: "1:100" = pressed for 100 ms.
struct Recorder {
  SimulatedPanel panel{false};
  int bit = -1;
  std::vector<std::string> waits;
  HostPanelPipe pipe{panel, [this](int ms) {
                       waits.push_back(std::to_string(panel.input(bit)) + ":" + std::to_string(ms));
                     }};
};

TEST(HostPanelPipe, LinesWorkThePanel) {
  struct Case {
    const char* line;
    int bit;
    std::vector<std::string> waits;
  } cases[] = {
      {"press fs1", InputScanner::footswitch1Bit, {"1:100"}},
      {"release fs1", InputScanner::footswitch1Bit, {"0:100"}},
      {"tap browse", InputScanner::browseBit, {"1:100", "0:100"}},
      {"hold btn4 2000", InputScanner::button4Bit, {"1:2000", "0:100"}},
      {"  tap   fs3\r", InputScanner::footswitch3Bit, {"1:100", "0:100"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.bit = c.bit;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(r.pipe.apply(c.line)) << c.line;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.waits, c.waits) << c.line;
  }
}

TEST(HostPanelPipe, TurnStepsTheEncoderContacts) {
  Recorder r;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(r.pipe.apply("turn enc4 2"));
  EXPECT_TRUE(r.pipe.apply("turn enc1 -1"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.panel.pendingSteps(), 12);
  EXPECT_TRUE(r.waits.empty());
  // The first step of a clockwise turn raises contact A.
  spi_ioc_transfer frame{};
  uint8_t rx[3] = {};
  frame.rx_buf = reinterpret_cast<uintptr_t>(rx);
  frame.len = 3;
  ASSERT_TRUE(r.panel.open("/dev/spidev0.0"));
  r.panel.transfer(&frame);
  const int a = InputScanner::encoderBits[3].a;
  EXPECT_EQ((rx[a / 8] >> (a % 8)) & 1, 1);
}

TEST(HostPanelPipe, OtherLinesAreLoggedAndChangeNothing) {
  for (const char* line : {"press", "press fs9", "push fs1", "turn fs1 1", "press enc1", "hold fs1", "hold fs1 -5",
                           "hold fs1 999999999", "turn enc2 x", "turn enc2 1 2", "tap fs1 now", "turn enc2 5000"}) {
    Recorder r;
    r.bit = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(r.pipe.apply(line)) << line;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("W (Panel): not understood, ignored: ") + line + "\n");
    EXPECT_TRUE(r.waits.empty()) << line;
    EXPECT_EQ(r.panel.pendingSteps(), 0) << line;
  }
  Recorder r;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(r.pipe.apply(""));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(HostPanelWindow, KeysHoldButtonsAndTurnEncoders) {
  SimulatedPanel panel(false);
  HostPanelWindow window(panel);
  window.key("1", true, false);
  EXPECT_TRUE(panel.input(InputScanner::footswitch1Bit));
  window.key("1", true, true);  // key repeat: still held, nothing else
  window.key("1", false, false);
  EXPECT_FALSE(panel.input(InputScanner::footswitch1Bit));
  window.key("Z", true, false);
  EXPECT_TRUE(panel.input(InputScanner::browseBit));
  window.key("Z", false, false);

  window.key("Q", true, false);
  window.key("Q", true, true);  // held down: one more detent per repeat
  window.key("Q", false, false);
  window.key("G", true, false);
  EXPECT_EQ(panel.pendingSteps(), 12);
  window.key("F1", true, false);
  EXPECT_EQ(panel.pendingSteps(), 12);

  // Every control has its own keys.
  std::vector<std::string> keys;
  for (const PanelControl& c : panelControls) {
    keys.push_back(c.key);
    if (c.keyBack) keys.push_back(c.keyBack);
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(keys.size(), 18u);
}

TEST(HostPanelWindow, LedBrightnessFollowsTheOutputsDuty) {
  SimulatedPanel panel(false);
  ASSERT_TRUE(panel.open("/dev/spidev0.0"));
  HostPanelWindow window(panel);
  // Footswitch 1's red (output 12) on in every other frame, footswitch 3's green (output 2) always.
  auto send = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      uint8_t tx[3] = {0, 0, 0};
      if (i % 2 == 0) tx[3 - 1 - 12 / 8] |= 1 << (12 % 8);
      tx[3 - 1 - 2 / 8] |= 1 << (2 % 8);
      spi_ioc_transfer frame{};
      frame.tx_buf = reinterpret_cast<uintptr_t>(tx);
      frame.len = 3;
      panel.transfer(&frame);
    }
  };
  float duty[24];
  send(64);
  window.measure(duty);
  EXPECT_FLOAT_EQ(duty[12], 0.5f);
  EXPECT_FLOAT_EQ(duty[2], 1.0f);
  EXPECT_FLOAT_EQ(duty[10], 0.0f);
  // No frame since: the LEDs keep their brightness.
  window.measure(duty);
  EXPECT_FLOAT_EQ(duty[12], 0.5f);
}

}  // namespace
