/*
 * Factors a square matrix in place into a unit-lower L below the diagonal and U on and above it,
 * recording the row order in P. The solve, inverse and determinant routines read that factored
 * matrix and P, so each needs a successful LUPDecompose on the same arrays first. solveYWSystem
 * builds its Toeplitz matrix on the heap and runs decompose, then solve.
 */
#include "dsp/Lup.h"

#include <cmath>
#include <utility>
#include <vector>

int LUPDecompose(float** A, int N, float tol, int* P) {
  if (N < 1) return 0;
  for (int i = 0; i <= N; ++i) P[i] = i;
  for (int i = 0; i < N; ++i) {
    float maxA = 0.0f;
    int imax = i;
    for (int k = i; k < N; ++k) {
      const float a = std::fabs(A[k][i]);
      if (a > maxA) {
        maxA = a;
        imax = k;
      }
    }
    // Stops the factoring and leaves A partly reduced.
    if (maxA < tol) return 0;
    if (imax != i) {
      std::swap(P[i], P[imax]);
      std::swap(A[i], A[imax]);
      ++P[N];
    }
    for (int j = i + 1; j < N; ++j) {
      A[j][i] /= A[i][i];
      for (int k = i + 1; k < N; ++k) A[j][k] -= A[j][i] * A[i][k];
    }
  }
  return 1;
}

void LUPSolve(float* const* A, const int* P, const float* b, int N, float* x) {
  for (int i = 0; i < N; ++i) {
    // L's diagonal is implicitly 1, so forward substitution needs no division; back substitution
    // divides by U's diagonal.
    x[i] = b[P[i]];
    for (int k = 0; k < i; ++k) x[i] -= A[i][k] * x[k];
  }
  for (int i = N - 1; i >= 0; --i) {
    for (int k = i + 1; k < N; ++k) x[i] -= A[i][k] * x[k];
    x[i] /= A[i][i];
  }
}

void LUPInvert(float* const* A, const int* P, int N, float** inv) {
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      inv[i][j] = P[i] == j ? 1.0f : 0.0f;
      for (int k = 0; k < i; ++k) inv[i][j] -= A[i][k] * inv[k][j];
    }
    for (int i = N - 1; i >= 0; --i) {
      for (int k = i + 1; k < N; ++k) inv[i][j] -= A[i][k] * inv[k][j];
      inv[i][j] /= A[i][i];
    }
  }
}

float LUPDeterminant(float* const* A, const int* P, int N) {
  if (N < 1) return 1.0f;
  float det = A[0][0];
  for (int i = 1; i < N; ++i) det *= A[i][i];
  // P[N] - N is the exchange count, and an odd count flips the sign.
  return (P[N] - N) % 2 == 0 ? det : -det;
}

float solveYWSystem(const float* r, float* a, int n) {
  if (n < 1 || n > 256) return 0.0f;
  const int p = n - 1;
  a[0] = 1.0f;
  float error = r[0];
  if (p == 0) return error;
  std::vector<float> storage(static_cast<size_t>(p) * p);
  std::vector<float*> rows(p);
  for (int i = 0; i < p; ++i) {
    rows[i] = storage.data() + static_cast<size_t>(i) * p;
    for (int j = 0; j < p; ++j) rows[i][j] = r[std::abs(i - j)];
  }
  std::vector<float> rhs(p), x(p);
  for (int i = 0; i < p; ++i) rhs[i] = -r[i + 1];
  std::vector<int> P(p + 1);
  if (!LUPDecompose(rows.data(), p, 1e-7f, P.data())) {
    for (int k = 1; k <= p; ++k) a[k] = 0.0f;
    return error;
  }
  LUPSolve(rows.data(), P.data(), rhs.data(), p, x.data());
  for (int k = 1; k <= p; ++k) {
    a[k] = x[k - 1];
    // With n = 2, p = 1, a[1] = -r[1]/r[0], and the error is r[0] - r[1]^2/r[0].
    error += a[k] * r[k];
  }
  return error;
}
