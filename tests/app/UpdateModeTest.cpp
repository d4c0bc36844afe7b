// The unit started as the update application in the host profile (the start-mode line reads 0):
// what it runs and logs, its tree, its screen and menu worked from the panel, and the application
// image it receives over TCP and over the serial port.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/VarnockUpdater.h"
#include "tests/app/HostUnit.h"
#include "tests/support/HexText.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/LCD.h"

namespace {

using namespace std::chrono_literals;

std::string imageOf(size_t size, unsigned seed) {
  std::string image;
  for (size_t i = 0; i < size; ++i) image += static_cast<char>((i * 7 + seed) * 13 >> 2);
  return image;
}

// Sends an image as the protocol asks: the size, then up to 2048 bytes a request.
void upload(FramedClient& client, const std::string& image) {
  ASSERT_EQ(client.request("supd " + std::to_string(image.size())), "2048");
  const std::string hex = hexOf(image);
  for (size_t at = 0; at < hex.size(); at += 4096) {
    const size_t done = std::min(image.size(), at / 2 + 2048);
    ASSERT_EQ(client.request("upd " + hex.substr(at, 4096)), std::to_string(done));
  }
}

class UpdateMode : public testing::Test {
 protected:
  void SetUp() override {
    process = &host.start({{"PEDALYARD_GPIOGET", "0"}});
    ASSERT_TRUE(process->waitForOutput("I (Thread): infoTasks create success", 60s)) << process->output();
  }
  void TearDown() override { host.expectHealthy(); }

