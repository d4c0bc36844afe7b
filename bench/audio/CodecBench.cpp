#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sched.h>
#include <cstdlib>
#include <fcntl.h>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/BlockPacer.h"
#include "audio/CM4_I2S.h"
#include "audio/Codec.h"
#include "audio/FakeRegisters.h"
#include "audio/SimulatedCodec.h"
#include "audio/WavFileCodec.h"
#include "bench/QuietStdout.h"
#include "porting/Clock.h"

namespace {

// A driver on the fake registers, started, its start-up lines kept out of the figures.
struct StartedDriver {
  StartedDriver() : driver(fake) {
    QuietStdout quiet;
    driver.start(nullptr);
  }
  FakeRegisters fake;
  CM4_I2S driver;
};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs `read` for three seconds of paced buffers and reports what the waiting costs: the share of
// one core the reading thread used ("cpu_percent") and how late the buffers came after their
// deadlines ("late_p50_us", "late_mean_us", "late_p99_us", "late_max_us").
template <typename Read>
void pacedBuffers(benchmark::State& state, Read read) {
  constexpr int kBuffers = 9000;
  std::vector<int64_t> late(kBuffers);
  double cpu = 0.0, wall = 0.0;
  for (auto _ : state) {
    const double cpu0 = threadCpuSeconds();
    const int64_t start = esp_timer_get_time();
    for (int b = 0; b < kBuffers;) {
      if (!read()) continue;
      late[b] = esp_timer_get_time() - (start + b * 1000 / 3);
      ++b;
    }
    wall += double(esp_timer_get_time() - start) * 1e-6;
    cpu += threadCpuSeconds() - cpu0;
  }
  std::sort(late.begin(), late.end());
  double sum = 0.0;
  for (int64_t l : late) sum += double(l);
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["late_p50_us"] = double(late[kBuffers / 2]);
  state.counters["late_mean_us"] = sum / kBuffers;
  state.counters["late_p99_us"] = double(late[kBuffers * 99 / 100]);
  state.counters["late_max_us"] = double(late.back());
}

std::string tempDir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/pedalyard-bench-XXXXXX";
  return mkdtemp(templ.data()) != nullptr ? templ : "";
}
}  // namespace

// One buffer from the RX FIFO into the shared buffer: 32 FIFO reads and their conversion.
static void BM_I2SRead(benchmark::State& state) {
  StartedDriver s;
  uint32_t words[CM4_I2S::kWords];
  for (int k = 0; k < CM4_I2S::kWords; ++k) words[k] = static_cast<uint32_t>(k * 0x06F00000u);
  for (auto _ : state) {
    s.fake.pushRx(words, CM4_I2S::kWords);
    benchmark::DoNotOptimize(s.driver.audioRead(1.0f));
  }
  benchmark::DoNotOptimize(Codec::getAudio()[1][15]);
}
BENCHMARK(BM_I2SRead);

// One buffer from the shared buffer into the TX FIFO: conversion, clamping and 32 FIFO writes.
static void BM_I2SWrite(benchmark::State& state) {
  StartedDriver s;
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int f = 0; f < Codec::kFrames; ++f) {
    audio[0][f] = std::sin(f * 0.3f);
    audio[1][f] = 1.5f * std::cos(f * 0.3f);  // some beyond full scale
  }
  for (auto _ : state) {
    s.fake.discardTx();
    benchmark::DoNotOptimize(s.driver.audioWrite(1.0f));
  }
}
BENCHMARK(BM_I2SWrite);

// The generated signal paced at one buffer per 333.3 us, as the host profile plays it: the codec
// sleeps until each buffer is due.
static void BM_PacedSimulatedCodec(benchmark::State& state) {
  SimulatedCodec codec(true);
  codec.start(nullptr);
  pacedBuffers(state, [&] { return codec.audioRead(1.0f); });
}
BENCHMARK(BM_PacedSimulatedCodec)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pacing by polling the clock and yielding in between, the way a codec without a sleep
// waits: the figure the sleeping codec is measured against.
static void BM_PacedByPolling(benchmark::State& state) {
  BlockPacer pacer;
  pacedBuffers(state, [&] {
    if (pacer.due()) return true;
    sched_yield();
    return false;
  });
}
BENCHMARK(BM_PacedByPolling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stereo float file read and written through the WAV codec as fast as it goes; the counter
// "x_real_time" is seconds of audio per second of wall time.
static void BM_WavFileRender(benchmark::State& state) {
  const int seconds = 10;
  const int frames = seconds * Codec::kSampleRate;
  std::string dir = tempDir();
  std::string in = dir + "/in.wav", out = dir + "/out.wav";
  {
    SF_INFO info{};
    info.samplerate = Codec::kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(2 * frames);
    for (int i = 0; i < 2 * frames; ++i) samples[i] = 0.5f * std::sin(i * 0.001f);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
  }
  for (auto _ : state) {
    WavFileCodec codec(in, out);
    {
      QuietStdout quiet;
      codec.initialize();
    }
    while (!codec.inputEnded())
      if (codec.audioRead(1.0f)) codec.audioWrite(1.0f);
    codec.close();
  }
  state.counters["x_real_time"] =
      benchmark::Counter(double(seconds) * state.iterations(), benchmark::Counter::kIsRate);
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_WavFileRender)->Unit(benchmark::kMillisecond)->UseRealTime();
