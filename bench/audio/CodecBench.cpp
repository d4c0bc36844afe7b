#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/CM4_I2S.h"
#include "audio/Codec.h"
#include "audio/FakeRegisters.h"
#include "audio/WavFileCodec.h"
#include "bench/QuietStdout.h"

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
