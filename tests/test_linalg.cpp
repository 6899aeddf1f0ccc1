// Jacobi eigenvalues and LU solution.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/stopsignal.h"
#include "control/units.h"
#include "localopt/jacobi.h"
#include "localopt/lu.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_files::ConsoleCapture;

// Fills only the leading n x n block of an ld x ld column-major buffer and leaves the padding
// zero. Each draw goes to both (i,j) and (j,i), so the block is symmetric to the last bit, and one
// seed gives the same matrix each time within a build.
std::vector<double> RandomSymmetric(int n, int ld, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(ld) * ld, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) a[i + j * ld] = a[j + i * ld] = u(gen);
  return a;
}

// Checks A v_j = d_j v_j (A given in full), orthonormal columns and the order.
void CheckEigenpairs(const std::vector<double>& a, int n, int ld, const std::vector<double>& d,
                     const std::vector<double>& v, int order) {
  // The residual tolerance grows with the largest |d|, because rounding errors scale with the
  // matrix. The floor of 1.0 where it is used keeps it from shrinking to nothing for tiny
  // eigenvalues.
  double scale = 0.0;
  for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(d[j]));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // Needs the full matrix as it was before the solve, since jacobi zeroes the upper triangle
      // of the array it works on. Callers therefore keep a separate copy.
      double av = 0.0;
      for (int k = 0; k < n; ++k) av += a[i + k * ld] * v[k + j * ld];
      EXPECT_NEAR(av, d[j] * v[i + j * ld], 1e-12 * std::max(1.0, scale)) << "pair " << j << " row " << i;
    }
    // Dot products are symmetric, so k <= j covers each pair of columns once; k == j tests unit
    // length.
    for (int k = 0; k <= j; ++k) {
      double dot = 0.0;
      for (int i = 0; i < n; ++i) dot += v[i + j * ld] * v[i + k * ld];
      EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-13);
    }
    // The sign of order selects the check: positive means ascending, negative descending, and 0
    // leaves the sequence untested.
    if (j > 0 && order > 0) {
      EXPECT_LE(d[j - 1], d[j]);
    }
    if (j > 0 && order < 0) {
      EXPECT_GE(d[j - 1], d[j]);
    }
  }
}

