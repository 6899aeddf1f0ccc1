// SQP method VF13AD on standard test problems with known solutions, its
// result codes and messages, and the report layouts.
#include <gtest/gtest.h>

#include "test_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "control/units.h"
#include "localopt/vf13ad.h"

using namespace torvan;

namespace {

// f, g, c, cn (column i of cn = gradient of c_i, leading dimension lcn).
using EvalFn = std::function<void(const double* x, double& f, double* g, double* c, double* cn, int lcn)>;

// The first MEQ of the M constraints are equalities and the others mean c >= 0. Simple bounds
// count in M as well, since the solver has no separate form for them.
struct Problem {
  int N = 0, M = 0, MEQ = 0;
  std::vector<double> x0;
  EvalFn eval;
};

// state is kept so that a test can call the solver again after the end. calls repeats state.CALLS,
// which also counts the start point.
struct RunResult {
  std::vector<double> x;
  double f = 0.0;
  int info = 0;
  int calls = 0;
  VF13State state;
};

using testing_files::ReportFile;

using Observer = std::function<void(const double* x, const std::vector<double>& w)>;

// Drives the solver by reverse communication: info 0 asks for f, g, c and cn at the new x, any
// other value ends the run. stepBounds matter only with a start code that takes the caller's
// bounds, and iprint -1 keeps the run silent. seen gets each requested point before it is
// evaluated, so it misses the start point.
RunResult Solve(const Problem& p, int startCode, double acc = 1e-10, int maxfun = 500, int iprint = -1,
                const std::vector<double>& stepBounds = {}, int lwShort = 0, const Observer& seen = nullptr) {
  // The columns of cn must have room for more than N entries: the subproblem stores the violated
  // constraint values in row N. Here lcn exceeds even N + 1, so the columns are not packed.
  const int N = p.N, M = p.M, lcn = N + 3;
  RunResult r;
  r.x = p.x0;
  // At least one element is kept when M = 0.
  std::vector<double> g(N), c(std::max(M, 1)), cn(static_cast<size_t>(lcn) * std::max(M, 1));
  const int lw = VF13WorkLength(N, M) - lwShort;
  std::vector<double> w(std::max(lw, 1), 0.0);
  std::vector<int> iw(N + 1);
  // The step bounds follow the M penalty parameters in the workspace and have to be there before
  // the first call.
  for (size_t i = 0; i < stepBounds.size(); ++i) w[M + i] = stepBounds[i];
  // The solver expects the values at the start point on its first entry.
  p.eval(r.x.data(), r.f, g.data(), c.data(), cn.data(), lcn);
  int info = startCode;
  // If this limit were reached, info would still be 0 and the checks of the tests would fail, so a
  // run that does not end cannot hang them.
  for (int loop = 0; loop < 10000; ++loop) {
    VF13AD(N, M, p.MEQ, r.x.data(), r.f, g.data(), c.data(), cn.data(), lcn, maxfun, acc, iprint, info, w.data(), lw,
           iw.data(), r.state);
    if (info != 0) break;
    if (seen) seen(r.x.data(), w);
    p.eval(r.x.data(), r.f, g.data(), c.data(), cn.data(), lcn);
  }
  r.info = info;
  r.calls = r.state.CALLS;
  return r;
}

// Simple bounds lo <= x_i <= hi appended as 2N linear inequality constraints
// after the first m0 constraints.
void AddBounds(int N, int m0, const double* lo, const double* hi, const double* x, double* c, double* cn, int lcn) {
  // For N = 4 and m0 = 2 the lower bounds take constraints 2 to 5 and the upper bounds 6 to 9.
  // Their gradients are plus and minus unit vectors; rows from N on are left alone.
  for (int i = 0; i < N; ++i) {
    double* a = cn + static_cast<long>(m0 + i) * lcn;
    double* b = cn + static_cast<long>(m0 + N + i) * lcn;
    for (int k = 0; k < N; ++k) a[k] = b[k] = 0.0;
    a[i] = 1.0;
    b[i] = -1.0;
    c[m0 + i] = x[i] - lo[i];
    c[m0 + N + i] = hi[i] - x[i];
  }
}

Problem Hs35() {
  Problem p;
  p.N = 3;
  // One general constraint plus x_i >= 0 for the three variables. At the solution (4/3, 7/9, 4/9)
  // the general one is active: 12/9 + 7/9 + 8/9 = 3.
  p.M = 1 + 3;
  p.x0 = {0.5, 0.5, 0.5};
  p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int lcn) {
    f = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] + 2 * x[0] * x[1] +
        2 * x[0] * x[2];
    g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    g[1] = -6 + 4 * x[1] + 2 * x[0];
    g[2] = -4 + 2 * x[2] + 2 * x[0];
    c[0] = 3 - x[0] - x[1] - 2 * x[2];
    cn[0] = -1;
    cn[1] = -1;
    cn[2] = -2;
    for (int i = 0; i < 3; ++i) {
      double* a = cn + static_cast<long>(1 + i) * lcn;
      a[0] = a[1] = a[2] = 0.0;
      a[i] = 1.0;
      c[1 + i] = x[i];
    }
  };
  return p;
}

}  // namespace

