// The host's stand-ins for the panel: the pipe's lines and the window's keys working the simulated
// panel, and the window's LEDs read back from the panel's outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <linux/spi/spidev.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/HostPanelPipe.h"
#include "app/HostPanelWindow.h"
#include "app/InputScanner.h"
#include "app/PanelControls.h"
#include "controls/Ads1115.h"
#include "controls/IOArray.h"
#include "controls/SimulatedAds1115.h"
#include "controls/SimulatedPanel.h"
#include "porting/Clock.h"
#include "tests/app/HostUnit.h"
#include "ui/EventDispatcher.h"

namespace {

using namespace std::chrono_literals;

// Each wait of the pipe, with the level of `bit` while it waited: "1:100" = pressed for 100 ms. The
// scanner takes a new level of `bit` after `lag` of the pipe's looks (never when negative); with
// `frames`, each wait carries one SPI frame, as the SPI thread would.
struct Recorder {
  SimulatedPanel panel{false};
  SimulatedAds1115 pedal;
  int bit = -1;
  int lag = 0;
  bool frames = false;
  uint32_t taken = 0;
  int looks = 0;
  std::vector<std::string> waits;
  std::vector<uint32_t> sent;
  HostPanelPipe pipe{panel,
                     [this](int ms) {
                       waits.push_back(std::to_string(panel.input(bit)) + ":" + std::to_string(ms));
                       if (frames) sent.push_back(transfer());
                     },
                     [this] {
                       const uint32_t mask = 1u << bit, level = panel.input(bit) ? mask : 0u;
                       if ((taken & mask) != level && lag >= 0 && looks++ >= lag) {
                         taken = (taken & ~mask) | level;
                         looks = 0;
                       }
                       return taken;
                     },
                     &pedal};

