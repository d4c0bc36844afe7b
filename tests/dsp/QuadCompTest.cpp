#include "dsp/QuadComp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Amplitude whose detector level (8.6862 ln|x|) is exactly `db`.
float atLevel(float db) { return std::exp(db / 8.6862f); }

// Gain change in dB that produced out from in (make-up 0 dB, fade 1).
float changeDb(float in, float out) { return std::log2(out / in) / 0.166095f; }

std::vector<float> run(QuadComp& comp, float x, int n) {
  std::vector<float> in(n, x), out(n);
  for (int i = 0; i < n; i += 16) comp.exec(in.data() + i, out.data() + i, std::min(16, n - i));
  return out;
}

class FadeReader {
 public:
  explicit FadeReader(float (*reader)()) { QuadComp::setFadeVolumeReader(reader); }
  ~FadeReader() { QuadComp::setFadeVolumeReader(nullptr); }
};

}  // namespace

TEST(QuadComp, ConstructionValues) {
  QuadComp comp;
  EXPECT_EQ(comp.threshold(), -40.0f);
  EXPECT_EQ(comp.kneeLow(), 0.0f);
  EXPECT_EQ(comp.kneeHigh(), 0.0f);
  EXPECT_EQ(comp.slope(), 1.0f);
  EXPECT_EQ(comp.offset(), 0.0f);
  EXPECT_EQ(comp.envelope(), 0.0f);
  EXPECT_EQ(comp.attackCoefficient(), 0.0f);
  EXPECT_EQ(comp.releaseCoefficient(), 0.0f);
  EXPECT_EQ(comp.attackComplement(), 1.0f);
  EXPECT_EQ(comp.releaseComplement(), 1.0f);
  EXPECT_EQ(comp.makeupGain(), 1.0f);
  EXPECT_EQ(comp.getActualGain(), 1.0f);
  // Unloaded, it passes the signal.
  std::vector<float> out = run(comp, 0.5f, 16);
  for (float v : out) EXPECT_EQ(v, 0.5f);
}

