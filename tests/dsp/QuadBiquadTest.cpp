#include "dsp/QuadBiquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "dsp/BiquadGen.h"

namespace {

using cd = std::complex<double>;
constexpr double kFs = 48000.0;

struct Coeffs {
  double b0, b1, b2, a1, a2;
};

Coeffs of(const float* c) { return {c[0], c[1], c[2], c[3], c[4]}; }

cd response(const Coeffs& c, double f) {
  const cd z1 = std::polar(1.0, -2 * M_PI * f / kFs);
  return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

// Runs a unit sine through the section in 16-sample blocks, lets it settle, then measures the
// output's amplitude and phase against the input by correlation over whole cycles.
cd measure(QuadBiquad& section, double f) {
  const int settle = 48000, window = 4800;  // window holds whole cycles of every f used (10 Hz steps)
  std::vector<float> x(settle + window);
  for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(std::sin(2 * M_PI * f * n / kFs));
  std::vector<float> y(x.size());
  for (size_t i = 0; i < x.size(); i += 16) section.exec(x.data() + i, y.data() + i, 16);
  double re = 0, im = 0;
  for (int n = settle; n < settle + window; ++n) {
    re += y[n] * std::sin(2 * M_PI * f * n / kFs);
    im += y[n] * std::cos(2 * M_PI * f * n / kFs);
  }
  return cd(re, im) * (2.0 / window);
}

void expectResponse(QuadBiquad& section, const std::vector<double>& freqs) {
  const Coeffs c = of(section.coefficients());
  for (double f : freqs) {
    const cd expected = response(c, f);
    const cd got = measure(section, f);
    EXPECT_NEAR(std::abs(got), std::abs(expected), 2e-4 + 1e-3 * std::abs(expected)) << f << " Hz";
    if (std::abs(expected) > 1e-2) {
      EXPECT_NEAR(std::remainder(std::arg(got) - std::arg(expected), 2 * M_PI), 0.0, 2e-3) << f << " Hz";
    }
  }
}

// The cookbook quantities of the generators, in double precision.
struct Cookbook {
  double c, s, alpha, A;
  Cookbook(double fNorm, double q, double gain = 0) {
    const double w = 2 * M_PI * fNorm;
    c = std::cos(w);
    s = std::sin(w);
    alpha = s / (2 * std::max(q, 0.0001));
    A = std::pow(10.0, gain / 40);
  }
};

Coeffs normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void expectCoeffs(const float* got, const Coeffs& want, double tol = 2e-6) {
  const double w[5] = {want.b0, want.b1, want.b2, want.a1, want.a2};
  const char* names[5] = {"b0", "b1", "b2", "a1", "a2"};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], w[i], tol * std::max(1.0, std::fabs(w[i]))) << names[i];
}

double prewarp(double f) { return std::tan(M_PI * f / kFs); }

}  // namespace

