/*
 * Tests SchroederAllPass, a delay line with feedback gain g and delay D that compile sets. Each
 * test feeds exec in runs and compares the output with a double-precision reference, checking that
 * the energy is kept. Other tests check that exec leaves the internal signal v in its input array
 * and that a changed delay reads the line already written. The last test checks that line sizes,
 * delays and long runs are clamped.
 */
#include "dsp/SchroederAllPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// x is taken by value because exec overwrites its input with v; the last run is shorter when the
// length is not a multiple of run, e.g. 10 samples in runs of 3 give 3, 3, 3, 1.
std::vector<float> run(SchroederAllPass& ap, std::vector<float> x, int run = 16) {
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); i += run) {
    int n = static_cast<int>(std::min<size_t>(run, x.size() - i));
    ap.exec(x.data() + i, y.data() + i, n);
  }
  return y;
}

// Direct evaluation of v = x + g v[n - D], y = -g v + v[n - D].
std::vector<double> reference(const std::vector<float>& x, double g, int D) {
  std::vector<double> v(x.size()), y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    // The first D samples read silence.
    double delayed = n >= static_cast<size_t>(D) ? v[n - D] : 0.0;
    v[n] = x[n] + g * delayed;
    y[n] = -g * v[n] + delayed;
  }
  return y;
}

}  // namespace

TEST(SchroederAllPass, ImpulseResponse) {
  SchroederAllPass ap(2048);
  // Before compile the gain is 0.7071 and the delay spans the whole line.
  EXPECT_EQ(ap.gain(), 0.7071f);
  EXPECT_EQ(ap.delay(), 2048u);
  ap.compile(0.7071f, 16);
  std::vector<float> x(96, 0.0f);
  x[0] = 1.0f;
  std::vector<float> y = run(ap, x);
  EXPECT_FLOAT_EQ(y[0], -0.7071f);
  // With g 0.7071 and D 16, the impulse returns at 16 as v = g, giving y = 1 - g², and at 32 as v
  // = g², giving g(1 - g²).
  EXPECT_FLOAT_EQ(y[16], 1 - 0.7071f * 0.7071f);  // about 0.5
  EXPECT_FLOAT_EQ(y[32], (1 - 0.7071f * 0.7071f) * 0.7071f);
  for (int n : {1, 15, 17, 31, 33}) EXPECT_EQ(y[n], 0.0f);
}

TEST(SchroederAllPass, MatchesTheRecursionAndKeepsTheEnergy) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> uni(-1, 1);
  std::vector<float> x(8192, 0.0f);
  // Only the first 1024 samples carry noise, so the remaining 7168 let the tail decay before the
  // energies are compared.
  for (int n = 0; n < 1024; ++n) x[n] = uni(rng);
  struct Case {
    float g;
    unsigned D;
    int run;
  };
  // The reverb's diffusers (2048-sample lines), and runs shorter than 16 whose write index then
  // crosses the end of the line part-way through a run.
  for (const Case& c : {Case{0.5185f, 214, 16}, Case{0.2f, 412, 16}, Case{-0.6f, 341, 16}, Case{0.7f, 300, 7},
                        Case{0.7f, 16, 3}}) {
    SCOPED_TRACE(testing::Message() << "g " << c.g << " D " << c.D << " run " << c.run);
    SchroederAllPass ap(2048);
    ap.compile(c.g, c.D);
    std::vector<float> y = run(ap, x, c.run);
    std::vector<double> ref = reference(x, c.g, c.D);
    double ex = 0, ey = 0;
    for (size_t n = 0; n < x.size(); ++n) {
      ASSERT_NEAR(y[n], ref[n], 1e-5) << n;
      ex += x[n] * x[n];
      ey += y[n] * y[n];
    }
    EXPECT_NEAR(ey / ex, 1.0, 1e-3) << "an all-pass keeps the energy";
  }
}

TEST(SchroederAllPass, ZeroGainIsAPureDelayAndInputIsTheInternalSignal) {
  SchroederAllPass ap(64);
  ap.compile(0.0f, 20);
  std::vector<float> x(64);
  for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(n + 1);
  std::vector<float> in = x, y(64);
  for (int i = 0; i < 64; i += 16) ap.exec(in.data() + i, y.data() + i, 16);
  EXPECT_EQ(in, x) << "with g = 0 the internal signal is the input";
  for (int n = 0; n < 64; ++n) EXPECT_EQ(y[n], n < 20 ? 0.0f : x[n - 20]);

  // With g != 0, `in` carries v = x + g v[n - D].
  SchroederAllPass fb(64);
  fb.compile(0.5f, 16);
  std::vector<float> block(32, 0.0f), out(32);
  block[0] = 1.0f;
  fb.exec(block.data(), out.data(), 16);
  fb.exec(block.data() + 16, out.data() + 16, 16);
  EXPECT_EQ(block[0], 1.0f);
  // v[16] = 0 + 0.5 × v[0] = 0.5, written back into block by the second run.
  EXPECT_EQ(block[16], 0.5f);
}

TEST(SchroederAllPass, DelayChangeTakesEffectOnTheNextRunAndKeepsTheLine) {
  SchroederAllPass ap(256);
  ap.compile(0.0f, 32);
  std::vector<float> x(16);
  for (int n = 0; n < 16; ++n) x[n] = static_cast<float>(n + 1);
  std::vector<float> y(16), silence(16, 0.0f);
  ap.exec(x.data(), y.data(), 16);
  ap.exec(silence.data(), y.data(), 16);  // samples 16..31
  ap.compile(0.0f, 20);
  // With D 20, sample 32 reads sample 12, so outputs 0..3 are x[12..15] = 13..16, taken from the
  // line filled before the change.
  ap.exec(silence.data(), y.data(), 16);  // samples 32..47 read 12..27
  for (int k = 0; k < 16; ++k) EXPECT_EQ(y[k], k < 4 ? x[12 + k] : 0.0f);
}

TEST(SchroederAllPass, GuardsSizesAndDelays) {
  struct Case {
    int N;
    unsigned size;
  };
  // Sizes round up, with 16 as the least: 1000 gives 1024, and 5, 0 and -4 give 16.
  for (const Case& c : {Case{2048, 2048}, Case{1000, 1024}, Case{5, 16}, Case{0, 16}, Case{-4, 16}}) {
    SchroederAllPass ap(c.N);
    EXPECT_EQ(ap.size(), c.size) << c.N;
  }
  SchroederAllPass ap(64);
  ap.compile(0.5f, 3);
  // The delay is clamped to at least 16 and at most the line size, here 64.
  EXPECT_EQ(ap.delay(), 16u) << "at least one run";
  ap.compile(0.5f, 1000);
  EXPECT_EQ(ap.delay(), 64u) << "at most the line";

  // A run longer than 16 is taken 16 at a time instead of overrunning the scratch.
  SchroederAllPass a(256), b(256);
  a.compile(0.6f, 40);
  b.compile(0.6f, 40);
  std::vector<float> x(48);
  for (size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.3f * n);
  std::vector<float> xa = x, xb = x, ya(48), yb(48);
  // One call of 48 samples must match three runs of 16, both in the output and in the v written
  // back to the input.
  a.exec(xa.data(), ya.data(), 48);
  for (int i = 0; i < 48; i += 16) b.exec(xb.data() + i, yb.data() + i, 16);
  EXPECT_EQ(ya, yb);
  EXPECT_EQ(xa, xb);
}
