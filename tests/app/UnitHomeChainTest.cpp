// The everyday screens in the real unit (host profile): panel lines step presets on the home
// screen, open the signal-chain screen and switch a block on there; the block's node changes over
// the remote protocol too, and the PNG frames the display writes show each state.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/HostUnit.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace std::chrono_literals;

class UnitHomeChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildProcess& p = host.start();
    ASSERT_TRUE(p.waitForOutput("I (Thread): comTasks create success", 60s)) << p.output();
    // The screens take over from the splash a second after the start.
    ASSERT_GT(host.waitFrame(1, 20s), 1) << p.output();
    client = host.client();
    ASSERT_TRUE(client->valid());
  }
  void TearDown() override {
    host.expectHealthy();
    host.process().stop(SIGTERM);
  }

  std::string value(const std::string& path) {
    const std::string reply = client->request("read " + path, 20s);
    const std::string key = ":{\"value\":";
    const size_t at = reply.find(key);
    return at == std::string::npos ? "<" + reply + ">" : reply.substr(at + key.size(), reply.size() - at - key.size() - 1);
  }
  void write(const std::string& path, const std::string& json) {
    const std::string line = path + ":{\"value\":" + json + "}";
    EXPECT_EQ(client->request("write " + line, 20s), line + "\r\n");
  }
  // Polls the node until it holds `json` (20 s at most: the sanitizers on a busy machine slow the
  // unit down a lot).
  bool becomes(const std::string& path, const std::string& json) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
      if (value(path) == json) return true;
    return false;
  }
  // The newest frame once the display has shown `colour` at (x, y) and then stayed unchanged for a
  // few refreshes; empty when it never did.
  std::vector<uint32_t> frameWith(int x, int y, uint32_t colour) {
    std::vector<uint32_t> pixels;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms)) {
      const int n = host.newestFrame();
      if (n == 0 || !host.frame(n, &pixels) || (pixels[size_t(y) * 320 + x] & 0xFFFFFF) != colour) continue;
      std::this_thread::sleep_for(300ms);
      if (host.newestFrame() == n) return pixels;
    }
    return {};
  }
  // Whether the display comes to show the reference image `name` (within 10 s). With
  // PEDALYARD_UPDATE_GOLDEN=1 the newest frame, once no new one has come for a second, becomes it.
  ::testing::AssertionResult looksLike(const std::string& name) {
    std::vector<uint32_t> pixels;
    const char* update = std::getenv("PEDALYARD_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
      for (int n = 0; n != host.newestFrame();) {
        n = host.newestFrame();
        std::this_thread::sleep_for(1s);
      }
      if (!host.frame(host.newestFrame(), &pixels)) return ::testing::AssertionFailure() << "no frame";
      return matchesGolden(name, asFrame(pixels));
    }
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "no frame";
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(100ms)) {
      if (!host.frame(host.newestFrame(), &pixels)) continue;
      last = matchesGolden(name, asFrame(pixels));
      if (last) return last;
    }
    return last;
  }
  // Where the newest frame was kept for a look, with the unit's output.
  std::string shown() {
    std::vector<uint32_t> pixels;
    const std::string path = std::string(PEDALYARD_BINARY_DIR) + "/unit_home_chain.failed.png";
    if (host.frame(host.newestFrame(), &pixels)) lvgl::writePng(path, asFrame(pixels));
    return "the display: " + path + "\n" + host.process().output();
  }
  static lvgl::Frame asFrame(const std::vector<uint32_t>& pixels) { return lvgl::Frame{pixels.data(), 320, 170, 320}; }

  HostUnit host;
  std::unique_ptr<TcpClient> client;
};

TEST_F(UnitHomeChain, PanelStepsPresetsOpensTheChainAndSwitchesABlock) {
  REQUIRE_FONTS();
  write("root\\app\\amp\\gain", "3");
  write("root\\app\\preset", "\"Clean\",\"save\":\"save\"");
  write("root\\app\\amp\\gain", "6");
  write("root\\app\\preset", "\"Crunch\",\"save\":\"save\"");
  write("root\\app\\preset", "\"Clean\"");
  ASSERT_EQ(value("root\\app\\amp\\gain"), "3.000000");

  // BROWSE held, the main encoder one step right: the next preset.
  // The pipe holds each level until the unit's scanner has taken it, so that lines written at once
  // still come in order, even on a busy machine.
  ASSERT_TRUE(host.panel("press browse"));
  ASSERT_TRUE(host.panel("turn enc1 1"));
  ASSERT_TRUE(host.panel("release browse"));
  ASSERT_TRUE(becomes("root\\app\\preset", "\"Crunch\"")) << shown();
  EXPECT_EQ(value("root\\app\\amp\\gain"), "6.000000");
  EXPECT_TRUE(looksLike("unit_home_crunch"));

  // A short BROWSE opens the chain screen: the first block, the gate, switched off, at (27, 55).
  const uint32_t gateOff = (0x888844 >> 3) & 0x1F1F1F, gateOn = 0x888844;
  ASSERT_TRUE(host.panel("tap browse"));
  EXPECT_FALSE(frameWith(35, 63, gateOff).empty());
  EXPECT_TRUE(looksLike("unit_chain"));

  // The cursor onto the gate, a long BROWSE: it is on, on the screen and in the tree.
  ASSERT_TRUE(host.panel("turn enc1 1"));
  ASSERT_TRUE(host.panel("hold browse 1700"));
  ASSERT_TRUE(becomes("root\\app\\gate\\on_off", "\"ON\"")) << shown();
  EXPECT_FALSE(frameWith(35, 63, gateOn).empty());
  EXPECT_TRUE(looksLike("unit_chain_gate_on"));

  // Switched off by a remote client, the tile follows.
  write("root\\app\\gate\\on_off", "\"OFF\"");
  EXPECT_FALSE(frameWith(35, 63, gateOff).empty());
}

}  // namespace
