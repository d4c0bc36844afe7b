#pragma once
// LU decomposition with partial pivoting on matrices given as arrays of row pointers (rows are
// exchanged by swapping the pointers), and a Yule-Walker solver built on it. Off the audio thread.

// In place. P receives N + 1 entries: the row permutation and, last, N plus the number of row
// exchanges. Returns 0 when a pivot's magnitude falls below tol (degenerate matrix) or N is below
// 1, 1 on success.
int LUPDecompose(float** A, int N, float tol, int* P);
// Solves A x = b with a successful decomposition.
void LUPSolve(float* const* A, const int* P, const float* b, int N, float* x);
// The inverse matrix from a successful decomposition.
void LUPInvert(float* const* A, const int* P, int N, float** inv);
// Determinant from the decomposition.
float LUPDeterminant(float* const* A, const int* P, int N);
// Yule-Walker: with p = n - 1, solves the p x p Toeplitz system R[i][j] = r[|i - j|] for the
// right side -r[1..p], sets a[0] = 1 and a[1..p] to the solution and returns the prediction error
// r[0] + sum a[k] r[k]. A degenerate system (a silent signal) gives the trivial predictor
// a = 1, 0, ..., 0 and r[0]; n above 256 or below 1 returns 0 and leaves a untouched.
float solveYWSystem(const float* r, float* a, int n);
