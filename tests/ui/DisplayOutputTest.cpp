// The display outputs: RGB565 into a framebuffer at the window's offset, PNG frames, the window.
#include "ui/lvgl/DisplayOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

TEST(Rgb565Test, ConvertsAndPlacesTheWindowInTheFramebuffer) {
  // A 4 x 2 frame of known colours.
  uint32_t px[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0xFF8800, 0x07070F};
  lvgl::Frame f{px, 4, 2, 4};
  struct Case {
    uint32_t rgb;
    uint16_t rgb565;
  } cases[] = {{0xFF0000, 0xF800}, {0x00FF00, 0x07E0}, {0x0000FF, 0x001F}, {0xFFFFFF, 0xFFFF},
               {0x000000, 0x0000}, {0x808080, 0x8410}, {0xFF8800, 0xFC40}, {0x07070F, 0x0021}};
  lvgl::MemoryFramebuffer fb(8, 40);
  fb.show(f, lv_area_t{0, 0, 3, 1}, 2, 35);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(fb.pixel(2 + i % 4, 35 + i / 4), cases[i].rgb565) << std::hex << cases[i].rgb;
    EXPECT_EQ(lv_color_to_u16(lv_color_hex(cases[i].rgb)), cases[i].rgb565);
  }
  EXPECT_EQ(fb.pixel(1, 35), 0);
  EXPECT_EQ(fb.pixel(2, 34), 0);
  EXPECT_EQ(fb.pixel(6, 35), 0);

  // Only the changed area is written; what falls outside the framebuffer is dropped.
  lvgl::MemoryFramebuffer small(8, 36);
  small.show(f, lv_area_t{1, 0, 1, 1}, 6, 35);
  EXPECT_EQ(small.pixel(7, 35), 0x07E0);
  EXPECT_EQ(small.pixel(6, 35), 0);
}

TEST(PngFramesTest, NumberedFramesKeepOnlyTheNewest) {
  TempDir dir;
  uint32_t px[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0};
  lvgl::Frame f{px, 3, 2, 3};
  lvgl::PngFrameOutput out(dir.path(), 3);
  for (int i = 0; i < 5; ++i) out.show(f, lv_area_t{0, 0, 2, 1}, 0, 35);
  EXPECT_FALSE(exists(dir.file(lvgl::PngFrameOutput::fileName(2))));
  for (int n = 3; n <= 5; ++n) EXPECT_TRUE(exists(dir.file(lvgl::PngFrameOutput::fileName(n)))) << n;
  std::vector<uint32_t> back;
  int32_t w, h;
  ASSERT_TRUE(lvgl::readPng(dir.file(lvgl::PngFrameOutput::fileName(5)), &back, &w, &h));
  ASSERT_EQ(w * h, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i] & 0xFFFFFF, px[i]);
  EXPECT_EQ(lvgl::PngFrameOutput::fileName(12), "frame-000012.png");
  // A directory that cannot take files: the unit goes on.
  lvgl::PngFrameOutput nowhere(dir.file("missing/sub"), 3);
  nowhere.show(f, lv_area_t{0, 0, 2, 1}, 0, 0);
}

// A new run numbers from 1 again: the frames an earlier run left go first, so the highest number
// is the newest frame; the directory's other files stay.
TEST(PngFramesTest, AnEarlierRunsFramesAreRemovedAndNothingElse) {
  TempDir dir;
  const char* removed[] = {"frame-000001.png", "frame-000734.png", "frame-1234567.png", "frame-000735.png.tmp"};
  const char* kept[] = {"frame-1.png",       "frame-00001.png",  "frame-000001.png.bak", "frame-000001.PNG",
                        "xframe-000001.png", "notes.txt",        "frame-000002.tmp"};
  for (const char* name : removed) writeFile(dir.file(name), "old");
  for (const char* name : kept) writeFile(dir.file(name), "mine");
  ASSERT_EQ(mkdir(dir.file("frame-000003.png").c_str(), 0700), 0);  // not a file the unit wrote
  ASSERT_EQ(symlink(dir.file("notes.txt").c_str(), dir.file("frame-000004.png").c_str()), 0);
  EXPECT_EQ(lvgl::PngFrameOutput::removeEarlierFrames(dir.path()), 4);
  for (const char* name : removed) EXPECT_FALSE(exists(dir.file(name))) << name;
  for (const char* name : kept) EXPECT_EQ(readFile(dir.file(name)), "mine") << name;
  struct stat st {};
  EXPECT_EQ(stat(dir.file("frame-000003.png").c_str(), &st), 0);
  EXPECT_EQ(lstat(dir.file("frame-000004.png").c_str(), &st), 0);
  EXPECT_EQ(lvgl::PngFrameOutput::removeEarlierFrames(dir.file("missing")), 0);
}

