#pragma once
// The two user-side threads. "systemTasks" owns the display and the screens: every 10 ms it
// dispatches the queued event codes, and every sixth pass it renders the display, queues a redraw
// (code 1) and clears the display's objects, so the next dispatch rebuilds every visible screen.
// "eventTasks" owns the board: it starts it once, then every 10 ms scans the inputs into codes,
// queues the 200 ms tick (code 20) and runs the I/O array, the status light, the clock and the
// storage step.
#include <cstdint>

// Thread bodies, started by the entry function.
void system_tasks(void*);
void event_tasks(void*);

// Runs the system thread's loop nested, on the system thread, until the screen on top when it was
// called (the modal screen just opened) has closed; with an empty stack, until a code 2 was handled.
// A screen that has just opened a modal screen calls it and then reads the modal's answer. A code 2
// that closes some other screen meanwhile does not end the wait.
void waitModal();

// One pass of the system thread's loop: 10 ms sleep, dispatch, refresh step. Returns dispatch's
// result.
int system_tasks_loop();
// The same pass without its sleep: dispatch and the refresh step.
int system_tasks_step();

// The system thread's start: the splash stays up for a second, and longer while the board start
// has not returned, then the display is cleared and a redraw queued, so that the first refresh
// shows the screens (the splash stays on the display until then).
void system_tasks_start();
// The event thread's start: the board start, then the display belongs to the system thread.
void event_tasks_start();

// One pass of the event thread's loop after the board start: scan, tick, services (no sleep).
void event_tasks_loop();

// Passes between two display refreshes, and the tick period.
inline constexpr int refreshPasses = 6;
inline constexpr int64_t tickPeriodUs = 200000;

// True once the board start on the event thread has returned: the display belongs to the system
// thread from then on, and no screen draws before.
bool boardStarted();
// Waits until the board start has returned.
void waitBoardStart();

// Back to the state before the threads started: refresh counter, tick clock, board-start gate
// (tests).
void resetTaskLoopsForTest();
