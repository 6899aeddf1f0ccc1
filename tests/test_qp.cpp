// Dual active-set QP solver: KKT conditions on random convex problems and
// the edge cases of the subproblem solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "localopt/qpsolve.h"

using namespace torvan;

namespace {

struct Problem {
  int N = 0, M = 0, MEQ = 0;
  std::vector<double> XL, XU, A, B, GRAD, G;
};

struct Result {
  std::vector<double> X, W;
  std::vector<int> IACT;
  int NACT = 0, INFO = 0;
  double DIAG = 0.0;
};

Result Solve(Problem& p) {
  Result r;
  r.X.assign(p.N, 7.0);
  r.W.assign(QPWorkLength(p.N, p.M), 0.0);
  r.IACT.assign(p.N + 1, -1);
  SolveQPSubproblem(p.N, p.M, p.MEQ, p.XL.data(), p.XU.data(), p.A.data(), p.N, p.B.data(), p.GRAD.data(), p.G.data(),
                    p.N, r.X.data(), r.NACT, r.IACT.data(), r.INFO, r.DIAG, r.W.data());
  return r;
}

// Normal of constraint c (0-based numbering of the solver) times v.
double NormalDot(const Problem& p, int c, const std::vector<double>& v) {
  if (c < p.M) {
    double t = 0.0;
    for (int i = 0; i < p.N; ++i) t += p.A[i + c * p.N] * v[i];
    return t;
  }
  if (c < p.M + p.N) return v[c - p.M];
  return -v[c - p.M - p.N];
}
double Rhs(const Problem& p, int c) {
  if (c < p.M) return p.B[c];
  if (c < p.M + p.N) return p.XL[c - p.M];
  return -p.XU[c - p.M - p.N];
}

// Max violation of the KKT conditions of the problem with G + DIAG*I.
void CheckKkt(const Problem& p, const Result& r, double tol) {
  const int N = p.N;
  // primal feasibility
  for (int c = 0; c < p.M + 2 * N; ++c) {
    const double res = NormalDot(p, c, r.X) - Rhs(p, c);
    if (c < p.MEQ) {
      EXPECT_NEAR(res, 0.0, tol) << "equality " << c;
    } else {
      EXPECT_GE(res, -tol) << "constraint " << c;
    }
  }
  // stationarity: (G + DIAG I) x + GRAD = sum u_k n_k
  std::vector<double> res(N);
  for (int i = 0; i < N; ++i) {
    double t = p.GRAD[i] + r.DIAG * r.X[i];
    for (int k = 0; k < N; ++k) t += p.G[i + k * N] * r.X[k];
    res[i] = t;
  }
  for (int k = 0; k < r.NACT; ++k) {
    const int c = r.IACT[k];
    std::vector<double> e(N, 0.0);
    for (int i = 0; i < N; ++i) {
      std::fill(e.begin(), e.end(), 0.0);
      e[i] = 1.0;
      res[i] -= r.W[k] * NormalDot(p, c, e);
    }
    // dual feasibility and complementarity
    if (c >= p.MEQ) {
      EXPECT_GE(r.W[k], -tol) << "multiplier of " << c;
    }
    EXPECT_NEAR(NormalDot(p, c, r.X) - Rhs(p, c), 0.0, tol) << "active " << c;
  }
  for (int i = 0; i < N; ++i) EXPECT_NEAR(res[i], 0.0, tol) << "stationarity " << i;
}

}  // namespace