TEST(Jacobi, DiagonalMatrixEndsInFirstSweepAndSorts) {
  std::vector<double> a = {3, 0, 0, 0, 1, 0, 0, 0, 2};
  // The -7 fill and nrot = -1 cannot pass for results, so the exact comparisons below also prove
  // that jacobi writes every entry of v and resets the counter.
  std::vector<double> d(3), v(9, -7.0);
  int nrot = -1;
  jacobi(a.data(), 3, 3, d.data(), v.data(), nrot, 1);
  EXPECT_EQ(nrot, 0);
  EXPECT_EQ(d, (std::vector<double>{1, 2, 3}));
  // Columns follow their eigenvalues: e2, e3, e1.
  EXPECT_EQ(v, (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));

  a = {3, 0, 0, 0, 1, 0, 0, 0, 2};
  jacobi(a.data(), 3, 3, d.data(), v.data(), nrot, 0);
  // Order 0 leaves each eigenvalue at its diagonal position, so v stays the identity.
  EXPECT_EQ(d, (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(v, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  a = {3, 0, 0, 0, 1, 0, 0, 0, 2};
  jacobi(a.data(), 3, 3, d.data(), v.data(), nrot, -1);
  EXPECT_EQ(d, (std::vector<double>{3, 2, 1}));
  // Descending order takes the old positions 0, 2, 1, which makes the columns e1, e3, e2.
  EXPECT_EQ(v, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 1, 0}));
}

TEST(Jacobi, OrderOneAndTwo) {
  double a1 = -4.5, d1 = 0, v1 = 0;
  int nrot = -1;
  jacobi(&a1, 1, 1, &d1, &v1, nrot, 1);
  EXPECT_EQ(d1, -4.5);
  EXPECT_EQ(v1, 1.0);
  EXPECT_EQ(nrot, 0);

  // [[2, 1], [1, 2]]: one rotation, eigenvalues 1 and 3.
  std::vector<double> a = {2, 1, 1, 2}, d(2), v(4);
  jacobi(a.data(), 2, 2, d.data(), v.data(), nrot, 1);
  EXPECT_EQ(nrot, 1);
  EXPECT_NEAR(d[0], 1.0, 1e-15);
  EXPECT_NEAR(d[1], 3.0, 1e-15);
  // Equal diagonal entries give a 45 degree rotation, so each component has size sqrt(0.5). An
  // eigenvector's sign is arbitrary, hence the tests on magnitude and on relative sign: opposite
  // for eigenvalue 1, equal for eigenvalue 3.
  EXPECT_NEAR(std::fabs(v[0]), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(v[0], -v[1], 1e-15);
  EXPECT_NEAR(v[2], v[3], 1e-15);
  // Diagonal and lower triangle kept, upper triangle zeroed.
  EXPECT_EQ(a, (std::vector<double>{2, 1, 0, 2}));
}

TEST(Jacobi, TridiagonalMatrixHasKnownSpectrum) {
  // Second-difference matrix: eigenvalues 2 - 2 cos(k pi / (n+1)).
  const int n = 12;
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    a[i + i * n] = 2.0;
    if (i + 1 < n) a[i + (i + 1) * n] = a[i + 1 + i * n] = -1.0;
  }
  const std::vector<double> full = a;
  std::vector<double> d(n), v(n * n);
  int nrot = 0;
  jacobi(a.data(), n, n, d.data(), v.data(), nrot, 1);
  const double pi = 3.14159265358979323846;
  // k counts from 0 here, so the formula takes k + 1; the smallest value is 2 - 2 cos(pi/13),
  // about 0.058. The cosine falls from 0 to pi, so the formula is already ascending, as order 1
  // requires.
  for (int k = 0; k < n; ++k) EXPECT_NEAR(d[k], 2.0 - 2.0 * std::cos((k + 1) * pi / (n + 1)), 1e-13);
  CheckEigenpairs(full, n, n, d, v, 1);
}

TEST(Jacobi, RandomSymmetricMatricesAllOrders) {
  for (int n : {3, 4, 7, 25}) {
    for (int order : {1, -1, 0}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " order=" + std::to_string(order));
      // The seed depends on n alone, so the three orders are tested on the same matrix.
      const std::vector<double> full = RandomSymmetric(n, n, 17u + n);
      std::vector<double> a = full, d(n), v(n * n);
      int nrot = 0;
      jacobi(a.data(), n, n, d.data(), v.data(), nrot, order);
      EXPECT_GT(nrot, 0);
      CheckEigenpairs(full, n, n, d, v, order);
      // Trace is kept.
      double tr = 0.0, sd = 0.0;
      for (int i = 0; i < n; ++i) {
        tr += full[i + i * n];
        sd += d[i];
      }
      // Rotations are similarity transforms, which preserve the sum of the diagonal.
      EXPECT_NEAR(tr, sd, 1e-12);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          // The comparison is exact: the diagonal and lower triangle must come back bit for bit,
          // and only the strict upper triangle is consumed and left at zero.
          const double expect = i >= j ? full[i + j * n] : 0.0;
          EXPECT_EQ(a[i + j * n], expect);
        }
    }
  }
}

