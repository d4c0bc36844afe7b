// The unit's whole chain per 16-frame buffer with every block on (the tuner excepted: it mutes
// the chain) and a standard ".nam" model in each player: the audio thread's time for one buffer
// (codec read, meters, the sixteen blocks, fade, output) and each model worker's time for its
// block, against the 333.3 us period. On the unit the workers run on cores of their own while the
// audio thread goes on; here each buffer waits for them, so the figures do not disturb each other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/Varnock.h"
#include "audio/AudioProcessor.h"
#include "audio/Codec.h"
#include "audio/SimulatedCodec.h"
#include "bench/QuietStdout.h"
#include "effects/IrLoader.h"
#include "effects/NamPlayer.h"
#include "nodes/NodeList.h"
#include "porting/Debug.h"
#include "tools/render/OfflineUnit.h"

namespace {
constexpr double kPeriodUs = 1e6 * 16 / 48000;

// Every switch of the chain on, the standard model in both players, a cabinet response.
const char* const kEverythingOn[] = {
    "root\\settings\\input\\pickup\\on_off:{\"value\":\"ON\"}",
    "root\\app\\gate\\on_off:{\"value\":\"ON\"}",
    "root\\app\\exp\\on_off:{\"value\":\"ON\"}",
    "root\\app\\exp\\vfold\\on_off:{\"value\":\"ON\"}",
    "root\\app\\exp\\wfolder\\on_off:{\"value\":\"ON\"}",
    "root\\app\\comp\\on_off:{\"value\":\"ON\"}",
    "root\\app\\mod_pre\\on_off:{\"value\":\"ON\"}",
    "root\\app\\mod_pre\\trfolder\\on_off:{\"value\":\"ON\"}",
    "root\\app\\drive\\on_off:{\"value\":\"ON\"}",
    "root\\app\\drive\\model:{\"value\":\"wavenet_a1_standard\"}",
    "root\\app\\amp\\on_off:{\"value\":\"ON\"}",
    "root\\app\\amp\\model:{\"value\":\"wavenet_a1_standard\"}",
    "root\\app\\ir\\on_off:{\"value\":\"ON\"}",
    "root\\app\\ir\\ir:{\"value\":\"cab\"}",
    "root\\app\\ir\\ir2\\on_off:{\"value\":\"ON\"}",
    "root\\app\\ir\\ir2\\ir:{\"value\":\"cab\"}",
    "root\\app\\eq\\on_off:{\"value\":\"ON\"}",
    "root\\app\\eq\\lo_slope:{\"value\":\"24dB/oct\"}",
    "root\\app\\eq\\hi_slope:{\"value\":\"24dB/oct\"}",
    "root\\app\\mod\\on_off:{\"value\":\"ON\"}",
    "root\\app\\mod\\trfolder\\on_off:{\"value\":\"ON\"}",
    "root\\app\\delay\\on_off:{\"value\":\"ON\"}",
    "root\\app\\delay\\modfolder\\on_off:{\"value\":\"ON\"}",
    "root\\app\\delay\\ddfolder\\on_off:{\"value\":\"ON\"}",
    "root\\app\\delay\\tcfolder\\tape:{\"value\":50}",
    "root\\app\\reverb\\on_off:{\"value\":\"ON\"}",
    "root\\app\\reverb\\mode:{\"value\":\"HALL\"}",
};

void waitForPlayers() {
  for (NamPlayer* player : NamPlayer::instances)
    while (player->isBusy()) {
    }
}

void BM_WholeChainEveryBlockOn(benchmark::State& state) {
  QuietStdout quiet;
  static OfflineUnit unit;  // one unit per process
  static SimulatedCodec codec(false);
  static bool ready = [] {
    const std::string golden = std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/wavenet_a1_standard.nam";
    if (!unit.ready() || !unit.putModel(true, 0, golden) || !unit.putModel(false, 0, golden)) return false;
    std::vector<float> cab(IrLoader::kTaps);
    for (size_t k = 0; k < cab.size(); ++k)
      cab[k] = (k == 0 ? 0.6f : 0.0f) + 0.3f * std::exp(-static_cast<float>(k) / 150.0f) * std::sin(0.21f * k);
    unit.app().getIrLoader()->getList()->setElementAt(0, "cab", reinterpret_cast<const uint8_t*>(cab.data()));
    for (const char* line : kEverythingOn)
      if (!unit.apply(line)) return false;
    if (!unit.attach(codec)) return false;
    // Past the start: models parsed and prewarmed, the gate open, the lines filled.
    for (int i = 0; i < 3000; ++i) unit.step();
    return true;
  }();
  if (!ready) {
    state.SkipWithError("the unit could not be set up");
    return;
  }

  double audioNs = 0, ampNs = 0, driveNs = 0;
  size_t buffers = 0;
  for (auto _ : state) {
    waitForPlayers();
    if (buffers > 0) {
      ampNs += Debug::getExecTicks_n(static_cast<unsigned>(unit.app().getNamAmp()->getInstanceIndex()));
      driveNs += Debug::getExecTicks_n(static_cast<unsigned>(unit.app().getNamDrive()->getInstanceIndex()));
    }
    // The compile thread's share, every 10 ms of audio, is not the audio thread's.
    if (buffers % 30 == 0) AudioProcessor::compileStep();
    const auto start = std::chrono::steady_clock::now();
    while (!Codec::audioRead(1.0f)) {
    }
    AudioProcessor::processAudio();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    audioNs += ns;
    state.SetIterationTime(ns * 1e-9);
    ++buffers;
  }
  waitForPlayers();
  const double n = static_cast<double>(buffers), workerBlocks = n - 1;
  state.counters["audio_us"] = audioNs / n / 1000;
  state.counters["audio_pct"] = audioNs / n / 1000 / kPeriodUs * 100;
  state.counters["amp_us"] = ampNs / workerBlocks / 1000;
  state.counters["amp_pct"] = ampNs / workerBlocks / 1000 / kPeriodUs * 100;
  state.counters["drive_us"] = driveNs / workerBlocks / 1000;
  state.counters["drive_pct"] = driveNs / workerBlocks / 1000 / kPeriodUs * 100;
}
BENCHMARK(BM_WholeChainEveryBlockOn)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
}  // namespace