TEST(QpSolve, RandomConvexProblemsMeetKkt) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  int nActiveTotal = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Problem p;
    p.N = 1 + trial % 7;
    p.M = trial % 6;
    p.MEQ = std::min(p.M, (trial / 7) % 3);
    if (p.MEQ >= p.N) p.MEQ = p.N - 1;
    const int N = p.N;
    // G = C'C + 0.1 I
    std::vector<double> C(N * N);
    for (double& c : C) c = uni(rng);
    p.G.assign(N * N, 0.0);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        double t = (i == j) ? 0.1 : 0.0;
        for (int k = 0; k < N; ++k) t += C[k + i * N] * C[k + j * N];
        p.G[i + j * N] = t;
      }
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < j; ++i) p.G[j + i * N] = p.G[i + j * N];
    p.GRAD.resize(N);
    for (double& g : p.GRAD) g = 5.0 * uni(rng);
    // feasible point x0 inside the bounds
    std::vector<double> x0(N);
    p.XL.resize(N);
    p.XU.resize(N);
    for (int i = 0; i < N; ++i) {
      x0[i] = uni(rng);
      p.XL[i] = x0[i] - 0.5 - std::fabs(uni(rng));
      p.XU[i] = x0[i] + 0.5 + std::fabs(uni(rng));
    }
    p.A.resize(N * std::max(p.M, 1));
    p.B.resize(std::max(p.M, 1));
    for (int j = 0; j < p.M; ++j) {
      double ax = 0.0;
      for (int i = 0; i < N; ++i) {
        p.A[i + j * N] = uni(rng);
        ax += p.A[i + j * N] * x0[i];
      }
      p.B[j] = j < p.MEQ ? ax : ax - 0.3 * std::fabs(uni(rng));
    }
    const std::vector<double> Gcopy = p.G;
    Result r = Solve(p);
    ASSERT_GT(r.INFO, 0) << "trial " << trial;
    EXPECT_EQ(p.G, Gcopy) << "G restored";
    CheckKkt(p, r, 1e-10);
    nActiveTotal += r.NACT;
  }
  EXPECT_GT(nActiveTotal, 100);  // the set of problems exercises the active set
}

TEST(QpSolve, ZeroNormalWithPositiveRhsFailsAtOnce) {
  Problem p;
  p.N = 2;
  p.M = 2;
  p.MEQ = 0;
  p.XL = {-1, -1};
  p.XU = {1, 1};
  p.A = {1, 1, 0, 0};
  p.B = {-5, 1};
  p.GRAD = {1, 1};
  p.G = {0, 0, 0, -3};  // would need a diagonal increment
  Result r = Solve(p);
  EXPECT_EQ(r.INFO, -2);
  EXPECT_EQ(r.NACT, 0);
  EXPECT_EQ(r.DIAG, 0.0);
  EXPECT_EQ(p.G[3], -3.0);  // nothing factorised
}

TEST(QpSolve, ZeroNormalWithNegativeRhsIsIgnored) {
  Problem p;
  p.N = 2;
  p.M = 1;
  p.XL = {-10, -10};
  p.XU = {10, 10};
  p.A = {0, 0};
  p.B = {-1};
  p.GRAD = {-1, -2};
  p.G = {1, 0, 0, 1};
  Result r = Solve(p);
  EXPECT_EQ(r.INFO, 1);
  EXPECT_EQ(r.NACT, 0);
  EXPECT_NEAR(r.X[0], 1.0, 1e-14);
  EXPECT_NEAR(r.X[1], 2.0, 1e-14);
  EXPECT_EQ(r.DIAG, 0.0);
}

TEST(QpSolve, ZeroRowAndColumnGetPositiveDiag) {
  // The SQP subproblem: last variable with no curvature, strongly rewarded,
  // capped at 1 by its upper bound.
  Problem p;
  p.N = 3;
  p.M = 1;
  p.XL = {-1, -1, 0};
  p.XU = {1, 1, 1};
  p.G = {2, 0, 0, 0, 2, 0, 0, 0, 0};
  p.A = {1, 1, -1};  // x1 + x2 - xi >= 0 (a violated constraint c = -1)
  p.B = {0};
  p.GRAD = {1, 1, -1e10};
  Result r = Solve(p);
  EXPECT_GT(r.INFO, 0);
  EXPECT_GT(r.DIAG, 0.0);
  EXPECT_EQ(p.G[8], 0.0);
  EXPECT_EQ(r.X[2], 1.0);
  bool upperXiActive = false;
  for (int k = 0; k < r.NACT; ++k) upperXiActive |= r.IACT[k] == 1 + 3 + 2;
  EXPECT_TRUE(upperXiActive);
  EXPECT_NEAR(r.X[0], 0.5, 1e-9);
  EXPECT_NEAR(r.X[1], 0.5, 1e-9);
}