TEST(BiquadGen, CoefficientsFollowTheCookbookRows) {
  struct Case {
    std::string name;
    std::function<void(float*, float, float, float)> gen;
    std::function<Coeffs(const Cookbook&)> want;
  };
  const std::vector<Case> cases = {
      {"lpf", [](float* c, float f, float, float q) { dsps_biquad_gen_lpf_f32(c, f, q); },
       [](const Cookbook& k) {
         return normalise((1 - k.c) / 2, 1 - k.c, (1 - k.c) / 2, 1 + k.alpha, -2 * k.c, 1 - k.alpha);
       }},
      {"hpf", [](float* c, float f, float, float q) { dsps_biquad_gen_hpf_f32(c, f, q); },
       [](const Cookbook& k) {
         return normalise((1 + k.c) / 2, -(1 + k.c), (1 + k.c) / 2, 1 + k.alpha, -2 * k.c, 1 - k.alpha);
       }},
      {"bpf", [](float* c, float f, float, float q) { dsps_biquad_gen_bpf_f32(c, f, q); },
       [](const Cookbook& k) { return normalise(k.s / 2, 0, -k.s / 2, 1 + k.alpha, -2 * k.c, 1 - k.alpha); }},
      {"bpf0db", [](float* c, float f, float, float q) { dsps_biquad_gen_bpf0db_f32(c, f, q); },
       [](const Cookbook& k) { return normalise(k.alpha, 0, -k.alpha, 1 + k.alpha, -2 * k.c, 1 - k.alpha); }},
      {"peakingEQ", [](float* c, float f, float, float q) { dsps_biquad_gen_peakingEQ_f32(c, f, q); },
       [](const Cookbook& k) { return normalise(k.alpha, 0, -k.alpha, 1 + k.alpha, -2 * k.c, 1 - k.alpha); }},
      {"notch", [](float* c, float f, float g, float q) { dsps_biquad_gen_notch_f32(c, f, g, q); },
       [](const Cookbook& k) {
         return normalise(1 + k.A * k.alpha, -2 * k.c, 1 - k.A * k.alpha, 1 + k.alpha, -2 * k.c, 1 - k.alpha);
       }},
      {"allpass360", [](float* c, float f, float, float q) { dsps_biquad_gen_allpass360_f32(c, f, q); },
       [](const Cookbook& k) {
         return normalise(1 - k.alpha, -2 * k.c, 1 + k.alpha, 1 + k.alpha, -2 * k.c, 1 - k.alpha);
       }},
      {"allpass180", [](float* c, float f, float, float q) { dsps_biquad_gen_allpass180_f32(c, f, q); },
       [](const Cookbook& k) {
         return normalise(1 - k.alpha, -2 * k.c, 1 + k.alpha, 1 + k.alpha, -2 * k.c, 1 - k.alpha);
       }},
      {"lowShelf", [](float* c, float f, float g, float q) { dsps_biquad_gen_lowShelf_f32(c, f, g, q); },
       [](const Cookbook& k) {
         const double A = k.A, r = 2 * std::sqrt(A) * k.alpha;
         return normalise(A * ((A + 1) - (A - 1) * k.c + r), 2 * A * ((A - 1) - (A + 1) * k.c),
                          A * ((A + 1) - (A - 1) * k.c - r), (A + 1) + (A - 1) * k.c + r,
                          -2 * ((A - 1) + (A + 1) * k.c), (A + 1) + (A - 1) * k.c - r);
       }},
      {"highShelf", [](float* c, float f, float g, float q) { dsps_biquad_gen_highShelf_f32(c, f, g, q); },
       [](const Cookbook& k) {
         const double A = k.A, r = 2 * std::sqrt(A) * k.alpha;
         return normalise(A * ((A + 1) + (A - 1) * k.c + r), -2 * A * ((A - 1) + (A + 1) * k.c),
                          A * ((A + 1) + (A - 1) * k.c - r), (A + 1) - (A - 1) * k.c + r,
                          2 * ((A - 1) - (A + 1) * k.c), (A + 1) - (A - 1) * k.c - r);
       }},
  };
  struct Setting {
    float f, gain, q;
  };
  const Setting settings[] = {{1000.0f / 48000, 6.0f, 0.707f}, {0.01f, -12.0f, 2.5f}, {0.3f, 3.0f, 0.5f}};
  for (const Case& c : cases) {
    for (const Setting& s : settings) {
      SCOPED_TRACE(c.name + " f " + std::to_string(s.f) + " q " + std::to_string(s.q));
      float got[5];
      EXPECT_EQ((c.gen(got, s.f, s.gain, s.q), 0), 0);
      // The cookbook in double with the generator's single-precision omega.
      const double w = static_cast<float>(s.f * 6.283185307179586) / (2 * M_PI);
      expectCoeffs(got, c.want(Cookbook(w, s.q, s.gain)), 5e-6);
    }
  }
}

