// The application's compile pass: the gain laws reaching the pickup and the mixer, the preset LEDs
// and indicator outputs on the I/O array, the board flags, and the USB gadget relink.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/PresetLeds.h"
#include "app/UsbGadgetMode.h"
#include "controls/IOArray.h"
#include "controls/SimulatedPanel.h"
#include "effects/Mixer.h"
#include "effects/Pickup.h"
#include "nodes/NodePreset.h"
#include "porting/Clock.h"
#include "tests/app/VarnockFixture.h"
#include "ui/MainColor.h"

namespace {
using VarnockCompile = VarnockFixture;

// The laws in double precision with the single-precision steps rounded where the unit rounds
// them: the exponent arguments and the powers are floats, the rest is double.
float f(double x) { return static_cast<float>(x); }
double expOf(float x) { return f(std::exp(static_cast<double>(x))); }
double law(float percent) { return (expOf(percent * 0.01f * 3.469202f) - 1.0) * 0.032142857580768826; }
double db(float value) { return f(std::pow(10.0, static_cast<double>(value * 0.05f))); }

// The unit's exp10f and expf may differ from a correctly rounded power in the last bit.
void expectNear(float got, double want, const char* what) {
  const float w = f(want);
  EXPECT_LE(std::fabs(got - w), std::fabs(std::nextafter(w, 2.0f * w + 1.0f) - w)) << what << ": " << got << " vs " << w;
}

float pickupGain(Pickup* pickup) {
  float buf[2][16] = {};
  for (float& x : buf[0]) x = 1.0f;
  Pickup::exec(pickup, buf);
  return buf[0][0];
}
}  // namespace

TEST_F(VarnockCompile, GainLawsReachThePickupAndTheMixer) {
  struct Case {
    float vol, level, aux, gain1, gain2;
  } cases[] = {
      {50, 0, 50, 6, 6},  // the defaults: master about 0.15
      {0, 0, 0, 0, 0},    // silence, exactly
      {100, 0, 100, 0, 0},  // about unity
      {100, 20, 37, -15, 15},
      {73, -20, 100, 15, -15},
      {1, -7.5f, 12, 2.5f, -3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vol " << c.vol << " level " << c.level << " aux " << c.aux << " gain1 "
                                    << c.gain1 << " gain2 " << c.gain2);
    setFloat("root\\app\\output\\vol", c.vol);
    setFloat("root\\app\\output\\pst\\level", c.level);
    setFloat("root\\app\\output\\aux", c.aux);
    setFloat("root\\settings\\input\\gain1", c.gain1);
    setFloat("root\\settings\\input\\gain2", c.gain2);
    EXPECT_FALSE(app->compile());

    const double master = db(c.level) * 0.032142857580768826 * (expOf(c.vol * 0.01f * 3.469202f) - 1.0);
    const double in2 = law(c.aux);
    expectNear(app->getMasterGain(), master, "master");
    expectNear(app->getIn2Gain(), in2, "in2");
    expectNear(pickupGain(app->getPickup()), f(db(c.gain1) * 1.334f), "input 1");
    Mixer* mixer = app->getMixer();
    // Processed pair straight to the outputs at the master gain; input 2 dry on both.
    expectNear(mixer->getGain(0), master, "g0");
    expectNear(mixer->getGain(1), master, "g1");
    for (int i : {2, 3, 4, 6}) EXPECT_EQ(mixer->getGain(i), 0.0f) << "g" << i;
    expectNear(mixer->getGain(5), f(f(f(in2) * 1.334f) * db(c.gain2)), "g5");
    EXPECT_EQ(mixer->getGain(7), mixer->getGain(5));
  }
  // The ends of the volume law.
  setFloat("root\\app\\output\\vol", 0);
  setFloat("root\\app\\output\\pst\\level", 20);
  app->compile();
  EXPECT_EQ(app->getMasterGain(), 0.0f);
  setFloat("root\\app\\output\\vol", 100);
  setFloat("root\\app\\output\\pst\\level", 0);
  app->compile();
  EXPECT_NEAR(app->getMasterGain(), 1.0f, 2e-3f);
}

TEST(PresetLeds, TheSlotOfTheBankShowsThePresetColour) {
  struct Case {
    int index;
    int rgb;
    std::array<int, 9> duties;  // outputs 10 11 12 | 13 14 15 | 0 1 2
  } cases[] = {
      {4, 0xFF8000, {0, 0, 0, 0, 16, 31, 0, 0, 0}},  // slot 1: blue 0, green 16, red 31
      {0, 0xFF8000, {0, 16, 31, 0, 0, 0, 0, 0, 0}},
      {3, 0x00AA00, {0, 21, 0, 0, 0, 0, 0, 0, 0}},
      {59, 0x0812FF, {0, 0, 0, 0, 0, 0, 1, 31, 2}},  // slot 2 is wired red, blue, green
      {2, 0x070707, {0, 0, 0, 0, 0, 0, 0, 0, 0}},    // below one step of the duty
      {-1, 0xFFFFFF, {0, 0, 0, 0, 0, 0, 0, 0, 0}},   // no preset lights nothing
  };
  const int outputs[9] = {10, 11, 12, 13, 14, 15, 0, 1, 2};
  for (const Case& c : cases) {
    auto writes = presetLedWrites(c.index, c.rgb);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(writes[i].output, outputs[i]) << c.index;
      EXPECT_EQ(writes[i].duty, c.duties[i]) << "preset " << c.index << " output " << outputs[i];
    }
  }
}

