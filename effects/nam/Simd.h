#pragma once
// Float vectors in the compiler's generic vector types: the same source becomes SSE2, AVX, AVX-512
// or NEON code, whichever the build targets. Lanes never exceed what the target has, so no vector
// is split or passed through memory behind our back.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "effects/nam/FastMath.h"

namespace NeuralAudio::simd {

#if defined(__AVX512F__)
inline constexpr int kMaxLanes = 16;
inline constexpr int kRegisters = 32;
#elif defined(__AVX__)
inline constexpr int kMaxLanes = 8;
inline constexpr int kRegisters = 16;
#elif defined(__aarch64__)
inline constexpr int kMaxLanes = 4;
inline constexpr int kRegisters = 32;
#else
inline constexpr int kMaxLanes = 4;
inline constexpr int kRegisters = 16;
#endif

// Every buffer the kernels touch starts on this boundary, so a vector load never splits a line.
inline constexpr int kAlignment = 64;

template <int N>
struct VecOf {
  typedef float type __attribute__((vector_size(N * sizeof(float))));
  typedef int32_t bits __attribute__((vector_size(N * sizeof(float))));
};
template <int N>
using Vec = typename VecOf<N>::type;

// All lanes equal to `x`. (Adding `x` to a zero vector would not do: the compiler has to keep
// that addition for the sake of -0.0.)
template <int N>
inline Vec<N> splat(float x) {
  return [x]<int... I>(std::integer_sequence<int, I...>) { return Vec<N>{((void)I, x)...}; }(std::make_integer_sequence<int, N>{});
}

template <int N>
inline Vec<N> load(const float* p) {
  Vec<N> v;
  std::memcpy(&v, __builtin_assume_aligned(p, N * sizeof(float)), sizeof v);
  return v;
}

template <int N>
inline void store(float* p, Vec<N> v) {
  std::memcpy(__builtin_assume_aligned(p, N * sizeof(float)), &v, sizeof v);
}

template <int N>
inline Vec<N> loadUnaligned(const float* p) {
  Vec<N> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int N>
inline void storeUnaligned(float* p, Vec<N> v) {
  std::memcpy(p, &v, sizeof v);
}

// All lanes equal to lane `Lane` of `v`, without a trip through memory (a shuffle, or on NEON
// the by-element form of the multiply that uses it).
template <int Lane, int N>
inline Vec<N> broadcastLane(Vec<N> v) {
  using Bits = typename VecOf<N>::bits;
  return __builtin_shuffle(v, Bits{} + Lane);
}

template <int N>
inline Vec<N> abs(Vec<N> x) {
  using Bits = typename VecOf<N>::bits;
  return (Vec<N>)((Bits)x & 0x7fffffff);
}

// The rational approximation of tanh the models were tuned with:
//   x (a + a|x| + (b + c|x|) x^2) / (d + (d + x^2) |x + e x |x||)
// It is evaluated in an order that saves two operations; the results differ from the written
// form by rounding only.
template <int N>
inline Vec<N> fastTanh(Vec<N> x) {
  const Vec<N> ax = abs<N>(x);
  const Vec<N> x2 = x * x;
  const Vec<N> num =
      x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2);
  // |x + e*x*|x|| is |x| + e*x*x, as e > 0: the same value without the second absolute value.
  const Vec<N> den = 2.44506634652299f + (2.44506634652299f + x2) * (ax + 0.814642734961073f * x2);
  return num / den;
}

template <int N>
inline Vec<N> exactTanh(Vec<N> x) {
  for (int i = 0; i < N; ++i) x[i] = NeuralAudio::exactTanh(x[i]);
  return x;
}

template <int N>
inline Vec<N> exactSigmoid(Vec<N> x) {
  for (int i = 0; i < N; ++i) x[i] = NeuralAudio::exactSigmoid(x[i]);
  return x;
}

}  // namespace NeuralAudio::simd