TEST(Vf13ad, Hs35ConvergesToKnownSolution) {
  RunResult r = Solve(Hs35(), -1);
  ASSERT_EQ(r.info, 1);
  EXPECT_NEAR(r.x[0], 4.0 / 3.0, 1e-6);
  EXPECT_NEAR(r.x[1], 7.0 / 9.0, 1e-6);
  EXPECT_NEAR(r.x[2], 4.0 / 9.0, 1e-6);
  EXPECT_NEAR(r.f, 1.0 / 9.0, 1e-8);
}

// At (-1, -1) the linear constraint is -10 + 1 - 10 = -19 and the lower bound 2 of x1 is violated
// by 3. The solution (2, 0) lies on that bound, with f = 0.04 - 100 = -99.96.
TEST(Vf13ad, Hs21FromInfeasibleStart) {
  Problem p;
  p.N = 2;
  p.M = 1 + 4;
  p.x0 = {-1.0, -1.0};
  p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int lcn) {
    static const double lo[2] = {2, -50}, hi[2] = {50, 50};
    f = 0.01 * x[0] * x[0] + x[1] * x[1] - 100;
    g[0] = 0.02 * x[0];
    g[1] = 2 * x[1];
    c[0] = 10 * x[0] - x[1] - 10;
    cn[0] = 10;
    cn[1] = -1;
    AddBounds(2, 1, lo, hi, x, c, cn, lcn);
  };
  RunResult r = Solve(p, -1);
  ASSERT_EQ(r.info, 1);
  EXPECT_NEAR(r.x[0], 2.0, 1e-7);
  EXPECT_NEAR(r.x[1], 0.0, 1e-7);
  EXPECT_NEAR(r.f, -99.96, 1e-7);
}

TEST(Vf13ad, Hs71WithEqualityConstraint) {
  Problem p;
  p.N = 4;
  p.M = 2 + 8;
  // The equality must be constraint 0, because the solver treats the first MEQ constraints as
  // equalities. At the start it is off by 52 - 40 = 12 while the product constraint is exactly 0.
  p.MEQ = 1;
  p.x0 = {1, 5, 5, 1};
  p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int lcn) {
    static const double lo[4] = {1, 1, 1, 1}, hi[4] = {5, 5, 5, 5};
    const double s = x[0] + x[1] + x[2];
    f = x[0] * x[3] * s + x[2];
    g[0] = x[3] * s + x[0] * x[3];
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * s;
    c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
    for (int k = 0; k < 4; ++k) cn[k] = 2 * x[k];
    c[1] = x[0] * x[1] * x[2] * x[3] - 25;
    double* a = cn + lcn;
    a[0] = x[1] * x[2] * x[3];
    a[1] = x[0] * x[2] * x[3];
    a[2] = x[0] * x[1] * x[3];
    a[3] = x[0] * x[1] * x[2];
    AddBounds(4, 2, lo, hi, x, c, cn, lcn);
  };
  RunResult r = Solve(p, -1);
  ASSERT_EQ(r.info, 1);
  EXPECT_NEAR(r.x[0], 1.0, 1e-6);
  EXPECT_NEAR(r.x[1], 4.7429996, 1e-6);
  EXPECT_NEAR(r.x[2], 3.8211500, 1e-6);
  EXPECT_NEAR(r.x[3], 1.3794083, 1e-6);
  EXPECT_NEAR(r.f, 17.0140173, 1e-6);
}

