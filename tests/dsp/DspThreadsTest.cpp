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

TEST(DspThreads, SettersRunWhileTheAudioThreadFilters) {
  QuadBiquad biquad;
  // Handed over: while a hand-over runs, a newer set waits in the published words.
  QuadBiquad turned(QuadBiquad::Change::kHandedOver);
  QuadComp comp;
  SchroederAllPass allpass(2048);
  biquad.set_lpf_2_order(1000, 0.7f);
  turned.set_hpf_2_order(20, 0.54f);
  comp.load(-30, 4, 5, 50, 0, 6);
  allpass.compile(0.5f, 214);

  std::atomic<bool> done{false};
  std::thread compile([&] {
    for (int pass = 0; !done.load(std::memory_order_relaxed); ++pass) {
      const float f = 200.0f + static_cast<float>(pass % 50) * 100.0f;
      biquad.set_peaking(f, 1.41f, (pass % 2) ? 6.0f : -6.0f, 0.9f);
      biquad.set_lohi_cut_1_order(f * 0.1f, f * 4);
      turned.set_hpf_2_order(f * 0.1f, (pass % 2) ? 1.31f : 0.54f);
      comp.load(-20.0f - static_cast<float>(pass % 20), 2.0f + static_cast<float>(pass % 5), 1, 20, 3, 4);
      allpass.compile(0.3f + 0.01f * static_cast<float>(pass % 40), 100 + static_cast<unsigned>(pass % 300));
      volatile float meter = comp.getActualGain();
      (void)meter;
      std::this_thread::yield();
    }
  });

  std::vector<float> block(16);
  bool finite = true;
  for (int b = 0; b < 20000; ++b) {
    for (int i = 0; i < 16; ++i) block[i] = 0.5f * std::sin(0.05f * static_cast<float>(b * 16 + i));
    biquad.exec(block.data(), block.data(), 16);
    turned.exec(block.data(), block.data(), 16);
    comp.exec(block.data(), block.data(), 16);
    allpass.exec(block.data(), block.data(), 16);
    for (float v : block) finite = finite && std::isfinite(v);
  }
  done.store(true, std::memory_order_relaxed);
  compile.join();
  EXPECT_TRUE(finite);
}
