// The home screen's keys on the running unit (host profile), worked from the panel pipe, read over
// the remote protocol and seen in the PNG frames: BROWSE worked on the signal-chain screen leaves
// the main encoder on the volume once the home screen is back, while BROWSE held on the home screen
// still steps presets; and tapping the tempo on the current slot's footswitch keeps the edits of
// the preset playing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "effects/Tempo.h"
#include "nodes/NodeItem.h"
#include "tests/app/HostUnit.h"
#include "tests/ui/ScreenHarness.h"
#include "tests/ui/ScreenSink.h"
#include "ui/DrawerTempo.h"
#include "ui/EventDispatcher.h"

namespace {

using namespace std::chrono_literals;
using Pixels = std::vector<uint32_t>;

uint32_t at(const Pixels& f, int x, int y) { return f[size_t(y) * 320 + size_t(x)] & 0xFFFFFF; }

// The signal-chain screen: its first tile, the gate, switched off (its colour / 8 per channel).
bool isChain(const Pixels& f) { return at(f, 35, 63) == ((0x888844 >> 3) & 0x1F1F1F); }
// The home screen: the volume bar's unlit fill.
bool isHome(const Pixels& f) { return at(f, 245, 56) == 0x777777; }
// The orange mark of an edited preset, in the title row.
bool showsEditedMark(const Pixels& f) {
  int orange = 0;
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = at(f, x, y);
      orange += (p >> 16) > 0xE0 && ((p >> 8) & 0xFF) > 0x60 && ((p >> 8) & 0xFF) < 0xB0 && (p & 0xFF) < 0x40;
    }
  return orange > 20;
}

// The screens of the running unit; the tap-tempo overlay is also drawn here, as the unit draws it,
// to compare with its frames.
class UnitHomeKeys : public ScreenHarness {
 protected:
  void SetUp() override {
    ScreenHarness::SetUp();
    ChildProcess& p = host.start();
    ASSERT_TRUE(p.waitForOutput("I (Thread): comTasks create success", 60s)) << p.output();
    // Two presets, the first playing, unedited.
    write("root\\app\\amp\\gain", "3");
    write("root\\app\\preset", "\"Clean\",\"save\":\"save\"");
    write("root\\app\\amp\\gain", "6");
    write("root\\app\\preset", "\"Crunch\",\"save\":\"save\"");
    write("root\\app\\preset", "\"Clean\"");
    ASSERT_TRUE(isHome(frameWhere(isHome))) << shown();
  }
  void TearDown() override {
    host.expectHealthy();
    host.process().stop(SIGTERM);
    ScreenHarness::TearDown();
  }

  // One connection a request: the unit closes a connection idle for 5 s, and the tests wait longer
  // for the screens.
  std::string request(const std::string& text) { return host.client()->request(text, 20s); }
  std::string value(const std::string& path) {
    const std::string reply = request("read " + path);
    const std::string key = ":{\"value\":";
    const size_t from = reply.find(key);
    return from == std::string::npos ? "<" + reply + ">"
                                     : reply.substr(from + key.size(), reply.size() - from - key.size() - 1);
  }
  void write(const std::string& path, const std::string& json) {
    const std::string line = path + ":{\"value\":" + json + "}";
    EXPECT_EQ(request("write " + line), line + "\r\n");
  }
  // The node's value once it is no longer `before` (`before` when that never came within 20 s: a
  // busy machine and the sanitizers slow the unit down a lot).
  std::string changedFrom(const std::string& path, const std::string& before) {
    std::string now = value(path);
    for (auto end = std::chrono::steady_clock::now() + 20s; now == before && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      now = value(path);
    }
    return now;
  }
  // The newest frame once one satisfies `want`; the last one seen when none did within `limit`.
  Pixels frameWhere(const std::function<bool(const Pixels&)>& want, std::chrono::seconds limit = 30s) {
    Pixels pixels;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
      if (host.frame(host.newestFrame(), &pixels) && want(pixels)) break;
    return pixels;
  }
  // Where the newest frame was kept for a look, with the unit's output.
  std::string shown() {
    Pixels pixels;
    const std::string path = std::string(PEDALYARD_BINARY_DIR) + "/unit_home_keys.failed.png";
    if (host.frame(host.newestFrame(), &pixels)) lvgl::writePng(path, lvgl::Frame{pixels.data(), 320, 170, 320});
    return "the display: " + path + "\n" + host.process().output();
  }

