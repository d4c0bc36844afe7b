// A section built to hand new coefficients over, as the controls a player turns while playing are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/QuadBiquad.h"

namespace {

constexpr int kRate = 48000;
constexpr QuadBiquad::Change kHandedOver = QuadBiquad::Change::kHandedOver;

// The low tone a player turns a control over: 0.2 at 110 Hz plus 0.1 at 165 Hz.
float tone(int n) {
  const double t = static_cast<double>(n) / kRate;
  return static_cast<float>(0.2 * std::cos(2 * M_PI * 110 * t) + 0.1 * std::cos(2 * M_PI * 165 * t));
}

// A fourth-order low cut as two sections.
struct LowCut {
  explicit LowCut(float f, QuadBiquad::Change change = QuadBiquad::Change::kAtOnce) : first(change), second(change) {
    set(f);
  }
  void set(float f) {
    first.set_hpf_2_order(f, 0.54f);
    second.set_hpf_2_order(f, 1.31f);
  }
  // One buffer of the tone from sample n; the output is appended to `out`.
  void play(int n, std::vector<float>& out) {
    float x[16];
    for (int k = 0; k < 16; ++k) x[k] = tone(n + k);
    first.exec(x, x, 16);
    second.exec(x, x, 16);
    out.insert(out.end(), x, x + 16);
  }
  QuadBiquad first, second;
};

float largestStep(const std::vector<float>& x, size_t from, size_t to) {
  float most = 0.0f;
  for (size_t i = std::max<size_t>(from, 1); i < to; ++i) most = std::max(most, std::fabs(x[i] - x[i - 1]));
  return most;
}
float peak(const std::vector<float>& x, size_t from, size_t to) {
  float most = 0.0f;
  for (size_t i = from; i < to; ++i) most = std::max(most, std::fabs(x[i]));
  return most;
}

}  // namespace

// Before anything is heard there is nothing to hand over from, and the same set published again
// (as a block's compile does on every pass) changes nothing: the section plays sample for sample
// as one that takes its sets at once.
TEST(QuadBiquadHandOver, PlaysAsAPlainSectionWhileItsSetStaysTheSame) {
  LowCut handed(80, kHandedOver), plain(80);
  std::vector<float> a, b;
  for (int n = 0; n < kRate / 2; n += 16) {
    handed.set(80);
    handed.play(n, a);
    plain.play(n, b);
    ASSERT_FALSE(handed.first.handingOver());
  }
  EXPECT_EQ(a, b);
}

// A low cut moved from 20 to 400 Hz while the tone plays: sections that keep their state under
// the new coefficients burst far past the tone; handed over, the output stays within the tone's
// own peak and steps, and once the new set has settled it plays what the new cut gives.
TEST(QuadBiquadHandOver, ALowCutMovedWhileHeardTakesOverWithoutABurst) {
  LowCut handed(20, kHandedOver), jumped(20), fresh(400);
  std::vector<float> a, b, reference;
  for (int n = 0; n < 2 * kRate; n += 16) {
    if (n == kRate) {
      handed.set(400);
      jumped.set(400);
    }
    handed.play(n, a);
    jumped.play(n, b);
    fresh.play(n, reference);
  }
  const size_t at = kRate, window = kRate / 20;
  const float toneStep = largestStep(a, at / 2, at);
  const float tonePeak = peak(a, at / 2, at);
  EXPECT_GT(peak(b, at, at + window), 5 * tonePeak) << "sections that keep their state burst";
  EXPECT_LE(peak(a, at, at + window), tonePeak);
  EXPECT_LE(largestStep(a, at, at + window), 1.5f * toneStep);
  for (size_t n = at + kRate / 2; n < a.size(); ++n) ASSERT_NEAR(a[n], reference[n], 1e-5f) << "sample " << n;
}

// One set is handed over at a time: sets published while a hand-over runs wait for its end, and
// then the newest takes over (a control turned on, not every step on the way). A reset ends a
// hand-over.
TEST(QuadBiquadHandOver, SetsPublishedDuringAHandOverWaitAndTheNewestTakesOver) {
  LowCut handed(100, kHandedOver), fresh(300);
  std::vector<float> a, reference;
  int n = 0;
  for (; n < kRate / 4; n += 16) handed.play(n, a);
  handed.set(200);
  handed.play(n, a);
  n += 16;
  ASSERT_TRUE(handed.first.handingOver());
  handed.set(250);
  handed.set(300);
  for (int b = 1; b < HandOver::kSamples / 16; ++b, n += 16) {
    ASSERT_TRUE(handed.first.handingOver()) << "buffer " << b;
    handed.play(n, a);
  }
  EXPECT_FALSE(handed.first.handingOver());
  handed.play(n, a);
  n += 16;
  EXPECT_TRUE(handed.first.handingOver()) << "the set that waited";
  for (; n < 2 * kRate; n += 16) handed.play(n, a);
  for (int m = 0; m < 2 * kRate; m += 16) fresh.play(m, reference);
  for (size_t m = a.size() - kRate / 2; m < a.size(); ++m) ASSERT_NEAR(a[m], reference[m], 1e-5f) << "sample " << m;

  handed.set(100);
  handed.play(n, a);
  ASSERT_TRUE(handed.first.handingOver());
  handed.first.reset();
  EXPECT_FALSE(handed.first.handingOver());
}
