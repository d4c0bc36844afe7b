// The unit started as the update application in the host profile (the start-mode line reads 0):
// what it runs and logs, its tree, its screen and menu worked from the panel, and the application
// image it receives over TCP and over the serial port.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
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

// The update lines of the log, each with the number of times it stands for ("... (N times)").
std::map<std::string, int> updateLines(const std::string& out) {
  std::map<std::string, int> lines;
  size_t at = 0;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = out.substr(at, end - at);
    if (line.find(" (Update): start: ") == std::string::npos && line.find(" (Update): done") == std::string::npos &&
        line.find(" (Update): invalid") == std::string::npos)
      continue;
    int times = 1;
    const size_t open = line.rfind(" (");
    if (open != std::string::npos && line.size() > open + 8 && line.compare(line.size() - 7, 7, " times)") == 0) {
      times = std::stoi(line.substr(open + 2));
      line.resize(open);
    }
    lines[line] += times;
  }
  return lines;
}

// Two installs within a second, then a third, three refused sizes and a fourth: each is told with
// its own size, the last of a burst within a second of it, and no line names a size not sent or
// counts another size's lines.
TEST_F(UpdateMode, UploadsCloseTogetherAreEachLoggedWithTheirOwnSize) {
  auto client = host.client();
  ASSERT_TRUE(client->valid());
  ASSERT_EQ(client->request("supd 2\r\nupd 0a0b\r\nsupd 3\r\nupd 0c0d0e"), "2048" "2" "2048" "3");
  EXPECT_TRUE(process->waitForOutput("I (Update): done 3 bytes\n", 20s)) << process->output();
  EXPECT_EQ(image(), "\x0c\x0d\x0e");

  const std::string last = imageOf(100, 6);
  ASSERT_EQ(client->request("supd 4\r\nupd 01020304\r\nsupd 0\r\nsupd x\r\nsupd 99999999999\r\nsupd 100\r\nupd " +
                            hexOf(last)),
            "2048" "4" "0" "0" "0" "2048" "100");
  EXPECT_TRUE(process->waitForOutput("I (Update): done 100 bytes\n", 20s)) << process->output();
  EXPECT_EQ(image(), last);
  // What was held back is told within a second of the last: every start, and the refusals, once.
  const std::map<std::string, int> told = {
      {"I (Update): start: 2", 1},  {"I (Update): start: 3", 1},           {"I (Update): start: 4", 1},
      {"I (Update): start: 0", 1},  {"I (Update): start: x", 1},           {"I (Update): start: 99999999999", 1},
      {"I (Update): start: 100", 1}, {"ERROR (Update): invalid image size", 3}, {"I (Update): done 2 bytes", 1},
      {"I (Update): done 3 bytes", 1}, {"I (Update): done 4 bytes", 1},    {"I (Update): done 100 bytes", 1},
  };
  std::map<std::string, int> lines;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    lines = updateLines(process->output());
    if (lines == told) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(lines, told) << process->output();
}

}  // namespace
