// Cost of one 16-frame buffer through the expression block with the wah and the volume pedal on
// (both sections always run, so a cross-fade costs the same), on a guitar-like signal.
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/AudioProcessor.h"
#include "bench/effects/EqualizerBenchSignal.h"
#include "effects/Expr.h"
#include "nodes/NodeOnOff.h"

namespace {

void BM_ExprBlock(benchmark::State& state) {
  eqbench::Tree tree;
  auto* expr = new Expr(tree.folder);
  expr->getOnOff()->setValue("ON");
  dynamic_cast<NodeOnOff*>(tree.child(1)->childrenAt(0))->setValue("ON");  // volume
  dynamic_cast<NodeOnOff*>(tree.child(2)->childrenAt(0))->setValue("ON");  // wah
  expr->compile();
  eqbench::Signal signal(0.3f);
  for (auto _ : state) {
    std::memcpy(signal.buf, signal.next(), sizeof(signal.buf));
    Expr::exec(expr, signal.buf);
    benchmark::DoNotOptimize(signal.buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  AudioProcessor::resetForTest();
  delete expr;
}
BENCHMARK(BM_ExprBlock);

// The compile pass: slew, coefficients and the hand-over.
void BM_ExprCompile(benchmark::State& state) {
  eqbench::Tree tree;
  auto* expr = new Expr(tree.folder);
  expr->getOnOff()->setValue("ON");
  dynamic_cast<NodeOnOff*>(tree.child(2)->childrenAt(0))->setValue("ON");
  for (auto _ : state) benchmark::DoNotOptimize(expr->compile());
  AudioProcessor::resetForTest();
  delete expr;
}
BENCHMARK(BM_ExprCompile);

}  // namespace
