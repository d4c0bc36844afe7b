#pragma once
// A wait on a semaphore that another thread can cut short with sem_post (which never blocks and
// is safe from a real-time thread), ending at the latest after `us` microseconds of the monotonic
// clock. Signals do not end it early.
#include <cstdint>
#include <semaphore.h>

void waitPostOrTimeout(sem_t* semaphore, int64_t us);
