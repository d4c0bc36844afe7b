#include "dsp/QuadFIR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/FirKernel.h"

namespace {

constexpr int kBlock = 16;

// Double-precision direct convolution of the whole signal, history starting at silence.
std::vector<double> directConvolution(const std::vector<float>& h, const std::vector<float>& x) {
  std::vector<double> y(x.size(), 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    double sum = 0;
    for (size_t k = 0; k < h.size() && k <= n; ++k) sum += static_cast<double>(h[k]) * x[n - k];
    y[n] = sum;
  }
  return y;
}

std::vector<float> runInBlocks(QuadFIR& fir, std::vector<float> x, int block) {
  for (size_t i = 0; i < x.size(); i += block) fir.exec(x.data() + i, x.data() + i, block);
  return x;
}

double tolerance(const std::vector<float>& h, const std::vector<float>& x) {
  double sumH = 0, maxX = 0;
  for (float v : h) sumH += std::fabs(v);
  for (float v : x) maxX = std::max(maxX, static_cast<double>(std::fabs(v)));
  return 1e-6 * sumH * maxX;
}

struct Signal {
  const char* name;
  std::vector<float> h;
  std::vector<float> x;
};

// Responses and inputs the cabinet and pickup filters meet, and the adversarial case for float
// accumulation: every product positive, so the running sums only grow.
std::vector<Signal> signals(int taps, int length) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::uniform_real_distribution<float> pos(0.0f, 1.0f);
  std::vector<Signal> out;

  Signal random{"random", std::vector<float>(taps), std::vector<float>(length)};
  for (auto& v : random.h) v = uni(rng);
  for (auto& v : random.x) v = uni(rng);
  out.push_back(random);

  Signal cabinet{"decaying response, random input", std::vector<float>(taps), std::vector<float>(length)};
  for (int k = 0; k < taps; ++k) cabinet.h[k] = uni(rng) * std::exp(-k / 200.0f);
  for (auto& v : cabinet.x) v = 0.3f * uni(rng);
  out.push_back(cabinet);

  Signal impulsive{"impulsive input", std::vector<float>(taps), std::vector<float>(length, 0.0f)};
  for (auto& v : impulsive.h) v = uni(rng);
  for (int i : {0, 17, 500, 2047, 2048, 3000, length - 1})
    if (i < length) impulsive.x[i] = (i % 2) ? -1.0f : 0.75f;
  out.push_back(impulsive);

  Signal positive{"all positive", std::vector<float>(taps), std::vector<float>(length)};
  for (auto& v : positive.h) v = pos(rng);
  for (auto& v : positive.x) v = 0.5f + 0.5f * pos(rng);
  out.push_back(positive);
  return out;
}

}  // namespace

TEST(QuadFIR, MatchesDirectConvolutionWithinTolerance) {
  for (int taps : {2048, 1024}) {
    for (const Signal& s : signals(taps, 4096)) {
      SCOPED_TRACE(testing::Message() << taps << " taps, " << s.name);
      QuadFIR fir(taps);
      fir.load(s.h.data());
      std::vector<float> y = runInBlocks(fir, s.x, kBlock);
      std::vector<double> ref = directConvolution(s.h, s.x);
      const double tol = tolerance(s.h, s.x);
      double worst = 0;
      for (size_t n = 0; n < y.size(); ++n) worst = std::max(worst, std::fabs(y[n] - ref[n]));
      EXPECT_LE(worst, tol) << "worst error " << worst;
    }
  }
}

TEST(QuadFIR, BlocksFormOneContinuousConvolution) {
  // Feeding 16 at a time, 4 at a time, one at a time or in runs longer than a block must give the
  // same samples: each output is summed in the same order whichever way the signal arrives.
  const Signal s = signals(2048, 4096)[0];
  QuadFIR reference(2048);
  reference.load(s.h.data());
  const std::vector<float> y16 = runInBlocks(reference, s.x, 16);
  for (int block : {1, 4, 5, 64}) {
    SCOPED_TRACE(block);
    QuadFIR fir(2048);
    fir.load(s.h.data());
    std::vector<float> y = s.x;
    for (size_t i = 0; i < y.size(); i += block) {
      int n = static_cast<int>(std::min<size_t>(block, y.size() - i));
      fir.exec(y.data() + i, y.data() + i, n);
    }
    for (size_t n = 0; n < y.size(); ++n) ASSERT_EQ(y[n], y16[n]) << "sample " << n;
  }
}

TEST(QuadFIR, SeparateInputAndOutputArraysLeaveTheInputAlone) {
  const Signal s = signals(1024, 256)[0];
  QuadFIR a(1024), b(1024);
  a.load(s.h.data());
  b.load(s.h.data());
  std::vector<float> in = s.x, out(in.size()), inPlace = s.x;
  for (size_t i = 0; i < in.size(); i += kBlock) {
    a.exec(in.data() + i, out.data() + i, kBlock);
    b.exec(inPlace.data() + i, inPlace.data() + i, kBlock);
  }
  EXPECT_EQ(in, s.x);
  EXPECT_EQ(out, inPlace);
}

TEST(QuadFIR, NewFilterAndUnitImpulseAreTheIdentity) {
  std::vector<float> x(64);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.3f * i) + 0.1f * i;
  QuadFIR fresh(2048);
  EXPECT_EQ(runInBlocks(fresh, x, kBlock), x);

  std::vector<float> unit(2048, 0.0f);
  unit[0] = 1.0f;
  QuadFIR loaded(2048);
  loaded.load(unit.data());
  EXPECT_EQ(runInBlocks(loaded, x, kBlock), x);
}