// At (0, 1, 2, -1) the constraints are 0, 1 and 0, so two nonlinear ones are active and the second
// has slack. f is 1 + 8 + 1 - 5 - 42 - 7 = -44.
TEST(Vf13ad, RosenSuzuki) {
  Problem p;
  p.N = 4;
  p.M = 3;
  p.x0 = {0, 0, 0, 0};
  p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int lcn) {
    f = x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0] - 5 * x[1] - 21 * x[2] + 7 * x[3];
    g[0] = 2 * x[0] - 5;
    g[1] = 2 * x[1] - 5;
    g[2] = 4 * x[2] - 21;
    g[3] = 2 * x[3] + 7;
    c[0] = 8 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] + x[3];
    c[1] = 10 - x[0] * x[0] - 2 * x[1] * x[1] - x[2] * x[2] - 2 * x[3] * x[3] + x[0] + x[3];
    c[2] = 5 - 2 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2 * x[0] + x[1] + x[3];
    double* a = cn;
    a[0] = -2 * x[0] - 1, a[1] = -2 * x[1] + 1, a[2] = -2 * x[2] - 1, a[3] = -2 * x[3] + 1;
    a = cn + lcn;
    a[0] = -2 * x[0] + 1, a[1] = -4 * x[1], a[2] = -2 * x[2], a[3] = -4 * x[3] + 1;
    a = cn + 2 * lcn;
    a[0] = -4 * x[0] - 2, a[1] = -2 * x[1] + 1, a[2] = -2 * x[2], a[3] = 1;
  };
  RunResult r = Solve(p, -1);
  ASSERT_EQ(r.info, 1);
  const double sol[4] = {0, 1, 2, -1};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.x[i], sol[i], 1e-6) << i;
  EXPECT_NEAR(r.f, -44.0, 1e-7);
}

// The form the SQP parameter fit uses: bounds as 2N inequalities, start
// code -101 with the caller's step bounds; every trial point lies within its
// bounds of the base point of its line search.
TEST(Vf13ad, BoundOnlyFormHonoursStepBounds) {
  const int N = 3;
  Problem p;
  p.N = N;
  p.M = 2 * N;
  p.x0 = {0.0, 0.02, 4.0};
  p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int lcn) {
    static const double lo[3] = {-1, -1, 0}, hi[3] = {0.3, 5, 6};
    static const double t[3] = {1.0, 0.4, 2.5};  // x1 ends on its upper bound 0.3
    f = 0.0;
    for (int i = 0; i < 3; ++i) {
      f += (i + 1) * (x[i] - t[i]) * (x[i] - t[i]);
      g[i] = 2 * (i + 1) * (x[i] - t[i]);
    }
    // The product term couples x1 and x2, so the place where x2 ends depends on the bound x1 runs
    // into.
    f += x[0] * x[1];
    g[0] += x[1];
    g[1] += x[0];
    AddBounds(3, 0, lo, hi, x, c, cn, lcn);
  };
  const std::vector<double> bounds = {0.05, 0.05, 5.0};
  const int M = 2 * N, NP = N + 1;
  // These offsets follow the order of the arrays in the VF13AD_Core argument list: penalties,
  // upper and lower step bounds, multipliers, then the best point. For N = 3 and M = 6 the best
  // point starts at 20 and the base point of the line search at 63. A change of the workspace
  // layout has to be carried over here.
  const int offXbest = M + 2 * NP + M;
  const int offXbase = 5 * M + 2 * NP + 3 * N + NP * NP;
  int trials = 0;
  bool ok = true;
  Observer seen = [&](const double* x, const std::vector<double>& w) {
    bool atBest = true;
    for (int i = 0; i < N; ++i) atBest &= x[i] == w[offXbest + i];
    // A point equal to the stored best one may be handed back instead of being a new trial, so it
    // is not measured against the base point.
    if (atBest) return;
    ++trials;
    // The factor leaves room for rounding in base plus step.
    for (int i = 0; i < N; ++i) ok &= std::fabs(x[i] - w[offXbase + i]) <= bounds[i] * (1 + 1e-12);
  };
  RunResult r = Solve(p, -101, 1e-9, 2000, -1, bounds, 0, seen);
  EXPECT_TRUE(ok);
  // The way of x2 from 0.02 to 0.325 is 0.305, or 6.1 steps of 0.05, hence seven trials at the
  // least.
  EXPECT_GE(trials, 7);  // x1 needs at least 6 steps of 0.05, x2 at least 7
  ASSERT_EQ(r.info, 1);
  EXPECT_NEAR(r.x[0], 0.3, 1e-9);
  // x2 and x3 minimise with x1 = 0.3 fixed
  EXPECT_NEAR(r.x[1], (2 * 2 * 0.4 - 0.3) / 4.0, 1e-6);
  EXPECT_NEAR(r.x[2], 2.5, 1e-6);
}