TEST(Jacobi, ReadsOnlyTheUpperTriangleAndHonoursLeadingDimension) {
  const int n = 4, ld = 6;
  std::vector<double> full = RandomSymmetric(n, ld, 5u);
  std::vector<double> a = full;
  // Garbage in the lower triangle and outside the n x n block.
  for (int j = 0; j < ld; ++j)
    for (int i = 0; i < ld; ++i)
      if (i > j || i >= n || j >= n) a[i + j * ld] = 1e6 + i + 10 * j;
  // Each overwritten cell holds its own value, for example 1000025 at i = 5, j = 2, so a stray
  // write or swap shows up in the final comparison. Reading one would throw the eigenvalues far
  // off.
  const std::vector<double> a0 = a;
  // v uses the same leading dimension as a, so it needs ld * ld entries although only n columns
  // are checked.
  std::vector<double> d(n), v(ld * ld, 0.0);
  int nrot = 0;
  jacobi(a.data(), n, ld, d.data(), v.data(), nrot, 1);
  CheckEigenpairs(full, n, ld, d, v, 1);
  for (int j = 0; j < ld; ++j)
    for (int i = 0; i < ld; ++i)
      if (i > j || i >= n || j >= n) {
        EXPECT_EQ(a[i + j * ld], a0[i + j * ld]);
      }
}

// A triple eigenvalue leaves its eigenvectors free within a three-dimensional space, so no fixed
// vectors are expected, only small residuals and orthonormal columns.
TEST(Jacobi, DegenerateEigenvalues) {
  // J - I for the 4x4 all-ones J: eigenvalues -1 (three times) and 3.
  std::vector<double> full(16, 1.0);
  for (int i = 0; i < 4; ++i) full[i + 4 * i] = 0.0;
  std::vector<double> a = full, d(4), v(16);
  int nrot = 0;
  jacobi(a.data(), 4, 4, d.data(), v.data(), nrot, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], -1.0, 1e-14);
  EXPECT_NEAR(d[3], 3.0, 1e-14);
  CheckEigenpairs(full, 4, 4, d, v, 1);
}

TEST(Jacobi, NonConvergenceWarnsOnConsoleAndReturns) {
  // Index 2 is A(0,1), the one off-diagonal element jacobi reads. Comparisons with NaN are false,
  // so it never counts as having reached zero, and d must come back as the plain diagonal with no
  // rotation counted.
  std::vector<double> a = {1, 0, std::numeric_limits<double>::quiet_NaN(), 2};
  std::vector<double> d(2), v(4);
  int nrot = -1;
  ConsoleCapture cap;
  jacobi(a.data(), 2, 2, d.data(), v.data(), nrot, 1);
  EXPECT_EQ(cap.Text(), " too many iterations in jacobi\n");
  EXPECT_EQ(nrot, 0);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 2.0);
}

TEST(Jacobi, SortEigenGivesPermutation) {
  std::vector<double> d = {5, -1, 3, 0, 3.5};
  std::vector<double> v(25);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) v[i + 5 * j] = 10 * j + i;
  std::vector<int> idx(5, -9);
  SortEigen(5, d.data(), v.data(), idx.data());
  EXPECT_EQ(d, (std::vector<double>{-1, 0, 3, 3.5, 5}));
  // idx[j] is the old position of the value now at j: -1 came from position 1, so idx[0] = 1. The
  // columns were tagged 10 * j + i, so new column 0 must hold 10 to 14.
  EXPECT_EQ(idx, (std::vector<int>{1, 3, 2, 4, 0}));
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i + 5 * j], 10 * idx[j] + i);
  // Fewer than two values: nothing changes, not even IDX.
  double one = 4;
  double v1 = 2;
  int i1 = -9;
  SortEigen(1, &one, &v1, &i1);
  EXPECT_EQ(i1, -9);
}

TEST(Jacobi, UnsortedEntryMatchesOrderZero) {
  const std::vector<double> full = RandomSymmetric(6, 6, 99u);
  std::vector<double> a1 = full, a2 = full, d1(6), d2(6), v1(36), v2(36);
  int n1 = 0, n2 = 0;
  jacobi(a1.data(), 6, 6, d1.data(), v1.data(), n1, 0);
  JacobiUnsorted(a2.data(), 6, 6, d2.data(), v2.data(), n2);
  // Exact equality is intended: both entries must perform the same operations in the same
  // sequence, not merely agree within rounding.
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(n1, n2);
}

