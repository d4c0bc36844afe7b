// The event thread scans the frames of the last 10 ms every pass: 50 frames at 5000 per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/InputScanner.h"

namespace {

// Fifty frames in which an encoder turns and a button is held, as while a person works the panel.
void BM_ScannerPassOf50Frames(benchmark::State& state) {
  long codes = 0;
  InputScanner scanner([&](int) { ++codes; }, 150000);
  const int turn[4] = {2, 3, 1, 0};
  const auto enc = InputScanner::encoderBits[0];
  int64_t now = 0;
  int step = 0;
  for (auto _ : state) {
    now += 10000;
    for (int f = 0; f < 50; ++f) {
      const int v = turn[(step++ / 10) % 4];
      uint32_t inputs = (1u << InputScanner::button3Bit) | (uint32_t(v >> 1) << enc.a) | (uint32_t(v & 1) << enc.b);
      scanner.scan(inputs, now, false);
    }
  }
  benchmark::DoNotOptimize(codes);
}
BENCHMARK(BM_ScannerPassOf50Frames)->Unit(benchmark::kMicrosecond);

}  // namespace