// Start codes: which penalty parameters and step bounds the first
// iteration takes. HS35 from (0.5,0.5,0.5): only the first constraint enters
// the first subproblem, so the bounds x_i >= 0 keep their multiplier 0 and
// their penalty parameter.
TEST(Vf13ad, StartCodesChoosePenaltiesAndStepBounds) {
  // The code -101 takes the caller's step bounds, -110 keeps the caller's penalties and -111 does
  // both; -1 replaces both with defaults.
  struct Start {
    int code;
    bool keepsPenalties, callerBounds;
  };
  const Start starts[] = {{-1, false, false}, {-101, false, true}, {-110, true, false}, {-111, true, true}};
  const Problem p = Hs35();
  const int N = 3, M = 4;
  for (const Start& st : starts) {
    std::vector<double> w(VF13WorkLength(N, M), 0.0);
    // The 7.0 and 0.05 differ from the defaults 1e-20 and 1e6, so the workspace shows afterwards
    // which source was used.
    for (int i = 0; i < M; ++i) w[i] = 7.0;
    for (int i = 0; i < N; ++i) w[M + i] = 0.05;
    std::vector<double> x = p.x0, g(N), c(M), cn((N + 3) * M);
    std::vector<int> iw(N + 1);
    double f;
    p.eval(x.data(), f, g.data(), c.data(), cn.data(), N + 3);
    VF13State state;
    int info = st.code;
    VF13AD(N, M, 0, x.data(), f, g.data(), c.data(), cn.data(), N + 3, 500, 1e-10, -1, info, w.data(), int(w.size()),
           iw.data(), state);
    ASSERT_EQ(info, 0) << st.code;
    // Starts at 1 because constraint 0 enters the subproblem and its penalty may change in the
    // first iteration.
    for (int i = 1; i < M; ++i) EXPECT_EQ(w[i], st.keepsPenalties ? 7.0 : 1e-20) << st.code;
    for (int i = 0; i < N; ++i) {
      EXPECT_EQ(w[M + i], st.callerBounds ? 0.05 : 1e6) << st.code;
      // The upper step bounds take N + 1 places, the last for xi, and the lower ones follow as
      // their negatives.
      EXPECT_EQ(w[M + N + 1 + i], -w[M + i]) << st.code;
      if (st.callerBounds) {
        EXPECT_LE(std::fabs(x[i] - p.x0[i]), 0.05 * (1 + 1e-12)) << st.code;
      }
    }
    EXPECT_EQ(w[M + N + 1 + N], 0.0) << st.code;  // lower bound of xi
    // The first entry has counted the start point and the point it now asks for, while iteration 0
    // is still under way.
    EXPECT_EQ(state.CALLS, 2);
    EXPECT_EQ(state.ITERC, 0);
    // The run goes on to the solution.
    for (int loop = 0; loop < 1000 && info == 0; ++loop) {
      p.eval(x.data(), f, g.data(), c.data(), cn.data(), N + 3);
      VF13AD(N, M, 0, x.data(), f, g.data(), c.data(), cn.data(), N + 3, 500, 1e-10, -1, info, w.data(), int(w.size()),
             iw.data(), state);
    }
    EXPECT_EQ(info, 1) << st.code;
    EXPECT_NEAR(x[0], 4.0 / 3.0, 1e-6) << st.code;
    EXPECT_NEAR(x[2], 4.0 / 9.0, 1e-6) << st.code;
  }
}

TEST(Vf13ad, SecondEntryMatchesWorkspaceForm) {
  Problem p = Hs35();
  RunResult a = Solve(p, -1);
  const int N = 3, M = 4, NP = 4, lcn = N + 3;
  // Separate arrays in place of the slices of w. For N = 3 and M = 4 they add up to 125 elements,
  // 58 of them in WQP, which is the length the error message asks for further below.
  std::vector<double> MU(M), UB(NP), LB(NP), LAM(M), XBEST(N), CBEST(M), B(NP * NP), CBASE(M), CSLOPE(M), GLOLD(N),
      GL(N), XBASE(N), BD(N), D(NP), GEXT(NP), WQP(NP * (3 * N + 18) / 2 + M);
  std::vector<int> iw(NP);
  std::vector<double> x = p.x0, g(N), c(M), cn(lcn * M);
  double f;
  VF13State st;
  p.eval(x.data(), f, g.data(), c.data(), cn.data(), lcn);
  int info = -1;
  for (int loop = 0; loop < 1000; ++loop) {
    VF13AD_Core(N, M, 0, x.data(), f, g.data(), c.data(), cn.data(), lcn, 500, 1e-10, -1, info, MU.data(), UB.data(),
                LB.data(), LAM.data(), XBEST.data(), CBEST.data(), B.data(), CBASE.data(), CSLOPE.data(), GLOLD.data(),
                GL.data(), XBASE.data(), BD.data(), D.data(), GEXT.data(), WQP.data(), iw.data(), st);
    if (info != 0) break;
    p.eval(x.data(), f, g.data(), c.data(), cn.data(), lcn);
  }
  EXPECT_EQ(info, 1);
  // Exact equality: both entries must do the same arithmetic in the same order, not just reach the
  // same solution within a tolerance.
  EXPECT_EQ(x, a.x);
  EXPECT_EQ(st.CALLS, a.calls);
}

