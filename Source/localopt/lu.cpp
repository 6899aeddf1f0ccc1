/*
 * Solves dense linear systems by splitting a matrix into triangular factors once and then
 * substituting right-hand sides through them. Factorise overwrites the matrix and records the row
 * interchanges, and Substitute needs both from the same factorisation. LU_Solve runs the pair on
 * private copies, while the LU_Decomposition overloads and LU_BackSubstitution expose the two
 * halves, so one factorisation can serve several right-hand sides. The remaining functions are
 * independent array helpers.
 */
#include "localopt/lu.h"

#include <cmath>
#include <limits>
#include <vector>

#include "control/units.h"

namespace torvan {

namespace {

constexpr double kTiny = 1.0e-20;

[[noreturn]] void SingularMatrix() {
  Console() << "\n\n ERROR! Singular matrix A in LU_Decomposition\n";
  Console().flush();
  StopRun(1, "Singular matrix A in LU_Decomposition");
}

// Steps of the factorisation on LU (leading dimension ld), with vv as scratch.
void Factorise(int n, double* lu, int ld, double* vv, int* indx, double& d) {
  auto m = [lu, ld](int i, int j) -> double& { return lu[i + static_cast<size_t>(j) * ld]; };
  d = 1.0;
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) {
      const double t = std::fabs(m(i, j));
      if (t > big) big = t;
    }
    // Checked before anything is written to lu, and it keeps the reciprocals below finite.
    if (big == 0.0) SingularMatrix();
    vv[i] = big;
  }
  for (int i = 0; i < n; ++i) vv[i] = 1.0 / vv[i];

  for (int j = 0; j < n; ++j) {
    int imax = j;
    // Candidates are compared relative to their row's largest original entry: in rows (2, 8) and
    // (1, 1) the first column scores 2/8 = 0.25 against 1, so the second row becomes the pivot.
    // Ties keep the upper row.
    double best = vv[j] * std::fabs(m(j, j));
    for (int i = j + 1; i < n; ++i) {
      const double t = vv[i] * std::fabs(m(i, j));
      if (t > best) {
        best = t;
        imax = i;
      }
    }
    if (imax != j) {
      // Whole rows move, including the multipliers already stored left of column j, so the lower
      // factor stays consistent with the final row order.
      for (int k = 0; k < n; ++k) {
        const double t = m(imax, k);
        m(imax, k) = m(j, k);
        m(j, k) = t;
      }
      d = -d;
      // A one-way copy is enough, because vv[j] is not read again once column j has its pivot.
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (m(j, j) == 0.0) m(j, j) = kTiny;
    const double piv = m(j, j);
    for (int i = j + 1; i < n; ++i) m(i, j) = m(i, j) / piv;
    // Rank-one update of the remaining submatrix.
    for (int k = j + 1; k < n; ++k) {
      const double ujk = m(j, k);
      for (int i = j + 1; i < n; ++i) m(i, k) = m(i, k) - m(i, j) * ujk;
    }
  }
}

void Substitute(int n, const double* lu, int ld, const int* indx, double* b) {
  auto m = [lu, ld](int i, int j) { return lu[i + static_cast<size_t>(j) * ld]; };
  // Forward substitution; leading zeros of the permuted right-hand side are
  // skipped.
  int ii = -1;
  // Interchanges are undone on the fly; this works because indx[i] >= i, so solved entries are not
  // disturbed. For a permuted b of (0, 0, 3), ii becomes 2 and no products are formed.
  for (int i = 0; i < n; ++i) {
    const int ll = indx[i];
    double sum = b[ll];
    b[ll] = b[i];
    if (ii != -1) {
      double dot = 0.0;
      for (int k = ii; k < i; ++k) dot += m(i, k) * b[k];
      sum = sum - dot;
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i] = sum;
  }
  // Back substitution divides by the diagonal here only, as the lower factor's diagonal is an
  // implied 1.
  for (int i = n - 1; i >= 0; --i) {
    double dot = 0.0;
    for (int k = i + 1; k < n; ++k) dot += m(i, k) * b[k];
    b[i] = (b[i] - dot) / m(i, i);
  }
}

}  // namespace

void LU_Solve(int N, const double* A, int NP, const double* B, double* X) {
  if (N <= 0) return;
  const size_t n = static_cast<size_t>(N);
  std::vector<double> lu(n * n);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) lu[i + j * n] = A[i + j * static_cast<size_t>(NP)];
  std::vector<double> b(B, B + n);
  std::vector<double> vv(n);
  std::vector<int> indx(n);
  double d = 1.0;
  Factorise(N, lu.data(), N, vv.data(), indx.data(), d);
  Substitute(N, lu.data(), N, indx.data(), b.data());
  for (size_t i = 0; i < n; ++i) X[i] = b[i];
}

void LU_Decomposition(int N, double* A, int NP, int* INDX, double& D) {
  D = 1.0;
  if (N <= 0) return;
  std::vector<double> vv(static_cast<size_t>(N));
  Factorise(N, A, NP, vv.data(), INDX, D);
}

void LU_Decomposition(int N, double* A, int NP, int* INDX, double& D, double* VV) {
  D = 1.0;
  if (N <= 0) return;
  Factorise(N, A, NP, VV, INDX, D);
}

void LU_BackSubstitution(int N, const double* A, int NP, const int* INDX, double* B) {
  if (N <= 0) return;
  Substitute(N, A, NP, INDX, B);
}

void OuterProduct(int na, const double* a, int nb, const double* b, double* P) {
  for (int j = 0; j < nb; ++j)
    for (int i = 0; i < na; ++i) P[i + static_cast<size_t>(j) * na] = a[i] * b[j];
}

void SwapArrays(int n, double* a, double* b) {
  for (int i = 0; i < n; ++i) {
    const double t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// NaN entries fail the comparison and are passed over; if nothing exceeds minus infinity the
// result is 0.
int IndexOfMax(int n, const double* v) {
  int imax = 0;
  double best = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    if (v[i] > best) {
      best = v[i];
      imax = i;
    }
  }
  return imax;
}

}  // namespace torvan
