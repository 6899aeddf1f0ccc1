// Level-1 vector kernels of the numerical methods (the BLAS dot and axpy).
// Strides may be negative: the vector is then run from its far end. The
// unit-stride loops are unrolled without changing the order of the sums.
#pragma once

namespace torvan {

// First index of a vector of N elements run with stride inc.
inline int StrideStart(int N, int inc) { return inc < 0 ? (1 - N) * inc : 0; }

// y = y + a*x; nothing done when N <= 0 or a = 0.
void AxpyStrided(int N, double a, const double* x, int incx, double* y, int incy);
// x.y; 0 when N <= 0.
double DotStrided(int N, const double* x, int incx, const double* y, int incy);

// The same under the names of the limited-memory BFGS method.
inline double DotProduct(int N, const double* X, const double* Y) { return DotStrided(N, X, 1, Y, 1); }
inline void Axpy(int N, double A, const double* X, int INCX, double* Y, int INCY) {
  AxpyStrided(N, A, X, INCX, Y, INCY);
}

}  // namespace torvan
