// Cost of one 16-frame buffer through the noise gate as the application builds it (both
// channels gated, the dry input as trigger), switched on with its default settings.
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/AudioProcessor.h"
#include "bench/effects/EqualizerBenchSignal.h"
#include "effects/NoiseGate.h"
#include "nodes/NodeOnOff.h"

namespace {

void BM_NoiseGateBlock(benchmark::State& state) {
  eqbench::Tree tree;
  eqbench::Signal dry(0.3f);
  auto* gate = new NoiseGate(tree.folder, 3, 3, &dry.buf[0][0], false);
  gate->getOnOff()->setValue("ON");
  gate->compile();
  eqbench::Signal signal(0.3f);
  for (auto _ : state) {
    std::memcpy(signal.buf, signal.next(), sizeof(signal.buf));
    std::memcpy(dry.buf, dry.next(), sizeof(dry.buf));
    NoiseGate::exec(gate, signal.buf);
    benchmark::DoNotOptimize(signal.buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  AudioProcessor::resetForTest();
  delete gate;
}
BENCHMARK(BM_NoiseGateBlock);

}  // namespace
