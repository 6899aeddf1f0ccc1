// Dense linear systems by LU decomposition with partial pivoting and implicit
// row scaling, and small array utilities.
//
// Matrices are column-major with leading dimension NP: A(i,j) = A[i + j*NP],
// 0-based. A matrix with a row of zeros prints
// " ERROR! Singular matrix A in LU_Decomposition" on the console and stops the
// run (RunStop); an exactly zero pivot is replaced by 1e-20.
#pragma once

namespace torvan {

// X := solution of A*X = B (order N). A and B are left unchanged; N <= 0
// leaves X untouched. X may be B.
void LU_Solve(int N, const double* A, int NP, const double* B, double* X);

// In place: A ends holding the factors of the row-permuted matrix (unit lower
// factor below the diagonal, upper factor on and above it); INDX[j] is the
// 0-based row interchanged with row j; D = +1 or -1, the parity of the
// interchanges.
void LU_Decomposition(int N, double* A, int NP, int* INDX, double& D);
// The same with the caller's scratch VV (N values).
void LU_Decomposition(int N, double* A, int NP, int* INDX, double& D, double* VV);

// Solves with the factors of LU_Decomposition in place on B.
void LU_BackSubstitution(int N, const double* A, int NP, const int* INDX, double* B);

// P(i,j) = a[i]*b[j], P column-major na x nb.
void OuterProduct(int na, const double* a, int nb, const double* b, double* P);

// Exchanges the contents of a and b (n values each).
void SwapArrays(int n, double* a, double* b);

// 0-based index of the first largest element (strict comparisons, starting
// from minus infinity); 0 for an empty vector.
int IndexOfMax(int n, const double* v);

}  // namespace torvan
