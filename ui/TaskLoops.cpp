#include "ui/TaskLoops.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "controls/IOArray.h"
#include "nodes/Storage.h"
#include "nodes/Time.h"
#include "porting/Clock.h"
#include "porting/Task.h"
#include "ui/Bsp.h"
#include "ui/EventDispatcher.h"
#include "ui/LCD.h"
#include "ui/Light.h"
#include "ui/Listener.h"

namespace {

// Dispatch passes since the last refresh; the system thread's and waitModal's (same thread).
int refreshCounter = 0;

// The widget layer has no lock: the board start (event thread) and the screens (system thread)
// must never draw at the same time, so the system thread waits here before its first clear.
struct BoardStart {
  std::mutex lock;
  std::condition_variable started;
  bool done = false;
};

BoardStart& boardStart() {
  static BoardStart b;
  return b;
}

void markBoardStarted() {
  BoardStart& b = boardStart();
  std::lock_guard<std::mutex> guard(b.lock);
  b.done = true;
  b.started.notify_all();
}

// The event thread's tick clock.
int64_t tickTime = 0;
bool tickStarted = false;

bool onStack(const Listener* screen) {
  const auto& stack = EventDispatcher::stack();
  return std::find(stack.begin(), stack.end(), screen) != stack.end();
}

}  // namespace

bool boardStarted() {
  BoardStart& b = boardStart();
  std::lock_guard<std::mutex> guard(b.lock);
  return b.done;
}

void waitBoardStart() {
  BoardStart& b = boardStart();
  std::unique_lock<std::mutex> guard(b.lock);
  b.started.wait(guard, [&] { return b.done; });
}

int system_tasks_loop() {
  vTaskDelay(10000);
  return system_tasks_step();
}

int system_tasks_step() {
  const int result = EventDispatcher::dispatch();
  if (refreshCounter++ >= refreshPasses - 1) {
    LCD::flush();
    EventDispatcher::addEvent(EventCode::redraw);
    LCD::clear();
    refreshCounter = 0;
  }
  return result;
}

void waitModal() {
  const auto& stack = EventDispatcher::stack();
  const Listener* modal = stack.empty() ? nullptr : stack.back();
  for (;;) {
    const int result = system_tasks_loop();
    // Checked after every pass, and a code 2 ends its pass at once: no new screen can have taken
    // the closed modal's address before the check.
    if (modal ? !onStack(modal) : result == 0) return;
  }
}

void system_tasks_start() {
  vTaskDelay(1000000);
  waitBoardStart();
  LCD::clear();
  // The screens draw before the first refresh renders, so the splash gives way to them directly:
  // a refresh of the cleared display would show an empty frame for a whole refresh period.
  EventDispatcher::addEvent(EventCode::redraw);
}

void system_tasks(void*) {
  system_tasks_start();
  for (;;) system_tasks_loop();
}

void event_tasks_start() {
  Board::initialize();
  markBoardStarted();
}

void event_tasks_loop() {
  Board::eventLoop();
  const int64_t now = esp_timer_get_time();
  if (!tickStarted) {
    tickStarted = true;
    tickTime = now;
  }
  // Only queued: the system thread broadcasts it when it takes the code, so the screen stack is
  // never walked from this thread.
  if (now - tickTime > tickPeriodUs - 1) {
    EventDispatcher::addEvent(EventCode::tick);
    tickTime = now;
  }
  IOArray::tasks();
  Light::tasks();
  Time::tasks();
  Storage::tasks();
}

void event_tasks(void*) {
  event_tasks_start();
  for (;;) {
    event_tasks_loop();
    vTaskDelay(10000);
  }
}

void resetTaskLoopsForTest() {
  refreshCounter = 0;
  tickStarted = false;
  tickTime = 0;
  BoardStart& b = boardStart();
  std::lock_guard<std::mutex> guard(b.lock);
  b.done = false;
}
