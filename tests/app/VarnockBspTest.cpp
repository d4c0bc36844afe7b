#include "app/VarnockBsp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/Control.h"
#include "controls/SimulatedAds1115.h"
#include "controls/SourceCtrl.h"
#include "controls/SourceMidi.h"
#include "porting/HostCommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "ui/Bsp.h"

namespace {

// The board support in the host profile (simulated converter, MIDI on a pseudo-terminal) with
// its commands going to `runner`; it and its sources go at the end of the test.
class BoardSupport : public testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOST", "1", 1);
    HostProfile::reload();
  }
  void TearDown() override {
    if (bsp) {
      Control::clear();
      delete bsp->midiSource();
      delete bsp->ctrlSource();
      bsp.reset();
    }
    setCommandRunner(nullptr);
    unsetenv("PEDALYARD_HOST");
    HostProfile::reload();
  }
  void make(CommandRunner& runner) {
    setCommandRunner(&runner);
    bsp = std::make_unique<VarnockBsp>();
  }
  std::unique_ptr<VarnockBsp> bsp;
};

size_t at(const std::string& text, const std::string& part) {
  size_t pos = text.find(part);
  EXPECT_NE(pos, std::string::npos) << part;
  return pos;
}

TEST_F(BoardSupport, StartUpCommandsInOrderWithTheirTexts) {
  RecordingCommandRunner runner;
  make(runner);
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, RecordingCommandRunner::Call::Run);
  EXPECT_EQ(calls[0].command, "gpioset 0 26=0");
  EXPECT_EQ(calls[1].kind, RecordingCommandRunner::Call::Run);
  EXPECT_EQ(calls[1].command,
            "bash -c 'for pid in /proc/[0-9]*/; do for tid in /proc/$(basename $pid)/task/[0-9]*/; do taskset -p 1 "
            "$(basename $tid) > /dev/null 2>&1; done; done'");
  EXPECT_EQ(calls[2].kind, RecordingCommandRunner::Call::Script);
  EXPECT_EQ(calls[2].command, "sudo /bin/bash");
  EXPECT_EQ(calls[2].script, VarnockBsp::setupScript());
  EXPECT_EQ(Board::board, bsp.get());
}

TEST_F(BoardSupport, GadgetScriptLinksOnlyTheSerialFunctionAfterClearingOldLinks) {
  const std::string script = VarnockBsp::setupScript();
  // Bluetooth timing and modules come before the gadget; the gadget is unbound before it is
  // changed and bound last.
  EXPECT_LT(at(script, "conn_min_interval"), at(script, "modprobe libcomposite"));
  EXPECT_LT(at(script, "modprobe usb_f_acm"), at(script, "G=/sys/kernel/config/usb_gadget/pi_gadget"));
  EXPECT_LT(at(script, "echo \"\" > $G/UDC"), at(script, "mkdir -p $G\n"));
  for (const char* line : {"echo 8 > /sys/kernel/debug/bluetooth/hci0/conn_min_interval\n",
                           "echo 24 > /sys/kernel/debug/bluetooth/hci0/conn_max_interval\n",
                           "echo 300 > /sys/kernel/debug/bluetooth/hci0/supervision_timeout\n",
                           "echo 0 > /sys/kernel/debug/bluetooth/hci0/conn_latency\n", "echo 0x1d6b > idVendor\n",
                           "echo 0x0104 > idProduct\n", "echo 0xEF > bDeviceClass\n",
                           "echo \"Pedalyard PRO\" > strings/0x409/product\n",
                           "echo \"Varnock Out\" > functions/uac2.usb_in/function_name\n",
                           "echo \"Varnock In\" > functions/uac2.usb_out/function_name\n",
                           "echo async > functions/uac2.usb_in/c_sync\n", "echo 1 > functions/uac2.usb_out/fb_max\n"})
    EXPECT_NE(script.find(line), std::string::npos) << line;

  // Links of an earlier run (audio mode) go before the serial function is linked.
  const size_t link = at(script, "ln -s $G/functions/acm.usb0 $G/configs/c.1/\n");
  for (const char* stale : {"rm -f $G/configs/c.1/acm.usb0\n", "rm -f $G/configs/c.1/uac2.usb_in\n",
                            "rm -f $G/configs/c.1/uac2.usb_out\n"})
    EXPECT_LT(at(script, stale), link) << stale;
  EXPECT_EQ(script.find("ln -s", link + 1), std::string::npos) << "the audio functions stay unlinked";
  EXPECT_GT(at(script, "ls /sys/class/udc | head -n 1 > $G/UDC\n"), link);
}

TEST_F(BoardSupport, ShellThatCannotStartIsReportedAndStartUpGoesOn) {
  RecordingCommandRunner runner;
  runner.answer("sudo", -1, "", true);
  testing::internal::CaptureStderr();
  make(runner);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open pipe to bash"), std::string::npos);
  EXPECT_EQ(Board::board, bsp.get());
}

TEST_F(BoardSupport, OnAPcTheCommandsAreOnlyLogged) {
  HostCommandRunner runner;
  testing::internal::CaptureStdout();
  make(runner);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("I (Host): not run on this PC: gpioset 0 26=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("I (Host): not run on this PC: bash -c '...'\n"), std::string::npos) << out;
  EXPECT_NE(out.find("I (Host): script for sudo /bin/bash not run on this PC"), std::string::npos) << out;
}

TEST_F(BoardSupport, FlagsStartInDataModeTurningClockwise) {
  RecordingCommandRunner runner;
  make(runner);
  EXPECT_FALSE(bsp->encoderReversed());
  EXPECT_TRUE(bsp->usbDataMode());
  bsp->setEncoderReversed(true);
  bsp->setUsbDataMode(false);
  EXPECT_TRUE(bsp->encoderReversed());
  EXPECT_FALSE(bsp->usbDataMode());
}

TEST_F(BoardSupport, AnalogReadingInCounts) {
  RecordingCommandRunner runner;
  make(runner);
  struct Case {
    float mv;
    int counts;
  } cases[] = {{1000.0f, 1241}, {3300.0f, 4095}, {0.0f, 0}, {-500.0f, 0}, {1.0f, 1}};
  for (const Case& c : cases) {
    SimulatedAds1115::instance().setMillivolts(c.mv);
    EXPECT_EQ(bsp->readAnalog(7), c.counts) << c.mv << " mV";
  }
  EXPECT_EQ(Control::getSource("ctrl"), static_cast<Source*>(bsp->ctrlSource()));
  EXPECT_EQ(Control::getSource("midi"), static_cast<Source*>(bsp->midiSource()));
}

}  // namespace
