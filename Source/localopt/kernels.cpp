/*
 * Computes a*x + y and dot products over strided vectors, with an unrolled path for unit strides
 * and an indexed loop for the others.
 */
#include "localopt/kernels.h"

namespace torvan {

void AxpyStrided(int N, double a, const double* x, int incx, double* y, int incy) {
  if (N <= 0 || a == 0.0) return;
  if (incx == 1 && incy == 1) {
    // The remainder goes first so that the blocks come out even: N = 10 handles 0 and 1 here, then
    // blocks from 2 and 6.
    const int m = N % 4;
    for (int i = 0; i < m; ++i) y[i] = y[i] + a * x[i];
    for (int i = m; i < N; i += 4) {
      y[i] = y[i] + a * x[i];
      y[i + 1] = y[i + 1] + a * x[i + 1];
      y[i + 2] = y[i + 2] + a * x[i + 2];
      y[i + 3] = y[i + 3] + a * x[i + 3];
    }
    return;
  }
  // For N = 4 a stride of -2 starts at 6 and visits 6, 4, 2, 0.
  int ix = StrideStart(N, incx), iy = StrideStart(N, incy);
  for (int i = 0; i < N; ++i, ix += incx, iy += incy) y[iy] = y[iy] + a * x[ix];
}

double DotStrided(int N, const double* x, int incx, const double* y, int incy) {
  double t = 0.0;
  if (N <= 0) return t;
  if (incx == 1 && incy == 1) {
    const int m = N % 5;
    for (int i = 0; i < m; ++i) t = t + x[i] * y[i];
    for (int i = m; i < N; i += 5)
      t = t + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] + x[i + 4] * y[i + 4];
    return t;
  }
  int ix = StrideStart(N, incx), iy = StrideStart(N, incy);
  for (int i = 0; i < N; ++i, ix += incx, iy += incy) t = t + x[ix] * y[iy];
  return t;
}

}  // namespace torvan
