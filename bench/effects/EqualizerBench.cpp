// Cost of one 16-frame buffer through the equalizer with its eight bands and both cuts at
// 24 dB/octave (the most sections it runs), on a guitar-like signal and on near-silence, where
// the filter states sink into the subnormal range.
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/AudioProcessor.h"
#include "bench/effects/EqualizerBenchSignal.h"
#include "effects/BandEqN.h"
#include "effects/Equalizer.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"

namespace {

void runEqualizer(benchmark::State& state, float level) {
  eqbench::Tree tree;
  auto* eq = new Equalizer(tree.folder);
  eq->getOnOff()->setValue("ON");
  dynamic_cast<NodeFloat*>(tree.child(1))->setValue(80);
  dynamic_cast<NodeEnum*>(tree.child(2))->setValue("24dB/oct");
  dynamic_cast<NodeFloat*>(tree.child(3))->setValue(8000);
  dynamic_cast<NodeEnum*>(tree.child(4))->setValue("24dB/oct");
  for (int b = 0; b < 8; ++b) eq->getBandEq()->getBandNode(b)->setValue(static_cast<float>(b % 3) * 3 - 3);
  eq->compile();
  eqbench::Signal signal(level);
  for (auto _ : state) {
    std::memcpy(signal.buf, signal.next(), sizeof(signal.buf));
    Equalizer::exec(eq, signal.buf);
    benchmark::DoNotOptimize(signal.buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  AudioProcessor::resetForTest();
  delete eq;
}

void BM_EqualizerBlock(benchmark::State& state) { runEqualizer(state, 0.3f); }
BENCHMARK(BM_EqualizerBlock);

void BM_EqualizerBlockNearSilence(benchmark::State& state) { runEqualizer(state, 1e-37f); }
BENCHMARK(BM_EqualizerBlockNearSilence);

// The compile pass: both cuts and sixteen band sections rewritten.
void BM_EqualizerCompile(benchmark::State& state) {
  eqbench::Tree tree;
  auto* eq = new Equalizer(tree.folder);
  eq->getOnOff()->setValue("ON");
  dynamic_cast<NodeEnum*>(tree.child(2))->setValue("24dB/oct");
  dynamic_cast<NodeEnum*>(tree.child(4))->setValue("24dB/oct");
  for (auto _ : state) benchmark::DoNotOptimize(eq->compile());
  AudioProcessor::resetForTest();
  delete eq;
}
BENCHMARK(BM_EqualizerCompile);

}  // namespace
