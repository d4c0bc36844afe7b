// Cost of one 16-frame buffer through the tempo, modulation, delay and reverb blocks with typical
// settings (audio thread), and of one compile() of each (compile thread, every 10 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "audio/AudioProcessor.h"
#include "bench/QuietStdout.h"
#include "dsp/HandOver.h"
#include "effects/DelayEngine.h"
#include "effects/Equalizer.h"
#include "effects/ModulationsEngine.h"
#include "effects/ReverbFDN.h"
#include "effects/Tempo.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "porting/HostProfile.h"

namespace {

// The folders and the tempo object once for all benchmarks; the tempo node is persisted, so the
// store lives in a directory of its own.
struct Tree {
  Tree() {
    QuietStdout quiet;
    char dir[] = "/tmp/pedalyard-bench-XXXXXX";
    if (mkdtemp(dir) != nullptr) setenv("PEDALYARD_HOME", dir, 1);
    HostProfile::reload();
    root = new NodeItem(nullptr, "root", "", "", "system");
    app = new NodeItem(root, "app", "", "", "system");
    auto* output = new NodeItem(app, "output", "Master", "", "hfolder");
    tempo = new Tempo(output, nullptr);
    auto* pst = new NodeItem(output, "pst", "Preset Specific", "", "vfolder");
    tempo->addTempoSource(new NodeFloat(pst, "tmp", "Preset TEMPO", 30, 240, 120, "BPM", 0.5f, false, 1), "Preset");
  }
  Node* folder(const char* key) { return new NodeItem(app, key, key, "", "hfolder"); }
  NodeItem* root;
  NodeItem* app;
  Tempo* tempo;
};

Tree& tree() {
  static Tree t;
  return t;
}

void set(Node* folder, const std::string& path, const std::string& text) {
  Node* node = folder->pathToNode(folder->getPath() + "\\" + path);
  if (auto* number = dynamic_cast<NodeFloat*>(node)) number->setValue(std::stof(text));
  else if (auto* option = dynamic_cast<NodeEnum*>(node)) option->setValue(text);
}

struct Input {
  Input() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(-0.5f, 0.5f);
    for (auto& row : x)
      for (float& v : row) v = uni(rng);
  }
  float x[2][16];
};