// A stop signal ends the sweeps of a large matrix (the Hessian of many
// atoms, whose sweeps take minutes) in their first row; small matrices run
// to the end.
TEST(Jacobi, StopSignalEndsTheSweepsOfALargeMatrix) {
  // Must come before raise, since the default action of SIGTERM would end the test program.
  InstallStopSignals();
  raise(SIGTERM);
  ASSERT_EQ(PendingStopSignal(), SIGTERM);
  for (const int n : {6, 200}) {
    SCOPED_TRACE(n);
    const std::vector<double> full = RandomSymmetric(n, n, 7u);
    std::vector<double> a = full, d(n), v(static_cast<size_t>(n) * n);
    int nrot = 0;
    // The signal stays pending through both passes, so the order 6 matrix shows that a small solve
    // ignores it and still gives correct eigenpairs.
    if (n < 64) {
      jacobi(a.data(), n, n, d.data(), v.data(), nrot, 1);
      CheckEigenpairs(full, n, n, d, v, 1);
      continue;
    }
    try {
      jacobi(a.data(), n, n, d.data(), v.data(), nrot, 1);
      ADD_FAILURE() << "the sweeps ran to their end";
    } catch (const RunStop& stop) {
      // Follows the shell convention of 128 plus the signal number. nrot is still 0 because the
      // stop comes before any rotation.
      EXPECT_EQ(stop.status, 128 + SIGTERM);
      EXPECT_EQ(nrot, 0);
    }
  }
  // Signal state belongs to the whole process. Left pending, it would stop later large solves in
  // the same run, so the flag is cleared and both signals get their default action back.
  ClearStopSignal();
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

// ---------------------------------------------------------------------------

TEST(LuSolve, ThreeByThreeWithPivotingLeavesInputsUnchanged) {
  // Column-major; A(0,0) = 0 forces a row interchange. Solution (-1, 1, 0).
  // Rows: [0 2 1], [1 1 1], [2 1 3].
  const std::vector<double> a = {0, 1, 2, 2, 1, 1, 1, 1, 3};
  const std::vector<double> b = {2, 0, -1};
  std::vector<double> ac = a, bc = b, x(3, 99.0);
  LU_Solve(3, ac.data(), 3, bc.data(), x.data());
  EXPECT_NEAR(x[0], -1.0, 1e-15);
  EXPECT_NEAR(x[1], 1.0, 1e-15);
  EXPECT_NEAR(x[2], 0.0, 1e-15);
  EXPECT_EQ(ac, a);
  EXPECT_EQ(bc, b);
  // Same matrix, another right-hand side: solution (1, 2, 3).
  const std::vector<double> b2 = {7, 6, 13};
  // Reusing ac works only because the first call left it as the matrix and not as its factors.
  LU_Solve(3, ac.data(), 3, b2.data(), x.data());
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 2.0, 1e-14);
  EXPECT_NEAR(x[2], 3.0, 1e-14);
  EXPECT_EQ(ac, a);
}

TEST(LuSolve, PermutationMatrixIsSolvedExactly) {
  // P e_k = e_{p(k)} with p = (2, 0, 3, 1).
  const int n = 4, p[4] = {2, 0, 3, 1};
  std::vector<double> a(16, 0.0);
  for (int k = 0; k < n; ++k) a[p[k] + k * n] = 1.0;
  const std::vector<double> b = {0.5, -3.0, 7.25, 1e-3};
  std::vector<double> x(4);
  LU_Solve(n, a.data(), n, b.data(), x.data());
  // Column k has its 1 in row p[k], so that row reads x[k] = b[p[k]]; here x = (7.25, 0.5, 1e-3,
  // -3). Only factors of 1 and 0 occur, so no rounding is allowed for.
  for (int k = 0; k < n; ++k) EXPECT_EQ(x[k], b[p[k]]);
}

