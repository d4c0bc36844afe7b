#include "dsp/SectionHandOver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/QuadBiquad.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBuffers = kRate / 16;  // a second

// The low tone a player turns a control over: 0.2 at 110 Hz plus 0.1 at 165 Hz.
float tone(int n) {
  const double t = static_cast<double>(n) / kRate;
  return static_cast<float>(0.2 * std::cos(2 * M_PI * 110 * t) + 0.1 * std::cos(2 * M_PI * 165 * t));
}

// A fourth-order low cut at `f` as two designed sections.
struct LowCut {
  explicit LowCut(float f) {
    first.set_hpf_2_order(f, 0.54f);
    second.set_hpf_2_order(f, 1.31f);
  }
  void exec(float* x) {
    first.exec(x, x, 16);
    second.exec(x, x, 16);
  }
  QuadBiquad first, second;
  const QuadBiquad* sections[2] = {&first, &second};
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

// Before anything is heard there is nothing to hand over from: the set plays at once, sample for
// sample as its sections alone would, on each channel with that channel's sections.
TEST(SectionHandOver, ASetOfferedBeforeAnythingIsHeardPlaysAsItsSections) {
  LowCut left(80), right(300);
  SectionHandOver cut(2, 2);
  const QuadBiquad* designs[4] = {&left.first, &left.second, &right.first, &right.second};
  ASSERT_TRUE(cut.offer(designs));
  for (int b = 0; b < 100; ++b) {
    float buffer[2][16], expected[2][16];
    for (int k = 0; k < 16; ++k) buffer[0][k] = buffer[1][k] = tone(16 * b + k) + 0.05f * static_cast<float>((k * 7919) % 13 - 6);
    std::memcpy(expected, buffer, sizeof buffer);
    cut.exec(buffer);
    left.exec(expected[0]);
    right.exec(expected[1]);
    ASSERT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "buffer " << b;
    ASSERT_FALSE(cut.handingOver());
  }
}

// A low cut moved from 20 to 400 Hz while the tone plays: sections that keep their state under the
// new coefficients burst far past the tone; handed over, the output stays within the tone's own
// peak and steps, and once the new set has settled it plays exactly what the new cut gives.
TEST(SectionHandOver, ALowCutMovedWhileHeardTakesOverWithoutABurst) {
  LowCut from(20), to(400), jumped(20), fresh(400);
  SectionHandOver cut(1, 2);
  ASSERT_TRUE(cut.offer(from.sections));
  std::vector<float> handed, kept, reference;
  for (int b = 0; b < 2 * kBuffers; ++b) {
    if (b == kBuffers) {
      ASSERT_TRUE(cut.offer(to.sections));
      jumped.first.set_hpf_2_order(400, 0.54f);
      jumped.second.set_hpf_2_order(400, 1.31f);
    }
    float x[1][16], y[16], z[16];
    for (int k = 0; k < 16; ++k) x[0][k] = y[k] = z[k] = tone(16 * b + k);
    cut.exec(x);
    jumped.exec(y);
    fresh.exec(z);
    handed.insert(handed.end(), x[0], x[0] + 16);
    kept.insert(kept.end(), y, y + 16);
    reference.insert(reference.end(), z, z + 16);
  }
  const size_t at = kRate, window = kRate / 20;
  const float toneStep = largestStep(handed, at / 2, at);
  const float tonePeak = peak(handed, at / 2, at);
  EXPECT_GT(peak(kept, at, at + window), 5 * tonePeak) << "sections that keep their state burst";
  EXPECT_LE(peak(handed, at, at + window), tonePeak);
  EXPECT_LE(largestStep(handed, at, at + window), 1.5f * toneStep);
  for (size_t n = at + kRate / 2; n < handed.size(); ++n) ASSERT_NEAR(handed[n], reference[n], 1e-5f) << "sample " << n;
}

// One set is handed over at a time: a set offered while one runs waits for its end, and a set
// offered while another still waits is refused, to be offered again on a later pass. Cleared, the
// block hands nothing over any more.
TEST(SectionHandOver, ASetOfferedDuringAHandOverWaitsForItsEnd) {
  LowCut a(100), b(200), c(300);
  SectionHandOver cut(1, 2);
  float x[1][16] = {};
  ASSERT_TRUE(cut.offer(a.sections));
  cut.exec(x);
  ASSERT_TRUE(cut.offer(b.sections));
  cut.exec(x);
  EXPECT_TRUE(cut.handingOver());
  EXPECT_EQ(std::memcmp(cut.coefficients(), b.first.coefficients(), 5 * sizeof(float)), 0);
  EXPECT_TRUE(cut.offer(c.sections)) << "waits for the hand-over";
  EXPECT_FALSE(cut.offer(a.sections)) << "one set waits at a time";
  EXPECT_TRUE(cut.offer(c.sections)) << "the set waiting, offered again, costs nothing";
  for (int n = 1; n < HandOver::kSamples / 16; ++n) {
    cut.exec(x);
    EXPECT_EQ(std::memcmp(cut.coefficients(), b.first.coefficients(), 5 * sizeof(float)), 0) << "buffer " << n;
  }
  EXPECT_FALSE(cut.handingOver());
  cut.exec(x);
  EXPECT_TRUE(cut.handingOver());
  EXPECT_EQ(std::memcmp(cut.coefficients(), c.first.coefficients(), 5 * sizeof(float)), 0);
  cut.clear();
  EXPECT_FALSE(cut.handingOver());
}