  // One frame through the panel; its inputs.
  uint32_t transfer() {
    uint8_t rx[3] = {};
    spi_ioc_transfer frame{};
    frame.rx_buf = reinterpret_cast<uintptr_t>(rx);
    frame.len = 3;
    panel.open("/dev/spidev0.0");
    panel.transfer(&frame);
    return rx[0] | rx[1] << 8 | rx[2] << 16;
  }
};

TEST(HostPanelPipe, EachLevelStaysUntilTheScannerTookItAndBeyond) {
  struct Case {
    const char* line;
    int bit;
    int lag;
    std::vector<std::string> waits;
  } cases[] = {
      {"press fs1", InputScanner::footswitch1Bit, 0, {"1:100"}},
      {"release fs1", InputScanner::footswitch1Bit, 0, {"0:100"}},
      {"tap browse", InputScanner::browseBit, 0, {"1:100", "0:100"}},
      {"hold btn4 2000", InputScanner::button4Bit, 0, {"1:2000", "0:100"}},
      {"  tap   fs3\r", InputScanner::footswitch3Bit, 0, {"1:100", "0:100"}},
      // A busy scanner: the tap waits for it at each level.
      {"tap btn2", InputScanner::button2Bit, 2, {"1:10", "1:10", "1:100", "0:10", "0:10", "0:100"}},
      {"hold fs2 1600", InputScanner::footswitch2Bit, 1, {"1:10", "1:1600", "0:10", "0:100"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.bit = c.bit;
    r.lag = c.lag;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(r.pipe.apply(c.line)) << c.line;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.waits, c.waits) << c.line;
  }
}

TEST(HostPanelPipe, AScannerThatNeverTakesAPressHoldsItTenSeconds) {
  Recorder r;
  r.bit = InputScanner::button5Bit;
  r.lag = -1;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(r.pipe.apply("tap btn5"));
  const std::string out = testing::internal::GetCapturedStdout();
  const size_t polls = HostPanelPipe::giveUpMs / HostPanelPipe::pollMs;
  // Released, the button is where the scanner left it: nothing more to wait for.
  ASSERT_EQ(r.waits.size(), polls + 2);
  EXPECT_EQ(r.waits[polls - 1], "1:10");
  EXPECT_EQ(r.waits[polls], "1:100");
  EXPECT_EQ(r.waits.back(), "0:100");
  EXPECT_EQ(out, "W (Panel): input 5 not taken as pressed within 10000 ms\nI (Panel): tap btn5\n");
}

TEST(HostPanelPipe, TurnStepsTheEncoderContactsBeforeTheNextLine) {
  Recorder r;
  r.bit = InputScanner::browseBit;
  r.frames = true;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(r.pipe.apply("press browse"));
  EXPECT_TRUE(r.pipe.apply("turn enc4 2"));
  EXPECT_EQ(r.panel.pendingSteps(), 0);
  EXPECT_TRUE(r.pipe.apply("turn enc1 -1"));
  EXPECT_TRUE(r.pipe.apply("release browse"));
  testing::internal::GetCapturedStdout();
  // One frame per step, each changing one contact, all with BROWSE held; the first step of a
  // clockwise turn raises contact A. BROWSE is let go only after the last step.
  ASSERT_EQ(r.sent.size(), 14u);
  const uint32_t browse = 1u << InputScanner::browseBit;
  EXPECT_EQ(r.sent[0], browse);
  EXPECT_EQ((r.sent[1] >> InputScanner::encoderBits[3].a) & 1, 1u);
  for (size_t i = 1; i < 13; ++i) {
    EXPECT_EQ(__builtin_popcount(r.sent[i] ^ r.sent[i - 1]), 1) << "step " << i;
    EXPECT_NE(r.sent[i] & browse, 0u) << "step " << i;
  }
  EXPECT_EQ(r.sent[13], r.sent[12] & ~browse);
}

// A pipe line is logged as one line of the unit's own: control characters in it are shown
// escaped, whether the line was understood (blanks around its words are any white space) or not.
TEST(HostPanelPipe, LoggedLinesShowTheirControlCharactersEscaped) {
  struct Case {
    std::string line;
    bool understood;
    std::string logged;
  } const cases[] = {
      {"press\rfs1", true, "I (Panel): press\\rfs1\n"},
      {"press\tfs1\x0bW (x): forged", false, "W (Panel): not understood, ignored: press\\tfs1\\x0bW (x): forged\n"},
      {"tap \x1b[2J\x1b]0;owned\x07", false, "W (Panel): not understood, ignored: tap \\x1b[2J\\x1b]0;owned\\x07\n"},
      {"tap fs1\xff\xfe", false, "W (Panel): not understood, ignored: tap fs1\\xff\\xfe\n"},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.bit = InputScanner::footswitch1Bit;
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.pipe.apply(c.line), c.understood) << c.logged;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.logged);
  }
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

// The pedal line sets the converter's input, which the unit's reader then takes as the board's
// converter gives it; anything else about the pedal is not understood and leaves it where it was.
TEST(HostPanelPipe, ThePedalLineSetsTheConvertersInput) {
  struct Case {
    const char* line;
    bool understood;
    int mv;  // the input afterwards, from 777
  } cases[] = {
      {"pedal 0", true, 0},          {"pedal 1650", true, 1650},   {"pedal 3300", true, 3300},
      {" pedal\v 04096\r", true, 4096}, {"pedal", false, 777},        {"pedal -1", false, 777},
      {"pedal 4097", false, 777},    {"pedal 1.5", false, 777},    {"pedal x", false, 777},
      {"pedal 1 2", false, 777},     {"pedal 99999999999999", false, 777}, {"pedal fs1", false, 777},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.pedal.setMillivolts(777);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.pipe.apply(c.line), c.understood) << c.line;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.pedal.millivolts(), float(c.mv)) << c.line;
    if (c.understood) {
      EXPECT_EQ(out, "I (Panel): pedal " + std::to_string(c.mv) + "\n");
    } else {
      EXPECT_EQ(out.rfind("W (Panel): not understood, ignored: ", 0), 0u) << out;
    }
    EXPECT_TRUE(r.waits.empty()) << c.line;
  }
  // Read back as the unit reads it: 1650 mV is 1650 counts of the converter's reading.
  Recorder r;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.pipe.apply("pedal 1650"));
  Ads1115 converter("/dev/i2c-5", 0x48, &r.pedal);
  EXPECT_EQ(converter.read_value_mv(), 1650);
  testing::internal::GetCapturedStdout();
}