TEST(QpSolve, UnconstrainedMinimiserWhenAllSatisfied) {
  Problem p;
  p.N = 2;
  p.M = 1;
  p.XL = {-5, -5};
  p.XU = {5, 5};
  p.G = {4, 1, 1, 3};
  p.GRAD = {1, 2};
  p.A = {1, 0};
  p.B = {-3};
  Result r = Solve(p);
  EXPECT_EQ(r.INFO, 1);
  EXPECT_EQ(r.NACT, 0);
  // G x = -GRAD: x = -(1/11) [3 -1; -1 4] [1; 2]
  EXPECT_NEAR(r.X[0], -1.0 / 11.0, 1e-15);
  EXPECT_NEAR(r.X[1], -7.0 / 11.0, 1e-15);
}

TEST(QpSolve, EqualBoundsFixTheVariable) {
  Problem p;
  p.N = 2;
  p.M = 0;
  p.XL = {0.3, -5};
  p.XU = {0.3, 5};
  p.G = {1, 0, 0, 1};
  p.GRAD = {-4, 1};
  p.A = {0, 0};
  p.B = {0};
  Result r = Solve(p);
  EXPECT_GT(r.INFO, 0);
  EXPECT_EQ(r.X[0], 0.3);
  EXPECT_NEAR(r.X[1], -1.0, 1e-15);
  int nb = 0;
  for (int k = 0; k < r.NACT; ++k) nb += (r.IACT[k] == 0 || r.IACT[k] == 2);
  EXPECT_EQ(nb, 1);
}

TEST(QpSolve, EqualityMultiplierSignAndInfeasibleDetection) {
  // min 0.5|x|^2 - x1 s.t. x1 + x2 = -2: x = (-0.5, -1.5), lambda = -1.5
  Problem p;
  p.N = 2;
  p.M = 1;
  p.MEQ = 1;
  p.XL = {-10, -10};
  p.XU = {10, 10};
  p.G = {1, 0, 0, 1};
  p.GRAD = {-1, 0};
  p.A = {1, 1};
  p.B = {-2};
  Result r = Solve(p);
  ASSERT_GT(r.INFO, 0);
  ASSERT_EQ(r.NACT, 1);
  EXPECT_NEAR(r.X[0], -0.5, 1e-14);
  EXPECT_NEAR(r.X[1], -1.5, 1e-14);
  EXPECT_NEAR(r.W[0], -1.5, 1e-14);

  // x1 >= 2 against x1 <= 1: dependent on the active bound, nothing to drop.
  Problem q;
  q.N = 1;
  q.M = 1;
  q.XL = {-1};
  q.XU = {1};
  q.G = {1};
  q.GRAD = {0};
  q.A = {1};
  q.B = {2};
  Result s = Solve(q);
  EXPECT_EQ(s.INFO, -3);  // the upper bound of x1, numbered from 1

  // Inconsistent bounds 1 <= x1 <= -1 are infeasible too, not a solution
  // that violates one of them.
  q.M = 0;
  q.XL = {1};
  q.XU = {-1};
  Result t = Solve(q);
  EXPECT_EQ(t.INFO, -2);
}

TEST(QpSolve, DuplicatedAndDependentConstraints) {
  // The SQP fit passes parameter bounds as general constraints besides the
  // step bounds: x1 >= 1 twice (general and bound), x1 + x2 >= 3 and
  // 2x1 + 2x2 >= 6 (dependent), the minimum pulled towards the origin.
  Problem p;
  p.N = 2;
  p.M = 3;
  p.XL = {1.0, -10};
  p.XU = {10, 10};
  p.A = {1, 0, 1, 1, 2, 2};
  p.B = {1, 3, 6};
  p.GRAD = {4, 0};
  p.G = {1, 0, 0, 1};
  Result r = Solve(p);
  ASSERT_GT(r.INFO, 0);
  CheckKkt(p, r, 1e-12);
  EXPECT_NEAR(r.X[0], 1.0, 1e-14);
  EXPECT_NEAR(r.X[1], 2.0, 1e-14);
}
