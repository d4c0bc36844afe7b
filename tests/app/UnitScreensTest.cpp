// The generic screens in the real unit (host profile), worked from the panel pipe and seen in its
// PNG frames. In update mode BROWSE opens the system menu; its text item "Alias" opens the
// keyboard, whose frames must equal the keyboard rendered here, and the text typed there reaches
// the tree (read over TCP) and its stored file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nodes/Storage.h"
#include "tests/app/HostUnit.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DrawerKeyboard.h"
#include "ui/EventDispatcher.h"
#include "ui/LCD.h"

namespace {

using namespace std::chrono_literals;

// A screen as the unit draws it, rendered in this process.
std::vector<uint32_t> renderHere(const std::function<void()>& draw) {
  HostEnv env(nullptr);
  LCD::initialize();
  draw();
  lvgl::Frame f = lvgl::displayFrame(lv_display_get_default());
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x) pixels.push_back(f.pixels[size_t(y) * f.stride + x] | 0xFF000000u);
  EventDispatcher::resetForTest();
  lv_deinit();
  return pixels;
}

// The keyboard of the alias after `codes`, as the unit shows it.
std::vector<uint32_t> aliasKeyboard(std::vector<int> codes) {
  std::string alias;
  return renderHere([&] {
    auto* keyboard = new DrawerKeyboard("Alias", &alias, nullptr, Storage::maxTextLength);
    for (int code : codes) keyboard->onEvent(code);
    keyboard->draw();
  });
}

int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int off = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)) > 8) {
        ++off;
        break;
      }
  return off + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

class UnitScreens : public testing::Test {
 protected:
  void SetUp() override {
    process = &host.start({{"PEDALYARD_GPIOGET", "0"}});
    ASSERT_TRUE(process->waitForOutput("I (Thread): infoTasks create success", 20s)) << process->output();
  }
  void TearDown() override { host.expectHealthy(); }

  // Waits for frames until one satisfies `want`; the last frame seen.
  std::vector<uint32_t> frameWhere(const std::function<bool(const std::vector<uint32_t>&)>& want) {
    std::vector<uint32_t> pixels;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (host.frame(host.newestFrame(), &pixels) && want(pixels)) break;
      std::this_thread::sleep_for(20ms);
    }
    return pixels;
  }
  std::vector<uint32_t> frameEqualTo(const std::vector<uint32_t>& expected) {
    return frameWhere([&](const auto& f) { return differing(f, expected) == 0; });
  }

  HostUnit host;
  ChildProcess* process = nullptr;
};

TEST_F(UnitScreens, TheSystemMenuTypesTheAliasOnTheKeyboard) {
  ASSERT_TRUE(host.waitFrame(0, 10s));
  // Row 0 of the menu is "Name", row 1 "Alias": a white box moves down with the selection.
  auto rowSelected = [](int row) {
    return [row](const std::vector<uint32_t>& f) { return (f[size_t(39 + 25 * row + 2) * 320 + 200] & 0xFFFFFF) == 0xFFFFFF; };
  };
  ASSERT_TRUE(host.panel("tap browse"));
  ASSERT_TRUE(rowSelected(0)(frameWhere(rowSelected(0)))) << "the system menu, first row selected";
  ASSERT_TRUE(host.panel("turn enc1 1"));
  ASSERT_TRUE(rowSelected(1)(frameWhere(rowSelected(1))));

  const std::vector<uint32_t> opened = aliasKeyboard({});
  ASSERT_TRUE(host.panel("tap browse"));
  EXPECT_EQ(differing(frameEqualTo(opened), opened), 0) << "the keyboard of the alias";
  // "a", then OK.
  ASSERT_TRUE(host.panel("turn enc1 1"));
  ASSERT_TRUE(host.panel("tap browse"));
  const std::vector<uint32_t> typed = aliasKeyboard({10, 13});
  EXPECT_EQ(differing(frameEqualTo(typed), typed), 0) << "the keyboard after typing a";
  ASSERT_TRUE(host.panel("turn enc1 22"));
  ASSERT_TRUE(host.panel("tap browse"));
  ASSERT_TRUE(rowSelected(1)(frameWhere(rowSelected(1)))) << "back in the menu";

  auto client = host.client();
  EXPECT_EQ(client->request("read root\\sys\\alias"), "root\\sys\\alias:{\"value\":\"a\"}");
  for (int i = 0; i < 100 && host.storedWith(std::string("a\0", 2)).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(host.storedWith(std::string("a\0", 2)).size(), 1u) << "the alias in its stored file";
  ASSERT_TRUE(host.panel("tap btn2"));
}

}  // namespace
