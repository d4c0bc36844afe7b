#pragma once
// Real-time-kernel style task interface on POSIX threads: every thread of the unit is created here.
#include <cstdint>
#include <pthread.h>

using TaskHandle_t = pthread_t;
using TaskFunction_t = void (*)(void*);

// Set to 1 once the suspend/resume signal handlers are installed.
extern int managment_initialized;

// Creates a detached, named thread pinned to the CPU of `core` (1 -> CPU 3, 2 -> CPU 2,
// 3 -> CPU 1, anything else -> CPU 0). Priority 21 and above: FIFO real-time at that priority;
// 1..20: ordinary scheduling with nice -priority; 0 or less: inherited. Returns 0 or an errno.
int xTaskCreatePinnedToCore(TaskFunction_t fn, const char* name, uint32_t stackSize, void* arg,
                            int priority, TaskHandle_t* handle, unsigned core);

// Sleeps the calling thread for `us` microseconds.
int vTaskDelay(uint32_t us);

// Suspends the thread (it sleeps inside a SIGUSR1 handler until vTaskResume sends SIGUSR2).
int vTaskSuspend(TaskHandle_t task);
int vTaskResume(TaskHandle_t task);
TaskHandle_t xTaskGetCurrentTaskHandle();

// Installs the suspend/resume handlers; task creation does it too.
int init_task_management();

// The CPU a core number is pinned to.
int taskCoreToCpu(unsigned core);