template <class Block>
void runBuffers(benchmark::State& state, Block* block) {
  const Input input;
  float buffer[2][16];
  for (auto _ : state) {
    std::memcpy(buffer, input.x, sizeof(buffer));
    Block::exec(block, buffer);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
}

void BM_TempoBuffer(benchmark::State& state) { runBuffers(state, tree().tempo); }
BENCHMARK(BM_TempoBuffer);

// Post-amp modulation, on, with the tremolo on; the argument picks the mode.
void BM_ModulationBuffer(benchmark::State& state) {
  static const char* modes[] = {"Chorus", "Flanger", "Phaser"};
  Node* folder = tree().folder("mod");
  std::unique_ptr<ModulationsEngine> block(new ModulationsEngine(folder, tree().tempo, true));
  set(folder, "on_off", "ON");
  set(folder, "mode", modes[state.range(0)]);
  set(folder, "trfolder\\on_off", "ON");
  set(folder, "tcfolder\\sphase", "90");
  block->compile();
  state.SetLabel(modes[state.range(0)]);
  runBuffers(state, block.get());
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_ModulationBuffer)->DenseRange(0, 2);

// Delay, on: 300 ms, modulation and tape on; argument 1 adds the dual mode and bouncing.
void BM_DelayBuffer(benchmark::State& state) {
  Node* folder = tree().folder("delay");
  std::unique_ptr<DelayEngine> block(new DelayEngine(folder, tree().tempo));
  set(folder, "on_off", "ON");
  set(folder, "modfolder\\on_off", "ON");
  set(folder, "tcfolder\\tape", "30");
  set(folder, "tcfolder\\analog", "40");
  if (state.range(0) == 1) {
    set(folder, "ddfolder\\on_off", "ON");
    set(folder, "tcfolder\\bounce", "50");
  }
  block->compile();
  state.SetLabel(state.range(0) == 1 ? "dual, bounce" : "single");
  runBuffers(state, block.get());
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_DelayBuffer)->DenseRange(0, 1);

void BM_ReverbBuffer(benchmark::State& state) {
  Node* folder = tree().folder("reverb");
  std::unique_ptr<ReverbFDN> block(new ReverbFDN(folder));
  set(folder, "on_off", "ON");
  set(folder, "mode", "HALL");
  block->compile();
  runBuffers(state, block.get());
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_ReverbBuffer);

// The same blocks while a new set takes over, in every buffer: two sets that differ in what is
// handed over (the modulation's mode and cuts, the delay's time and analog corner, the reverb's
// modulation depth and damping, the equalizer's low cut at 24 dB/octave and lowest band, the
// largest set of filter sections a player turns) alternate, a new one compiled whenever the last
// hand-over ended. The compile passes are not timed.
void BM_HandOverBuffer(benchmark::State& state) {
  struct Sets {
    const char* key;
    const char* nodes[2];
    const char* values[2][2];  // [set][node]
  };
  static const Sets sets[] = {
      {"mod", {"mode", "tcfolder\\hicut"}, {{"Chorus", "18000"}, {"Phaser", "9000"}}},
      {"delay", {"dlytime\\rawdata", "tcfolder\\analog"}, {{"300", "40"}, {"311", "60"}}},
      {"reverb", {"mod", "hi_damp"}, {{"25", "10000"}, {"50", "9000"}}},
      {"eq", {"lo_cut", "eq_nbands\\band_0"}, {{"20", "0"}, {"400", "12"}}}};
  const Sets& which = sets[state.range(0)];
  Node* folder = tree().folder(which.key);
  std::unique_ptr<ModulationsEngine> modulation;
  std::unique_ptr<DelayEngine> delay;
  std::unique_ptr<ReverbFDN> reverb;
  std::unique_ptr<Equalizer> equalizer;
  AudioBlock* block = nullptr;
  void (*exec)(AudioBlock*, float (*)[16]) = nullptr;
  int buffers = 0;
  switch (state.range(0)) {
    case 0:
      modulation.reset(new ModulationsEngine(folder, tree().tempo, true));
      set(folder, "trfolder\\on_off", "ON");
      block = modulation.get();
      exec = [](AudioBlock* b, float (*x)[16]) { ModulationsEngine::exec(static_cast<ModulationsEngine*>(b), x); };
      buffers = HandOver::kSamples / 16;
      break;
    case 1:
      delay.reset(new DelayEngine(folder, tree().tempo));
      set(folder, "modfolder\\on_off", "ON");
      set(folder, "tcfolder\\tape", "30");
      block = delay.get();
      exec = [](AudioBlock* b, float (*x)[16]) { DelayEngine::exec(static_cast<DelayEngine*>(b), x); };
      buffers = HandOver::kSamples / 16;
      break;
    case 2:
      reverb.reset(new ReverbFDN(folder));
      set(folder, "mode", "HALL");
      block = reverb.get();
      exec = [](AudioBlock* b, float (*x)[16]) { ReverbFDN::exec(static_cast<ReverbFDN*>(b), x); };
      buffers = HandOver::kSamples / 16;
      break;
    default:
      equalizer.reset(new Equalizer(folder));
      set(folder, "lo_slope", "24dB/oct");
      block = equalizer.get();
      exec = [](AudioBlock* b, float (*x)[16]) { Equalizer::exec(b, x); };
      buffers = HandOver::kSamples / 16;
      break;
  }
  set(folder, "on_off", "ON");
  block->compile();
  state.SetLabel(which.key);
  const Input input;
  float buffer[2][16];
  int played = 0, now = 0;
  for (auto _ : state) {
    if (played++ % buffers == 0) {
      state.PauseTiming();
      now = 1 - now;
      for (int n = 0; n < 2; ++n) set(folder, which.nodes[n], which.values[now][n]);
      block->compile();
      state.ResumeTiming();
    }
    std::memcpy(buffer, input.x, sizeof(buffer));
    exec(block, buffer);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_HandOverBuffer)->DenseRange(0, 3);

// compile() of each block with the settings above, locked to the global tempo where it can be.
void BM_Compile(benchmark::State& state) {
  Node* folder = tree().folder("compiled");
  std::unique_ptr<ModulationsEngine> modulation;
  std::unique_ptr<DelayEngine> delay;
  std::unique_ptr<ReverbFDN> reverb;
  std::unique_ptr<Equalizer> equalizer;
  AudioBlock* block = nullptr;
  switch (state.range(0)) {
    case 0:
      modulation.reset(new ModulationsEngine(folder, tree().tempo, true));
      set(folder, "rate\\lock", "Global");
      block = modulation.get();
      state.SetLabel("modulation");
      break;
    case 1:
      delay.reset(new DelayEngine(folder, tree().tempo));
      set(folder, "dlytime\\lock", "Global");
      set(folder, "modfolder\\on_off", "ON");
      set(folder, "ddfolder\\on_off", "ON");
      block = delay.get();
      state.SetLabel("delay");
      break;
    case 2:
      reverb.reset(new ReverbFDN(folder));
      block = reverb.get();
      state.SetLabel("reverb");
      break;
  }
  set(folder, "on_off", "ON");
  for (auto _ : state) benchmark::DoNotOptimize(block->compile());
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_Compile)->DenseRange(0, 2);

}  // namespace