TEST(PngFramesTest, HostDisplayWritesAFrameWhenTheScreenChanges) {
  REQUIRE_FONTS();
  TempDir dir;
  HostEnv host(("png:" + dir.path()).c_str());
  lv_init();
  lv_display_t* d = lv_linux_fbdev_create();
  lv_linux_fbdev_set_file(d, "/dev/fb0");
  lv_display_set_resolution(d, 320, 170);
  lv_obj_t* l = lv_label_create(lv_screen_active());
  lv_label_set_text(l, "one");
  lv_timer_handler();
  lv_timer_handler();  // unchanged: no frame
  lv_label_set_text(l, "one");
  lv_timer_handler();  // touched but identical: no frame
  lv_label_set_text(l, "two");
  lv_timer_handler();
  EXPECT_TRUE(exists(dir.file(lvgl::PngFrameOutput::fileName(2))));
  EXPECT_FALSE(exists(dir.file(lvgl::PngFrameOutput::fileName(3))));
  lv_deinit();
}

TEST(FramebufferDeviceTest, DeviceThatIsNoFramebufferIsReportedAndIgnored) {
  TempDir dir;
  writeFile(dir.file("fb0"), std::string(320 * 240 * 2, '\0'));
  lvgl::FbdevOutput out(dir.file("fb0").c_str());
  EXPECT_FALSE(out.isOpen());
  int32_t w, h;
  EXPECT_FALSE(out.resolution(&w, &h));
  uint32_t px[1] = {0xFFFFFF};
  out.show(lvgl::Frame{px, 1, 1, 1}, lv_area_t{0, 0, 0, 0}, 0, 35);
  lvgl::FbdevOutput missing(dir.file("none").c_str());
  EXPECT_FALSE(missing.isOpen());
}

// The window runs on its own thread.
TEST(SdlOutputThreads, WithoutADisplayTheWindowStaysClosed) {
  const char* keep[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(keep[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(keep[i]);
  }
  {
    lvgl::SdlOutput out(320, 170);
    EXPECT_FALSE(out.isOpen());
    uint32_t px[1] = {0};
    out.show(lvgl::Frame{px, 1, 1, 1}, lv_area_t{0, 0, 0, 0}, 0, 0);
    EXPECT_EQ(out.presented(), 0u);
  }
  {
    HostEnv host("sdl");  // the host profile falls back to memory
    auto out = lvgl::openFramebuffer("/dev/fb0", 320, 240);
    EXPECT_NE(dynamic_cast<lvgl::MemoryFramebuffer*>(out.get()), nullptr);
  }
  for (int i = 0; i < 3; ++i)
    if (had[i]) setenv(keep[i], saved[i].c_str(), 1);
}

TEST(SdlOutputThreads, OffscreenDriverPresentsFrames) {
  const char* old = std::getenv("SDL_VIDEODRIVER");
  std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  {
    lvgl::SdlOutput out(320, 170);
    if (!out.isOpen()) {
      GTEST_SKIP() << "this SDL has no dummy video driver";
    }
    std::vector<uint32_t> px(320 * 170, 0xFF00FF);
    for (int i = 0; i < 3 && out.presented() == 0; ++i) {
      out.show(lvgl::Frame{px.data(), 320, 170, 320}, lv_area_t{0, 0, 319, 169}, 0, 0);
      for (int k = 0; k < 100 && out.presented() == 0; ++k) usleep(10000);
    }
    EXPECT_GE(out.presented(), 1u);
  }
  if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
}

TEST(HostDisplayTest, ChoiceOfOutput) {
  TempDir dir;
  writeFile(dir.file("file"), "");
  struct Case {
    std::string display;
    bool memory;
  } cases[] = {{"", true},
               {"memory", true},
               {"bogus", true},
               {"png:" + dir.path(), false},
               // Missing directories are made; one that cannot be leaves the display in memory.
               {"png:" + dir.file("new/frames"), false},
               {"png:" + dir.file("file/frames"), true}};
  for (const Case& c : cases) {
    HostEnv host(c.display.empty() ? nullptr : c.display.c_str());
    auto out = lvgl::openFramebuffer("/dev/fb0", 320, 240);
    EXPECT_EQ(dynamic_cast<lvgl::MemoryFramebuffer*>(out.get()) != nullptr, c.memory) << c.display;
    EXPECT_EQ(dynamic_cast<lvgl::PngFrameOutput*>(out.get()) != nullptr, !c.memory) << c.display;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("new/frames")));
}

}  // namespace
