// Cost of one 16-frame buffer through the compressor block in each mode with its default
// settings, on a guitar-like signal.
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/AudioProcessor.h"
#include "bench/effects/EqualizerBenchSignal.h"
#include "effects/DynaComp.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeOnOff.h"

namespace {

void BM_DynaCompBlock(benchmark::State& state) {
  eqbench::Tree tree;
  auto* comp = new DynaComp(tree.folder, nullptr);
  comp->getOnOff()->setValue("ON");
  dynamic_cast<NodeEnum*>(tree.child(9))->setValue(state.range(0) ? "Studio" : "Dyn");
  comp->compile();
  eqbench::Signal signal(0.3f);
  for (auto _ : state) {
    std::memcpy(signal.buf, signal.next(), sizeof(signal.buf));
    DynaComp::exec(comp, signal.buf);
    benchmark::DoNotOptimize(signal.buf);
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(0) ? "Studio" : "Dyn");
  state.SetItemsProcessed(state.iterations());
  AudioProcessor::resetForTest();
  delete comp;
}
BENCHMARK(BM_DynaCompBlock)->Arg(0)->Arg(1);

}  // namespace
