/*
 * Checks a task layer that runs tasks as pthreads. Core numbers map to CPUs in reverse, thread
 * names are cut to fit, and priority 20 may lower the nice value to -20 while 21 asks for
 * SCHED_FIFO. Suspend and resume freeze and continue a thread, and vTaskDelay sleeps in
 * microseconds. Each task function records what it sees from inside its own thread into atomics,
 * and the test polls them with eventually.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "porting/Clock.h"
#include "porting/Task.h"

namespace {
using namespace std::chrono_literals;

// Checks pred every millisecond and returns false after the timeout, so a thread that never ran
// fails the test.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 2000ms) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The thread stores done after every other field, so a reader that sees done also sees the rest.
struct Observed {
  std::atomic<bool> done{false};
  std::atomic<int> cpu{-1};
  std::atomic<int> policy{-1};
  std::atomic<int> priority{-1};
  // 999 lies outside the nice range of -20 to 19, so a value that was never written shows.
  std::atomic<int> nice{999};
  std::atomic<pthread_t> self{};
  char name[16] = {};
};

void observe(void* arg) {
  auto* o = static_cast<Observed*>(arg);
  o->cpu = sched_getcpu();
  int policy;
  sched_param param;
  pthread_getschedparam(pthread_self(), &policy, &param);
  o->policy = policy;
  o->priority = param.sched_priority;
  // Given a thread id, getpriority reports that thread's own nice value on Linux.
  o->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  pthread_getname_np(pthread_self(), o->name, sizeof(o->name));
  o->self = pthread_self();
  o->done = true;
}

// A CPU outside this process's affinity mask cannot be pinned to, so the CPU check is skipped for
// it.
bool cpuAvailable(int cpu) {
  cpu_set_t set;
  sched_getaffinity(0, sizeof(set), &set);
  return CPU_ISSET(cpu, &set);
}
}  // namespace

TEST(TaskCore, CoreNumbersMapToCpusInReverse) {
  struct {
    unsigned core;
    int cpu;
  } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {99, 0}};
  for (auto c : cases) EXPECT_EQ(taskCoreToCpu(c.core), c.cpu) << c.core;
}

TEST(TaskThreads, RunsNamedPinnedThreadWithItsArgument) {
  for (unsigned core : {0u, 1u, 2u, 3u}) {
    Observed o;
    TaskHandle_t handle{};
    ASSERT_EQ(xTaskCreatePinnedToCore(observe, "a-long-thread-name-here", 4096, &o, 0, &handle, core), 0);
    ASSERT_TRUE(eventually([&] { return o.done.load(); }));
    EXPECT_TRUE(pthread_equal(handle, o.self.load()));
    // A pthread name holds 16 bytes with its terminator, so 15 characters are kept.
    EXPECT_STREQ(o.name, "a-long-thread-n");
    if (cpuAvailable(taskCoreToCpu(core))) {
      EXPECT_EQ(o.cpu, taskCoreToCpu(core)) << core;
    }
  }
  EXPECT_EQ(managment_initialized, 1);
}

TEST(TaskThreads, NullHandleIsAccepted) {
  Observed o;
  // A stack size of 0 and a null handle are both accepted.
  ASSERT_EQ(xTaskCreatePinnedToCore(observe, "nohandle", 0, &o, 0, nullptr, 0), 0);
  EXPECT_TRUE(eventually([&] { return o.done.load(); }));
}

TEST(TaskThreads, PriorityBands) {
  int creatorNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));

  Observed raised;
  ASSERT_EQ(xTaskCreatePinnedToCore(observe, "nice", 0, &raised, 20, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return raised.done.load(); }));
  // The creator's own nice value is the same after the call as before it.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), creatorNice) << "creator restored";
  EXPECT_EQ(raised.policy, SCHED_OTHER);
  // Without the right to raise priority the thread keeps the creator's nice value.
  EXPECT_TRUE(raised.nice == -20 || raised.nice == creatorNice) << raised.nice;

  Observed realtime;
  ASSERT_EQ(xTaskCreatePinnedToCore(observe, "fifo", 0, &realtime, 21, nullptr, 0), 0);
  ASSERT_TRUE(eventually([&] { return realtime.done.load(); }));
  // SCHED_FIFO needs privilege, so both outcomes are accepted.
  if (realtime.policy == SCHED_FIFO) {
    EXPECT_EQ(realtime.priority, 21);
  } else {
    EXPECT_EQ(realtime.policy, SCHED_OTHER) << "refused real-time falls back to ordinary scheduling";
  }
}

namespace {
struct Counter {
  std::atomic<long> count{0};
  std::atomic<bool> stop{false};
};

void countForever(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  while (!c->stop) {
    c->count.fetch_add(1);
    // By the delay test, this pause is 100 microseconds.
    vTaskDelay(100);
  }
}
}  // namespace

TEST(TaskThreads, SuspendStopsAndResumeContinues) {
  // Static because the thread is never joined and runs until stop is set.
  static Counter counter;  // outlives the detached thread
  TaskHandle_t handle{};
  ASSERT_EQ(xTaskCreatePinnedToCore(countForever, "counter", 0, &counter, 0, &handle, 0), 0);
  ASSERT_TRUE(eventually([&] { return counter.count > 10; }));

  ASSERT_EQ(vTaskSuspend(handle), 0);
  // The first 20 ms let the suspension take hold before the count is sampled.
  std::this_thread::sleep_for(20ms);
  long frozen = counter.count;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(counter.count, frozen);

  ASSERT_EQ(vTaskResume(handle), 0);
  EXPECT_TRUE(eventually([&] { return counter.count > frozen + 10; }));
  // A resume of a running thread does nothing harmful.
  EXPECT_EQ(vTaskResume(handle), 0);
  long after = counter.count;
  EXPECT_TRUE(eventually([&] { return counter.count > after + 10; }));
  // Setting stop ends the thread's loop.
  counter.stop = true;
}

TEST(TaskDelay, SleepsTheGivenMicroseconds) {
  auto t0 = esp_timer_get_time();
  EXPECT_EQ(vTaskDelay(0), 0);
  // 10000 microseconds is 10 ms, the least time that must pass.
  EXPECT_EQ(vTaskDelay(10000), 0);
  EXPECT_GE(esp_timer_get_time() - t0, 10000);
}
