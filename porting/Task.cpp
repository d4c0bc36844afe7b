/*
 * Maps real-time-kernel task calls onto POSIX threads. Creation installs the SIGUSR1 and SIGUSR2
 * handlers once, then builds thread attributes with a CPU pin and a scheduling choice. It hands
 * the name, function and argument to a trampoline through a heap record that the new thread frees.
 * Suspending sends SIGUSR1, whose handler sleeps in sigsuspend until vTaskResume sends SIGUSR2.
 */
#include "porting/Task.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

int managment_initialized = 0;

namespace {

constexpr const char* TAG = "Thread";

void suspendHandler(int) {
  int savedErrno = errno;  // sigsuspend always ends with EINTR; the interrupted code must not see it
  sigset_t mask;
  sigfillset(&mask);
  sigdelset(&mask, SIGUSR2);
  // Everything except SIGUSR2 is blocked, so only a resume ends the sleep; other blockable signals
  // stay pending until then.
  sigsuspend(&mask);
  errno = savedErrno;
}

// Empty on purpose: delivering SIGUSR2 is what ends the sigsuspend, and a SIGUSR2 sent to a
// running thread does nothing.
void resumeHandler(int) {}

struct TaskStart {
  TaskFunction_t fn;
  void* arg;
  char name[16];  // Linux keeps at most 15 characters of a thread name
};

void* taskTrampoline(void* p) {
  // The record is copied and freed before the body runs; if pthread_create fails, the creator
  // frees it instead.
  TaskStart start = *static_cast<TaskStart*>(p);
  delete static_cast<TaskStart*>(p);
  // The thread names itself so that its name is in place before its body runs.
  pthread_setname_np(pthread_self(), start.name);
  start.fn(start.arg);
  return nullptr;
}

bool cpuAllowed(int cpu) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // If the affinity query fails, the CPU counts as unavailable and the thread runs unpinned.
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  return CPU_ISSET(cpu, &allowed);
}

int currentNice() {
  // getpriority may legitimately return -1, so errno is cleared first to tell a failure apart; on
  // failure nice 0 is assumed.
  errno = 0;
  int value = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? value : 0;
}

}  // namespace

int taskCoreToCpu(unsigned core) {
  switch (core) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

int init_task_management() {
  // Threads are created from several threads at once (the communication thread starts the Wi-Fi
  // handler while the entry function starts the others): the handlers are installed once.
  static const int result = [] {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART, a system call interrupted by a suspend fails with EINTR; vTaskDelay
    // retries on that.
    sa.sa_flags = 0;
    sa.sa_handler = suspendHandler;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = resumeHandler;
    int status = sigaction(SIGUSR2, &sa, nullptr);
    managment_initialized = 1;
    return status;
  }();
  return result;
}

int xTaskCreatePinnedToCore(TaskFunction_t fn, const char* name, uint32_t /*stackSize*/, void* arg,
                            int priority, TaskHandle_t* handle, unsigned core) {
  init_task_management();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int cpu = taskCoreToCpu(core);
  // A development PC may lack the CPU or forbid real-time scheduling; the thread then runs
  // unpinned or at ordinary priority rather than not at all.
  if (cpuAllowed(cpu)) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    int err = pthread_attr_setaffinity_np(&attr, sizeof(set), &set);
    if (err != 0) {
      errno = err;
      perror("pthread_attr_setaffinity_np");
      pthread_attr_destroy(&attr);
      return err;
    }
  } else {
    printf("W (%s): %s CPU %d not available, thread not pinned\n", TAG, name, cpu);
  }

  // The policy is set for every thread, but it only applies where explicit scheduling is chosen
  // below (priority 21 and up); otherwise the creator's scheduling is inherited.
  int err = pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  if (err != 0) {
    printf("ERROR (%s): %s pthread_attr_setschedpolicy error\n", TAG, name);
    errno = err;
    perror("pthread_attr_setschedpolicy");
    pthread_attr_destroy(&attr);
    return err;
  }

  auto* start = new TaskStart{fn, arg, {}};
  // snprintf cuts the name to 15 characters plus the terminator, the length pthread_setname_np
  // accepts on Linux.
  snprintf(start->name, sizeof(start->name), "%s", name);
  pthread_t thread{};
  if (priority >= 21) {
    sched_param param{};
    param.sched_priority = priority;
    err = pthread_attr_setschedparam(&attr, &param);
    if (err != 0) {
      printf("ERROR (%s): %s pthread_attr_setschedparam error\n", TAG, name);
      errno = err;
      perror("pthread_attr_setschedparam");
      pthread_attr_destroy(&attr);
      delete start;
      return err;
    }
    err = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    if (err != 0) {
      printf("ERROR (%s): %s pthread_attr_setinheritsched error\n", TAG, name);
      errno = err;
      perror("pthread_attr_setinheritsched");
      pthread_attr_destroy(&attr);
      delete start;
      return err;
    }
    err = pthread_create(&thread, &attr, taskTrampoline, start);
    // EPERM means no right to real-time scheduling; with inheritance restored, the FIFO policy and
    // priority in the attributes are ignored on retry.
    if (err == EPERM) {
      printf("W (%s): %s real-time priority %d refused, running at ordinary priority\n", TAG, name,
             priority);
      pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
      err = pthread_create(&thread, &attr, taskTrampoline, start);
    }
  } else if (priority >= 1) {
    // Nice is per thread on Linux and a new thread inherits its creator's, so the creator briefly
    // takes nice -priority (priority 5 gives -5) and restores its own value after creation.
    int saved = currentNice();
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -priority) != 0) {
      printf("W (%s): %s nice %d refused, running at ordinary priority\n", TAG, name, -priority);
    }
    err = pthread_create(&thread, &attr, taskTrampoline, start);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), saved);
  } else {
    err = pthread_create(&thread, &attr, taskTrampoline, start);
  }
  pthread_attr_destroy(&attr);

  if (err != 0) {
    delete start;
    printf("ERROR (%s): %s pthread_create error %d\n", TAG, name, err);
    return err;
  }
  printf("I (%s): %s create success\n", TAG, name);
  if (handle != nullptr) *handle = thread;
  // Detached, so its resources go back when it ends; the handle must not be joined.
  pthread_detach(thread);
  return 0;
}

int vTaskDelay(uint32_t us) {
  if (us == 0) return 0;
  // For example, 1500000 us becomes 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
  // nanosleep writes the time still left into ts, so a retry after a signal sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

int vTaskSuspend(TaskHandle_t task) { return pthread_kill(task, SIGUSR1); }

int vTaskResume(TaskHandle_t task) { return pthread_kill(task, SIGUSR2); }

TaskHandle_t xTaskGetCurrentTaskHandle() { return pthread_self(); }