TEST(LuSolve, LeadingZerosOfRightHandSide) {
  const int n = 5;
  std::vector<double> a(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[i + j * n] = 1.0 / (1.0 + i + j) + (i == j ? 1.0 : 0.0);
  // Moves the first nonzero entry of b through each position; nz = 2 gives b = (0, 0, 3, 4, 5).
  // Adding 1 to the diagonal keeps the matrix well conditioned, so the tight residual bound holds.
  for (int nz = 0; nz < n; ++nz) {
    std::vector<double> b(n, 0.0), x(n);
    for (int i = nz; i < n; ++i) b[i] = 1.0 + i;
    LU_Solve(n, a.data(), n, b.data(), x.data());
    for (int i = 0; i < n; ++i) {
      double r = -b[i];
      for (int k = 0; k < n; ++k) r += a[i + k * n] * x[k];
      EXPECT_NEAR(r, 0.0, 1e-14) << "zeros " << nz;
    }
  }
  // All-zero right-hand side.
  std::vector<double> b(n, 0.0), x(n, 5.0);
  LU_Solve(n, a.data(), n, b.data(), x.data());
  for (double xi : x) EXPECT_EQ(xi, 0.0);
}

TEST(LuSolve, RandomSystemWithLeadingDimension) {
  const int n = 40, ld = 43;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(ld * n), xt(n), b(n, 0.0), x(n);
  // The three padding rows of each column get random values too, so a solver that used n as the
  // stride would pick up wrong numbers.
  for (auto& e : a) e = u(gen);
  for (auto& e : xt) e = u(gen);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) b[i] += a[i + k * ld] * xt[k];
  LU_Solve(n, a.data(), ld, b.data(), x.data());
  // Looser than the other bounds, because the error in x grows with the condition number of the
  // random matrix.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xt[i], 1e-10);
}

TEST(LuSolve, OrderOneAndEmpty) {
  double a = 4.0, b = 2.0, x = 0.0;
  LU_Solve(1, &a, 1, &b, &x);
  EXPECT_EQ(x, 0.5);
  x = 7.0;
  LU_Solve(0, &a, 1, &b, &x);
  // An order of 0 returns without touching x.
  EXPECT_EQ(x, 7.0);
}

TEST(LuSolve, ZeroRowStopsWithMessage) {
  const std::string msg = "\n\n ERROR! Singular matrix A in LU_Decomposition\n";
  {
    // Row 2 of 3 all zero.
    const std::vector<double> a = {1, 0, 2, 3, 0, 1, 1, 0, 5};
    const std::vector<double> b = {1, 2, 3};
    std::vector<double> x(3, 42.0);
    ConsoleCapture cap;
    EXPECT_THROW(LU_Solve(3, a.data(), 3, b.data(), x.data()), RunStop);
    EXPECT_EQ(cap.Text(), msg);
    // The stop comes during decomposition, before x is written, so the caller's array keeps its
    // old contents.
    EXPECT_EQ(x, (std::vector<double>(3, 42.0)));
  }
  {
    double a = 0.0, b = 1.0, x = 3.0;
    ConsoleCapture cap;
    try {
      LU_Solve(1, &a, 1, &b, &x);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
      EXPECT_NE(e.status, 0);
    }
    EXPECT_EQ(cap.Text(), msg);
  }
  {
    std::vector<double> a = {0, 0, 0, 0};
    std::vector<int> indx(2);
    double d = 0;
    ConsoleCapture cap;
    // Calling the decomposition directly shows that the message and the stop come from there and
    // not from LU_Solve.
    EXPECT_THROW(LU_Decomposition(2, a.data(), 2, indx.data(), d), RunStop);
    EXPECT_EQ(cap.Text(), msg);
  }
}

