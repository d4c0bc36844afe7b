/*
 * Turns a relative wait into an absolute monotonic deadline and waits for a post or that deadline.
 */
#include "porting/TimedWait.h"

#include <cerrno>
#include <ctime>

void waitPostOrTimeout(sem_t* semaphore, int64_t us) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(us / 1000000);
  deadline.tv_nsec += static_cast<long>(us % 1000000) * 1000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // Retrying with the same absolute deadline keeps signals from lengthening the wait.
  while (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
  }
}