TEST(QuadFIR, LoadsReverseTheResponse) {
  const int taps = 7;  // not a multiple of four: the tail of the four-at-a-time reversal
  std::vector<float> ir = {1, 2, 3, 4, 5, 6, 7};
  QuadFIR fir(taps);
  fir.load(ir.data());
  for (int k = 0; k < taps; ++k) EXPECT_EQ(fir.coefficients()[k], ir[taps - 1 - k]);

  // A delayed, scaled impulse delays and scales the signal.
  std::vector<float> delay(taps, 0.0f);
  delay[3] = 0.5f;
  fir.load(delay.data());
  std::vector<float> x(32);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i + 1);
  std::vector<float> y = runInBlocks(fir, x, kBlock);
  for (size_t n = 0; n < y.size(); ++n) EXPECT_EQ(y[n], n < 3 ? 0.0f : 0.5f * x[n - 3]);
}

TEST(QuadFIR, BlendAndSmoothBlend) {
  const int taps = 8;
  const std::vector<float> ir = {0.5f, -0.25f, 0.125f, 1, 2, 3, 4, 5};
  for (float g : {0.0f, 0.3f, 1.0f}) {
    SCOPED_TRACE(g);
    QuadFIR fir(taps);
    fir.load_blend(ir.data(), g);
    for (int k = 0; k < taps - 1; ++k) EXPECT_FLOAT_EQ(fir.coefficients()[k], g * ir[taps - 1 - k]);
    EXPECT_FLOAT_EQ(fir.coefficients()[taps - 1], g * ir[0] + (1 - g));
  }
  // g = 0 is the identity, g = 1 the plain response.
  QuadFIR identity(taps), plain(taps), loaded(taps);
  identity.load_blend(ir.data(), 0.0f);
  plain.load_blend(ir.data(), 1.0f);
  loaded.load(ir.data());
  for (int k = 0; k < taps; ++k) {
    EXPECT_EQ(identity.coefficients()[k], k == taps - 1 ? 1.0f : 0.0f);
    EXPECT_EQ(plain.coefficients()[k], loaded.coefficients()[k]);
  }

  // s = 1 lands on the blend target, s = 0 keeps the coefficients, s = 0.5 goes half way.
  QuadFIR glide(taps), target(taps);
  target.load_blend(ir.data(), 0.4f);
  glide.load_smooth_blend(ir.data(), 0.4f, 0.0f);
  for (int k = 0; k < taps; ++k) EXPECT_EQ(glide.coefficients()[k], k == taps - 1 ? 1.0f : 0.0f);
  glide.load_smooth_blend(ir.data(), 0.4f, 0.5f);
  for (int k = 0; k < taps; ++k) {
    float start = k == taps - 1 ? 1.0f : 0.0f;
    EXPECT_NEAR(glide.coefficients()[k], 0.5f * (start + target.coefficients()[k]), 1e-6f);
  }
  glide.load_smooth_blend(ir.data(), 0.4f, 1.0f);
  for (int k = 0; k < taps; ++k) EXPECT_NEAR(glide.coefficients()[k], target.coefficients()[k], 1e-6f);
}

TEST(QuadFIR, ResetStatusClearsTheHistoryAtTheNextBlock) {
  std::vector<float> ir(64, 0.0f);
  ir[20] = 1.0f;  // a pure delay of 20 samples
  QuadFIR fir(64);
  fir.load(ir.data());
  std::vector<float> block(kBlock, 1.0f);
  fir.exec(block.data(), block.data(), kBlock);
  fir.resetStatus();
  std::vector<float> silence(kBlock, 0.0f);
  fir.exec(silence.data(), silence.data(), kBlock);
  for (float v : silence) EXPECT_EQ(v, 0.0f);  // without the reset samples 4..15 would be 1

  // The reset is done once: the next blocks carry history again.
  std::vector<float> ones(kBlock, 1.0f), out(kBlock);
  fir.exec(ones.data(), out.data(), kBlock);
  fir.exec(ones.data(), out.data(), kBlock);
  EXPECT_EQ(out[4], 1.0f);
}

TEST(QuadFIR, GuardsImpossibleSizes) {
  // A tap count below 1 gives a one-tap identity instead of indexing before the array.
  for (int taps : {0, -5}) {
    QuadFIR fir(taps);
    EXPECT_EQ(fir.taps(), 1);
    std::vector<float> x = {1, 2, 3, 4};
    std::vector<float> y = x;
    fir.exec(y.data(), y.data(), 4);
    EXPECT_EQ(y, x);
  }
  // n of 0 or below leaves output and history untouched.
  QuadFIR fir(4);
  float out[1] = {42.0f};
  float in[1] = {1.0f};
  fir.exec(in, out, 0);
  fir.exec(in, out, -3);
  EXPECT_EQ(out[0], 42.0f);
}

TEST(FirKernel, InitRefusesWhatItCannotHold) {
  float coeffs[4] = {};
  float state[8] = {};
  ne10_fir_instance_f32_t instance{};
  EXPECT_EQ(ne10_fir_init_float(&instance, 0, coeffs, state, 4), NE10_ERR);
  EXPECT_EQ(ne10_fir_init_float(&instance, 4, coeffs, state, 0), NE10_ERR);
  EXPECT_EQ(ne10_fir_init_float(&instance, 4, nullptr, state, 4), NE10_ERR);
  EXPECT_EQ(ne10_fir_init_float(nullptr, 4, coeffs, state, 4), NE10_ERR);
  state[0] = 5.0f;
  EXPECT_EQ(ne10_fir_init_float(&instance, 4, coeffs, state, 4), NE10_OK);
  for (float v : state) EXPECT_EQ(v, 0.0f);
}
