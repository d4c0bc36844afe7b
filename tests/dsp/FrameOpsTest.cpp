/*
 * Checks the frame routines against plain loops: element-wise vector operations, reductions,
 * reciprocal edge cases, several IIR and FIR filter objects, an LMS adaptive filter and fractional
 * table reads. The filter tests feed a long signal in consecutive 16-sample calls and compare it
 * with one whole-signal recursion started from rest. That comparison proves each routine carries
 * its delay state, held in a caller-owned array or object, from one call to the next. The
 * _UNROLLED variants take an explicit length. Given 16, they must fill the same SFRAME entries as
 * the fixed-length routines.
 */
#include "dsp/FrameOps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/FilterObjects.h"

namespace {

// Returns n floats uniform in [-2, 2) from a seeded generator, one frame by default.
std::vector<float> randomFrame(unsigned seed, int n = SFRAME) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(-2, 2);
  std::vector<float> x(n);
  for (auto& v : x) v = uni(rng);
  return x;
}

// Direct recursion y[n] = sum b[k] x[n-k] - sum a[k] y[n-k] over a whole signal, from rest.
std::vector<double> recursion(const std::vector<float>& x, const std::vector<double>& b, const std::vector<double>& a) {
  // Both sums stop at k <= n, so samples before the start count as zero; this is the from-rest
  // start that zeroed filter state gives. a[0] is taken as 1 and skipped. With b = {0.2, 0.4,
  // 0.2}, y[0] = 0.2 x[0].
  std::vector<double> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double sum = 0;
    for (size_t k = 0; k < b.size() && k <= n; ++k) sum += b[k] * x[n - k];
    for (size_t k = 1; k < a.size() && k <= n; ++k) sum -= a[k] * y[n - k];
    y[n] = sum;
  }
  return y;
}

}  // namespace