TEST(BiquadGen, SpecialRows) {
  float ap[5], bp[5], pk[5], ap180[5];
  dsps_biquad_gen_allpass360_f32(ap, 0.05f, 0.9f);
  dsps_biquad_gen_allpass180_f32(ap180, 0.05f, 0.9f);
  EXPECT_EQ(ap[2], 1.0f) << "b2 stored as exactly 1";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ap[i], ap180[i]);
  dsps_biquad_gen_bpf0db_f32(bp, 0.05f, 0.9f);
  dsps_biquad_gen_peakingEQ_f32(pk, 0.05f, 0.9f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bp[i], pk[i]);

  // q at or below 0.0001 is 0.0001.
  float floor[5], zero[5], negative[5];
  dsps_biquad_gen_lpf_f32(floor, 0.05f, 0.0001f);
  dsps_biquad_gen_lpf_f32(zero, 0.05f, 0.0f);
  dsps_biquad_gen_lpf_f32(negative, 0.05f, -3.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(zero[i], floor[i]);
    EXPECT_EQ(negative[i], floor[i]);
    EXPECT_TRUE(std::isfinite(zero[i]));
  }
}

TEST(QuadBiquad, SettersGiveTheirCoefficientsAndTheMeasuredResponseMatches) {
  struct Case {
    std::string name;
    std::function<void(QuadBiquad&)> set;
    std::function<Coeffs()> want;
    std::vector<double> freqs;
  };
  const double K1 = prewarp(120), K2 = prewarp(3000);
  const std::vector<Case> cases = {
      {"lo cut 1st 120 Hz", [](QuadBiquad& q) { q.set_lo_cut_1_order(120); },
       [&] { return Coeffs{1 / (K1 + 1), -1 / (K1 + 1), 0, (K1 - 1) / (K1 + 1), 0}; }, {50, 120, 1000}},
      {"lo cut 1st gain 0.5", [](QuadBiquad& q) { q.set_lo_cut_1_order(120, 0.5f); },
       [&] { return Coeffs{0.5 / (K1 + 1), -0.5 / (K1 + 1), 0, (K1 - 1) / (K1 + 1), 0}; }, {120, 5000}},
      {"hi cut 1st 3 kHz", [](QuadBiquad& q) { q.set_hi_cut_1_order(3000); },
       [&] { return Coeffs{K2 / (K2 + 1), K2 / (K2 + 1), 0, (K2 - 1) / (K2 + 1), 0}; }, {100, 3000, 12000}},
      {"hi cut 1st gain 2", [](QuadBiquad& q) { q.set_hi_cut_1_order(3000, 2.0f); },
       [&] { return Coeffs{2 * K2 / (K2 + 1), 2 * K2 / (K2 + 1), 0, (K2 - 1) / (K2 + 1), 0}; }, {3000}},
      {"dual lo cut", [](QuadBiquad& q) { q.set_dual_lo_cut_1_order(120, 3000, 0.8f); },
       [&] {
         double u1 = 1 / (K1 + 1), u2 = 1 / (K2 + 1), p1 = (K1 - 1) * u1, p2 = (K2 - 1) * u2;
         return Coeffs{u1 * u2 * 0.8, -2 * u1 * u2 * 0.8, u1 * u2 * 0.8, p1 + p2, p1 * p2};
       },
       {100, 3000, 10000}},
      {"lohi cut", [](QuadBiquad& q) { q.set_lohi_cut_1_order(120, 3000, 1.5f); },
       [&] {
         double ul = 1 / (K1 + 1), uh = 1 / (K2 + 1), pl = (K1 - 1) * ul, ph = (K2 - 1) * uh;
         return Coeffs{1.5 * K2 * uh * ul, 0, -1.5 * K2 * uh * ul, ph + pl, ph * pl};
       },
       {50, 600, 3000, 15000}},
      {"peaking -6 dB x 0.7", [](QuadBiquad& q) { q.set_peaking(800, 0.7f, -6.0f, 0.7f); },
       [] {
         Cookbook k(800 / kFs, 0.7, -6.0);
         return Coeffs{(1 + k.A * k.alpha) * 0.7 / (1 + k.alpha), -2 * k.c * 0.7 / (1 + k.alpha),
                       (1 - k.A * k.alpha) * 0.7 / (1 + k.alpha), -2 * k.c / (1 + k.alpha),
                       (1 - k.alpha) / (1 + k.alpha)};
       },
       {100, 800, 6000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadBiquad section;
    c.set(section);
    expectCoeffs(section.coefficients(), c.want());
    expectResponse(section, c.freqs);
  }
}

TEST(QuadBiquad, SecondOrderSettersUseTheGeneratorsAtOneOver48000) {
  struct Case {
    const char* name;
    std::function<void(QuadBiquad&)> set;
    std::function<void(float*)> gen;
  };
  const float f = 2500, q = 1.31f, g = -4.5f;
  const float norm = f * 2.0833333e-5f;
  const std::vector<Case> cases = {
      {"lpf", [&](QuadBiquad& s) { s.set_lpf_2_order(f, q); }, [&](float* c) { dsps_biquad_gen_lpf_f32(c, norm, q); }},
      {"hpf", [&](QuadBiquad& s) { s.set_hpf_2_order(f, q); }, [&](float* c) { dsps_biquad_gen_hpf_f32(c, norm, q); }},
      {"low shelf", [&](QuadBiquad& s) { s.set_lpf_shelf(f, q, g); },
       [&](float* c) { dsps_biquad_gen_lowShelf_f32(c, norm, g, q); }},
      {"high shelf", [&](QuadBiquad& s) { s.set_hpf_shelf(f, q, g); },
       [&](float* c) { dsps_biquad_gen_highShelf_f32(c, norm, g, q); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadBiquad section;
    c.set(section);
    float want[5];
    c.gen(want);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(section.coefficients()[i], want[i]);
    expectResponse(section, {100, 2500, 10000});
  }
  // The shelves reach their gain away from the corner: -4.5 dB below for the low shelf, above for
  // the high one, 0 dB on the other side.
  QuadBiquad low, high;
  low.set_lpf_shelf(f, 0.7f, g);
  high.set_hpf_shelf(f, 0.7f, g);
  EXPECT_NEAR(20 * std::log10(std::abs(response(of(low.coefficients()), 20))), g, 0.05);
  EXPECT_NEAR(20 * std::log10(std::abs(response(of(low.coefficients()), 20000))), 0, 0.05);
  EXPECT_NEAR(20 * std::log10(std::abs(response(of(high.coefficients()), 23000))), g, 0.05);
  EXPECT_NEAR(20 * std::log10(std::abs(response(of(high.coefficients()), 20))), 0, 0.05);
}

TEST(QuadBiquad, PeakingGainIsHalfTheDecibels) {
  struct Case {
    float gainDb, scale, expectedAtF;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f},                                 // identity
      {0.0f, 0.5f, 0.5f},                                 // identity times scale
      {12.0f, 1.0f, static_cast<float>(std::pow(10.0, 12.0 / 40))},   // +6 dB at f
      {-60.0f, 1.0f, static_cast<float>(std::pow(10.0, -60.0 / 40))},  // the tuner's notch: -30 dB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gainDb);
    QuadBiquad section;
    section.set_peaking(1000, c.gainDb == -60.0f ? 20.0f : 1.41f, c.gainDb, c.scale);
    EXPECT_NEAR(std::abs(measure(section, 1000)), c.expectedAtF, 1e-3 * c.expectedAtF + 1e-4);
    EXPECT_NEAR(std::abs(measure(section, 10)), c.scale, 0.02 * c.scale);
    if (c.gainDb == 0.0f) {
      EXPECT_NEAR(std::abs(measure(section, 15000)), c.scale, 1e-3);
    }
  }
}

TEST(QuadBiquad, FirstOrderCutsAtTheExtremes) {
  QuadBiquad lo, hi;
  lo.set_lo_cut_1_order(2);  // the amp player's DC blocker
  hi.set_hi_cut_1_order(2);
  const float* l = lo.coefficients();
  const float* h = hi.coefficients();
  EXPECT_EQ(l[0] + l[1], 0.0f) << "DC passes as zero";
  EXPECT_NEAR(std::abs(response(of(l), 24000)), 1.0, 1e-4);
  // The pole sits 2.6e-4 below 1, so single-precision coefficients carry a few 1e-4 of DC error.
  EXPECT_NEAR(std::abs(response(of(h), 0)), 1.0, 1e-3);
  EXPECT_NEAR(std::abs(response(of(h), 24000)), 0.0, 1e-6);
}

TEST(QuadBiquad, NewSectionIsSilentAndShortRunsDoNothing) {
  QuadBiquad section;
  std::vector<float> x(16, 1.0f), y(16, 5.0f);
  section.exec(x.data(), y.data(), 16);
  for (float v : y) EXPECT_EQ(v, 0.0f);

  section.set_lpf_2_order(1000, 0.7f);
  section.exec(x.data(), y.data(), 16);
  const float w1 = section.state()[0], w2 = section.state()[1];
  std::vector<float> before = y;
  section.exec(x.data(), y.data(), 0);
  section.exec(x.data(), y.data(), -1);
  EXPECT_EQ(y, before);
  EXPECT_EQ(section.state()[0], w1);
  EXPECT_EQ(section.state()[1], w2);
}

TEST(QuadBiquad, SettersKeepTheStateAndRunsAreContinuous) {
  std::vector<float> x(256);
  for (size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.05f * n) + 0.3f * std::sin(0.9f * n);
  QuadBiquad whole, split;
  whole.set_hpf_2_order(300, 0.54f);
  split.set_hpf_2_order(300, 0.54f);
  std::vector<float> a(x.size()), b = x;
  whole.exec(x.data(), a.data(), static_cast<int>(x.size()));
  for (size_t i = 0; i < b.size(); i += 16) {
    split.exec(b.data() + i, b.data() + i, 16);
    split.set_hpf_2_order(300, 0.54f);  // a compile pass rewriting the same coefficients
  }
  EXPECT_EQ(a, b);
}

TEST(QuadBiquad, SectionsOnFourChannelsEqualEachSectionRunAlone) {
  // The equalizer and reverb keep one section per channel or line and run them block by block in
  // turn; each must behave exactly as if it were the only one.
  const int kChannels = 4, kLength = 1024;
  std::vector<std::vector<float>> x(kChannels, std::vector<float>(kLength));
  for (int c = 0; c < kChannels; ++c)
    for (int n = 0; n < kLength; ++n) x[c][n] = std::sin(0.01f * (c + 1) * n) + 0.2f * std::cos(0.7f * n + c);
  auto configure = [](QuadBiquad& s, int c) {
    switch (c) {
      case 0: s.set_lpf_2_order(800, 0.71f); break;
      case 1: s.set_peaking(400, 1.41f, 9.0f, 0.8f); break;
      case 2: s.set_lohi_cut_1_order(80, 6000, 0.5f); break;
      default: s.set_hpf_shelf(3200, 0.7f, -7.0f); break;
    }
  };
  QuadBiquad together[kChannels];
  for (int c = 0; c < kChannels; ++c) configure(together[c], c);
  std::vector<std::vector<float>> interleaved = x;
  for (int i = 0; i < kLength; i += 16)
    for (int c = 0; c < kChannels; ++c) together[c].exec(interleaved[c].data() + i, interleaved[c].data() + i, 16);
  for (int c = 0; c < kChannels; ++c) {
    QuadBiquad alone;
    configure(alone, c);
    std::vector<float> y(kLength);
    alone.exec(x[c].data(), y.data(), kLength);
    EXPECT_EQ(interleaved[c], y) << "channel " << c;
  }
}

TEST(QuadBiquad, ScaleMultipliesTheNumerator) {
  QuadBiquad section;
  section.set_lpf_2_order(1000, 0.7f);
  float before[5];
  for (int i = 0; i < 5; ++i) before[i] = section.coefficients()[i];
  section.scale(0.25f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(section.coefficients()[i], before[i] * 0.25f);
  for (int i = 3; i < 5; ++i) EXPECT_EQ(section.coefficients()[i], before[i]);
}

// Settled on a constant, a section is where a long run of that constant leaves it: the next samples
// of the constant come out as they would after that run (a high-pass gives nothing, a low-pass and
// a shelf give the constant at their DC gain), not as the step response of a section at rest. The
// coefficients published last count, as they do for exec.
TEST(QuadBiquad, SettledOnAConstantItContinuesAsALongRunWouldLeaveIt) {
  const std::function<void(QuadBiquad&)> setters[] = {
      [](QuadBiquad& s) { s.set_lo_cut_1_order(2); },
      [](QuadBiquad& s) { s.set_hpf_2_order(80, 0.7f); },
      [](QuadBiquad& s) { s.set_lpf_2_order(1000, 0.707f); },
      [](QuadBiquad& s) { s.set_lpf_shelf(100, 0.7f, 6); },
  };
  const float c = 0.0123f;
  for (size_t k = 0; k < std::size(setters); ++k) {
    SCOPED_TRACE(k);
    QuadBiquad settled, ran;
    setters[k](settled);
    setters[k](ran);
    std::vector<float> x(48000 * 4, c), y(x.size());
    ran.exec(x.data(), y.data(), static_cast<int>(x.size()));
    settled.settle(c);
    float a[16], b[16];
    ran.exec(x.data(), a, 16);
    settled.exec(x.data(), b, 16);
    // Within the rounding of a state that holds the constant over the section's DC gap (a 2 Hz
    // high-pass keeps about 4000 times it); at rest the first sample would be off by the constant.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(b[i], a[i], 2e-3f * c) << i;
  }
  // A section with a pole at 0 Hz never settles on a constant: it rests.
  QuadBiquad integrator;
  integrator.set_coeffs(1, 0, 0, -1, 0);
  integrator.settle(c);
  EXPECT_EQ(integrator.state()[0], 0.0f);
  EXPECT_EQ(integrator.state()[1], 0.0f);
}

// A section whose input steps in level, its state scaled by the same step, goes on as a section
// that heard the input at the new level all along; without the scaling the edge rings, the most in
// sections that lift the highs. Steps up and down, a lifting and a cutting shape.
TEST(QuadBiquad, ScaledStateFollowsAStepOfTheInputLevel) {
  const std::function<void(QuadBiquad&)> setters[] = {
      [](QuadBiquad& s) { s.set_coeffs(3.2045f, -5.78f, 2.5775f, -1.279f, 0.2797f); },
      [](QuadBiquad& s) { s.set_hpf_shelf(3200, 0.7f, 7.0f); },
      [](QuadBiquad& s) { s.set_lpf_2_order(1000, 0.707f); },
  };
  const int kBefore = 200, kAfter = 64;
  std::vector<float> x(kBefore + kAfter);
  for (size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.0157f * n) + 0.4f * std::sin(0.47f * n + 1.0f);
  for (size_t k = 0; k < std::size(setters); ++k)
    for (float step : {1.4285715f, 0.7f}) {
      SCOPED_TRACE(testing::Message() << "section " << k << ", step " << step);
      QuadBiquad stepped, alongAtNewLevel;
      setters[k](stepped);
      setters[k](alongAtNewLevel);
      std::vector<float> before(x.begin(), x.begin() + kBefore), y(x.size()), reference(x.size());
      stepped.exec(before.data(), y.data(), kBefore);
      stepped.scaleState(step);
      std::vector<float> after(x.begin() + kBefore, x.end());
      for (float& v : after) v *= step;
      stepped.exec(after.data(), y.data() + kBefore, kAfter);
      std::vector<float> scaled = x;
      for (float& v : scaled) v *= step;
      alongAtNewLevel.exec(scaled.data(), reference.data(), static_cast<int>(x.size()));
      // Within the rounding of the pre-emphasis's state, some thousand times its input; the edge
      // itself would be off by the size of the signal.
      for (int n = kBefore; n < kBefore + kAfter; ++n) EXPECT_NEAR(y[n], reference[n], 1e-3f) << n;
    }
}
