// Cost of one 16-frame buffer through the output mixer with the application's gains (master on
// the processed pair, the dry input 2 on both outputs).
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/AudioProcessor.h"
#include "bench/effects/EqualizerBenchSignal.h"
#include "effects/Mixer.h"

namespace {

void BM_MixerBlock(benchmark::State& state) {
  eqbench::Tree tree;
  eqbench::Signal dry(0.2f);
  auto* mixer = new Mixer(tree.root, dry.buf);
  mixer->setMixerValue(0.15f, 0.15f, 0, 0, 0, 0.4f, 0, 0.4f);
  eqbench::Signal signal(0.3f);
  for (auto _ : state) {
    std::memcpy(signal.buf, signal.next(), sizeof(signal.buf));
    std::memcpy(dry.buf, dry.next(), sizeof(dry.buf));
    Mixer::exec(mixer, signal.buf);
    benchmark::DoNotOptimize(signal.buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  AudioProcessor::resetForTest();
  delete mixer;
}
BENCHMARK(BM_MixerBlock);

}  // namespace
