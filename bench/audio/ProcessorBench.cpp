#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/AudioBlock.h"
#include "audio/AudioProcessor.h"
#include "audio/Codec.h"
#include "audio/OfflineRunner.h"
#include "audio/WavFileCodec.h"
#include "bench/QuietStdout.h"

namespace {

class PassThrough : public AudioBlock {
 public:
  PassThrough() : AudioBlock("pass", nullptr, &PassThrough::exec, kBack) {}
  bool compile() override { return false; }
  static bool exec(void*, float (*)[16]) { return false; }
};

// A ring of `count` pass-through blocks, nothing else registered.
std::vector<std::unique_ptr<PassThrough>> chain(int count) {
  AudioProcessor::resetForTest();
  std::vector<std::unique_ptr<PassThrough>> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(std::make_unique<PassThrough>());
  return blocks;
}

// The per-buffer function on one 16-frame buffer (no codec: the write finds none); with 16 blocks
// it includes the check, after every block, that its output is finite.
void BM_ProcessAudio(benchmark::State& state) {
  Codec::reset();
  auto blocks = chain(static_cast<int>(state.range(0)));
  float(*buf)[16] = Codec::getAudio();
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < 16; ++f) buf[c][f] = 0.25f * std::sin(0.1f * static_cast<float>(f + c));
  for (auto _ : state) {
    AudioProcessor::processAudio();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_ProcessAudio)->Arg(0)->Arg(16)->ArgName("blocks");

// An offline render of 10 s of stereo audio from one WAV file into another through 16
// pass-through blocks; "x_realtime" is seconds of audio per second.
void BM_OfflineRender(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() / "pedalyard_bench_render";
  std::filesystem::create_directories(dir);
  const std::string in = dir + "/in.wav", out = dir + "/out.wav";
  constexpr int kFrames = 48000 * 10;
  {
    std::vector<float> samples(2 * kFrames);
    for (int i = 0; i < kFrames; ++i)
      samples[2 * i] = samples[2 * i + 1] = 0.5f * std::sin(0.01f * static_cast<float>(i % 6283));
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, samples.data(), kFrames);
    sf_close(file);
  }
  auto blocks = chain(16);
  for (auto _ : state) {
    QuietStdout quiet;
    WavFileCodec codec(in, out, WavFileCodec::Play::Offline);
    OfflineRunner runner(codec);
    runner.run(SIZE_MAX, [&] { return codec.inputEnded(); });
    codec.close();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 48000,
                                                    benchmark::Counter::kIsRate);
  AudioProcessor::resetForTest();
  Codec::reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OfflineRender)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
