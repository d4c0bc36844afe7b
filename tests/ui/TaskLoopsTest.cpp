// The system and event loops one pass at a time: the refresh rhythm, modal waits, the tick and
// the services of the event loop.
#include "ui/TaskLoops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "nodes/NodeItem.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"
#include "tests/ui/ScreenStackFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Bsp.h"
#include "ui/LCD.h"

namespace {

using uitest::Screen;
using Strings = std::vector<std::string>;

class TaskLoops : public uitest::ScreenStack {
 protected:
  void SetUp() override {
    uitest::ScreenStack::SetUp();
    resetTaskLoopsForTest();
    LCD::initialize();
  }
  void TearDown() override {
    uitest::ScreenStack::TearDown();
    resetTaskLoopsForTest();
    lv_deinit();
  }
  int frames() {
    return dynamic_cast<lvgl::MemoryFramebuffer*>(lvgl::displayOutput(lv_display_get_default()))->frames();
  }
  static uint32_t objects() { return lv_obj_get_child_count(lv_screen_active()); }

  HostEnv host{nullptr};
};

TEST_F(TaskLoops, EverySixthPassRendersClearsAndAsksForARedraw) {
  auto* home = new Screen("home", log, true);
  home->onDraw = [] { lv_obj_set_size(lv_obj_create(lv_screen_active()), 40, 40); };
  lv_obj_set_size(lv_obj_create(lv_screen_active()), 20, 20);  // what the last draw left
  const int before = frames();

  for (int pass = 1; pass <= 5; ++pass) system_tasks_loop();
  EXPECT_EQ(frames(), before);
  EXPECT_EQ(objects(), 1u);

  system_tasks_loop();
  EXPECT_EQ(frames(), before + 1) << "rendered";
  EXPECT_EQ(objects(), 0u) << "cleared for the next draw";
  EXPECT_TRUE(log.empty()) << "the redraw waits for the next dispatch";

  system_tasks_loop();
  EXPECT_EQ(log, (Strings{"home draw"}));
  EXPECT_EQ(objects(), 1u);
  for (int pass = 8; pass <= 12; ++pass) system_tasks_loop();
  EXPECT_EQ(frames(), before + 2) << "the new drawing goes out at the next refresh";
}

// A board whose start shows the splash, as the unit's does.
class SplashBoard : public Bsp {
 public:
  void initialize() override { LCD::splash(); }
  void eventLoop() override {}
};

TEST_F(TaskLoops, TheSplashGivesWayToTheScreensWithNoEmptyFrameBetween) {
  auto* home = new Screen("home", log, true);
  home->onDraw = [] { lv_obj_set_size(lv_obj_create(lv_screen_active()), 40, 40); };
  // The objects on the display at each frame that went out.
  struct Shown {
    decltype(this) test;
    int frames;
    std::vector<uint32_t> objects;
  } shown{this, frames(), {}};
  lv_display_add_event_cb(
      lv_display_get_default(),
      [](lv_event_t* e) {
        auto* s = static_cast<Shown*>(lv_event_get_user_data(e));
        if (s->test->frames() == s->frames) return;
        s->frames = s->test->frames();
        s->objects.push_back(objects());
      },
      LV_EVENT_REFR_READY, &shown);
  Bsp* saved = Board::board;
  SplashBoard board;

  event_tasks_start();
  system_tasks_start();
  for (int pass = 0; pass < refreshPasses; ++pass) system_tasks_loop();
  Board::board = saved;

  ASSERT_EQ(shown.objects.size(), 2u) << "the splash, then the first refresh";
  EXPECT_EQ(shown.objects[0], 3u) << "the splash";
  EXPECT_EQ(shown.objects[1], 1u) << "the home screen's drawing, not an empty display";
}

TEST_F(TaskLoops, WaitModalReturnsWhenTheModalScreenCloses) {
  new Screen("home", log, true);
  auto* notice = new Screen("notice", log);
  auto* list = new Screen("list", log, true);
  int answer = -1;
  int answerSeen = -2;
  list->handler = [&](int code) {
    if (code != 12) return false;
    // A notice below asks to close just as the chooser opens: that close must not end the wait.
    EventDispatcher::closeScreen(notice);
    auto* chooser = new Screen("chooser", log, true);
    // The chooser is answered once the display has been refreshed with it on top.
    chooser->onDraw = [] { EventDispatcher::addEvent(13); };
    chooser->handler = [&, chooser](int c) {
      if (c != 13) return false;
      answer = 7;
      EventDispatcher::closeScreen(chooser);
      return true;
    };
    waitModal();
    answerSeen = answer;
    return true;
  };

  EventDispatcher::addEvent(12);
  system_tasks_loop();
  EXPECT_EQ(answerSeen, 7);
  EXPECT_EQ(log, (Strings{"list 12", "notice deleted", "chooser draw", "chooser 13", "chooser deleted"}));
  EXPECT_TRUE(EventDispatcher::hasFocus(list));
}

class EventLoop : public TaskLoops {
 protected:
  void SetUp() override {
    TaskLoops::SetUp();
    saved = Board::board;
    Board::board = nullptr;
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
  }
  void TearDown() override {
    Storage::resetForTest();
    unsetenv("PEDALYARD_HOME");
    Board::board = saved;
    TaskLoops::TearDown();
  }
  Bsp* saved = nullptr;
  TempDir home;
};

TEST_F(EventLoop, TickEvery200MsQueuedNotBroadcastWithoutABoard) {
  FakeClock clock(50000000000);
  new Screen("home", log);
  event_tasks_loop();  // the tick clock starts here
  EventDispatcher::dispatch();
  EXPECT_TRUE(log.empty());

  clock.set(clock.get() + 199999);
  event_tasks_loop();
  EventDispatcher::dispatch();
  EXPECT_TRUE(log.empty());

  clock.set(clock.get() + 1);
  event_tasks_loop();
  EXPECT_TRUE(log.empty()) << "the event loop walks no screen";
  EventDispatcher::dispatch();
  EXPECT_EQ(log, (Strings{"home bc 20", "home 20"}));

  log.clear();
  clock.set(clock.get() + 200000);
  event_tasks_loop();
  EventDispatcher::dispatch();
  EXPECT_EQ(log, (Strings{"home bc 20", "home 20"}));
}

TEST_F(EventLoop, EachPassTakesAStorageStep) {
  auto node = std::make_unique<NodeItem>(nullptr, "alias", "Alias", "old", "string");
  Storage::addItem(node.get());
  const std::string file = home.file(std::string("storage/") + node->getStorageId());
  ASSERT_EQ(readFile(file), std::string("old\0", 4));

  node->setValue("new");
  // One step per pass, and a write only once 50 steps have passed since the start.
  for (int pass = 0; pass < 45; ++pass) event_tasks_loop();
  EXPECT_EQ(readFile(file), std::string("old\0", 4));
  for (int pass = 45; pass < 60; ++pass) event_tasks_loop();
  EXPECT_EQ(readFile(file), std::string("new\0", 4));
  Storage::resetForTest();
}

}  // namespace
