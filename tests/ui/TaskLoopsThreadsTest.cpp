// The start of the two user-side threads: a slow board start draws its splash on the event thread
// while the system thread waits; no screen is drawn before the board start has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ui/ScreenStackFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Bsp.h"
#include "ui/LCD.h"
#include "ui/TaskLoops.h"

namespace {

class SlowBoard : public Bsp {
 public:
  void initialize() override {
    LCD::initialize();
    LCD::splash();
    // Longer than the system thread's first second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    splashObjects = lv_obj_get_child_count(lv_screen_active());
    done.store(true);
  }
  void eventLoop() override {}
  std::atomic<bool> done{false};
  uint32_t splashObjects = 0;
};

TEST(TaskLoopsThreads, NoScreenDrawsBeforeTheBoardStartReturned) {
  HostEnv host(nullptr);
  EventDispatcher::resetForTest();
  resetTaskLoopsForTest();
  uitest::Log log;
  std::atomic<bool> boardDoneAtFirstDraw{false};
  auto* home = new uitest::Screen("home", log, true);
  SlowBoard board;
  home->onDraw = [&] {
    boardDoneAtFirstDraw.store(board.done.load());
    lv_obj_create(lv_screen_active());
  };

  std::thread event([] { event_tasks_start(); });
  std::thread system([] {
    system_tasks_start();
    // The first passes of the loop: the refresh asks for a redraw, the next dispatch draws.
    for (int pass = 0; pass < 8; ++pass) system_tasks_loop();
  });
  event.join();
  system.join();

  EXPECT_TRUE(boardStarted());
  EXPECT_GT(board.splashObjects, 0u) << "the splash was still up when the board start ended";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "home draw");
  EXPECT_TRUE(boardDoneAtFirstDraw.load());

  EventDispatcher::resetForTest();
  resetTaskLoopsForTest();
  lv_deinit();
}

}  // namespace