  std::string image() { return readFile(host.unit.home.file("app_run")); }
  unsigned mode() {
    struct stat info {};
    return stat(host.unit.home.file("app_run").c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  HostUnit host;
  ChildProcess* process = nullptr;
};

TEST_F(UpdateMode, RunsWithoutAudioThreadsAndShowsUpdInTheSystemTree) {
  ASSERT_TRUE(process->waitForOutput("I (Thread): IO Array SPI create success", 30s)) << process->output();
  const std::string out = process->output();
  EXPECT_NE(out.find("I (Update): running update app"), std::string::npos);
  EXPECT_NE(out.find("W (AudioProcessor): No audio block loaded"), std::string::npos);
  for (const char* absent : {"audioLoop", "controlLoop", "compileLoop", "NAM player"})
    EXPECT_EQ(out.find(std::string("I (Thread): ") + absent), std::string::npos) << absent;
  for (const char* present : {"AudioUSB", "systemTasks", "eventTasks", "comTasks", "infoTasks"})
    EXPECT_NE(out.find(std::string("I (Thread): ") + present + " create success"), std::string::npos) << present;
  // The board support's start-up commands run as in normal mode.
  EXPECT_NE(out.find("I (Host): not run on this PC: gpioset 0 26=0"), std::string::npos);
  EXPECT_NE(out.find("I (Host): script for sudo /bin/bash not run on this PC"), std::string::npos);

  auto client = host.client();
  ASSERT_TRUE(client->valid());
  const std::string sys = client->request("browse root\\sys");
  const size_t arch = sys.find("root\\sys\\_arch:"), upd = sys.find("root\\sys\\_upd:"),
               author = sys.find("root\\sys\\_author:");
  ASSERT_NE(upd, std::string::npos) << sys;
  EXPECT_LT(arch, upd);
  EXPECT_LT(upd, author);
  EXPECT_NE(sys.find("root\\sys\\_upd:{\"desc\":\"Update\",\"value\":\"upd\""), std::string::npos) << sys;
  EXPECT_EQ(client->request("read root\\sys\\_ver"), "root\\sys\\_ver:{\"value\":\"Update Mode\"}");
  EXPECT_EQ(client->request("read root\\app"), "root\\app:{\"value\":\"\"}") << "no parameters in update mode";
}

// The update screen as the unit draws it, rendered here.
std::vector<uint32_t> updateScreenHere() {
  HostEnv env(nullptr);
  LCD::initialize();
  VarnockUpdater::drawScreen();
  lvgl::Frame f = lvgl::displayFrame(lv_display_get_default());
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x) pixels.push_back(f.pixels[size_t(y) * f.stride + x] | 0xFF000000u);
  lv_deinit();
  return pixels;
}

// Waits for frames until one satisfies `want`; the last frame seen.
std::vector<uint32_t> frameWhere(HostUnit& host, const std::function<bool(const std::vector<uint32_t>&)>& want) {
  std::vector<uint32_t> pixels;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (host.frame(host.newestFrame(), &pixels) && want(pixels)) break;
    std::this_thread::sleep_for(20ms);
  }
  return pixels;
}

TEST_F(UpdateMode, ItsScreenAndTheSystemMenuFromThePanel) {
  const std::vector<uint32_t> screen = updateScreenHere();
  auto isScreen = [&](const std::vector<uint32_t>& f) { return differing(f, screen) == 0; };
  ASSERT_TRUE(isScreen(frameWhere(host, isScreen))) << "the update screen in the PNG frames";

  // BROWSE, pressed and released on the panel, opens the system menu above the screen.
  ASSERT_TRUE(host.panel("tap browse"));
  std::vector<uint32_t> menu = frameWhere(host, [&](const auto& f) { return differing(f, screen) > 2000; });
  ASSERT_GT(differing(menu, screen), 2000) << process->output();
  // The main encoder moves the menu's selection.
  ASSERT_TRUE(host.panel("turn enc1 2"));
  std::vector<uint32_t> moved = frameWhere(host, [&](const auto& f) { return differing(f, menu) > 100; });
  EXPECT_GT(differing(moved, menu), 100);
  EXPECT_GT(differing(moved, screen), 2000);
  // Button 2 goes back: the menu closes and the update screen shows again.
  ASSERT_TRUE(host.panel("tap btn2"));
  EXPECT_TRUE(isScreen(frameWhere(host, isScreen)));
  EXPECT_NE(process->output().find("I (Panel): tap browse"), std::string::npos);
}

TEST_F(UpdateMode, ReceivesTheApplicationImageOverTcpAndSerial) {
  auto tcp = host.client();
  ASSERT_TRUE(tcp->valid());
  const std::string first = imageOf(5000, 1);
  upload(*tcp, first);
  EXPECT_EQ(image(), first);
  EXPECT_EQ(mode(), 0777u);

  SerialClient serial(waitSerialPort(*process, 60s));
  ASSERT_TRUE(serial.valid());
  const std::string second = imageOf(3001, 2);
  upload(serial, second);
  EXPECT_EQ(image(), second);
  EXPECT_EQ(mode(), 0777u);
}

TEST_F(UpdateMode, ABadUploadLeavesTheOldImage) {
  auto client = host.client();
  ASSERT_TRUE(client->valid());
  const std::string good = imageOf(3000, 3);
  upload(*client, good);
  ASSERT_EQ(image(), good);

  // Not hexadecimal, an odd number of digits, then an upload given up half-way and started anew
  // but never finished.
  ASSERT_EQ(client->request("supd 100"), "2048");
  EXPECT_EQ(client->request("upd " + std::string(200, 'z')), "0");
  EXPECT_EQ(client->request("upd " + hexOf(imageOf(10, 4)) + "a"), "0");
  EXPECT_EQ(client->request("upd " + hexOf(imageOf(50, 4))), "50");
  client->closeNow();
  auto other = host.client();
  ASSERT_EQ(other->request("supd 40"), "2048");
  EXPECT_EQ(other->request("upd " + hexOf(imageOf(39, 5))), "39");
  EXPECT_EQ(image(), good);
  EXPECT_EQ(mode(), 0777u);
  EXPECT_NE(process->output().find("ERROR (Update): failed"), std::string::npos);
}

}  // namespace