// A pedal sweep is many lines at once: logged at most once a second, with the count.
TEST(HostPanelPipe, ASweepOfPedalLinesIsLoggedOnceASecond) {
  static std::atomic<int64_t> now{5000000};
  setTimeSource([] { return now.load(); });
  Recorder r;
  testing::internal::CaptureStdout();
  for (int mv = 0; mv < 500; ++mv) ASSERT_TRUE(r.pipe.apply("pedal " + std::to_string(mv)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (Panel): pedal 0\n");
  EXPECT_EQ(r.pedal.millivolts(), 499.0f);
  now += 1000000;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(r.pipe.apply("pedal 3300"));
  ASSERT_TRUE(r.pipe.apply("pedal 3200"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (Panel): pedal 3300 (500 pedal lines)\n");
  EXPECT_EQ(r.pedal.millivolts(), 3200.0f);
  setTimeSource(nullptr);
}

// The pipe, the I/O array and the scanner on their own threads as in the unit; the event thread
// stops for a while (a slow storage write on a busy machine, say). The I/O array takes no frame
// while it stands, so a tap the pipe let go meanwhile would never be seen.
TEST(HostPanelPipeThreads, ATapWhileTheEventThreadStandsIsHeldUntilTheScannerTookIt) {
  testing::internal::CaptureStdout();
  SimulatedPanel panel(false);
  IOArray::setBus(&panel);
  IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  std::mutex lock;
  std::vector<int> codes;
  InputScanner scanner(
      [&](int code) {
        std::lock_guard<std::mutex> guard(lock);
        codes.push_back(code);
      },
      0);
  auto seen = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return codes;
  };

  std::atomic<bool> stand{false}, standing{false}, stop{false};
  std::atomic<int> passes{0};
  std::thread event([&] {
    while (!stop) {
      standing = stand.load();
      if (!standing) {
        const int64_t now = esp_timer_get_time();
        while (IOArray::has_data() != 0) {
          uint32_t inputs = 0;
          for (int i = 0; i < 3; ++i) inputs |= static_cast<uint32_t>(IOArray::get_byte(i)) << (8 * i);
          scanner.scan(inputs, now, false);
        }
        IOArray::tasks();
        ++passes;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  while (passes < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stand = true;
  while (!standing) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  HostPanelPipe pipe(
      panel, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [&] { return scanner.takenInputs(); });
  std::atomic<bool> applied{false};
  std::thread tapper([&] {
    pipe.apply("tap btn3");
    applied = true;
  });
  // Twice as long as a tap lasts: the button is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * (HostPanelPipe::tapMs + HostPanelPipe::settleMs)));
  EXPECT_FALSE(applied);
  EXPECT_TRUE(panel.input(InputScanner::button3Bit));
  EXPECT_TRUE(seen().empty());

  stand = false;
  tapper.join();
  const std::vector<int> tap = {EventCode::group3 + EventCode::press, EventCode::group3 + EventCode::shortRelease};
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       seen() != tap && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seen(), tap);

  stop = true;
  event.join();
  IOArray::shutdown();
  IOArray::setBus(nullptr);
  testing::internal::GetCapturedStdout();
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
  for (const char* pedalKey : {kPedalToeKey, kPedalHeelKey})
    EXPECT_FALSE(std::binary_search(keys.begin(), keys.end(), std::string(pedalKey))) << pedalKey;
}

// The pedal keys step the converter's input a tenth of the travel per press and per repeat, from
// wherever it is, and stop at the heel and the toe.
TEST(HostPanelWindow, PedalKeysStepThePedalWithinItsTravel) {
  SimulatedPanel panel(false);
  SimulatedAds1115 pedal;
  HostPanelWindow window(panel, &pedal);
  struct Step {
    const char* key;
    bool down, repeat;
    float mv;
  } steps[] = {
      {"Y", true, false, 330},   {"Y", true, true, 660},    {"Y", false, false, 660}, {"H", true, false, 330},
      {"H", true, true, 0},      {"H", true, true, 0},      {"H", false, false, 0},
  };
  for (const Step& s : steps) {
    window.key(s.key, s.down, s.repeat);
    EXPECT_FLOAT_EQ(pedal.millivolts(), s.mv) << s.key << s.down << s.repeat;
  }
  pedal.setMillivolts(3100);  // left there by the pipe
  window.key("Y", true, false);
  EXPECT_FLOAT_EQ(pedal.millivolts(), 3300.0f);
  window.key("Y", true, true);
  EXPECT_FLOAT_EQ(pedal.millivolts(), 3300.0f);
  EXPECT_EQ(panel.pendingSteps(), 0);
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

// The real unit: a line of a megabyte into the panel pipe is one warning, not one per read, and
// the line after it works as usual.
TEST(UnitPanelPipe, AMegabyteLineIsOneWarningAndTheNextLineWorks) {
  HostUnit host;
  ChildProcess& unit = host.start();
  ASSERT_TRUE(host.panel(std::string(1024 * 1024, 'x')));
  ASSERT_TRUE(host.panel("release fs3"));
  // Lines are taken in order: once the second is applied, the first has been dealt with.
  ASSERT_TRUE(unit.waitForOutput("I (Panel): release fs3\n", 60s)) << unit.output();
  EXPECT_EQ(unit.countInOutput("W (Panel): line longer than 200 characters ignored\n"), 1);
  EXPECT_EQ(unit.countInOutput("(Panel)"), 3) << "the pipe, the warning and the line";
  host.expectHealthy();
}

// PEDALYARD_DISPLAY=png:DIR with DIR missing: the unit makes it, as it makes its home, and the
// frames go there; where it cannot be made, one line says so and the unit runs on.
TEST(UnitFrames, AMissingFramesDirectoryIsMadeOrToldInOneLine) {
  {
    HostUnit host;
    const std::string dir = host.frames.file("new/frames");
    ChildProcess& unit = host.start({{"PEDALYARD_DISPLAY", "png:" + dir}});
    const std::string first = dir + "/" + lvgl::PngFrameOutput::fileName(1);
    struct stat st {};
    for (auto end = std::chrono::steady_clock::now() + 60s;
         stat(first.c_str(), &st) != 0 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stat(first.c_str(), &st), 0) << "the splash's frame\n" << unit.output();
    EXPECT_EQ(unit.countInOutput("I (LCD): frames directory " + dir + " created\n"), 1);
    EXPECT_EQ(unit.countInOutput("W (LCD)"), 0);
    host.expectHealthy();
  }
  {
    HostUnit host;
    writeFile(host.frames.file("file"), "");
    const std::string dir = host.frames.file("file/frames");
    ChildProcess& unit = host.start({{"PEDALYARD_DISPLAY", "png:" + dir}});
    // Still serving after the screens have drawn a while.
    EXPECT_EQ(host.client()->request("read root\\sys\\_ver"), "root\\sys\\_ver:{\"value\":\"1.2.0\"}");
    ASSERT_TRUE(unit.waitForOutput("I (Serial): host serial port", 60s)) << unit.output();
    EXPECT_EQ(unit.countInOutput("ERROR (LCD): cannot create the frames directory " + dir +
                                 ": Not a directory; the display stays in memory\n"),
              1)
        << unit.output();
    EXPECT_EQ(unit.countInOutput("(LCD)"), 1) << unit.output();
    host.expectHealthy();
  }
}

// A second run in the same frames directory: the first run's frames are gone before the second
// writes its own, so the highest number is the newest frame; other files there stay.
TEST(UnitFrames, AStartRemovesTheFramesOfTheRunBefore) {
  HostUnit host;
  host.start();
  const int first = host.waitFrame(1, 60s);
  ASSERT_GT(first, 1) << "the splash and the screens after it";
  ASSERT_NE(host.process().stop(SIGTERM, 20s), -1);
  // A frame numbered far beyond what the next run reaches soon, as a long run leaves them.
  writeFile(host.frames.file(lvgl::PngFrameOutput::fileName(900)), readFile(host.frames.file(lvgl::PngFrameOutput::fileName(first))));
  writeFile(host.frames.file("notes.txt"), "mine");
  ASSERT_EQ(host.newestFrame(), 900);
  int earlier = 0;
  if (DIR* dir = opendir(host.frames.path().c_str())) {
    while (dirent* e = readdir(dir)) earlier += std::string(e->d_name).rfind("frame-", 0) == 0 ? 1 : 0;
    closedir(dir);
  }

  ChildProcess& unit = host.start();
  ASSERT_TRUE(unit.waitForOutput("I (LCD): display frames go to", 60s)) << unit.output();
  EXPECT_EQ(unit.countInOutput("I (LCD): " + std::to_string(earlier) + " frames of an earlier run removed from " +
                               host.frames.path() + "\n"),
            1)
      << unit.output();
  const int now = host.waitFrame(0, 60s);
  EXPECT_GE(now, 1);
  EXPECT_LT(now, 900) << "the newest frame is this run's";
  struct stat st {};
  EXPECT_NE(stat(host.frames.file(lvgl::PngFrameOutput::fileName(900)).c_str(), &st), 0);
  EXPECT_EQ(readFile(host.frames.file("notes.txt")), "mine");
  host.expectHealthy();
}

// The real unit: the pedal line moves the expression pedal as the board's converter would read
// it, and a controller whose source is the pedal ("Ctrl") drives the wah's position with it.
TEST(UnitPanelPipe, ThePedalLineDrivesTheExpressionBlock) {
  HostUnit host;
  ChildProcess& unit = host.start();
  auto request = [&](const std::string& text) { return host.client()->request(text, 20s); };
  const std::string pos = "root\\app\\exp\\wfolder\\pos";
  request("write root\\app\\output\\pst\\ctl1\\src:{\"value\":\"Ctrl\"}\r\n"
          "write root\\app\\output\\pst\\ctl1\\lnk1\\lnk:{\"value\":\"root\\\\app\\\\exp\\\\wfolder\\\\pos\"}");
  ASSERT_EQ(request("read root\\app\\output\\pst\\ctl1\\src"), "root\\app\\output\\pst\\ctl1\\src:{\"value\":\"Ctrl\"}");
  auto position = [&] {
    const std::string line = request("read " + pos);
    const size_t at = line.find("\"value\":");
    return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + 8);
  };
  // Waits until the position is within [low, high] after the pedal went to `mv`. The unit ignores
  // the pedal in its first two seconds and then follows large moves: while the position does not
  // come, the pedal goes to the other end and back.
  auto within = [&](double low, double high, std::chrono::seconds patience) {
    for (auto end = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < end;) {
      const double p = position();
      if (p >= low && p <= high) return p;
      std::this_thread::sleep_for(20ms);
    }
    return position();
  };
  auto moveTo = [&](int mv, double low, double high) {
    const bool toward = mv < 1650;
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (!host.panel("pedal " + std::to_string(mv))) return -2.0;
      if (const double p = within(low, high, 3s); p >= low && p <= high) return p;
      if (!host.panel(toward ? "pedal 3300" : "pedal 0")) return -2.0;
      within(toward ? 100 : 0, toward ? 100 : 0, 3s);
    }
    return position();
  };
  EXPECT_EQ(moveTo(3300, 100, 100), 100.0) << "toe down";
  EXPECT_EQ(moveTo(0, 0, 0), 0.0) << "heel down";
  const double middle = moveTo(1650, 40, 60);
  EXPECT_TRUE(middle >= 40 && middle <= 60) << middle;
  EXPECT_TRUE(unit.waitForOutput("I (Panel): pedal ", 20s));
  EXPECT_EQ(unit.countInOutput("W (Panel)"), 0) << unit.output();
  host.expectHealthy();
}

}  // namespace