TEST(Vf13ad, SubproblemRoutineRelaxesInconsistentLinearisation) {
  // One variable, c1 = x - 1 >= 0 violated at x = 0 and c2 = -x - 1 >= 0:
  // with xi the linearised constraints read d - xi >= 0 and -d - xi >= 0.
  const int N = 1, M = 2, lcn = 2;
  double g[1] = {0.0}, cv[2] = {-1.0, -1.0};
  // The 9.0 entries fill row N, which the routine overwrites.
  double cn[4] = {1.0, 9.0, -1.0, 9.0};
  double ub[2] = {5.0, 0.0}, lb[2] = {-5.0, 0.0}, lam[2], b[4] = {1, 0, 0, 0}, d[2], gext[2];
  std::vector<double> wqp((N + 1) * (3 * N + 18) / 2 + M);
  int iw[2], nact = 0;
  // Adding the two linearised constraints gives -2 xi >= 0, so no xi above 0 is possible and the
  // routine reports failure.
  EXPECT_FALSE(VF13Subproblem(N, M, 0, g, cv, cn, lcn, ub, lb, lam, b, d, gext, wqp.data(), iw, nact));
  EXPECT_EQ(cn[1], -1.0);  // row N holds the violated constraint values
  // The large negative cost on xi makes the subproblem push xi towards 1 before it looks at the
  // other terms.
  EXPECT_EQ(gext[1], -1e10);
  EXPECT_LE(d[1], 1e-6);

  // Only c1 violated: a full step with xi = 1 meets it.
  double cv2[2] = {-1.0, 3.0};
  EXPECT_TRUE(VF13Subproblem(N, M, 0, g, cv2, cn, lcn, ub, lb, lam, b, d, gext, wqp.data(), iw, nact));
  EXPECT_EQ(d[1], 1.0);
  EXPECT_NEAR(d[0], 1.0, 1e-12);
  // With c2 = 3 the linearised form is -d >= -3, and d = 1 leaves it inactive.
  EXPECT_EQ(lam[1], -3.0);  // right-hand side of the satisfied inequality
}

TEST(Vf13ad, ArgumentErrorsAndMessages) {
  ReportFile rep;
  Problem p = Hs35();
  // One element short of the 125 needed for N = 3 and M = 4. IPRINT 0 still prints error messages,
  // only negative values suppress them.
  RunResult r = Solve(p, -1, 1e-10, 500, 0, {}, 1);
  EXPECT_EQ(r.info, 7);
  EXPECT_EQ(r.state.CALLS, 0);  // state untouched
  std::string text = rep.Text();
  EXPECT_EQ(text, " ERROR RETURN FROM VF13AD BECAUSE W SHOULD HAVE LENGTH AT LEAST     125\n");

  // N = 0: the length check comes first (6M + 14), then N, M, MEQ.
  std::vector<double> w(100), x(1), g(1), c(2), cn(4);
  std::vector<int> iw(2);
  VF13State st;
  int info = -1;
  // For N = 0 and M = 2 the length needed is 6 * 2 + 14 = 26. With 25 the length is refused, with
  // 26 the call gets as far as the check of N.
  VF13AD(0, 2, 0, x.data(), 0.0, g.data(), c.data(), cn.data(), 2, 10, 1e-6, 0, info, w.data(), 25, iw.data(), st);
  EXPECT_EQ(info, 7);
  info = -1;
  VF13AD(0, 2, 0, x.data(), 0.0, g.data(), c.data(), cn.data(), 2, 10, 1e-6, 0, info, w.data(), 26, iw.data(), st);
  EXPECT_EQ(info, 8);
  info = -1;
  // MEQ = 2 exceeds M = 1.
  VF13AD(1, 1, 2, x.data(), 0.0, g.data(), c.data(), cn.data(), 2, 10, 1e-6, 0, info, w.data(), 100, iw.data(), st);
  EXPECT_EQ(info, 8);
  info = -1;
  VF13AD(1, 1, -1, x.data(), 0.0, g.data(), c.data(), cn.data(), 2, 10, 1e-6, -1, info, w.data(), 100, iw.data(), st);
  EXPECT_EQ(info, 8);  // IPRINT < 0: no message
  text = rep.Text();
  EXPECT_NE(text.find(" ERROR RETURN FROM VF13AD BECAUSE W SHOULD HAVE LENGTH AT LEAST      26\n"), std::string::npos);
  EXPECT_NE(text.find(" ERROR RETURN FROM VF13AD BECAUSE N=     0   M=     2   MEQ=     0\n"), std::string::npos);
  EXPECT_NE(text.find(" ERROR RETURN FROM VF13AD BECAUSE N=     1   M=     1   MEQ=     2\n"), std::string::npos);
  EXPECT_EQ(text.find("MEQ=    -1"), std::string::npos);
}

