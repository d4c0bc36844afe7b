/*
 * Checks LU decomposition with partial pivoting, together with its solve, inverse and determinant,
 * and a Yule-Walker solver for linear-prediction coefficients. Matrices are arrays of row pointers
 * built by the local Matrix helper. LUPDecompose overwrites A and fills P. LUPSolve, LUPInvert and
 * LUPDeterminant then read that decomposed A and P, so they come after a decomposition that
 * returned 1.
 */
#include "dsp/Lup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Keeps the rows plus one pointer per row, so data() gives the float** view the solver takes. The
// pointers aim into rows, so rows must keep its size.
struct Matrix {
  explicit Matrix(std::vector<std::vector<float>> values) : rows(values) {
    for (auto& r : rows) pointers.push_back(r.data());
  }
  float** data() { return pointers.data(); }
  std::vector<std::vector<float>> rows;
  std::vector<float*> pointers;
};

}  // namespace

TEST(Lup, SolveInvertAndDeterminant) {
  const std::vector<std::vector<float>> values = {{0, 2, 1}, {1, 1, 1}, {4, -2, 3}};  // needs pivoting
  Matrix A(values);
  std::vector<int> P(4);
  // Returns 1 when no pivot falls below the tolerance 1e-7; the singular and empty cases at the
  // end return 0.
  ASSERT_EQ(LUPDecompose(A.data(), 3, 1e-7f, P.data()), 1);
  const float b[3] = {5, 6, 13};
  float x[3];
  LUPSolve(A.data(), P.data(), b, 3, x);
  for (int i = 0; i < 3; ++i) {
    double row = 0;
    // A now holds the decomposition, so the check multiplies the saved original values by x.
    for (int j = 0; j < 3; ++j) row += values[i][j] * x[j];
    EXPECT_NEAR(row, b[i], 1e-5) << i;
  }
  Matrix inv({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  LUPInvert(A.data(), P.data(), 3, inv.data());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += values[i][k] * inv.rows[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
    }
  // det = 0(3+2) - 2(3-4) + 1(-2-4) = -4
  EXPECT_NEAR(LUPDeterminant(A.data(), P.data(), 3), -4.0f, 1e-5);

  Matrix singular({{1, 2}, {2, 4}});
  std::vector<int> P2(3);
  EXPECT_EQ(LUPDecompose(singular.data(), 2, 1e-7f, P2.data()), 0);
  EXPECT_EQ(LUPDecompose(singular.data(), 0, 1e-7f, P2.data()), 0);
}

TEST(Lup, YuleWalkerRecoversAnAutoregression) {
  // x[n] = 0.75 x[n-1] - 0.5 x[n-2] + e: the predictor is a = 1, -0.75, 0.5 and the prediction
  // error is the noise power.
  const double a1 = 0.75, a2 = -0.5, noise = 1.0;
  // Autocorrelation of the AR(2) process from its Yule-Walker equations.
  const double r1 = a1 / (1 - a2);
  const double r2 = a1 * r1 + a2;
  const double r0 = noise / (1 - a1 * r1 - a2 * r2);
  // With a1 = 0.75 and a2 = -0.5, r1 = 0.5, r2 = 0.375 - 0.5 = -0.125 and r0 = 1 / 0.5625, about
  // 1.778. The lags are passed scaled by r0.
  std::vector<float> r = {static_cast<float>(r0), static_cast<float>(r1 * r0), static_cast<float>(r2 * r0)};
  std::vector<float> a(3, 9.0f);
  // Writes the predictor with a[0] fixed at 1 and returns the prediction error power.
  const float error = solveYWSystem(r.data(), a.data(), 3);
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_NEAR(a[1], -a1, 1e-5);
  EXPECT_NEAR(a[2], -a2, 1e-5);
  EXPECT_NEAR(error, noise, 1e-4);
}

TEST(Lup, YuleWalkerGuards) {
  // A silent signal: the system is degenerate, the trivial predictor comes back.
  std::vector<float> r(4, 0.0f), a(4, 9.0f);
  EXPECT_EQ(solveYWSystem(r.data(), a.data(), 4), 0.0f);
  EXPECT_EQ(a, (std::vector<float>{1, 0, 0, 0}));
  for (float v : a) EXPECT_TRUE(std::isfinite(v));
  // One coefficient: only a[0] = 1 and the power.
  r[0] = 2.5f;
  a.assign(4, 9.0f);
  EXPECT_EQ(solveYWSystem(r.data(), a.data(), 1), 2.5f);
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(a[1], 9.0f);
  // Impossible sizes leave a untouched.
  a.assign(4, 9.0f);
  EXPECT_EQ(solveYWSystem(r.data(), a.data(), 0), 0.0f);
  EXPECT_EQ(solveYWSystem(r.data(), a.data(), -3), 0.0f);
  std::vector<float> big(300, 0.0f);
  // 257 coefficients are refused even though big holds enough lags.
  EXPECT_EQ(solveYWSystem(big.data(), a.data(), 257), 0.0f);
  EXPECT_EQ(a, (std::vector<float>(4, 9.0f)));
}
