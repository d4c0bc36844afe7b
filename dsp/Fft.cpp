#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr const char* TAG = "Libs";

constexpr unsigned char reverse6(unsigned i) {
  unsigned r = 0;
  for (int b = 0; b < 6; ++b) r |= ((i >> b) & 1u) << (5 - b);
  return static_cast<unsigned char>(r);
}

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

int log2Of(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

// Reverses the low `bits` bits of k, six at a time through the table.
unsigned reverseBits(unsigned k, int bits, const unsigned char* table) {
  unsigned r = 0;
  int width = 0;
  for (; width < bits; width += 6) {
    r = (r << 6) | table[k & 63u];
    k >>= 6;
  }
  return r >> (width - bits);
}

// Direct transform for sizes the radix stages cannot split. sign -1 forward, +1 inverse.
void directTransform(int N, const float* x, float* y, int sign) {
  std::vector<double> out(2 * static_cast<size_t>(N));
  for (int k = 0; k < N; ++k) {
    double re = 0, im = 0;
    for (int n = 0; n < N; ++n) {
      double t = sign * 6.283185307179586 * static_cast<double>((static_cast<long long>(k) * n) % N) / N;
      double c = std::cos(t), s = std::sin(t);
      re += x[2 * n] * c - x[2 * n + 1] * s;
      im += x[2 * n] * s + x[2 * n + 1] * c;
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
  const double scale = sign > 0 ? 1.0 / N : 1.0;
  for (int i = 0; i < 2 * N; ++i) y[i] = static_cast<float>(out[i] * scale);
}

// In place on y: radix-4 stages while four points remain to split, a radix-2 stage for the last
// factor of two, then the bit-reversal permutation into natural order. The middle two outputs of
// each radix-4 butterfly are stored swapped, which makes the final order a plain bit reversal.
// sign -1 forward (W = cos - j sin), +1 inverse (W = cos + j sin).
void transformInPlace(int N, const float* w, float* y, const unsigned char* table, int sign) {
  const float s = static_cast<float>(sign);
  int L = N;
  const float* tw = w;
  while (L >= 4) {
    const int q = L / 4;
    for (int i = 0; i < q; ++i) {
      const float c1 = tw[6 * i], s1 = s * tw[6 * i + 1];
      const float c2 = tw[6 * i + 2], s2 = s * tw[6 * i + 3];
      const float c3 = tw[6 * i + 4], s3 = s * tw[6 * i + 5];
      for (int base = 0; base < N; base += L) {
        float* p0 = y + 2 * (base + i);
        float* p1 = p0 + 2 * q;
        float* p2 = p1 + 2 * q;
        float* p3 = p2 + 2 * q;
        const float t0r = p0[0] + p2[0], t0i = p0[1] + p2[1];
        const float t1r = p0[0] - p2[0], t1i = p0[1] - p2[1];
        const float t2r = p1[0] + p3[0], t2i = p1[1] + p3[1];
        const float t3r = p1[0] - p3[0], t3i = p1[1] - p3[1];
        // r = 0 and r = 2 of the butterfly.
        const float y0r = t0r + t2r, y0i = t0i + t2i;
        const float y2r = t0r - t2r, y2i = t0i - t2i;
        // r = 1 is t1 + sign j t3, r = 3 is t1 - sign j t3.
        const float y1r = t1r - s * t3i, y1i = t1i + s * t3r;
        const float y3r = t1r + s * t3i, y3i = t1i - s * t3r;
        p0[0] = y0r;
        p0[1] = y0i;
        p1[0] = y2r * c2 - y2i * s2;
        p1[1] = y2i * c2 + y2r * s2;
        p2[0] = y1r * c1 - y1i * s1;
        p2[1] = y1i * c1 + y1r * s1;
        p3[0] = y3r * c3 - y3i * s3;
        p3[1] = y3i * c3 + y3r * s3;
      }
    }
    tw += 6 * q;
    L = q;
  }
  if (L == 2) {
    for (int base = 0; base < N; base += 2) {
      float* p0 = y + 2 * base;
      const float ar = p0[0], ai = p0[1];
      p0[0] = ar + p0[2];
      p0[1] = ai + p0[3];
      p0[2] = ar - p0[2];
      p0[3] = ai - p0[3];
    }
  }
  const int bits = log2Of(N);
  for (int k = 0; k < N; ++k) {
    const int r = static_cast<int>(reverseBits(static_cast<unsigned>(k), bits, table));
    if (r > k) {
      std::swap(y[2 * k], y[2 * r]);
      std::swap(y[2 * k + 1], y[2 * r + 1]);
    }
  }
}

void transform(int N, const float* x, const float* w, float* y, const unsigned char* table, int sign) {
  if (N < 1 || !x || !y) return;
  if (!isPowerOfTwo(N) || (N >= 4 && !w)) {
    directTransform(N, x, y, sign);
    return;
  }
  if (y != x) std::memmove(y, x, 2 * static_cast<size_t>(N) * sizeof(float));
  transformInPlace(N, w, y, table ? table : brev, sign);
  if (sign > 0) {
    const float scale = 1.0f / static_cast<float>(N);
    for (int i = 0; i < 2 * N; ++i) y[i] *= scale;
  }
}

}  // namespace

float* twiddles = nullptr;
int twiddlesN = 0;

unsigned char brev[64] = {
#define R(i) reverse6(i)
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12),
    R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25),
    R(26), R(27), R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38),
    R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51),
    R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63),