TEST(Vf13ad, MaxfunOneEndsAfterFirstSubproblem) {
  ReportFile rep;
  int evals = 0;
  Problem p = Hs35();
  RunResult r = Solve(p, -1, 1e-10, 1, 0, {}, 0, [&](const double*, const std::vector<double>&) { ++evals; });
  EXPECT_EQ(r.info, 2);
  // The counter belongs to the observer, so 0 means that the solver ended on its first entry
  // without asking for another point. x must then still be the start point.
  EXPECT_EQ(evals, 0);
  EXPECT_EQ(r.x, p.x0);
  EXPECT_EQ(rep.Text(), "\n     ERROR RETURN FROM VF13AD DUE TO    1 CALLS OF VF13AD\n");
}

// The constraints demand x >= 1 and x <= 0. At 0.5 both are violated by 0.5, so the linearised
// pair allows only xi = 0 and the run ends without moving x.
TEST(Vf13ad, InconsistentConstraintsGiveInfo5) {
  ReportFile rep;
  Problem p;
  p.N = 1;
  p.M = 2;
  p.x0 = {0.5};
  p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int lcn) {
    f = x[0] * x[0];
    g[0] = 2 * x[0];
    c[0] = x[0] - 1;  // x >= 1
    c[1] = -x[0];     // x <= 0
    cn[0] = 1;
    cn[lcn] = -1;
  };
  RunResult r = Solve(p, -1, 1e-10, 100, 0);
  EXPECT_EQ(r.info, 5);
  EXPECT_EQ(r.x[0], 0.5);
  EXPECT_EQ(rep.Text(), "\n     ERROR RETURN FROM VF13AD BECAUSE THE CONSTRAINTS SEEM TO BE INCONSISTENT\n");
}

TEST(Vf13ad, LineSearchLimitRestoresBestPoint) {
  // A gradient of the wrong sign: no trial point is ever accepted (F = 0 at
  // the start, so that the linear model never rounds to the start value).
  ReportFile rep;
  Problem p;
  p.N = 2;
  p.M = 0;
  p.x0 = {1.0, -2.0};
  p.eval = [](const double* x, double& f, double* g, double*, double*, int) {
    f = x[0] * x[0] + x[1] * x[1] - 5.0;
    g[0] = -2 * x[0];
    g[1] = -2 * x[1];
  };
  std::vector<std::vector<double>> points;
  // Copies both coordinates, because the solver reuses the array behind x for later points.
  auto record = [&](const double* x, const std::vector<double>&) { points.emplace_back(x, x + 2); };
  RunResult r = Solve(p, -1, 1e-10, 1000, 0, {}, 0, record);
  EXPECT_EQ(r.info, 3);
  EXPECT_EQ(points.size(), 100u);  // the last trial rounds to the start point: no re-evaluation
  EXPECT_EQ(r.x, p.x0);
  // The start point and the 100 recorded trials; the message counts only those of the line search.
  EXPECT_EQ(r.calls, 101);
  EXPECT_EQ(rep.Text(), "\n     ERROR RETURN FROM VF13AD DUE TO  100 CALLS OF VF13AD IN A LINE SEARCH\n");

  // MAXFUN reached inside the line search at a worse point: the best point
  // is handed back once more, bit for bit, before the run ends.
  points.clear();
  // With MAXFUN 3 the solver stands at a worse point when the limit is met. It asks for one more
  // evaluation, at the best point, so that f, g, c and cn match the returned x; this makes four
  // calls in all.
  RunResult r2 = Solve(p, -1, 1e-10, 3, 0, {}, 0, record);
  EXPECT_EQ(r2.info, 2);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NE(points[1], p.x0);
  EXPECT_EQ(points[2], p.x0);
  EXPECT_EQ(r2.x, p.x0);
  // The report still contains the message of the first run, so this searches for the text instead
  // of comparing the whole file.
  EXPECT_NE(rep.Text().find("\n     ERROR RETURN FROM VF13AD DUE TO    4 CALLS OF VF13AD\n"), std::string::npos);
  // A call after the end returns the code again.
  std::vector<double> w(VF13WorkLength(2, 0)), g(2), c(1), cn(5);
  std::vector<int> iw(3);
  int info = 0;
  // The end code is kept in the state, not in w: a fresh workspace and info = 0 still give 3.
  VF13AD(2, 0, 0, r.x.data(), r.f, g.data(), c.data(), cn.data(), 5, 10, 1e-6, 0, info, w.data(), int(w.size()),
         iw.data(), r.state);
  EXPECT_EQ(info, 3);
}