TEST(FrameOps, ElementwiseRoutines) {
  const std::vector<float> a = randomFrame(1), b = randomFrame(2);
  // name labels the trace, run fills the output vector, and want gives the expected value at index
  // i.
  struct Case {
    std::string name;
    std::function<void(std::vector<float>&)> run;
    std::function<float(int)> want;
  };
  // c is the one scalar shared by the offset, weighted-sum and scale cases.
  const float c = 0.37f;
  const std::vector<Case> cases = {
      {"vecMul", [&](auto& o) { MK_vecMul_SFRAME(a.data(), b.data(), o.data()); }, [&](int i) { return a[i] * b[i]; }},
      {"vecMul n", [&](auto& o) { MK_vecMul_SFRAME_UNROLLED(a.data(), b.data(), o.data(), 16); },
       [&](int i) { return a[i] * b[i]; }},
      {"vecIncrement", [&](auto& o) { o = a; MK_vecIncrement_SFRAME(o.data(), b.data()); },
       [&](int i) { return a[i] + b[i]; }},
      {"vecOffset", [&](auto& o) { o = a; MK_vecOffset_SFRAME(o.data(), c); }, [&](int i) { return a[i] + c; }},
      {"w_vec", [&](auto& o) { MK_w_vec_SFRAME(a.data(), b.data(), c, o.data()); },
       [&](int i) { return a[i] * c + b[i]; }},
      {"w_vec n", [&](auto& o) { MK_w_vec_SFRAME_UNROLLED(a.data(), b.data(), c, o.data(), 16); },
       [&](int i) { return a[i] * c + b[i]; }},
      {"cube", [&](auto& o) { MK_vec_cube_SFRAME_UNROLLED(a.data(), o.data(), 16); },
       [&](int i) { return a[i] * a[i] * a[i]; }},
      {"sum", [&](auto& o) { MK_vec_sum_SFRAME(a.data(), b.data(), o.data()); }, [&](int i) { return a[i] + b[i]; }},
      {"sum n", [&](auto& o) { MK_vec_sum_SFRAME_UNROLLED(a.data(), b.data(), o.data(), 16); },
       [&](int i) { return a[i] + b[i]; }},
      {"scale", [&](auto& o) { o = a; MK_vec_scale_SFRAME(o.data(), c); }, [&](int i) { return a[i] * c; }},
      {"scale2", [&](auto& o) { MK_vec_scale2_SFRAME(a.data(), o.data(), c); }, [&](int i) { return a[i] * c; }},
      {"abs", [&](auto& o) { MK_abs_SFRAME(a.data(), o.data()); }, [&](int i) { return std::fabs(a[i]); }},
      {"abs n", [&](auto& o) { MK_abs_SFRAME_UNROLLED(a.data(), o.data(), 16); }, [&](int i) { return std::fabs(a[i]); }},
      {"recip", [&](auto& o) { MK_vecrecip_SFRAME_UNROLLED(a.data(), o.data(), 16); }, [&](int i) { return 1 / a[i]; }},
      {"move", [&](auto& o) { MK_blk_move_SFRAME(a.data(), o.data()); }, [&](int i) { return a[i]; }},
      {"move n", [&](auto& o) { MK_blk_move_SFRAME_UNROLLED(a.data(), o.data(), 16); }, [&](int i) { return a[i]; }},
      {"clean", [&](auto& o) { MK_mem_clean_SFRAME_UNROLLED(o.data(), 16); }, [](int) { return 0.0f; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The output is one entry longer than the frame and preset to 99, so any write past the frame
    // shows up.
    std::vector<float> out(SFRAME + 1, 99.0f);
    k.run(out);
    // EXPECT_FLOAT_EQ allows 4 ulps. Each routine must compute the same float expression as its
    // want, for example 1 / a[i] for recip.
    for (int i = 0; i < SFRAME; ++i) EXPECT_FLOAT_EQ(out[i], k.want(i)) << i;
    EXPECT_EQ(out[SFRAME], 99.0f) << "nothing past the frame";
  }

  // Lengths of 0 or below leave the output alone.
  std::vector<float> out(4, 99.0f);
  // A length of 0 or a negative length must write nothing, for the multiply, clear and move alike.
  MK_vecMul_SFRAME_UNROLLED(a.data(), b.data(), out.data(), 0);
  MK_mem_clean_SFRAME_UNROLLED(out.data(), -1);
  MK_blk_move_SFRAME_UNROLLED(a.data(), out.data(), -3);
  EXPECT_THAT(out, testing::Each(99.0f));
  // A dot product over zero elements is 0.
  EXPECT_EQ(MK_dotprod_SFRAME_UNROLLED(a.data(), b.data(), 0), 0.0f);

  // An overlapping frame move.
  std::vector<float> buf(24);
  for (int i = 0; i < 24; ++i) buf[i] = static_cast<float>(i);
  // Source and destination overlap by 12 floats. The moved frame must still equal the original
  // values 0 to 15, as if each source value were read before anything was overwritten.
  MK_blk_move_SFRAME(buf.data(), buf.data() + 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[4 + i], static_cast<float>(i));
}

TEST(FrameOps, Reductions) {
  const std::vector<float> a = randomFrame(3), b = randomFrame(4);
  // The references are accumulated in double; the float reductions must come within 1e-5 of them.
  double sum = 0, squares = 0, l1 = 0, dot = 0;
  float peak = 0, max = a[0];
  for (int i = 0; i < SFRAME; ++i) {
    sum += a[i];
    squares += a[i] * a[i];
    l1 += std::fabs(a[i]);
    dot += a[i] * b[i];
    peak = std::max(peak, std::fabs(a[i]));
    max = std::max(max, a[i]);
  }
  EXPECT_NEAR(MK_vec_sum_elements_SFRAME(a.data()), sum, 1e-5);
  // Both sum routines must agree bit for bit.
  EXPECT_EQ(MK_vec_sum_elm_SFRAME(a.data()), MK_vec_sum_elements_SFRAME(a.data()));
  EXPECT_NEAR(MK_vec_sum_square_SFRAME(a.data()), squares, 1e-5);
  EXPECT_NEAR(MK_L1_SFRAME(a.data()), l1, 1e-5);
  // The peak is the largest absolute value and the maximum the largest signed value; both compare
  // exactly, since neither involves rounding.
  EXPECT_EQ(MK_peak_SFRAME(a.data()), peak);
  EXPECT_EQ(MK_max_SFRAME(a.data()), max);
  EXPECT_NEAR(MK_dotprod_SFRAME_UNROLLED(a.data(), b.data(), 16), dot, 1e-5);
  // A length of 7, shorter than the frame, must sum only the first 7 products.
  EXPECT_NEAR(MK_dotprod_SFRAME_UNROLLED(a.data(), b.data(), 7), [&] {
    double d = 0;
    for (int i = 0; i < 7; ++i) d += a[i] * b[i];
    return d;
  }(), 1e-5);
  // DSPF_sp_dotprod_natural must equal the unrolled dot product exactly.
  EXPECT_EQ(DSPF_sp_dotprod_natural(a.data(), b.data(), 16), MK_dotprod_SFRAME_UNROLLED(a.data(), b.data(), 16));
  std::vector<float> negative(SFRAME, -3.0f);
  // An all-negative frame has its maximum at -1, so a running maximum that started at 0 would fail
  // here.
  negative[5] = -1.0f;
  EXPECT_EQ(MK_max_SFRAME(negative.data()), -1.0f);
}

TEST(FrameOps, ReciprocalOfZeroStaysInfinite) {
  const float in[4] = {0.0f, -0.0f, 4.0f, std::numeric_limits<float>::infinity()};
  float out[4];
  MK_vecrecip_SFRAME_UNROLLED(in, out, 4);
  // 1/+0 gives +inf and 1/-0 gives -inf, keeping the sign of zero; 1/inf gives 0.
  EXPECT_EQ(out[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(out[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(out[2], 0.25f);
  EXPECT_EQ(out[3], 0.0f);
}

TEST(FrameOps, BiquadFramesAreOneContinuousFilter) {
  const std::vector<float> x = randomFrame(5, 16 * 8);
  const float b[3] = {0.2f, 0.4f, 0.2f}, a[3] = {1.0f, -0.5f, 0.2f};
  const std::vector<double> ref = recursion(x, {0.2, 0.4, 0.2}, {1, -0.5, 0.2});

  std::vector<float> y(x.size());
  float d[2] = {0, 0};
  // d holds the biquad's two delay values between calls. Eight 16-sample calls must equal one run
  // over all 128 samples.
  for (size_t i = 0; i < x.size(); i += 16) MK_biquad_SFRAME(x.data() + i, b, a, d, y.data() + i);
  for (size_t n = 0; n < x.size(); ++n) EXPECT_NEAR(y[n], ref[n], 1e-5) << n;

  // The object bundles b, a and the two delay values. Run in place, it must reproduce the
  // MK_biquad_SFRAME output bit for bit.
  BiquadObjExec obj = {{0.2f, 0.4f, 0.2f}, {1.0f, -0.5f, 0.2f}, {0, 0}};
  std::vector<float> inPlace = x;
  for (size_t i = 0; i < x.size(); i += 16) BiquadObjExec_exec(&obj, inPlace.data() + i, inPlace.data() + i);
  EXPECT_EQ(inPlace, y);
}

TEST(FrameOps, FourthOrderFrames) {
  const std::vector<float> x = randomFrame(6, 16 * 6);
  // Five feedforward and five feedback coefficients, plus two zero-initialised state members, so
  // the filter starts from rest.
  IIR4Obj obj = {{0.1f, 0.2f, 0.3f, 0.2f, 0.1f}, {1.0f, -0.9f, 0.5f, -0.1f, 0.02f}, {}, {}};
  const std::vector<double> ref = recursion(x, {0.1, 0.2, 0.3, 0.2, 0.1}, {1, -0.9, 0.5, -0.1, 0.02});
  std::vector<float> y = x;
  for (size_t i = 0; i < y.size(); i += 16) IIR4Obj_exec(&obj, y.data() + i, y.data() + i);
  for (size_t n = 0; n < x.size(); ++n) EXPECT_NEAR(y[n], ref[n], 1e-5) << n;
}

TEST(FrameOps, CircularFirAndOnePole) {
  const std::vector<float> x = randomFrame(7, 16 * 10);
  std::vector<float> h = randomFrame(8, 20);
  std::vector<double> hd(h.begin(), h.end());
  // A FIR filter is the recursion with a = {1}, so the reference is the plain convolution with the
  // 20 random taps.
  const std::vector<double> ref = recursion(x, hd, {1});
  std::vector<float> ring(64, 0.0f);  // 20 taps + 15 fit; the ring wraps every four frames
  FIRExecObj fir = {h.data(), 20, ring.data(), 63, 0};
  std::vector<float> y(x.size());
  // The ring keeps the input history between calls, so ten consecutive frames must match the
  // convolution from rest.
  for (size_t i = 0; i < x.size(); i += 16) FIRExecObj_exec(&fir, x.data() + i, y.data() + i);
  for (size_t n = 0; n < x.size(); ++n) EXPECT_NEAR(y[n], ref[n], 1e-5) << n;

  // The third value enters as a[1] in y[n] -= a[1] y[n-1], so -0.9 gives y[n] = 0.3 x[n] - 0.3
  // x[n-1] + 0.9 y[n-1]. The trailing zeros start it from rest.
  SinglePoleIIRObj pole = {0.3f, -0.3f, -0.9f, 0, 0};
  const std::vector<double> poleRef = recursion(x, {0.3, -0.3}, {1, -0.9});
  std::vector<float> z(x.size());
  for (size_t i = 0; i < x.size(); i += 16) SinglePoleIIRObj_exec(&pole, x.data() + i, z.data() + i);
  for (size_t n = 0; n < x.size(); ++n) EXPECT_NEAR(z[n], poleRef[n], 1e-5) << n;
}

TEST(FrameOps, LmsLearnsAnUnknownFilter) {
  // Identify h = {0.5, -0.3, 0.2} from its output on white noise: each error must move the taps
  // along the samples that produced it, or the taps wander off.
  const int nh = 3, ny = 4000;
  // x has ny + nh - 1 samples, so output i can read x[i], x[i+1] and x[i+2].
  const std::vector<float> x = randomFrame(9, ny + nh - 1);
  std::vector<float> desired(ny), y(ny), h(nh, 0.0f);
  const float target[3] = {0.5f, -0.3f, 0.2f};
  // Tap k multiplies x[i + k], the same order the filter must use for the taps to converge on
  // target.
  for (int i = 0; i < ny; ++i) desired[i] = target[0] * x[i] + target[1] * x[i + 1] + target[2] * x[i + 2];
  // A step of 0.01 with no error handed in. The value returned is the last error, which must be
  // near zero once the taps have converged.
  float error = MK_DSPF_sp_lms(x.data(), h.data(), desired.data(), y.data(), 0.01f, 0.0f, nh, ny);
  for (int k = 0; k < nh; ++k) EXPECT_NEAR(h[k], target[k], 1e-3) << k;
  EXPECT_NEAR(error, 0.0f, 1e-3);

  // Two steps by hand: the error handed in moves the taps along x[0..1], the next along x[0..1]
  // again (the window of output 0), then output 1 reads x[1..2].
  float h1[2] = {1, 2};
  const float x1[3] = {1, 2, 3}, d1[2] = {10, 0};
  float y1[2];
  // Step size 0.5, an error of 2.0 handed in, 2 taps and 2 outputs.
  float e = MK_DSPF_sp_lms(x1, h1, d1, y1, 0.5f, 2.0f, 2, 2);
  // Step 0: h = {1 + 1, 2 + 2} = {2, 4}; y0 = 2 + 8 = 10; error 0.
  EXPECT_FLOAT_EQ(y1[0], 10);
  // Step 1: error 0 leaves h; y1 = 2 x 2 + 4 x 3 = 16; error = -16.
  EXPECT_FLOAT_EQ(h1[0], 2);
  EXPECT_FLOAT_EQ(h1[1], 4);
  EXPECT_FLOAT_EQ(y1[1], 16);
  EXPECT_FLOAT_EQ(e, -16);
  // With no outputs, the function returns the error it was handed, unchanged.
  EXPECT_EQ(MK_DSPF_sp_lms(x1, h1, d1, y1, 0.5f, 1.25f, 2, 0), 1.25f);
}

TEST(FrameOps, FractionalTableReads) {
  const float t[5] = {0, 10, 20, 40, 80};
  EXPECT_FLOAT_EQ(modulations_get_fractional_index_value(t, 0), 0);
  // Reads linearly between floor(i) and the next entry: 1.5 gives 10 + 0.5 * 10 = 15, and 2.25
  // gives 20 + 0.25 * 20 = 25.
  EXPECT_FLOAT_EQ(modulations_get_fractional_index_value(t, 1.5f), 15);
  EXPECT_FLOAT_EQ(modulations_get_fractional_index_value(t, 2.25f), 25);
  // A ring of four entries: index 3 interpolates toward index 0; a one-entry ring reads its entry.
  EXPECT_FLOAT_EQ(modulations_get_fractional_index_value_bounded(t, 3.5f, 3), 20);
  // 5.25 wraps to 1.25 in the four-entry ring, giving 10 + 0.25 * 10 = 12.5. For 3.5, halfway from
  // 40 to t[0] = 0 gives 20.
  EXPECT_FLOAT_EQ(modulations_get_fractional_index_value_bounded(t, 5.25f, 3), 12.5f);
  // With t + 2 and bound 0, the single entry is t[2] = 20, whatever the index.
  EXPECT_FLOAT_EQ(modulations_get_fractional_index_value_bounded(t + 2, 7.75f, 0), 20);
}