#undef R
};

void twiddle_gen(float* w, int N) {
  if (N < 4) return;
  int k = 0;
  for (int j = 1; j <= N / 4; j *= 4) {
    for (int i = 0; i < N / 4; i += j) {
      const double a1 = 6.283185308 * i / N;
      const double a2 = 12.566370616 * i / N;
      const double a3 = 18.849555924 * i / N;
      ::sincosf(static_cast<float>(a1), &w[k + 1], &w[k]);
      ::sincosf(static_cast<float>(a2), &w[k + 3], &w[k + 2]);
      ::sincosf(static_cast<float>(a3), &w[k + 5], &w[k + 4]);
      k += 6;
    }
  }
}

// Floats twiddle_gen writes for N: 2N - 2 for a power of two, a little more for other sizes.
static size_t twiddleFloats(int N) {
  size_t groups = 0;
  for (int j = 1; j <= N / 4; j *= 4) groups += static_cast<size_t>((N / 4 + j - 1) / j);
  return 6 * groups;
}

void calculateTwiddles(int N) {
  if (N < 1 || N == twiddlesN) return;
  if (twiddlesN > 0) delete[] twiddles;
  // 2N floats hold the table of every power of two; other sizes (which the transform does not
  // use) get the room their table needs instead of a write past the end.
  twiddles = new float[std::max(2 * static_cast<size_t>(N), twiddleFloats(N))];
  twiddlesN = N;
  twiddle_gen(twiddles, N);
  printf("I (%s): Generated twiddles with size %d\n", TAG, N);
}

int getFtButterflySize(int N) {
  if (!isPowerOfTwo(N)) return 2;
  return (log2Of(N) % 2 == 0) ? 4 : 2;
}

void DSPF_sp_fftSPxSP_natural(int N, const float* x, const float* w, float* y, const unsigned char* table,
                              int /*n_min*/, int /*offset*/, int /*n_max*/) {
  transform(N, x, w, y, table, -1);
}

void DSPF_sp_ifftSPxSP_natural(int N, const float* x, const float* w, float* y, const unsigned char* table,
                               int /*n_min*/, int /*offset*/, int /*n_max*/) {
  transform(N, x, w, y, table, +1);
}

void complexMultiply(unsigned int n, const float* a, float* b) {
  for (unsigned k = 0; k < n; ++k) {
    const float ar = a[2 * k], ai = a[2 * k + 1];
    const float br = b[2 * k], bi = b[2 * k + 1];
    b[2 * k] = ar * br - ai * bi;
    b[2 * k + 1] = ai * br + ar * bi;
  }
}

void real2Complex(unsigned int n, const float* in, float* out) {
  // From the end, so that out may start where in does.
  for (unsigned k = n; k-- > 0;) {
    out[2 * k] = in[k];
    out[2 * k + 1] = 0.0f;
  }
}

void getFft(const float* in, float* out, float N) {
  const int n = static_cast<int>(N);
  if (n < 1) return;
  calculateTwiddles(n);
  std::vector<float> packed(2 * static_cast<size_t>(n));
  real2Complex(n, in, packed.data());
  DSPF_sp_fftSPxSP_natural(n, packed.data(), twiddles, out, brev, getFtButterflySize(n), 0, n);
}

void getIfft(const float* in, float* out, float N) {
  const int n = static_cast<int>(N);
  if (n < 1) return;
  calculateTwiddles(n);
  DSPF_sp_ifftSPxSP_natural(n, in, twiddles, out, brev, getFtButterflySize(n), 0, n);
}