// The pass drives the real I/O array: the duty of each LED output and the plain indicator bits
// show in the frames that reach the panel.
TEST_F(VarnockCompile, LedsAndIndicatorsReachThePanel) {
  SimulatedPanel panel(false);
  IOArray::setBus(&panel);
  testing::internal::CaptureStdout();
  IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  testing::internal::GetCapturedStdout();

  auto* preset = app->getPresetNode();
  preset->setPresetAt(4, "Five", "");
  ASSERT_TRUE(write("root\\app\\preset", "\"Five\""));
  ASSERT_EQ(preset->getIndex(), 4);
  ASSERT_TRUE(write("root\\app\\output\\pst\\color", "\"FF8000\""));
  ASSERT_TRUE(write("root\\settings\\misc\\lift", "\"ON\""));
  ASSERT_TRUE(write("root\\settings\\misc\\headp", "\"MONO/L\""));
  app->compile();
  EXPECT_EQ(get_main_color(), 0xFF8000);

  // Two full PWM cycles of 32 frames.
  panel.clearCounts();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(IOArray::task_send(), 1);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (panel.frames() < 64 && std::chrono::steady_clock::now() < giveUp) {
    while (IOArray::has_data() != 0) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(panel.frames(), 64);
  struct Expect {
    int output;
    long onFrames;
  } expected[] = {{10, 0}, {11, 0},  {12, 0},  {13, 0},  {14, 32}, {15, 62}, {0, 0},
                  {1, 0},  {2, 0},   {8, 64},  {9, 64}};
  for (const Expect& e : expected) EXPECT_EQ(panel.onFrames(e.output), e.onFrames) << "output " << e.output;

  // Switched back, the indicators go dark at the next pass.
  write("root\\settings\\misc\\lift", "\"OFF\"");
  write("root\\settings\\misc\\headp", "\"STEREO\"");
  app->compile();
  EXPECT_EQ(IOArray::get_output_status(1) & 0x03, 0);  // outputs 8 and 9
  IOArray::shutdown();
  IOArray::setBus(nullptr);
}

TEST_F(VarnockCompile, EncoderDirectionFollowsItsNode) {
  app->compile();
  EXPECT_FALSE(board.encoderReversed);
  write("root\\settings\\misc\\encoder", "\"CCW\"");
  app->compile();
  EXPECT_TRUE(board.encoderReversed);
  write("root\\settings\\misc\\encoder", "\"CW\"");
  app->compile();
  EXPECT_FALSE(board.encoderReversed);
}

TEST_F(VarnockCompile, UsbModeRelinksTheGadgetOncePerChange) {
  const std::string gadget =
      "G=/sys/kernel/config/usb_gadget/pi_gadget\n"
      "echo \"\" > $G/UDC\n"
      "rm -f $G/configs/c.1/acm.usb0\n"
      "rm -f $G/configs/c.1/uac2.usb_in\n"
      "rm -f $G/configs/c.1/uac2.usb_out\n";
  const std::string audio = gadget +
                            "ln -s $G/functions/uac2.usb_in $G/configs/c.1/\n"
                            "ln -s $G/functions/uac2.usb_out $G/configs/c.1/\n"
                            "ls /sys/class/udc > $G/UDC\n";
  const std::string data = gadget + "ln -s $G/functions/acm.usb0 $G/configs/c.1/\nls /sys/class/udc > $G/UDC\n";
  EXPECT_EQ(UsbGadgetMode::script(false), audio);
  EXPECT_EQ(UsbGadgetMode::script(true), data);

  runner.clear();
  app->compile();
  EXPECT_TRUE(runner.calls().empty()) << "a fresh unit is in data mode already";

  struct Step {
    const char* mode;
    bool dataFlag;
    std::string script;  // empty: nothing runs
  } steps[] = {{"Audio", false, audio}, {"Audio", false, ""}, {"Data", true, data}, {"Data", true, ""}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    runner.clear();
    write("root\\usb\\usb_mode", std::string("\"") + s.mode + "\"");
    app->compile();
    app->compile();
    auto calls = runner.calls();
    if (s.script.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u) << "once per change, not once per pass";
      EXPECT_EQ(calls[0].kind, RecordingCommandRunner::Call::Script);
      EXPECT_EQ(calls[0].command, "sudo /bin/bash");
      EXPECT_EQ(calls[0].script, s.script);
    }
    EXPECT_EQ(board.dataMode, s.dataFlag);
  }
}

// A shell that cannot be started leaves the flag as it was, so the change is not lost; the pass
// tries again no sooner than 2 s later. A script that ran but failed counts as handed over.
TEST_F(VarnockCompile, UsbModeIsRetriedWhenTheShellCannotStart) {
  static int64_t now = 1000000;
  setTimeSource([] { return now; });
  runner.answer("sudo /bin/bash", -1, "", true);
  write("root\\usb\\usb_mode", "\"Audio\"");
  testing::internal::CaptureStdout();
  app->compile();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR (Varnock): Failed to open pipe to bash"),
            std::string::npos);
  EXPECT_TRUE(board.dataMode) << "not switched: nothing was sent";

  testing::internal::CaptureStdout();
  now += UsbGadgetMode::kRetryUs - 1;
  app->compile();
  EXPECT_EQ(runner.calls().size(), 1u) << "not before 2 s";
  now += 1;
  app->compile();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(runner.calls().size(), 2u);

  RecordingCommandRunner failing;
  failing.answer("sudo /bin/bash", 1);
  setCommandRunner(&failing);
  now += UsbGadgetMode::kRetryUs;
  app->compile();
  EXPECT_EQ(failing.calls().size(), 1u);
  EXPECT_FALSE(board.dataMode) << "handed over: the flag follows whatever the shell answered";
  app->compile();
  EXPECT_EQ(failing.calls().size(), 1u);
  setTimeSource(nullptr);
}
