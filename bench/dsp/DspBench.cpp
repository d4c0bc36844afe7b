// Costs of the DSP routines on the audio thread (one 16-frame block each) and of the tuner's
// 4096-point transform on the compile thread. The FIR runs beside a plain scalar loop over the
// same history layout so that the vector kernel's gain shows in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/Fft.h"
#include "dsp/QuadBiquad.h"
#include "dsp/QuadFIR.h"
#include "dsp/SchroederAllPass.h"

namespace {

std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(-1, 1);
  std::vector<float> x(n);
  for (auto& v : x) v = uni(rng);
  return x;
}

void BM_Fir2048Vector(benchmark::State& state) {
  QuadFIR fir(2048);
  std::vector<float> ir = noise(2048, 1);
  fir.load(ir.data());
  std::vector<float> block = noise(16, 2);
  for (auto _ : state) {
    fir.exec(block.data(), block.data(), 16);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Fir2048Vector);

// The direct form written as anyone would: one running sum per output.
void BM_Fir2048PlainScalarLoop(benchmark::State& state) {
  const unsigned taps = 2048, n = 16;
  std::vector<float> coeffs = noise(taps, 1);
  std::vector<float> history(taps + n - 1, 0.0f);
  std::vector<float> block = noise(n, 2);
  for (auto _ : state) {
    std::memcpy(history.data() + taps - 1, block.data(), n * sizeof(float));
    for (unsigned i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (unsigned j = 0; j < taps; ++j) sum += coeffs[j] * history[i + j];
      block[i] = sum;
    }
    std::memmove(history.data(), history.data() + n, (taps - 1) * sizeof(float));
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Fir2048PlainScalarLoop);

void BM_Fft4096(benchmark::State& state) {
  const int N = 4096;
  std::vector<float> w(2 * N), x = noise(2 * N, 3), y(2 * N);
  twiddle_gen(w.data(), N);
  for (auto _ : state) {
    DSPF_sp_fftSPxSP_natural(N, x.data(), w.data(), y.data(), brev, getFtButterflySize(N), 0, N);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Fft4096);

// The real front end the tuner calls: packing, its work array and the cached table.
void BM_GetFft4096(benchmark::State& state) {
  const int N = 4096;
  std::vector<float> x = noise(N, 4), y(2 * N);
  getFft(x.data(), y.data(), N);
  for (auto _ : state) {
    getFft(x.data(), y.data(), N);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetFft4096);

void BM_QuadBiquadBlock(benchmark::State& state) {
  QuadBiquad section;
  section.set_peaking(800, 0.7f, 6.0f);
  std::vector<float> block = noise(16, 5);
  for (auto _ : state) {
    section.exec(block.data(), block.data(), 16);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuadBiquadBlock);

void BM_SchroederAllPassBlock(benchmark::State& state) {
  SchroederAllPass allpass(2048);
  allpass.compile(0.5185f, 214);
  std::vector<float> block = noise(16, 6);
  for (auto _ : state) {
    allpass.exec(block.data(), block.data(), 16);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SchroederAllPassBlock);

}  // namespace
