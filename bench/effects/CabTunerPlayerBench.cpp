// DSP cost of one 16-frame block of the cabinet IR loader (two 2048-tap convolutions), the pickup
// simulator (one 1024-tap convolution), the tuner's audio side and its detection pass, and the
// model player's round trip (hand-off, worker wake-up, the A1 standard model, tone stack, back).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/AudioProcessor.h"
#include "bench/QuietStdout.h"
#include "effects/IrLoader.h"
#include "effects/NamPlayer.h"
#include "effects/Pickup.h"
#include "effects/Tuner.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "nodes/System.h"
#include "porting/HostProfile.h"

namespace {

// One tree for all benchmarks, on a temporary home.
void ensureTree() {
  static bool done = [] {
    QuietStdout quiet;
    static char dir[] = "/tmp/pedalyard_fxbench_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    setenv("PEDALYARD_HOME", dir, 1);
    setenv("APP_CALLED", "1", 1);
    HostProfile::reload();
    System::initialize("bench");
    return true;
  }();
  (void)done;
}

void fill(float (*buf)[16], float& phase) {
  for (int i = 0; i < 16; ++i) {
    buf[0][i] = buf[1][i] = 0.3f * std::sin(phase);
    phase += 0.0144f;
  }
}

void BM_IrLoaderBlock(benchmark::State& state) {
  ensureTree();
  QuietStdout quiet;
  static int made = 0;
  const std::string key = "irb" + std::to_string(made++);
  auto* folder = new NodeItem(System::appNode(), "irbench", "IR", "", "hfolder");
  IrLoader ir(folder, System::rootNode(), strdup(key.c_str()));
  std::vector<float> taps(IrLoader::kTaps);
  for (int k = 0; k < IrLoader::kTaps; ++k) taps[k] = std::exp(-k / 300.0f) * std::sin(0.37f * k);
  ir.getList()->setElementAt(0, "Cab", reinterpret_cast<const uint8_t*>(taps.data()));
  ir.getOnOff()->setValue("ON");
  dynamic_cast<NodeParList*>(folder->childrenAt(1))->setValue("Cab");
  if (state.range(0) != 0) {
    ir.getList()->setElementAt(1, "Cab2", reinterpret_cast<const uint8_t*>(taps.data()));
    dynamic_cast<NodeOnOff*>(folder->childrenAt(4)->childrenAt(0))->setValue("ON");
    dynamic_cast<NodeParList*>(folder->childrenAt(4)->childrenAt(1))->setValue("Cab2");
  }
  ir.compile();
  float buf[2][16];
  float phase = 0.0f;
  for (auto _ : state) {
    fill(buf, phase);
    IrLoader::exec(&ir, buf);
    benchmark::DoNotOptimize(buf);
  }
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_IrLoaderBlock)->Arg(0)->Arg(1)->ArgName("stereo");

void BM_PickupBlock(benchmark::State& state) {
  ensureTree();
  QuietStdout quiet;
  auto* folder = new NodeItem(System::appNode(), "pkbench", "Pickup", "", "vfolder");
  Pickup pickup(folder, false);
  pickup.getOnOff()->setValue("ON");
  pickup.compile();
  float buf[2][16];
  float phase = 0.0f;
  for (auto _ : state) {
    fill(buf, phase);
    Pickup::exec(&pickup, buf);
    benchmark::DoNotOptimize(buf);
  }
  AudioProcessor::resetForTest();
}
BENCHMARK(BM_PickupBlock);

Tuner* benchTuner() {
  ensureTree();
  QuietStdout quiet;
  auto* folder = new NodeItem(System::appNode(), "tnbench", "Tuner", "", "hfolder");
  auto* tuner = new Tuner(folder, false);
  tuner->getOnOff()->setValue("ON");
  tuner->compile();
  float buf[2][16];
  float phase = 0.0f;
  for (int b = 0; b < 300; ++b) {
    fill(buf, phase);
    Tuner::exec(tuner, buf);
  }
  AudioProcessor::resetForTest();
  return tuner;
}

void BM_TunerExecBlock(benchmark::State& state) {
  Tuner* tuner = benchTuner();
  tuner->activateDeepNotches();
  float buf[2][16];
  float phase = 0.0f;
  for (auto _ : state) {
    fill(buf, phase);
    Tuner::exec(tuner, buf);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_TunerExecBlock);

// One detection: window, three 4096-point transforms, lag search and fit (every 10 ms while on).
void BM_TunerDetection(benchmark::State& state) {
  Tuner* tuner = benchTuner();
  for (auto _ : state) benchmark::DoNotOptimize(tuner->compile());
  state.counters["freq"] = tuner->getFreqNode()->getValue();
}
BENCHMARK(BM_TunerDetection)->Unit(benchmark::kMicrosecond);

// The audio thread's view: exec hands the block over and the worker finishes it before the next.
void BM_NamPlayerBlock(benchmark::State& state) {
  ensureTree();
  NamPlayer* player;
  {
    QuietStdout quiet;
    auto* folder = new NodeItem(System::appNode(), "npbench", "Amp", "", "hfolder");
    player = new NamPlayer(folder, System::rootNode(), nullptr, "nam_bench", "Nam Bench", true);
    std::ifstream f(std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/wavenet_a1_standard.nam", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> data(NamPlayer::kSlotBytes, 0);
    std::memcpy(data.data(), text.data(), text.size());
    player->getList()->setElementAt(0, "A1", data.data());
    player->getModel()->setValue("A1");
    player->getOnOff()->setValue("ON");
    player->compile();
  }
  if (!player->hasModel(0)) state.SkipWithError("model not loaded");
  float buf[2][16];
  float phase = 0.0f;
  for (auto _ : state) {
    fill(buf, phase);
    NamPlayer::exec(player, buf);
    while (player->isBusy()) {
    }
    benchmark::DoNotOptimize(buf);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 16.0 / 48000.0, benchmark::Counter::kIsRate);
  AudioProcessor::resetForTest();
  QuietStdout quiet;
  delete player;
}
BENCHMARK(BM_NamPlayerBlock)->UseRealTime();

}  // namespace
