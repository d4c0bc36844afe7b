/*
 * Implements the frame routines declared in the header. Most fixed-frame forms step through SFRAME
 * floats four lanes at a time with the load4/store4/splat helpers. The n-length forms run scalar
 * loops, or a vector loop with a scalar tail. The filter kernels keep their continuity outside the
 * call, in the d pair, the history arrays or the input ring, so each call for the next frame must
 * be handed the state the previous call left.
 */
#include "dsp/FrameOps.h"

#include <cmath>
#include <cstring>

#include "dsp/Vec4.h"

namespace {

using dsp::load4;
using dsp::splat;
using dsp::store4;
using dsp::v4sf;

// Adds the lanes as two pairs and then the pair sums. The loops that use it step by 4, so SFRAME
// must stay a multiple of 4 or the last loads would run past the frame.
inline float lanes(v4sf v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// Clears each lane's sign bit through an integer view, so -0.0 becomes +0.0 and a NaN stays a NaN.
// memcpy moves the bits without breaking type-aliasing rules.
inline v4sf vabs(v4sf v) {
  typedef int v4si __attribute__((vector_size(16)));
  v4si bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= v4si{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

void MK_blk_move_SFRAME(const float* in, float* out) { std::memmove(out, in, SFRAME * sizeof(float)); }

void MK_blk_move_SFRAME_UNROLLED(const float* in, float* out, int n) {
  // A negative n converted to size_t would become a huge byte count, hence the guard.
  if (n > 0) std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
}

void MK_mem_clean_SFRAME_UNROLLED(float* x, int n) {
  if (n > 0) std::memset(x, 0, static_cast<size_t>(n) * sizeof(float));
}

void MK_vecMul_SFRAME(const float* a, const float* b, float* out) {
  for (int i = 0; i < SFRAME; i += 4) store4(out + i, load4(a + i) * load4(b + i));
}

void MK_vecMul_SFRAME_UNROLLED(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void MK_vecIncrement_SFRAME(float* x, const float* a) {
  for (int i = 0; i < SFRAME; i += 4) store4(x + i, load4(x + i) + load4(a + i));
}

void MK_vecOffset_SFRAME(float* x, float c) {
  for (int i = 0; i < SFRAME; i += 4) store4(x + i, load4(x + i) + splat(c));
}

void MK_w_vec_SFRAME(const float* a, const float* b, float w, float* out) {
  for (int i = 0; i < SFRAME; i += 4) store4(out + i, load4(a + i) * splat(w) + load4(b + i));
}

void MK_w_vec_SFRAME_UNROLLED(const float* a, const float* b, float w, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * w + b[i];
}

void MK_vec_cube_SFRAME_UNROLLED(const float* in, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[i] * in[i] * in[i];
}

void MK_vec_sum_SFRAME(const float* a, const float* b, float* out) {
  for (int i = 0; i < SFRAME; i += 4) store4(out + i, load4(a + i) + load4(b + i));
}

void MK_vec_sum_SFRAME_UNROLLED(const float* a, const float* b, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void MK_vec_scale_SFRAME(float* x, float c) {
  for (int i = 0; i < SFRAME; i += 4) store4(x + i, load4(x + i) * splat(c));
}

void MK_vec_scale2_SFRAME(const float* in, float* out, float c) {
  for (int i = 0; i < SFRAME; i += 4) store4(out + i, load4(in + i) * splat(c));
}

void MK_abs_SFRAME(const float* in, float* out) {
  for (int i = 0; i < SFRAME; i += 4) store4(out + i, vabs(load4(in + i)));
}

void MK_abs_SFRAME_UNROLLED(const float* in, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::fabs(in[i]);
}

void MK_vecrecip_SFRAME_UNROLLED(const float* in, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    const float d = in[i];
    float r = 1.0f / d;
    // A NaN or zero divisor gives a non-finite quotient and passes through unrefined. A divisor so
    // large that the quotient underflows to zero also skips the steps.
    if (std::isfinite(r) && r != 0.0f) {
      // Each step r(2 - d r) roughly squares the relative error of r. An exact quotient stays put:
      // d = 4, r = 0.25 gives 0.25 x (2 - 1) = 0.25.
      r = r * (2.0f - d * r);
      r = r * (2.0f - d * r);
    }
    out[i] = r;
  }
}

float MK_vec_sum_square_SFRAME(const float* x) {
  v4sf acc = splat(0);
  for (int i = 0; i < SFRAME; i += 4) {
    const v4sf v = load4(x + i);
    // Squares accumulate per lane and are combined once at the end, so the rounding can differ
    // from a left-to-right scalar sum.
    acc += v * v;
  }
  return lanes(acc);
}

float MK_vec_sum_elements_SFRAME(const float* x) {
  v4sf acc = splat(0);
  for (int i = 0; i < SFRAME; i += 4) acc += load4(x + i);
  return lanes(acc);
}

float MK_vec_sum_elm_SFRAME(const float* x) { return MK_vec_sum_elements_SFRAME(x); }

float MK_L1_SFRAME(const float* x) {
  v4sf acc = splat(0);
  for (int i = 0; i < SFRAME; i += 4) acc += vabs(load4(x + i));
  return lanes(acc);
}

float MK_peak_SFRAME(const float* x) {
  // Starting at 0 means a frame of NaNs returns 0, since a NaN compares false and never replaces
  // m.
  float m = 0.0f;
  for (int i = 0; i < SFRAME; ++i) {
    const float a = std::fabs(x[i]);
    if (a > m) m = a;
  }
  return m;
}

float MK_max_SFRAME(const float* x) {
  // Seeded with x[0], so an all-negative frame returns its largest negative value rather than 0.
  float m = x[0];
  for (int i = 1; i < SFRAME; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

float MK_dotprod_SFRAME_UNROLLED(const float* a, const float* b, int n) {
  v4sf acc = splat(0);
  int i = 0;
  // The vector loop covers whole groups of four and the scalar loop the rest. With n = 6, elements
  // 0 to 3 go through acc and elements 4 and 5 are added after the lanes are combined.
  for (; i + 4 <= n; i += 4) acc += load4(a + i) * load4(b + i);
  float sum = lanes(acc);
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

float DSPF_sp_dotprod_natural(const float* a, const float* b, int n) { return MK_dotprod_SFRAME_UNROLLED(a, b, n); }

void MK_biquad_SFRAME(const float* x, const float* b, const float* a, float* d, float* y) {
  const float b0 = b[0], b1 = b[1], b2 = b[2];
  const float a1 = a[1], a2 = a[2];
  // Inputs are held in locals so that y may overwrite x.
  float x1 = x[0];
  // The first two outputs have no in-frame history. The carried d terms stand in for the x[-1],
  // x[-2], y[-1] and y[-2] products that the previous call folded into them.
  float y1 = b0 * x1 + d[0];
  y[0] = y1;
  float x0 = x[1];
  float y0 = b0 * x0 + b1 * x1 - a1 * y1 + d[1];
  y[1] = y0;
  float x2 = x1, y2 = y1;
  x1 = x0;
  y1 = y0;
  for (int n = 2; n < SFRAME; ++n) {
    x0 = x[n];
    y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    y[n] = y0;
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
  }
  // x1, x2, y1 and y2 now hold x[15], x[14], y[15] and y[14]. Their products are pre-added here
  // for the next frame's first two outputs.
  d[0] = b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  d[1] = b2 * x1 - a2 * y1;
}

void MK_iir4(const float* x, float* y, const float* b, const float* a, const float* xHistory,
             const float* yHistory) {
  // Puts the four history samples in front of the frame, so xn[-k] and yn[-k] reach back past the
  // frame start without branches. For n = 0, yn[-1] is yHistory[3].
  float xs[4 + SFRAME];
  float ys[4 + SFRAME];
  std::memcpy(xs, xHistory, 4 * sizeof(float));
  std::memcpy(ys, yHistory, 4 * sizeof(float));
  // x is copied in full and outputs go to ys before anything reaches y, which is why y may be x.
  // The history arrays are only read here.
  std::memcpy(xs + 4, x, SFRAME * sizeof(float));
  for (int n = 0; n < SFRAME; ++n) {
    const float* xn = xs + 4 + n;
    const float* yn = ys + 4 + n;
    ys[4 + n] = b[0] * xn[0] + b[1] * xn[-1] + b[2] * xn[-2] + b[3] * xn[-3] + b[4] * xn[-4] - a[1] * yn[-1] -
                a[2] * yn[-2] - a[3] * yn[-3] - a[4] * yn[-4];
  }
  std::memcpy(y, ys + 4, SFRAME * sizeof(float));
}

void MK_fircirc_SFRAME_UNROLLED(const float* h, const float* x, float* y, unsigned index, unsigned mask,
                                int taps, int n) {
  for (int i = 0; i < n; ++i) {
    float sum = 0.0f;
    const unsigned pos = index + static_cast<unsigned>(i);
    // Unsigned subtraction wraps before the mask is applied. With index 2, mask 7, i = 0 and k =
    // 3, 2 - 3 wraps to the top value, and & 7 gives 7, the ring's last slot.
    for (int k = 0; k < taps; ++k) sum += h[k] * x[(pos - static_cast<unsigned>(k)) & mask];
    y[i] = sum;
  }
}

float MK_DSPF_sp_lms(const float* x, float* h, const float* desired, float* y, float rate, float error,
                     int nh, int ny) {
  for (int i = 0; i < ny; ++i) {
    // Each error is paired with the samples of the output it came from; the one handed in belongs
    // to an output before this array, so it takes the first window instead.
    const float* past = x + (i > 0 ? i - 1 : 0);
    // The step uses the error from the previous output, or the argument when i = 0. The taps
    // therefore move before they form this output.
    const float step = rate * error;
    float sum = 0.0f;
    for (int k = 0; k < nh; ++k) {
      h[k] += step * past[k];
      // Uses the tap just updated, so y[i] already reflects this step.
      sum += h[k] * x[i + k];
    }
    y[i] = sum;
    error = desired[i] - sum;
  }
  return error;
}

float modulations_get_fractional_index_value(const float* t, float x) {
  const int i = static_cast<int>(x);
  // Example: x = 2.25 gives i = 2 and f = 0.25, so the result is 0.75 t[2] + 0.25 t[3].
  const float f = x - std::trunc(x);
  return (1 - f) * t[i] + f * t[i + 1];
}

float modulations_get_fractional_index_value_bounded(const float* t, float x, unsigned int mask) {
  // The cast goes through int, truncating as the unbounded form does, and the mask then wraps the
  // index. With mask 7 and x = 7.5, t[7] and t[0] are each weighted 0.5.
  const unsigned i = static_cast<unsigned>(static_cast<int>(x));
  const float f = x - std::trunc(x);
  return (1 - f) * t[i & mask] + f * t[(i + 1) & mask];
}
