// The unit's window on a virtual X server: what it shows is the PNG frame of the same screen,
// scaled up twice, with the panel's strip beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/HostUnit.h"

namespace {

using namespace std::chrono_literals;

// A screenshot in the XWD format that Xvfb keeps its screen in (-fbdir): 32-bit pixels only.
struct Screenshot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

uint32_t bigEndian(const std::string& d, size_t field) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + field * 4);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool readXwd(const std::string& path, Screenshot* shot) {
  const std::string d = readFile(path);
  if (d.size() < 100) return false;
  const uint32_t headerSize = bigEndian(d, 0), width = bigEndian(d, 4), height = bigEndian(d, 5),
                 byteOrder = bigEndian(d, 7), bitsPerPixel = bigEndian(d, 11), bytesPerLine = bigEndian(d, 12),
                 colors = bigEndian(d, 19);
  const size_t start = headerSize + size_t(colors) * 12;
  if (bitsPerPixel != 32 || byteOrder != 0 || d.size() < start + size_t(bytesPerLine) * height) return false;
  shot->width = int32_t(width);
  shot->height = int32_t(height);
  shot->pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(&shot->pixels[size_t(y) * width], d.data() + start + size_t(y) * bytesPerLine, size_t(width) * 4);
  return true;
}

std::string findXvfb() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/Xvfb";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Display pixels whose 2 x 2 block in the window differs from the frame by more than a little.
int differing(const Screenshot& shot, int32_t ox, int32_t oy, const std::vector<uint32_t>& frame) {
  int off = 0;
  for (int32_t y = 0; y < 170; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const uint32_t want = frame[size_t(y) * 320 + x] & 0xFFFFFF;
      for (int k = 0; k < 4; ++k) {
        const uint32_t got = shot.at(ox + 2 * x + k % 2, oy + 2 * y + k / 2);
        bool near = true;
        for (int s = 0; s < 24; s += 8) near &= std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) <= 8;
        if (!near) {
          ++off;
          break;
        }
      }
    }
  return off;
}

TEST(UnitWindow, TheWindowShowsThePngFrameScaledUpWithThePanelBeside) {
  const std::string xvfb = findXvfb();
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: run scripts/setup";
  TempDir screen;
  ChildProcess server(xvfb, {}, {"-displayfd", "1", "-screen", "0", "1280x720x24", "-fbdir", screen.path(),
                                 "-nolisten", "tcp"});
  // The server picks a free display and writes its number on a line of its own; its warnings may
  // come before it on the same stream.
  std::string number;
  for (int lines = 1; lines < 20 && number.empty(); ++lines) {
    if (!server.waitForCount("\n", lines, 10s)) break;
    const std::string out = server.output();
    for (size_t at = 0, end; number.empty() && (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      if (end > at && out.find_first_not_of("0123456789", at) >= end) number = out.substr(at, end - at);
  }
  ASSERT_FALSE(number.empty()) << server.output();

  // The update application's screen stays put; the same screen in PNG frames from a second unit.
  HostUnit window, frames;
  ChildProcess& shown = window.start({{"PEDALYARD_GPIOGET", "0"}, {"PEDALYARD_DISPLAY", "sdl"}, {"DISPLAY", ":" + number}});
  ChildProcess& written = frames.start({{"PEDALYARD_GPIOGET", "0"}});
  // Its first frame is the splash, the second the screen.
  ASSERT_GE(frames.waitFrame(1, 20s), 2) << written.output();
  std::vector<uint32_t> frame;
  ASSERT_TRUE(frames.frame(frames.newestFrame(), &frame));

  // Centred on the screen: 320 + 130 by 170, twice as large.
  const int32_t ox = (1280 - 2 * 450) / 2, oy = (720 - 2 * 170) / 2;
  Screenshot shot;
  // The window may take a while to show it when the machine is busy.
  int off = -1;
  for (auto end = std::chrono::steady_clock::now() + 30s; off != 0 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(50ms);
    if (readXwd(screen.file("Xvfb_screen0"), &shot) && shot.width == 1280) off = differing(shot, ox, oy, frame);
  }
  EXPECT_EQ(off, 0) << shown.output();
  EXPECT_EQ(shown.output().find("no window"), std::string::npos) << shown.output();
  // The panel's strip at the right of the display, its LEDs dark in update mode.
  ASSERT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.at(ox + 2 * 320 + 10, oy + 10), 0x212123u);
  EXPECT_LT(shot.at(ox + 2 * (320 + 25), oy + 2 * 38) & 0xFF, 0x30u);
  EXPECT_EQ(shot.at(ox - 5, oy - 5), 0u) << "nothing drawn around the window";
}

}  // namespace
