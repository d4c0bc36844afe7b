#include "ui/EventDispatcher.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "porting/Clock.h"
#include "ui/Listener.h"

namespace {

// A code 2 queued by closeScreen travels as a value of its own, so that a plain code 2 (which
// closes the top screen) never takes the place of a screen's request.
constexpr int requestedClose = -EventCode::close;

std::vector<Listener*>& events() {
  static std::vector<Listener*> stack;
  return stack;
}

moodycamel::ConcurrentQueue<int>& eventQueue() {
  static moodycamel::ConcurrentQueue<int> queue(32 * 32);
  return queue;
}

// Who asked for each requested close still queued, in queue order (system thread only). Screens
// close on the system thread, one producer, so the queue hands their codes back in this order.
std::deque<Listener*>& closeRequests() {
  static std::deque<Listener*> requests;
  return requests;
}

// The screen a requested close closes: the screen that asked, if it is still on the stack (a stale
// request closes nothing: the screen went already and whatever opened since stays).
Listener* requester() {
  auto& stack = events();
  if (closeRequests().empty()) return nullptr;
  Listener* screen = closeRequests().front();
  closeRequests().pop_front();
  return screen && std::find(stack.begin(), stack.end(), screen) != stack.end() ? screen : nullptr;
}

}  // namespace

void EventDispatcher::addListener(Listener* listener) {
  if (!listener) return;
  auto& stack = events();
  if (std::find(stack.begin(), stack.end(), listener) == stack.end()) stack.push_back(listener);
}

void EventDispatcher::removeListener(Listener* listener) {
  if (!listener) return;
  auto& stack = events();
  stack.erase(std::remove(stack.begin(), stack.end(), listener), stack.end());
  // Its pending requests go stale: a new screen at the same address must not be closed by them.
  std::replace(closeRequests().begin(), closeRequests().end(), listener, static_cast<Listener*>(nullptr));
  delete listener;
}

bool EventDispatcher::hasFocus(const Listener* listener) {
  return !events().empty() && events().back() == listener;
}

size_t EventDispatcher::elements() { return events().size(); }

const std::vector<Listener*>& EventDispatcher::stack() { return events(); }

void EventDispatcher::broadcast(int code) {
  auto& stack = events();
  for (size_t i = stack.size(); i-- > 0;) stack[i]->onBroadcast(code);
}

void EventDispatcher::addEvent(int code) { eventQueue().enqueue(code); }

void EventDispatcher::closeScreen(Listener* screen) {
  closeRequests().push_back(screen);
  addEvent(requestedClose);
}

int EventDispatcher::dispatch() {
  const int64_t start = esp_timer_get_time();
  int budget = maxEventsPerDispatch;
  auto& stack = events();
  for (;;) {
    if (esp_timer_get_time() - start > maxDispatchUs) return 1;
    int code;
    if (!eventQueue().try_dequeue(code)) return 1;
    if (code == EventCode::close || code == requestedClose) {
      Listener* target = code == requestedClose ? requester() : (stack.empty() ? nullptr : stack.back());
      if (target) removeListener(target);
      return 0;
    }
    // A screen's handler may push or close screens: walk by index over the stack as it is now.
    if (code == EventCode::redraw) {
      for (size_t i = stack.size(); i-- > 0;) {
        if (i >= stack.size()) continue;
        if (stack[i]->draw()) break;
      }
    } else {
      if (code == EventCode::tick) broadcast(code);
      for (size_t i = stack.size(); i-- > 0;) {
        if (i >= stack.size()) continue;
        if (stack[i]->onEvent(code)) break;
      }
    }
    if (--budget == 0) {
      printf("W (%s): Max event per loop = %d\n", "Event", maxEventsPerDispatch);
      return 1;
    }
  }
}

void EventDispatcher::resetForTest() {
  auto& stack = events();
  while (!stack.empty()) removeListener(stack.back());
  closeRequests().clear();
  int code;
  while (eventQueue().try_dequeue(code)) {
  }
}
