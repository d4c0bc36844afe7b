#include <benchmark/benchmark.h>

#include <atomic>

#include "porting/Clock.h"
#include "porting/Debug.h"
#include "porting/Task.h"

// The audio thread pays this pair once per 16-frame block.
static void BM_CycleStartMeasure(benchmark::State& state) {
  for (auto _ : state) {
    Debug::cycle_start();
    Debug::cycle_measure();
  }
}
BENCHMARK(BM_CycleStartMeasure);

static void BM_MonotonicMicroseconds(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(esp_timer_get_time());
}
BENCHMARK(BM_MonotonicMicroseconds);

namespace {
std::atomic<int> finished{0};
void finish(void*) { finished.fetch_add(1, std::memory_order_release); }
}  // namespace

// Creation of a pinned, named, detached task up to the moment its body has run.
static void BM_TaskCreation(benchmark::State& state) {
  for (auto _ : state) {
    int before = finished.load(std::memory_order_acquire);
    xTaskCreatePinnedToCore(finish, "bench", 0, nullptr, 0, nullptr, 0);
    while (finished.load(std::memory_order_acquire) == before) {
    }
  }
}
BENCHMARK(BM_TaskCreation)->UseRealTime();
