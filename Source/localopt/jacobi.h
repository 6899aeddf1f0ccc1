// Eigenvalues and eigenvectors of a real symmetric matrix by the cyclic
// Jacobi method (threshold form).
//
// Matrices are column-major with leading dimension NP: A(i,j) = A[i + j*NP],
// 0-based. Only the diagonal and the upper triangle of A are read; the strict
// upper triangle is destroyed, the diagonal and the lower triangle are kept.
#pragma once

#include <vector>

namespace torvan {

// Work storage of the method (grown on demand); a caller that diagonalises
// repeatedly keeps one, the plain form takes one for the call.
struct JacobiWork {
  std::vector<double> b;  // diagonal at the start of the current sweep
  std::vector<double> z;  // this sweep's corrections to the diagonal
  std::vector<int> idx;   // permutation of the sort
};

// D (N values) and V (column j = eigenvector of D[j], orthonormal). ISORT > 0
// ascending, < 0 descending, 0 as the sweeps leave them. After 50 sweeps
// without convergence it prints " too many iterations in jacobi" on the
// console and returns what it has.
void jacobi(double* A, int N, int NP, double* D, double* V, int& NROT, int ISORT);
void jacobi(double* A, int N, int NP, double* D, double* V, int& NROT, int ISORT, JacobiWork& work);

// The same method, never sorted.
void JacobiUnsorted(double* A, int N, int NP, double* D, double* V, int& NROT);

// Sorts the NP values of D ascending and permutes the NP columns of V (NP
// rows each) to match. IDX (NP ints) ends as the permutation: IDX[j] is the
// old 0-based position of the new j-th value.
void SortEigen(int NP, double* D, double* V, int* IDX);

}  // namespace torvan
