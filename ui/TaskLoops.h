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

// Runs the system thread's loop nested, on the system thread, until a code 2 has closed a screen.
// A screen that has just opened a modal screen calls it and then reads the modal's answer.
void waitModal();

// One pass of the system thread's loop: 10 ms sleep, dispatch, refresh step. Returns dispatch's
// result.
int system_tasks_loop();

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