TEST(Vf13ad, FinalAndIterationBlocks) {
  // Seven variables without constraints: the "X =" line holds five values
  // and a continuation line two; "C =" stands alone.
  ReportFile rep;
  Problem p;
  p.N = 7;
  p.M = 0;
  p.x0 = {0, 0, 0, 0, 0, 0, 0};
  p.eval = [](const double* x, double& f, double* g, double*, double*, int) {
    f = 0.0;
    for (int i = 0; i < 7; ++i) {
      f += (i + 1) * (x[i] - 1) * (x[i] - 1);
      g[i] = 2 * (i + 1) * (x[i] - 1);
    }
  };
  RunResult r = Solve(p, -1, 1e-12, 500, 1);
  ASSERT_EQ(r.info, 1);
  const std::string text = rep.Text();
  std::ostringstream fin;
  // The expected heading is built from the final counters, so the test does not depend on how many
  // iterations the run takes.
  fin << "\n     THE FOLLOWING VALUES OF F, X AND C ARE RETURNED BY VF13AD\n"
      << "\n     ITERATIONS =" << std::setw(5) << r.state.ITERC << "     CALLS OF VF13AD =" << std::setw(5)
      << r.state.CALLS << "\n\n";
  // Searched from the end, since iteration blocks come first.
  const size_t pos = text.rfind(fin.str());
  ASSERT_NE(pos, std::string::npos) << text;
  std::istringstream rest(text.substr(pos + fin.str().size()));
  std::string l1, l2, l3, l4, l5;
  std::getline(rest, l1);
  std::getline(rest, l2);
  std::getline(rest, l3);
  std::getline(rest, l4);
  // A label of 5 characters and five values of 20 each; the remaining two values go to the next
  // line, indented by the width of the label.
  EXPECT_EQ(l1.size(), 5u + 5 * 20);
  EXPECT_EQ(l1.substr(0, 25), "  X =    0.1000000000D+01");
  EXPECT_EQ(l2.size(), 5u + 2 * 20);
  EXPECT_EQ(l2.substr(0, 5), "     ");
  EXPECT_EQ(l3.substr(0, 5), "  F =");
  EXPECT_EQ(l3.size(), 25u);
  EXPECT_EQ(l4, "  C =");
  EXPECT_FALSE(std::getline(rest, l5));
  // the iteration block of iteration 0
  EXPECT_EQ(text.find("\n     ITERATIONS =    0     CALLS OF VF13AD =    1\n"
                      "\n     THE CURRENT VALUES OF F, X AND C ARE AS FOLLOWS\n"
                      "     THESE VALUES ARE ALSO THE OPTIMAL ONES\n\n  X =    0.0000000000D+00"),
            0u);
}

TEST(Vf13ad, IterationBlocksEveryIprintIterations) {
  ReportFile rep;
  RunResult r = Solve(Hs35(), -1, 1e-12, 500, 3);
  ASSERT_EQ(r.info, 1);
  // With ITERC at least 4 the formula at the end gives two blocks or more, for iterations 0 and 3,
  // so the spacing is really tested.
  ASSERT_GE(r.state.ITERC, 4);
  const std::string text = rep.Text();
  std::vector<int> printed;
  size_t pos = 0;
  const std::string key = "\n     ITERATIONS =";
  while ((pos = text.find(key, pos)) != std::string::npos) {
    // Moves past the key before reading the count. Without this the search would find the same
    // place again and not end.
    pos += key.size();
    const std::string head = "\n\n     THE CURRENT VALUES OF F, X AND C ARE AS FOLLOWS";
    // The final block also starts with the iteration count; only the heading after that line tells
    // the two kinds apart.
    const bool iterBlock = text.compare(text.find('\n', pos), head.size(), head) == 0;
    if (iterBlock) printed.push_back(std::stoi(text.substr(pos, 5)));
  }
  ASSERT_FALSE(printed.empty());
  for (size_t k = 0; k < printed.size(); ++k) EXPECT_EQ(printed[k], 3 * int(k));
  // With ITERC = 7 the blocks are 0, 3 and 6, and 6 / 3 + 1 = 3. With ITERC = 6 there are only 0
  // and 3.
  EXPECT_EQ(int(printed.size()), (r.state.ITERC - 1) / 3 + 1);  // the last iteration ends before printing
}

