// The compile thread rewrites coefficients while the audio thread filters with them; every word
// they share must be handed over without a data race (checked under ThreadSanitizer), and a block
// that sees a mix of old and new coefficients must still give finite samples.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/QuadBiquad.h"
#include "dsp/QuadComp.h"
#include "dsp/SchroederAllPass.h"
#include "dsp/SectionHandOver.h"

TEST(DspThreads, SettersRunWhileTheAudioThreadFilters) {
  QuadBiquad biquad;
  QuadComp comp;
  SchroederAllPass allpass(2048);
  // Sets offered on every pass, as blocks offer them; the designs are the compile thread's own.
  SectionHandOver handOver(2, 1);
  QuadBiquad designs[2];
  const QuadBiquad* designed[2] = {&designs[0], &designs[1]};
  biquad.set_lpf_2_order(1000, 0.7f);
  comp.load(-30, 4, 5, 50, 0, 6);
  allpass.compile(0.5f, 214);

  std::atomic<bool> done{false};
  std::thread compile([&] {
    for (int pass = 0; !done.load(std::memory_order_relaxed); ++pass) {
      const float f = 200.0f + static_cast<float>(pass % 50) * 100.0f;
      biquad.set_peaking(f, 1.41f, (pass % 2) ? 6.0f : -6.0f, 0.9f);
      biquad.set_lohi_cut_1_order(f * 0.1f, f * 4);
      comp.load(-20.0f - static_cast<float>(pass % 20), 2.0f + static_cast<float>(pass % 5), 1, 20, 3, 4);
      allpass.compile(0.3f + 0.01f * static_cast<float>(pass % 40), 100 + static_cast<unsigned>(pass % 300));
      designs[0].set_hpf_2_order(f * 0.1f, 0.54f);
      designs[1].set_peaking(f, 1.41f, (pass % 2) ? 12.0f : -12.0f);
      handOver.offer(designed);
      volatile float meter = comp.getActualGain();
      (void)meter;
      std::this_thread::yield();
    }
  });

  std::vector<float> block(16);
  float stereo[2][16];
  bool finite = true;
  for (int b = 0; b < 20000; ++b) {
    for (int i = 0; i < 16; ++i) block[i] = 0.5f * std::sin(0.05f * static_cast<float>(b * 16 + i));
    biquad.exec(block.data(), block.data(), 16);
    comp.exec(block.data(), block.data(), 16);
    allpass.exec(block.data(), block.data(), 16);
    for (float v : block) finite = finite && std::isfinite(v);
    for (int i = 0; i < 16; ++i) stereo[0][i] = stereo[1][i] = block[i];
    handOver.exec(stereo);
    for (const float* channel : stereo)
      for (int i = 0; i < 16; ++i) finite = finite && std::isfinite(channel[i]);
  }
  done.store(true, std::memory_order_relaxed);
  compile.join();
  EXPECT_TRUE(finite);
}