  // The tap-tempo overlay showing `bpm`, drawn here.
  Pixels tapTempoShowing(float bpm) {
    auto* folder = new NodeItem(System::appNode(), "output", "Master", "", "hfolder");
    Tempo tempo(folder, nullptr);
    new ScreenSink();
    new DrawerTempo(&tempo);
    for (int i = 0; i < 5; ++i) {
      setNow(now.load() + 500000);
      tempo.manualTap();
    }
    tempo.setTempo(bpm);
    settle();
    const lvgl::Frame f = frame();
    Pixels pixels;
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x) pixels.push_back(f.pixels[size_t(y) * f.stride + x] | 0xFF000000u);
    EventDispatcher::resetForTest();
    return pixels;
  }

  HostUnit host;
};

const std::string kVolume = "root\\app\\output\\vol", kPreset = "root\\app\\preset";

TEST_F(UnitHomeKeys, BrowseOnTheChainScreenLeavesTheMainEncoderOnTheVolume) {
  // BROWSE on the chain screen opens the settings menu; then back by button 2 (menu, chain), or by
  // waiting for the idle time-out, which closes both.
  const struct {
    const char* name;
    std::vector<std::function<bool(const Pixels&)>> steps;
  } ways[] = {{"button 2", {isChain, isHome}}, {"waiting", {}}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(host.panel("tap browse"));
    ASSERT_TRUE(isChain(frameWhere(isChain))) << shown();
    ASSERT_TRUE(host.panel("tap browse"));
    auto isMenu = [](const Pixels& f) { return !isChain(f) && !isHome(f); };
    ASSERT_TRUE(isMenu(frameWhere(isMenu))) << shown();
    for (const auto& shows : way.steps) {
      ASSERT_TRUE(host.panel("tap btn2"));
      ASSERT_TRUE(shows(frameWhere(shows))) << shown();
    }
    ASSERT_TRUE(isHome(frameWhere(isHome, 90s))) << shown();

    const std::string volume = value(kVolume);
    ASSERT_TRUE(host.panel("turn enc1 1"));
    EXPECT_GT(std::stof(changedFrom(kVolume, volume)), std::stof(volume)) << shown();
    EXPECT_EQ(value(kPreset), "\"Clean\"");
    EXPECT_EQ(value("root\\app\\amp\\gain"), "3.000000");
  }

  // BROWSE held on the home screen itself: the main encoder steps to the next preset, and the
  // volume stays.
  const std::string volume = value(kVolume);
  ASSERT_TRUE(host.panel("press browse"));
  ASSERT_TRUE(host.panel("turn enc1 1"));
  ASSERT_TRUE(host.panel("release browse"));
  EXPECT_EQ(changedFrom(kPreset, "\"Clean\""), "\"Crunch\"") << shown();
  EXPECT_EQ(value("root\\app\\amp\\gain"), "6.000000");
  EXPECT_EQ(value(kVolume), volume);
  EXPECT_TRUE(isHome(frameWhere(isHome))) << "a release after stepping opens nothing\n" << shown();
}

TEST_F(UnitHomeKeys, TappingTheTempoKeepsTheEditsOfThePresetPlaying) {
  REQUIRE_FONTS();
  write("root\\app\\output\\tempo_bpm", "30");
  const std::string gainPath = "root\\app\\amp\\gain";
  EXPECT_FALSE(showsEditedMark(frameWhere(isHome)));
  ASSERT_TRUE(host.panel("turn enc5 2"));
  const std::string gain = changedFrom(gainPath, "3.000000");
  ASSERT_NE(gain, "3.000000") << shown();
  auto editedHome = [](const Pixels& f) { return isHome(f) && showsEditedMark(f); };
  ASSERT_TRUE(editedHome(frameWhere(editedHome))) << shown();

  // Slot 01A plays: footswitch 1 is its key and taps the tempo; the fifth tap measures one.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(host.panel("tap fs1"));
  const std::string tempo = changedFrom("root\\app\\output\\tempo_bpm", "30.000000");
  ASSERT_NE(tempo, "30.000000") << shown();
  const Pixels overlay = tapTempoShowing(std::stof(tempo));
  auto showsTempo = [&](const Pixels& f) { return differing(f, overlay) == 0; };
  EXPECT_TRUE(showsTempo(frameWhere(showsTempo))) << "the overlay with " << tempo << "\n" << shown();
  EXPECT_EQ(value(gainPath), gain);
  EXPECT_EQ(value(kPreset), "\"Clean\"");

  // The overlay goes 4 s after the last tap: the home screen, still edited.
  EXPECT_TRUE(editedHome(frameWhere(editedHome))) << shown();
  EXPECT_EQ(value(gainPath), gain);
  EXPECT_EQ(value("root\\app\\output\\tempo_bpm"), tempo);
}

}  // namespace