TEST(QuadComp, LoadComputesTheCoefficientsAndReportsInvalidValues) {
  struct Case {
    float T, R, attack, release, makeup, K;
    float kneeLow, kneeHigh, slope, offset, curvature, a, r, rComplement, makeupGain;
    std::string log;
  };
  const float a10 = std::exp(-0.04577551f / 10), r200 = std::exp(-0.04577551f / 200);
  const std::vector<Case> cases = {
      {-20, 4, 10, 200, 6, 6, -23, -17, 0.25f, -15, (0.25f - 1) * 0.5f / 6, a10, r200, 1 - r200,
       std::exp(6 * 0.115129255f), ""},
      {-30, 2, 1, 1, 0, 0, -30, -30, 0.5f, -15, 0, 0.9552564f, 0.9552564f, 1 - 0.9552564f, 1, ""},
      {-30, 2, 10, 200, 0, -3, -30, -30, 0.5f, -15, 0, a10, r200, 1 - r200, 1,
       "ERROR (QuadComp): Knee must be > 0\n"},
      {-30, 0.5f, 10, 200, 0, 0, -30, -30, 1, 0, 0, a10, r200, 1 - r200, 1,
       "ERROR (QuadComp): Ratio must be >= 1\n"},
      {-30, 0.5f, 10, 200, 0, 4, -32, -28, 1, 0, 0, a10, r200, 1 - r200, 1,
       "ERROR (QuadComp): Ratio must be >= 1\n"},
      {-30, 2, 0.5f, 0, 0, 2, -31, -29, 0.5f, -15, (0.5f - 1) * 0.5f / 2, 0.9552564f, 0.9552564f, 0.044743598f,
       1, "ERROR (QuadComp): Attack time must be >= 1\nERROR (QuadComp): Release time must be >= 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.T << " R " << c.R << " K " << c.K);
    QuadComp comp;
    testing::internal::CaptureStdout();
    comp.load(c.T, c.R, c.attack, c.release, c.makeup, c.K);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    EXPECT_EQ(comp.threshold(), c.T);
    EXPECT_FLOAT_EQ(comp.kneeLow(), c.kneeLow);
    EXPECT_FLOAT_EQ(comp.kneeHigh(), c.kneeHigh);
    EXPECT_FLOAT_EQ(comp.slope(), c.slope);
    EXPECT_FLOAT_EQ(comp.offset(), c.offset);
    EXPECT_FLOAT_EQ(comp.kneeCurvature(), c.curvature);
    EXPECT_TRUE(std::isfinite(comp.kneeCurvature())) << "no division by a zero knee";
    EXPECT_FLOAT_EQ(comp.attackCoefficient(), c.a);
    EXPECT_FLOAT_EQ(comp.releaseCoefficient(), c.r);
    EXPECT_FLOAT_EQ(comp.attackComplement(), 1 - c.a);
    EXPECT_FLOAT_EQ(comp.releaseComplement(), c.rComplement);
    EXPECT_FLOAT_EQ(comp.makeupGain(), c.makeupGain);
  }
}

TEST(QuadComp, StaticCurvePoints) {
  struct Case {
    float T, R, K, level, expectedDb;
  };
  const Case cases[] = {
      {-20, 4, 0, -30, 0},        // below threshold
      {-20, 4, 0, -20, 0},        // at threshold: not above the knee
      {-20, 4, 0, 0, -15},        // 20 dB above, ratio 4: (T - level)(1 - 1/R)
      {-20, 4, 6, -23, 0},        // knee starts at T - K/2
      {-20, 4, 6, -20, -0.5625f},  // inside: 3^2 (1/R - 1) / 12
      {-20, 4, 6, -17, -2.25f},   // knee top meets the straight line
      {-20, 4, 6, -10, -7.5f},
      {-20, 1, 6, -5, 0},         // ratio 1 never compresses
      {-20, 0.5f, 0, -5, 0},      // invalid ratio behaves as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.T << " R " << c.R << " K " << c.K << " level " << c.level);
    QuadComp comp;
    testing::internal::CaptureStdout();
    comp.load(c.T, c.R, 1, 1, 0, c.K);
    testing::internal::GetCapturedStdout();
    const float x = atLevel(c.level);
    std::vector<float> out = run(comp, x, 4800);
    EXPECT_NEAR(changeDb(x, out.back()), c.expectedDb, 2e-3);
    EXPECT_FLOAT_EQ(comp.getActualGain(), out.back() / x);
  }
  // In plain decibels: a steady signal 20 dB above the threshold settles to about -15 dB.
  QuadComp comp;
  comp.load(-40, 4, 1, 1, 0, 0);
  std::vector<float> out = run(comp, -0.1f, 4800);
  EXPECT_NEAR(20 * std::log10(out.back() / -0.1f), -15.0, 0.01);
}

TEST(QuadComp, AttackAndReleaseTimes) {
  // 10 % to 90 % of a step takes the given time at 48 samples per millisecond.
  struct Case {
    float attackMs, releaseMs;
  };
  for (const Case& c : {Case{5, 50}, Case{1, 200}, Case{30, 10}}) {
    SCOPED_TRACE(testing::Message() << "attack " << c.attackMs << " release " << c.releaseMs);
    QuadComp comp;
    comp.load(-30, 10, c.attackMs, c.releaseMs, 0, 0);
    auto span = [](const std::vector<float>& changes, float target) {
      int t10 = -1, t90 = -1;
      for (size_t n = 0; n < changes.size(); ++n) {
        float done = changes[n] / target;
        if (t10 < 0 && done >= 0.1f) t10 = static_cast<int>(n);
        if (t90 < 0 && done >= 0.9f) t90 = static_cast<int>(n);
      }
      return t90 - t10;
    };
    // Attack: from rest to a level 20 dB over the threshold (target -18 dB).
    const float loud = atLevel(-10);
    std::vector<float> out = run(comp, loud, 48 * 1000);
    std::vector<float> changes;
    for (float v : out) changes.push_back(changeDb(loud, v));
    EXPECT_NEAR(changes.back(), -18.0f, 1e-3);
    EXPECT_NEAR(span(changes, -18.0f), 48 * c.attackMs, 1.0);

    // Release: back under the knee, the change returns toward 0 dB.
    const float quiet = atLevel(-60);
    out = run(comp, quiet, 48 * 2000);
    changes.clear();
    for (float v : out) changes.push_back(-18.0f - changeDb(quiet, v));
    EXPECT_NEAR(span(changes, -18.0f), 48 * c.releaseMs, 1.0);
  }
}

TEST(QuadComp, MakeupAndFadeGainScaleTheOutput) {
  static float fade = 0.5f;
  FadeReader reader([] { return fade; });
  QuadComp comp;
  comp.load(-20, 4, 1, 1, 6, 0);
  const float x = atLevel(-40);
  std::vector<float> out = run(comp, x, 16);
  const float makeup = std::exp(6 * 0.115129255f);
  for (float v : out) EXPECT_FLOAT_EQ(v, makeup * 0.5f * x);
  fade = 0.25f;
  out = run(comp, x, 16);
  for (float v : out) EXPECT_FLOAT_EQ(v, makeup * 0.25f * x);
}

TEST(QuadComp, SilenceReleasesTheEnvelope) {
  QuadComp comp;
  comp.load(-30, 4, 1, 5, 0, 0);
  run(comp, atLevel(-10), 4800);
  EXPECT_LT(comp.envelope(), -14.0f);
  std::vector<float> out = run(comp, 0.0f, 48 * 100);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_GT(comp.envelope(), -1e-3f);
  EXPECT_LE(comp.envelope(), 0.0f);
  EXPECT_NEAR(comp.getActualGain(), 1.0f, 1e-3f);
}

TEST(QuadComp, RunsOfAnyLengthContinueTheSameChain) {
  // The detector works in groups of four, but the smoothing chains sample to sample: a run whose
  // length is not a multiple of four is processed to its end and no further.
  std::vector<float> x(64);
  for (size_t n = 0; n < x.size(); ++n) x[n] = 0.8f * std::sin(0.2f * n) * (n % 7 ? 1.0f : 0.1f);
  QuadComp whole, pieces;
  whole.load(-30, 6, 1, 20, 3, 4);
  pieces.load(-30, 6, 1, 20, 3, 4);
  std::vector<float> a(x.size()), b(x.size() + 1, 99.0f);
  whole.exec(x.data(), a.data(), 64);
  int pos = 0;
  for (int len : {3, 6, 1, 10, 4, 40}) {
    pieces.exec(x.data() + pos, b.data() + pos, len);
    pos += len;
  }
  for (int n = 0; n < 64; ++n) EXPECT_EQ(a[n], b[n]) << n;
  EXPECT_EQ(b[64], 99.0f) << "nothing written past the run";
  EXPECT_EQ(whole.envelope(), pieces.envelope());
  EXPECT_EQ(whole.getActualGain(), pieces.getActualGain());

  const float envelope = pieces.envelope();
  pieces.exec(x.data(), b.data(), 0);
  pieces.exec(x.data(), b.data(), -4);
  EXPECT_EQ(pieces.envelope(), envelope);
}

// A new static curve moves the gain change at once where the output is not heard in full: while
// a fade runs (it hides the step), or while only listening. A load heard at full volume glides as
// the smoothing has it, and a load that keeps the curve (make-up, times) moves nothing. Through the
// fade the detector holds.
TEST(QuadComp, ANewCurveSettlesOnlyWhereItIsNotHeardInFull) {
  static float fade = 1.0f;
  FadeReader reader([] { return fade; });
  // A tone of 120 Hz and harmonics, whole buffers of 16.
  std::vector<float> tone(48000 * 2);
  for (size_t n = 0; n < tone.size(); ++n) {
    double sum = 0;
    for (int k = 1; k <= 8; ++k) sum += std::sin(2 * M_PI * 120 * k * static_cast<double>(n) / 48000) / k;
    tone[n] = static_cast<float>(0.2 * sum);
  }
  auto play = [&](QuadComp& comp, size_t& at, size_t samples, bool exec) {
    std::vector<float> out(16);
    for (size_t end = at + samples; at < end; at += 16) {
      if (exec) comp.exec(tone.data() + at, out.data(), 16);
      else comp.listen(tone.data() + at, 16);
    }
  };
  const size_t kWarm = 48000, kChange = 16;
  // The gain change of a compressor that had the hard curve all along, where the others change.
  QuadComp hard;
  hard.load(-40, 8, 10, 400, 20, 1);
  size_t at = 0;
  play(hard, at, kWarm, true);
  const float settled = hard.envelope();

  struct Case {
    const char* name;
    bool exec;
    float fadeAtLoad;
    bool curveChanges;
    bool settles;
  } cases[] = {
      {"loaded at the bottom of the fade", true, 0.0008f, true, true},
      {"loaded while the fade runs", true, 0.5f, true, true},
      {"loaded at full volume", true, 1.0f, true, false},
      {"make-up and times only, in the fade", true, 0.5f, false, false},
      {"listening, at full volume", false, 1.0f, true, true},
  };
  for (const Case& c : cases) {
    fade = 1.0f;
    QuadComp comp;
    comp.load(-10, 2, 10, 400, 0, 1);
    at = 0;
    play(comp, at, kWarm, c.exec);
    const float before = comp.envelope();
    EXPECT_GT(std::fabs(before - settled), 10.0f) << c.name;
    fade = c.fadeAtLoad;
    if (c.curveChanges) comp.load(-40, 8, 10, 400, 20, 1);
    else comp.load(-10, 2, 20, 800, 20, 1);
    play(comp, at, kChange, c.exec);
    if (c.settles) {
      EXPECT_NEAR(comp.envelope(), settled, 1.0f) << c.name;
      EXPECT_NEAR(comp.getActualGain(), std::exp2(comp.envelope() * 0.166095f), 1e-6f) << c.name;
    } else if (c.fadeAtLoad < 1.0f) {
      EXPECT_EQ(comp.envelope(), before) << c.name << ": held through the fade";
    } else {
      EXPECT_NEAR(comp.envelope(), before, 2.0f) << c.name;
    }
    // The fade over, the detector runs on from where it was.
    fade = 1.0f;
    const float held = comp.envelope();
    play(comp, at, kChange, c.exec);
    EXPECT_NEAR(comp.envelope(), held, 2.0f) << c.name;
  }
  EXPECT_LT(settled, -20.0f) << "the hard curve compresses the tone";
}

TEST(QuadComp, LookupTablesAreChordsBetweenPowersOfTwo) {
  QuadComp::createLUT();
  for (int i = 0; i < QuadComp::kLutSegments; i += 9) {
    const int k = i - QuadComp::kLutSegments / 2;
    const float lo = std::ldexp(1.0f, k), hi = std::ldexp(1.0f, k + 1);
    const float* logPair = QuadComp::LUT_log + 2 * i;
    EXPECT_NEAR(logPair[0] * lo + logPair[1], std::log(lo), 1e-4f * (1 + std::fabs(std::log(lo))));
    EXPECT_NEAR(logPair[0] * hi + logPair[1], std::log(hi), 1e-4f * (1 + std::fabs(std::log(hi))));
    const float* expPair = QuadComp::LUT_exp2 + 2 * i;
    EXPECT_FLOAT_EQ(expPair[0] * k + expPair[1], lo);
    EXPECT_FLOAT_EQ(expPair[0] * (k + 1) + expPair[1], hi);
  }
}
