#pragma once
// The screen stack and the event queue. Any thread queues integer event codes (lock-free); the
// system thread drains them with dispatch(), offering each code to the screens from the top down
// until one consumes it. Code 1 draws the screens top down until one covers the rest; code 2
// closes a screen.
//
// Threads: the stack is touched only on the system thread (dispatch, the screens' own handlers,
// waitModal); addEvent may be called from any thread.
#include <cstddef>
#include <vector>

class Listener;

namespace EventCode {
inline constexpr int redraw = 1;
inline constexpr int close = 2;
inline constexpr int idle = 3;
inline constexpr int tick = 20;
// Bases of the control groups: main encoder and BROWSE, encoder 2 and button 2, encoders and
// buttons 3, 4 and 5. Per group: +0/+1 encoder detents, +2 press, +3 short release, +4 held,
// +5 release after a hold; groups 10, 40 and 240 also +6..+9 the same four for a footswitch.
inline constexpr int group1 = 10, group2 = 40, group3 = 240, group4 = 340, group5 = 440;
inline constexpr int encoderUp = 0, encoderDown = 1, press = 2, shortRelease = 3, hold = 4, holdRelease = 5,
                     footswitch = 4;
// Footswitch pairs 1+2 and 2+3 pressed together and released within the long-press time.
inline constexpr int pair12 = 50, pair23 = 51;
}  // namespace EventCode

class EventDispatcher {
 public:
  // Longest run of one dispatch call, and the most codes it handles.
  static constexpr long maxDispatchUs = 9999;
  static constexpr int maxEventsPerDispatch = 129;

  // Puts a listener on top unless it is already on the stack; null is ignored.
  static void addListener(Listener* listener);
  // Removes every occurrence of the listener, then deletes it; null is ignored.
  static void removeListener(Listener* listener);
  // True when the listener is the top of the stack.
  static bool hasFocus(const Listener* listener);
  // Listeners on the stack.
  static size_t elements();
  // The stack, bottom first (tests and tools).
  static const std::vector<Listener*>& stack();
  // Calls onBroadcast on every listener, top first.
  static void broadcast(int code);

  // Queues a code; safe from any thread, never blocks. Dropped only when no memory can be had.
  static void addEvent(int code);
  // Queues code 2 on behalf of a screen (system thread): when the code is handled it closes that
  // screen if it is still on the stack, and nothing if it has gone. A plain code 2 closes the top,
  // and never takes the place of a screen's request.
  static void closeScreen(Listener* screen);
  // Handles queued codes until the queue is empty, about 10 ms have passed or 129 codes were
  // handled (1), or a code 2 was handled (0).
  static int dispatch();

  // Empties the stack (deleting the screens) and the queue (tests).
  static void resetForTest();
};
