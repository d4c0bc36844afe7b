// Cost of running a model in the unit's 16-sample blocks on one thread, as nanoseconds per sample
// and as multiples of real time at 48 kHz. Models: the three reference files, the smaller A1
// shapes ("feather" 8/4 and "nano" 4/2 channels) and LSTMs of the sizes met in practice, the
// generated ones with random weights of the right count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/nam/ModelFile.h"
#include "effects/nam/NeuralModel.h"

namespace {

constexpr int kBlock = 16;
constexpr double kSampleRate = 48000.0;

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A two-array A1 WaveNet: `channels` wide, then `channels / 2`, with the smaller shapes' layer
// layout (7 layers, then 13).
std::string generatedWaveNet(int channels) {
  const std::vector<int> first = {1, 2, 4, 8, 16, 32, 64};
  const std::vector<int> second = {128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
  const int half = channels / 2;
  auto list = [](const std::vector<int>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
  };
  auto array = [&](int in, int ch, int head, const std::vector<int>& d, bool bias) {
    return "{\"input_size\": " + std::to_string(in) + ", \"condition_size\": 1, \"head_size\": " +
           std::to_string(head) + ", \"channels\": " + std::to_string(ch) +
           ", \"kernel_size\": 3, \"dilations\": " + list(d) + ", \"activation\": \"Tanh\", \"gated\": false" +
           ", \"head_bias\": " + (bias ? "true" : "false") + "}";
  };
  std::vector<NeuralAudio::WaveNetArrayShape> shapes(2);
  shapes[0] = {1, 1, half, channels, 3, first, false, false};
  shapes[1] = {channels, 1, 1, half, 3, second, false, true};
  std::mt19937 rng(1234);
  std::normal_distribution<float> weight(0.0f, 0.2f);
  const long long count = NeuralAudio::waveNetWeightCount(shapes);
  std::string text = "{\"version\": \"0.5.4\", \"architecture\": \"WaveNet\", \"config\": {\"layers\": [" +
                     array(1, channels, half, first, false) + ", " + array(channels, half, 1, second, true) +
                     "], \"head\": null, \"head_scale\": 0.02}, \"sample_rate\": 48000, \"weights\": [";
  for (long long i = 0; i + 1 < count; ++i) text += std::to_string(weight(rng)) + ", ";
  return text + "0.02]}";
}

// An LSTM of `layers` x `hidden`. The 1x3 reference model covers the smallest size; these keep a
// gain from being tuned to one width.
std::string generatedLstm(int layers, int hidden) {
  const long long count = NeuralAudio::lstmWeightCount({1, hidden, layers});
  std::mt19937 rng(4321);
  std::normal_distribution<float> weight(0.0f, 0.2f);
  std::string text = "{\"version\": \"0.5.4\", \"architecture\": \"LSTM\", \"config\": {\"input_size\": 1, "
                     "\"hidden_size\": " + std::to_string(hidden) + ", \"num_layers\": " + std::to_string(layers) +
                     "}, \"sample_rate\": 48000, \"weights\": [";
  for (long long i = 0; i < count; ++i) text += (i ? ", " : "") + std::to_string(weight(rng));
  return text + "]}";
}

std::string golden(const char* name) {
  return readText(std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/" + name + ".nam");
}

void runModel(benchmark::State& state, const std::string& text) {
  std::istringstream stream(text);
  auto model = NeuralAudio::NeuralModel::CreateFromStream(stream, ".nam");
  if (!model) {
    state.SkipWithError("model refused");
    return;
  }
  model->Prewarm();
  std::vector<float> in(4800), out(4800);
  for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(2.0f * 3.14159265f * 110.0f * i / 48000.0f);
  size_t at = 0;
  for (auto _ : state) {
    model->Process(in.data() + at, out.data() + at, kBlock);
    at = (at + kBlock) % in.size();
    benchmark::ClobberMemory();
  }
  // Both counters are rates of the measured time, so the library prints them with a per-second
  // or seconds suffix; the numbers are ns per sample and multiples of real time.
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  state.counters["ns_per_sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
}

void BM_WaveNetStandard(benchmark::State& state) { runModel(state, golden("wavenet_a1_standard")); }
void BM_WaveNetFeather(benchmark::State& state) { runModel(state, generatedWaveNet(8)); }
void BM_WaveNetNano(benchmark::State& state) { runModel(state, generatedWaveNet(4)); }
void BM_WaveNetSmall(benchmark::State& state) { runModel(state, golden("wavenet")); }
void BM_Lstm1x3(benchmark::State& state) { runModel(state, golden("lstm")); }
void BM_Lstm1x8(benchmark::State& state) { runModel(state, generatedLstm(1, 8)); }
void BM_Lstm1x16(benchmark::State& state) { runModel(state, generatedLstm(1, 16)); }
void BM_Lstm2x12(benchmark::State& state) { runModel(state, generatedLstm(2, 12)); }

}  // namespace

BENCHMARK(BM_WaveNetStandard);
BENCHMARK(BM_WaveNetFeather);
BENCHMARK(BM_WaveNetNano);
BENCHMARK(BM_WaveNetSmall);
BENCHMARK(BM_Lstm1x3);
BENCHMARK(BM_Lstm1x8);
BENCHMARK(BM_Lstm1x16);
BENCHMARK(BM_Lstm2x12);