TEST(Vf13ad, UphillAndPositiveDefinitenessMessages) {
  // INFO 4: the linear model does not fall below the start merit value
  // (the penalty term 1e-20 vanishes against F = 10) while F rises; the best
  // point is handed back once more before the end.
  {
    ReportFile rep;
    Problem p;
    p.N = 1;
    p.M = 1;
    p.x0 = {0.0};
    p.eval = [](const double* x, double& f, double* g, double* c, double* cn, int) {
      f = x[0] * x[0] + 10.0;
      g[0] = 2 * x[0];
      c[0] = x[0] - 1.0;
      cn[0] = 1.0;
    };
    std::vector<double> seen;
    RunResult r =
        Solve(p, -1, 1e-10, 100, 0, {}, 0, [&](const double* x, const std::vector<double>&) { seen.push_back(x[0]); });
    EXPECT_EQ(r.info, 4);
    // The full step meets the constraint at x = 1 but raises F from 10 to 11. The second request
    // is the return to the start point.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 1.0);
    EXPECT_EQ(seen[1], 0.0);
    EXPECT_EQ(rep.Text(), "\n     ERROR RETURN FROM VF13AD DUE TO AN UPHILL SEARCH DIRECTION\n");
  }
  // INFO 6: a zero step at a stationary point with a stopping test that can
  // never hold.
  {
    ReportFile rep;
    Problem p;
    p.N = 1;
    p.M = 0;
    p.x0 = {1.0};
    p.eval = [](const double* x, double& f, double* g, double*, double*, int) {
      f = (x[0] - 1) * (x[0] - 1);
      g[0] = 2 * (x[0] - 1);
    };
    // The accuracy is -1.0, which a non-negative measure of error cannot fall below, so
    // convergence is not declared although the gradient is 0.
    RunResult r = Solve(p, -1, -1.0, 100, 0);
    EXPECT_EQ(r.info, 6);
    EXPECT_EQ(rep.Text(),
              "\n     ERROR RETURN FROM VF13AD DUE TO LOSS OF\n"
              "     POSITIVE DEFINITENESS.  THE SOLUTION MAY BE UNBOUNDED\n");
  }
}

TEST(Vf13ad, WatchdogRestoreReturnsStoredBestPointBitForBit) {
  // Powell's example of the Maratos effect: min 2(x1^2 + x2^2 - 1) - x1 on
  // the unit circle; from the far side the watchdog has to step back.
  const int N = 2, M = 1, lcn = 3;
  // The start lies on the circle, so the constraint is met there and f = -cos(2.5), about 0.8. The
  // solution is (1, 0) with f = -1.
  std::vector<double> x = {std::cos(2.5), std::sin(2.5)}, g(2), c(1), cn(6), w(VF13WorkLength(N, M));
  std::vector<int> iw(3);
  double f = 0.0;
  auto eval = [&]() {
    f = 2 * (x[0] * x[0] + x[1] * x[1] - 1) - x[0];
    g[0] = 4 * x[0] - 1;
    g[1] = 4 * x[1];
    c[0] = x[0] * x[0] + x[1] * x[1] - 1;
    cn[0] = 2 * x[0];
    cn[1] = 2 * x[1];
  };
  eval();
  // The start point is included because it can itself be the best point that is restored.
  std::vector<std::vector<double>> evaluated = {x};
  VF13State st;
  int info = -1, restores = 0;
  const int offXbest = M + 2 * (N + 1) + M;
  for (int k = 0; k < 1000 && info <= 0; ++k) {
    VF13AD(N, M, 1, x.data(), f, g.data(), c.data(), cn.data(), lcn, 1000, 1e-12, -1, info, w.data(), int(w.size()),
           iw.data(), st);
    if (info != 0) break;
    // STATE is -1 when the x just returned is the stored best point and not a new trial. It must
    // equal the workspace copy and an earlier evaluated point exactly; rebuilding it from base and
    // step could differ in the last bits.
    if (st.STATE == -1) {
      ++restores;
      EXPECT_EQ(x[0], w[offXbest]);
      EXPECT_EQ(x[1], w[offXbest + 1]);
      bool seenBefore = false;
      for (const auto& e : evaluated) seenBefore |= e == x;
      EXPECT_TRUE(seenBefore);
    }
    eval();
    evaluated.push_back(x);
  }
  // Without at least one restore the checks inside the loop would not have run and the test would
  // prove nothing about them.
  EXPECT_GE(restores, 1);
  ASSERT_EQ(info, 1);
  EXPECT_NEAR(x[0], 1.0, 1e-8);
  EXPECT_NEAR(x[1], 0.0, 1e-8);
}