TEST(LuSolve, EqualRowsPassWithHugeSolution) {
  // Two equal rows: singular but no zero row; the zero pivot becomes 1e-20.
  const std::vector<double> a = {1, 1, 0, 2, 2, 1, 3, 3, 4};
  const std::vector<double> b = {1, 2, 3};
  std::vector<double> x(3);
  ConsoleCapture cap;
  LU_Solve(3, a.data(), 3, b.data(), x.data());
  EXPECT_EQ(cap.Text(), "");
  double big = 0;
  for (double xi : x) big = std::max(big, std::fabs(xi));
  // Elimination leaves a last right-hand side of size 1 over the pivot 1e-20, so a component near
  // 1e20 appears. A caller gets no message in this case and has to judge the size of x itself.
  EXPECT_GT(big, 1e15);
}

TEST(LuSolve, DecompositionAndBackSubstitutionMatchSolve) {
  const int n = 4;
  const std::vector<double> a0 = {0, 2, 1, 3, 1, 0, 4, 1, 2, 1, 0, 2, 1, 3, 1, 0};
  std::vector<double> lu = a0;
  std::vector<int> indx(n);
  double d = 0;
  LU_Decomposition(n, lu.data(), n, indx.data(), d);
  EXPECT_TRUE(d == 1.0 || d == -1.0);
  // d carries the sign of the row interchanges, so d times the diagonal of the factors gives the
  // determinant.
  double det = d;
  for (int i = 0; i < n; ++i) det *= lu[i + i * n];
  // Reference determinant by cofactor expansion.
  auto m = [&](int i, int j) { return a0[i + j * n]; };
  auto det3 = [&](int r0, int r1, int r2, int c0, int c1, int c2) {
    return m(r0, c0) * (m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1)) -
           m(r0, c1) * (m(r1, c0) * m(r2, c2) - m(r1, c2) * m(r2, c0)) +
           m(r0, c2) * (m(r1, c0) * m(r2, c1) - m(r1, c1) * m(r2, c0));
  };
  // Expands along row 0 with alternating signs: 0 - 5 - 70 - 5 = -80.
  const double ref = m(0, 0) * det3(1, 2, 3, 1, 2, 3) - m(0, 1) * det3(1, 2, 3, 0, 2, 3) +
                     m(0, 2) * det3(1, 2, 3, 0, 1, 3) - m(0, 3) * det3(1, 2, 3, 0, 1, 2);
  EXPECT_NEAR(det, ref, 1e-12);
  // Rows above j are already settled when column j is handled, so its pivot can come only from row
  // j or below.
  for (int j = 0; j < n; ++j) EXPECT_GE(indx[j], j);

  std::vector<double> b = {1, -2, 0.5, 4}, x(n);
  LU_Solve(n, a0.data(), n, b.data(), x.data());
  // Back substitution overwrites b with the solution, so LU_Solve has to read b first.
  LU_BackSubstitution(n, lu.data(), n, indx.data(), b.data());
  EXPECT_EQ(b, x);
}

TEST(ArrayUtilities, OuterSwapIndexOfMax) {
  const double a[2] = {1, 2}, b[3] = {3, 4, 5};
  double p[6];
  OuterProduct(2, a, 3, b, p);
  // The result is column-major, p[i + 2 * j] = a[i] * b[j]; for example p[3] = 2 * 4 = 8.
  EXPECT_EQ(std::vector<double>(p, p + 6), (std::vector<double>{3, 6, 4, 8, 5, 10}));

  double s1[2] = {1, 2}, s2[2] = {3, 4};
  SwapArrays(2, s1, s2);
  EXPECT_EQ(s1[0], 3);
  EXPECT_EQ(s2[1], 2);

  const double v[5] = {1, 7, -2, 7, 3};
  // On a tie the first position wins: 7 stands at 1 and 3.
  EXPECT_EQ(IndexOfMax(5, v), 1);
  // An empty array also gives 0, so callers must check the length before using the index.
  EXPECT_EQ(IndexOfMax(0, v), 0);
  const double ninf[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(IndexOfMax(2, ninf), 0);
}

}  // namespace
}  // namespace torvan
