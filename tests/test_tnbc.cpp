// Bound-constrained truncated Newton: known solutions of standard test
// problems, statuses, report lines, the inner iteration, the line search and
// the vector kernels.
#include <gtest/gtest.h>

#include "test_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "control/units.h"
#include "line_pattern.h"
#include "localopt/tnbc.h"

using namespace torvan;

namespace {

using testing_files::Pattern;
using testing_files::ReportFile;

// The tests fill this aggregate by position, so a new field belongs at the end. sol may stay empty
// where a test does not compare against it, as in the "wrong" case below.
struct Case {
  const char* name;
  int N;
  // x0 may lie outside lo and hi: HS45 starts at 2 for the first variable, whose upper bound is 1,
  // and relies on the solver to move it.
  std::vector<double> x0, lo, hi, sol;
  double fsol;
  TNObjective fn;
};

// f = 2 - x1 x2 x3 x4 x5 / 120. Each component grows towards its upper bound to lower f; at
// (1,2,3,4,5) the product is 120 and f = 1.
void Hs45(int, double* x, double& f, double* g) {
  double prod = 1.0;
  for (int i = 0; i < 5; ++i) prod *= x[i];
  f = 2.0 - prod / 120.0;
  for (int i = 0; i < 5; ++i) {
    // The product of the other four factors is formed anew instead of dividing prod by x[i],
    // because 0 is the lower bound of each variable and the division would then be 0/0.
    double p = 1.0;
    for (int j = 0; j < 5; ++j)
      if (j != i) p *= x[j];
    g[i] = -p / 120.0;
  }
}

// At the tabulated solution x1 - x2 = 1 and x1 + x2 = -2 pi/3, so the cosine is -1/2 and both
// components vanish: -0.5 + 2 - 1.5 = 0 and -0.5 - 2 + 2.5 = 0. The bounds are inactive there.
void Hs5(int, double* x, double& f, double* g) {
  const double s = std::sin(x[0] + x[1]), c = std::cos(x[0] + x[1]), d = x[0] - x[1];
  f = s + d * d - 1.5 * x[0] + 2.5 * x[1] + 1.0;
  g[0] = c + 2 * d - 1.5;
  g[1] = c - 2 * d + 2.5;
}

// With x1 capped at 0.5 the best point is (0.5, 0.25): a = 0 and b = 0.5 give f = 0.25, and g[0] =
// -1 still pushes against the upper bound. Without that cap the minimum is 0 at (1,1).
void Rosenbrock(int, double* x, double& f, double* g) {
  const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
  f = 100.0 * a * a + b * b;
  g[0] = -400.0 * a * x[0] - 2.0 * b;
  g[1] = 200.0 * a;
}

// Other tests pick entries by index: 0 for HS45, 2 for the bounded Rosenbrock problem and 3 for
// the interior one. New cases go at the end.
std::vector<Case> Cases() {
  const double pi = std::numbers::pi;
  return {
      {"HS45", 5, {2, 2, 2, 2, 2}, {0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 1.0, Hs45},
      {"HS5", 2, {0, 0}, {-1.5, -3}, {4, 3}, {-pi / 3 + 0.5, -pi / 3 - 0.5}, -std::sqrt(3.0) / 2 - pi / 3, Hs5},
      {"RosenbrockUpperBound", 2, {-1.2, 1}, {-2, -2}, {0.5, 2}, {0.5, 0.25}, 0.25, Rosenbrock},
      {"RosenbrockInterior", 2, {3, 3}, {0, 0}, {6, 6}, {1, 1}, 0.0, Rosenbrock},
  };
}

struct TnRun {
  // No test expects 99, so a status the solver leaves unset makes the comparison fail.
  int status = 99;
  std::vector<double> x, g;
  std::vector<int> ipivot;
  double f = 0.0;
  int evals = 0;
};

// Runs the solver on copies of the start point and returns what it left behind. A negative maxEval
// stands for 150 N, whereas 0 is passed on as it is, which the argument test needs. lwShort lowers
// only the length reported to the solver; the array itself keeps its full 14 N elements.
TnRun RunBC(const Case& c, int msg = 1, int maxEval = -1, int lwShort = 0, double eta = 0.25,
            double xtol = 3.162277660168379e-08, double stepmx = 10.0) {
  TnRun r;
  const int N = c.N;
  r.x = c.x0;
  r.g.assign(N, 0.0);
  // The value 7 is not one of the bound states -1, 0, 1 and 2 that the tests use, so an entry that
  // was not written can be told apart.
  r.ipivot.assign(N, 7);
  std::vector<double> w(14 * N, 0.0);
  // Counts the evaluations the solver itself asks for, Hessian products by gradient differences
  // included. It refers to the local r, so it must not outlive this call.
  TNObjective counted = [&](int n, double* x, double& f, double* g) {
    ++r.evals;
    c.fn(n, x, f, g);
  };
  std::vector<double> g0(N);
  // This goes to c.fn directly, so evals stays at 0 when the solver stops at its argument checks.
  // The gradient lands in g0, which leaves r.g at zero on entry.
  c.fn(N, r.x.data(), r.f, g0.data());  // reference value at the start point
  // The inner iteration limit is N/2 kept within 1 and 50: 2 for N = 5 and 1 for N = 2 or N = 1. A
  // limit of 0 therefore needs a direct call, as in the single-variable test.
  TruncNewtonBC(r.status, N, r.x.data(), r.f, r.g.data(), w.data(), 14 * N - lwShort, counted, c.lo.data(), c.hi.data(),
                r.ipivot.data(), msg, std::clamp(N / 2, 1, 50), maxEval < 0 ? 150 * N : maxEval, eta, stepmx, 1e-15,
                xtol);
  return r;
}

}  // namespace

TEST(TruncNewtonBC, KnownSolutions) {
  for (const Case& c : Cases()) {
    TnRun r = RunBC(c, 0);
    EXPECT_EQ(r.status, 0) << c.name;
    // Near an interior minimum f changes with the square of the error in x, so 1e-5 in x goes with
    // the much tighter 1e-9 in f below.
    for (int i = 0; i < c.N; ++i) EXPECT_NEAR(r.x[i], c.sol[i], 1e-5) << c.name << " x" << i;
    EXPECT_NEAR(r.f, c.fsol, 1e-9) << c.name;
    for (int i = 0; i < c.N; ++i) {
      // The bounds are compared without a tolerance: the returned point may not overshoot by even
      // one rounding error.
      EXPECT_GE(r.x[i], c.lo[i]) << c.name;
      EXPECT_LE(r.x[i], c.hi[i]) << c.name;
    }
  }
}

// Exact equality is intended. A variable that reaches a bound has to hold the bound's own value,
// not a sum of steps that comes close to it, and its ipivot entry has to be 1, the mark for an
// upper bound.
TEST(TruncNewtonBC, Hs45EndsWithEveryVariableOnItsUpperBound) {
  TnRun r = RunBC(Cases()[0], 0);
  ASSERT_EQ(r.status, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.x[i], i + 1.0);
    EXPECT_EQ(r.ipivot[i], 1);
  }
}

TEST(TruncNewtonBC, HeaderAndMonitorLines) {
  // The report file has to exist before the run whose lines it is to collect.
  ReportFile rep;
  TnRun r = RunBC(Cases()[0], 1);
  ASSERT_EQ(r.status, 0);
  const auto lines = rep.Lines();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "  NIT   NF   CG         F                     GTG");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "");
  // Start point projected to (1,2,2,2,2): x1 and x2 stay on their upper
  // bounds, the free gradient is -16/240 three times.
  EXPECT_EQ(lines[5], "    0    1    0  1.866666666666667D+00   1.33333333D-02");
  // Three counters of width 4, then F with 15 decimals and GTG with 8, both with a D exponent.
  // Each number keeps one column for its sign, so columns do not shift when F turns negative.
  const Pattern mon(R"( [ \d]{4} [ \d]{4} [ \d]{4} [ -]\d\.\d{15}D[+-]\d\d  [ -]\d\.\d{8}D[+-]\d\d)");
  int nit = 0;
  for (size_t k = 5; k < lines.size(); ++k) {
    ASSERT_TRUE(mon.Matches(lines[k])) << lines[k];
    // Columns 1 to 4 hold NIT. Counting up from 0 shows that print level 1 gives one line per
    // iteration, with no gap and no repeated last line on success.
    EXPECT_EQ(std::stoi(lines[k].substr(1, 4)), nit++);
  }
  // F starts after the three counters, 3 * 5 characters, and one blank, hence at 16. It takes 22
  // characters: sign, digit, point, 15 decimals and a four-character exponent.
  EXPECT_EQ(lines.back().substr(16, 22), " 1.000000000000000D+00");
}

// Each row breaks one rule and keeps the other arguments acceptable, so status -1 can be traced to
// that rule. The checks run after the start point is projected and the header is written, but
// before the objective is called.
TEST(TruncNewtonBC, BadArgumentsGiveStatusMinusOneBeforeAnyEvaluation) {
  struct Bad {
    const char* what;
    int maxEval, lwShort;
    double eta, xtol, stepmx;
  };
  const Bad bad[] = {
      {"LsAccuracy 1", 10, 0, 1.0, 1e-8, 10.0},
      {"LsAccuracy < 0", 10, 0, -0.1, 1e-8, 10.0},
      {"MaxEval 0", 0, 0, 0.25, 1e-8, 10.0},
      {"LW one short", 10, 1, 0.25, 1e-8, 10.0},
      {"negative XTolerance", 10, 0, 0.25, -1e-3, 10.0},
      {"MaxStep below rtol", 10, 0, 0.25, 1e-3, 1e-4},
  };
  Case c = Cases()[0];
  for (const Bad& b : bad) {
    ReportFile rep;
    TnRun r = RunBC(c, 1, b.maxEval, b.lwShort, b.eta, b.xtol, b.stepmx);
    EXPECT_EQ(r.status, -1) << b.what;
    EXPECT_EQ(r.evals, 0) << b.what;
    // HS45 starts x1 at 2 with upper bound 1.
    EXPECT_EQ(r.x[0], 1.0) << b.what;  // moved into its bounds
    EXPECT_EQ(r.ipivot[0], 1) << b.what;
    const auto lines = rep.Lines();
    ASSERT_EQ(lines.size(), 5u) << b.what;  // the header only
    EXPECT_EQ(lines[2].substr(0, 5), "  NIT");
  }
  // XTolerance below FAccuracy in magnitude is replaced, not refused.
  TnRun r = RunBC(c, 0, -1, 0, 0.25, -1e-16);
  // The magnitude 1e-16 lies below the accuracy 1e-15 that RunBC passes, whereas the row with
  // -1e-3 lies above it and is refused.
  EXPECT_EQ(r.status, 0);
}

// The second variable has lower bound 2 and upper bound 1. This check comes before the header, so
// the message is the only line, unlike the five header lines left by bad arguments.
TEST(TruncNewtonBC, InfeasibleBoundsStopBeforeEvaluation) {
  ReportFile rep;
  Case c = Cases()[3];
  c.lo = {0, 2};
  c.hi = {6, 1};
  TnRun r = RunBC(c, 1);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.evals, 0);
  const auto lines = rep.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], " THERE IS NO FEASIBLE POINT; TERMINATING ALGORITHM");
}

TEST(TruncNewtonBC, StartPointAcceptedAndEqualBounds) {
  // A minimum of the free variable with the second one fixed by equal bounds.
  Case c{"fixed", 2, {1.0, 0.7}, {-5, 0.7}, {5, 0.7}, {1.0, 0.7}, 0.0, [](int, double* x, double& f, double* g) {
           f = (x[0] - 1) * (x[0] - 1) + 3 * x[1];
           g[0] = 2 * (x[0] - 1);
           g[1] = 3.0;
         }};
  TnRun r = RunBC(c, 0);
  EXPECT_EQ(r.status, 0);
  // The gradient at the start is (0, 3) and its second component belongs to a fixed variable, so
  // the projected gradient is already zero and the first evaluation decides.
  EXPECT_EQ(r.evals, 1);
  // Equal bounds get their own mark 2 instead of -1 or 1, because such a variable can never be
  // released.
  EXPECT_EQ(r.ipivot[1], 2);
  EXPECT_EQ(r.g[1], 0.0);  // projected gradient
  EXPECT_NEAR(r.f, 2.1, 1e-15);

  // Now the fixed variable starts at 2.0, away from its bounds. It must be set to exactly 0.7 and
  // stay there while the free one travels from -3 to 1.
  c.x0 = {-3.0, 2.0};
  r = RunBC(c, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.x[1], 0.7);
  EXPECT_NEAR(r.x[0], 1.0, 1e-6);
}

TEST(TruncNewtonBC, EvaluationLimitReturnsStartOfLastPass) {
  ReportFile rep;
  Case c = Cases()[3];
  c.lo = {-5, -5};
  c.hi = {5, 5};
  c.x0 = {-1.2, 1.0};
  // Five evaluations are too few to get from (-1.2, 1) to (1, 1), so the run ends with status 2.
  TnRun r = RunBC(c, 1, 5);
  EXPECT_EQ(r.status, 2);
  double fx, g[2];
  Rosenbrock(2, r.x.data(), fx, g);
  // x has already moved on to a lower point while r.f has not. A caller that wants matching values
  // after status 2 has to evaluate again at x.
  EXPECT_GT(r.f, fx);  // F is the value at the start of the last pass
  const auto lines = rep.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 1], lines[lines.size() - 2]);  // the repeat carries the older F
  // The first 15 characters are the three counters, which agree; only the columns after them can
  // differ.
  EXPECT_EQ(lines[lines.size() - 1].substr(0, 15), lines[lines.size() - 2].substr(0, 15));
}

TEST(TruncNewtonBC, DriversConvergeAndWriteClosingReports) {
  ReportFile rep;
  const Case c = Cases()[0];
  // The driver takes the same workspace as the full call, 14 * 5 = 70, and chooses tolerances and
  // limits by itself.
  std::vector<double> x = c.x0, g(5), w(70);
  std::vector<int> ipiv(5);
  double f = 0.0;
  int ierr = 99;
  TruncNewtonBCDriver(ierr, 5, x.data(), f, g.data(), w.data(), 70, c.fn, c.lo.data(), c.hi.data(), ipiv.data());
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(f, 1.0, 1e-12);
  auto lines = rep.Lines();
  ASSERT_GE(lines.size(), 10u);
  // Indices count from the end because the number of monitor lines depends on the iterations. The
  // tail has ten lines: two blank, the value, two headings and five components.
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 10], "");
  EXPECT_EQ(lines[n - 9], "");
  EXPECT_EQ(lines[n - 8], "OPTIMAL FUNCTION VALUE =  1.000000000000000D+00");
  EXPECT_EQ(lines[n - 7], "          CURRENT SOLUTION IS (AT MOST 10 COMPONENTS)");
  EXPECT_EQ(lines[n - 6], "              I           X(I)");
  EXPECT_EQ(lines[n - 5], "              1   1.000000000000000D+00");
  EXPECT_EQ(lines[n - 1], "              5   5.000000000000000D+00");

  // Unconstrained variant: its own header and monitor layout.
  ReportFile rep2;
  std::vector<double> xr = {-1.2, 1.0}, gr(2), wr(28);
  double fr = 0.0;
  TruncNewtonDriver(ierr, 2, xr.data(), fr, gr.data(), wr.data(), 28, Rosenbrock);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(xr[0], 1.0, 1e-5);
  EXPECT_NEAR(xr[1], 1.0, 1e-5);
  lines = rep2.Lines();
  ASSERT_GE(lines.size(), 6u);
  // The NIT column is 3 wide here instead of 4, so header and monitor lines are one character
  // shorter than in the bounded variant.
  EXPECT_EQ(lines[2], " NIT   NF   CG         F                     GTG");
  const Pattern mon(R"( [ \d]{3} [ \d]{4} [ \d]{4} [ -]\d\.\d{15}D[+-]\d\d  [ -]\d\.\d{8}D[+-]\d\d)");
  EXPECT_TRUE(mon.Matches(lines[5])) << lines[5];
  EXPECT_EQ(lines[5].substr(0, 14), "   0    1    0");

  // A status other than 0 is reported first.
  ReportFile rep3;
  std::vector<double> xs = {1.0, 1.0};
  // Length 27 is one short of 14 * 2, which forces status -1. The closing report then follows the
  // five header lines directly, since no monitor line was written.
  TruncNewtonDriver(ierr, 2, xs.data(), fr, gr.data(), wr.data(), 27, Rosenbrock);
  EXPECT_EQ(ierr, -1);
  lines = rep3.Lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "ERROR CODE = -1");
}

TEST(TruncNewtonBC, LineSearchFailureGivesStatusThreeAndRepeatsTheLastLine) {
  // The gradient has the wrong sign: no lower point along any direction.
  ReportFile rep;
  Case c{"wrong", 2, {1.0, 0.5}, {-10, -10}, {10, 10}, {}, 0.0, [](int, double* x, double& f, double* g) {
           f = x[0] * x[0] + x[1] * x[1];
           g[0] = -2 * x[0];
           g[1] = -2 * x[1];
         }};
  TnRun r = RunBC(c, 1, 300);
  EXPECT_EQ(r.status, 3);
  // After twenty rejected trial points x must be the start point again, compared exactly, and f
  // its value 1 + 0.25 = 1.25.
  EXPECT_EQ(r.x, c.x0);
  EXPECT_EQ(r.f, 1.25);
  EXPECT_EQ(r.evals, 1 + 1 + 20);  // start, one Hessian product, twenty trial points
  // NF shows 21, not 22: the evaluation spent on the Hessian product is counted under CG. GTG is 2
  // * 2 + 1 * 1 = 5. The last line repeats unchanged because F did not move.
  const std::vector<std::string> want = {"",
                                         "",
                                         "  NIT   NF   CG         F                     GTG",
                                         "",
                                         "",
                                         "    0    1    0  1.250000000000000D+00   5.00000000D+00",
                                         "    1   21    1  1.250000000000000D+00   5.00000000D+00",
                                         "    1   21    1  1.250000000000000D+00   5.00000000D+00"};
  EXPECT_EQ(rep.Lines(), want);
}

TEST(TruncNewtonBC, NotesAtPrintLevelThree) {
  // f = -x1 - x2 on the unit square: the first step ends on the bound of x1
  // (a constraint added while the diagonal preconditioner is still trivial),
  // the second on that of x2.
  ReportFile rep;
  Case c{"linear", 2, {0.5, 0.25}, {0, 0}, {1, 1}, {1, 1}, -2.0, [](int, double* x, double& f, double* g) {
           f = -x[0] - x[1];
           g[0] = -1.0;
           g[1] = -1.0;
         }};
  TnRun r = RunBC(c, 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.x, c.sol);
  EXPECT_EQ(r.f, -2.0);
  EXPECT_EQ(r.ipivot, (std::vector<int>{1, 1}));
  // From (0.5, 0.25) the step along (1, 1), norm 1.4142, stops after 0.5 at (1, 0.75) with f =
  // -1.75. Then only x2 is free: direction (0, 1), step 0.25, f = -2. The curvature of a linear
  // function is 0, hence the note on definiteness in both passes.
  const std::vector<std::string> want = {"",
                                         "",
                                         "  NIT   NF   CG         F                     GTG",
                                         "",
                                         "",
                                         "    0    1    0 -7.500000000000000D-01   2.00000000D+00",
                                         "           HESSIAN NOT POSITIVE-DEFINITE",
                                         " ",
                                         "        MODLAN TRUNCATED AFTER   1 ITERATIONS  RNORM =   0.000000D+00",
                                         "        LINESEARCH RESULTS:  ALPHA,PNORM  5.0000D-01  1.4142D+00",
                                         "    1    2    1 -1.750000000000000D+00   1.00000000D+00",
                                         " UPD1 IS TRUE - TRIVIAL PRECONDITIONING",
                                         " NEWCON IS TRUE - CONSTRAINT ADDED IN LINESEARCH",
                                         "           HESSIAN NOT POSITIVE-DEFINITE",
                                         " ",
                                         "        MODLAN TRUNCATED AFTER   1 ITERATIONS  RNORM =   0.000000D+00",
                                         "        LINESEARCH RESULTS:  ALPHA,PNORM  2.5000D-01  1.0000D+00",
                                         "    2    3    2 -2.000000000000000D+00   0.00000000D+00"};
  EXPECT_EQ(rep.Lines(), want);
}

TEST(TruncNewtonBC, FirstEvaluationSetsTheCounters) {
  int calls = 0;
  const TNObjective fn = [&calls](int, double* x, double& f, double* g) {
    ++calls;
    f = x[0] * x[0] + 3.0;
    g[0] = 2.0 * x[0];
  };
  // The outputs start with values the call must replace. At x = 2 the function gives 7 and the
  // gradient 4; f, fold and flast must agree afterwards, and the first evaluation counts as nf =
  // 1.
  double x = 2.0, g = 0.0, f = -1.0, fold = -1.0, flast = -1.0;
  int nf = 9, nit = 9, cg = 9;
  TNInitEval(1, &x, &g, fn, f, fold, flast, nf, nit, cg);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f, 7.0);
  EXPECT_EQ(g, 4.0);
  EXPECT_EQ(fold, 7.0);
  EXPECT_EQ(flast, 7.0);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(nit, 0);
  EXPECT_EQ(cg, 0);
}

TEST(TruncNewtonBC, ConvergenceTestReleasesOneBoundOrDecides) {
  // Tolerances: the tolerance test passes with a short step, a small decrease
  // and a small projected gradient; the gradient test alone with GTG tiny.
  const TNTestValues tight{1.0, -1.0, 1e-12, 1.0, 1.0, 1e-20, 2.0, 1e-12, 1e-8, 1e-15, 1e-10, 1e-15};
  // Differs from tight in the third value alone, 1.0 instead of 1e-12, which is enough to turn
  // Converged into Continue.
  const TNTestValues longStep{1.0, -1.0, 1.0, 1.0, 1.0, 1e-20, 2.0, 1e-12, 1e-8, 1e-15, 1e-10, 1e-15};
  const TNTestValues gradOnly{1.0, -1.0, 1.0, 1.0, 1.0, 1.0, 2.0, 1e-40, 1e-8, 1e-15, 1e-10, 1e-15};
  // Hides the outer Case within this test. pivotAfter and flastAfter are needed because the
  // routine changes both arguments in place when it releases a bound.
  struct Case {
    const char* name;
    std::vector<int> pivot;
    std::vector<double> G;
    double flast;
    TNTestValues v;
    TNTest result;
    std::vector<int> pivotAfter;
    double flastAfter;
  };
  // Status -1 at the lower bound, 1 at the upper: t = -status*G < 0 means the
  // gradient pulls the variable into the interior.
  const std::vector<Case> cases = {
      {"free, converged", {0, 0}, {1e-11, 0.0}, 5.0, tight, TNTest::Converged, {0, 0}, 5.0},
      {"free, long step", {0, 0}, {1e-11, 0.0}, 5.0, longStep, TNTest::Continue, {0, 0}, 5.0},
      {"free, tiny gradient", {0, 0}, {0.0, 0.0}, 5.0, gradOnly, TNTest::Converged, {0, 0}, 5.0},
      {"bounds hold", {-1, 1}, {2.0, -3.0}, 5.0, tight, TNTest::Converged, {-1, 1}, 5.0},
      {"most negative released", {-1, 1, -1}, {-2.0, 3.0, -1.0}, 5.0, tight, TNTest::Released, {-1, 0, -1}, 1.0},
      {"first of equals released", {-1, -1}, {-2.0, -2.0}, 5.0, tight, TNTest::Released, {0, -1}, 1.0},
      {"decrease since the last release", {-1}, {-2.0}, 0.5, tight, TNTest::Continue, {-1}, 0.5},
      {"equal bounds never released", {2}, {-2.0}, 5.0, tight, TNTest::Converged, {2}, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> piv = c.pivot;
    double flast = c.flast;
    EXPECT_EQ(TNConvergenceTest(static_cast<int>(piv.size()), c.G.data(), piv.data(), flast, c.v), c.result);
    EXPECT_EQ(piv, c.pivotAfter);
    EXPECT_EQ(flast, c.flastAfter);
  }
  // Without bounds a multiplier means nothing: only the tolerances decide.
  double flast = 5.0;
  const double G[1] = {-2.0};
  EXPECT_EQ(TNConvergenceTest(1, G, nullptr, flast, tight), TNTest::Converged);
}

TEST(TruncNewtonInner, ReportLinesAtHighPrintModes) {
  // Print mode 2 (print level 5): entry line, diagonal range, iteration and
  // step lines of the inner iteration.
  ReportFile rep;
  Case c = Cases()[2];
  TnRun r = RunBC(c, 5);
  EXPECT_EQ(r.status, 0);
  const auto lines = rep.Lines();
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[6], " ");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], " ENTERING MODLNP");
  EXPECT_EQ(lines[9], " ");
  EXPECT_EQ(lines[10], "");
  // All three numbers are 1 because the first pass works with a unit diagonal.
  EXPECT_EQ(lines[11], "        DMIN =  1.0000D+00  DMAX =  1.0000D+00 COND =  1.0000D+00");
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13], " ");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], " ### ITERATION  1 ###");
  EXPECT_TRUE(Pattern(R"( ALPHA [ -]\d\.\d{8}D[+-]\d\d)").Matches(lines[16])) << lines[16];
}

// f = (x - 2)^2 (1 + x^2) has its minimum 0 at x = 2, inside the bounds. With the inner limit 0
// the solver must still obtain a usable direction.
TEST(TruncNewtonBC, SingleVariableWithInnerLimitZeroStillConverges) {
  Case c{"1d", 1, {5.0}, {0.0}, {6.0}, {2.0}, 0.0, [](int, double* x, double& f, double* g) {
           f = (x[0] - 2) * (x[0] - 2) * (1 + x[0] * x[0]);
           g[0] = 2 * (x[0] - 2) * (1 + x[0] * x[0]) + 2 * x[0] * (x[0] - 2) * (x[0] - 2);
         }};
  std::vector<double> x = c.x0, g(1), w(14);
  std::vector<int> ipiv(1);
  double f = 0.0;
  int ierr = 99;
  TruncNewtonBC(ierr, 1, x.data(), f, g.data(), w.data(), 14, c.fn, c.lo.data(), c.hi.data(), ipiv.data(), 0, 0, 150,
                0.25, 10.0, 1e-15, 3.162277660168379e-08);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(x[0], 2.0, 1e-6);
}

TEST(TruncNewtonInner, MaxInnerZeroAndNegativeCurvature) {
  const int N = 2;
  std::vector<double> w(14 * N, 0.0);
  const TNPointers ptr = TNSetPointers(N);
  EXPECT_EQ(ptr.required, 28);
  // The search direction starts at offset 12 N of the workspace, 24 for N = 2; the tests read it
  // there after the call.
  EXPECT_EQ(ptr.lpk, 12 * N);
  double x[2] = {1.0, 2.0}, g[2] = {-2.0, -4.0};  // f = -(x1^2 + x2^2)
  TNObjective concave = [](int, double* xx, double& f, double* gg) {
    f = -(xx[0] * xx[0] + xx[1] * xx[1]);
    gg[0] = -2 * xx[0];
    gg[1] = -2 * xx[1];
  };
  int piv[2] = {0, 0};
  MODLNPArgs a;
  a.modet = -1;
  a.MaxInner = 0;
  a.iPivot = piv;
  a.FAccuracy = 1e-15;
  a.gnorm = std::sqrt(20.0);
  a.xnorm = std::sqrt(5.0);
  for (int i = 0; i < N; ++i) {
    w[ptr.ldiagb + i] = 1.0;
    // The value 42 marks the direction and gtp, so the first call with MaxInner = 0 can be seen to
    // return without writing either.
    w[ptr.lpk + i] = 42.0;
  }
  int cg = 0;
  double gtp = 42.0;
  MODLNP(N, w.data(), ptr, x, g, a, cg, gtp, concave);
  EXPECT_EQ(gtp, 42.0);
  EXPECT_EQ(w[ptr.lpk], 42.0);
  EXPECT_EQ(cg, 0);

  // Opened after the first call, so the three lines belong to the second one only.
  ReportFile rep;
  a.MaxInner = 5;
  MODLNP(N, w.data(), ptr, x, g, a, cg, gtp, concave);
  EXPECT_EQ(cg, 1);
  EXPECT_EQ(w[ptr.lpk], 2.0);  // -M^-1 G with the unit diagonal
  EXPECT_EQ(w[ptr.lpk + 1], 4.0);
  // The direction (2, 4) times the gradient (-2, -4) is -4 - 16 = -20. Negative curvature shows at
  // the first product, so cg is 1 and the scaled steepest descent step is kept.
  EXPECT_EQ(gtp, -20.0);
  const auto lines = rep.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "           HESSIAN NOT POSITIVE-DEFINITE");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], "        MODLAN TRUNCATED AFTER   1 ITERATIONS  RNORM =   0.000000D+00");
}

TEST(TruncNewtonInner, QuadraticGivesNewtonStepWithFixedComponentsZero) {
  // f = 0.5 x'Ax with A SPD; variable 2 fixed at a bound.
  const int N = 3;
  static const double A[9] = {4, 1, 0, 1, 3, 0.5, 0, 0.5, 2};
  TNObjective quad = [](int, double* x, double& f, double* g) {
    f = 0.0;
    for (int i = 0; i < 3; ++i) {
      g[i] = 0.0;
      // A is stored by columns. f uses g[i] only once its inner sum is complete.
      for (int k = 0; k < 3; ++k) g[i] += A[i + 3 * k] * x[k];
      f += 0.5 * x[i] * g[i];
    }
  };
  double x[3] = {1.0, -2.0, 0.5}, g[3], f;
  quad(N, x, f, g);
  int piv[3] = {0, 0, 1};
  // The caller passes the projected gradient, with 0 for the fixed variable. Here it is (2, -4.75,
  // 0), which gives the step (-10.75/11, 21/11), about (-0.977, 1.909).
  double gp[3] = {g[0], g[1], 0.0};
  std::vector<double> w(14 * N, 0.0);
  const TNPointers ptr = TNSetPointers(N);
  for (int i = 0; i < N; ++i) w[ptr.ldiagb + i] = 1.0;
  MODLNPArgs a;
  a.modet = -2;
  a.MaxInner = 10;
  a.iPivot = piv;
  a.FAccuracy = 1e-15;
  a.gnorm = std::sqrt(gp[0] * gp[0] + gp[1] * gp[1]);
  a.xnorm = std::sqrt(5.25);
  int cg = 0;
  double gtp = 0.0;
  MODLNP(N, w.data(), ptr, x, gp, a, cg, gtp, quad);
  const double* p = w.data() + ptr.lpk;
  EXPECT_EQ(p[2], 0.0);
  // Newton step of the free 2x2 block: A11 p = -g
  const double det = 4 * 3 - 1 * 1;
  const double p0 = -(3 * gp[0] - 1 * gp[1]) / det, p1 = -(-1 * gp[0] + 4 * gp[1]) / det;
  EXPECT_NEAR(p[0], p0, 1e-5);
  EXPECT_NEAR(p[1], p1, 1e-5);
  EXPECT_NEAR(gtp, gp[0] * p[0] + gp[1] * p[1], 1e-12);
  EXPECT_GE(cg, 1);
  // The free block has dimension 2, and conjugate gradients need at most two iterations for it.
  EXPECT_LE(cg, 2);
}

TEST(TruncNewtonInner, BfgsVectorUpdateSatisfiesSecantCondition) {
  const int N = 3;
  const double s[3] = {0.3, -1.0, 2.0}, y[3] = {1.0, -0.5, 1.5};
  const double Hd[3] = {2.0, 0.5, 1.0};  // H diagonal
  double hy[3], out[3];
  double ys = 0.0, yhy = 0.0;
  for (int i = 0; i < N; ++i) {
    hy[i] = Hd[i] * y[i];
    ys += y[i] * s[i];
    yhy += y[i] * hy[i];
  }
  // The vector to be multiplied is y itself, so hy, ys and yhy each appear twice. The updated
  // matrix must map y back to s. Here ys = 0.3 + 0.5 + 3 = 3.8 and yhy = 2 + 0.125 + 2.25 = 4.375.
  TNBFGSUpdateVec(N, 1.0, s, y, hy, hy, ys, yhy, ys, yhy, out);
  for (int i = 0; i < N; ++i) EXPECT_NEAR(out[i], s[i], 1e-14);
  double v[3] = {1, 2, 3};
  NegateVector(3, v);
  EXPECT_EQ(v[2], -3.0);
}

TEST(TruncNewtonLineSearch, FindsLowerPointAndRejectsBadStarts) {
  // Along p from x = 0 for f = (x - 3)^2: minimum at alpha = 3 with p = 1.
  TNObjective f1 = [](int, double* x, double& f, double* g) {
    f = (x[0] - 3) * (x[0] - 3);
    g[0] = 2 * (x[0] - 3);
  };
  const double eps = MachineEps(), small = eps * eps;
  double X[1] = {0.0}, G[1] = {-6.0}, p[1] = {1.0}, W[2];
  double f = 9.0, alpha = 1.0, reltol = 1e-8, abstol = 1e-12;
  int numf = 0, status = 9;
  TNLineSearch(1, f1, small, eps, reltol, abstol, 1e-17, 0.25, 10.0, p, -6.0, X, f, alpha, G, numf, status, W);
  EXPECT_EQ(status, 0);
  EXPECT_LT(f, 9.0 * 0.25);
  // The start is 0 and p is 1, so the point and the step length are the same number.
  EXPECT_EQ(X[0], alpha);
  EXPECT_LE(std::fabs(G[0]), 0.25 * 6.0);  // the directional derivative has fallen enough
  EXPECT_GT(numf, 0);
  EXPECT_LE(numf, 20);

  // The step bound cuts the first trial step.
  X[0] = 0.0;
  G[0] = -6.0;
  f = 9.0;
  alpha = 5.0;
  reltol = 1e-8;
  abstol = 1e-12;
  TNLineSearch(1, f1, small, eps, reltol, abstol, 1e-17, 0.25, 1.0, p, -6.0, X, f, alpha, G, numf, status, W);
  EXPECT_EQ(status, 0);
  // The requested step 5 is cut to the bound 1.0, since p has norm 1. The minimum at 3 lies beyond
  // it, so the search ends on the bound with status 0.
  EXPECT_NEAR(alpha, 1.0, 1e-12);
  EXPECT_LE(alpha, 1.0);

  // An ascent direction returns at once.
  X[0] = 0.0;
  f = 9.0;
  alpha = 1.0;
  // The slope argument 6.0 alone marks this as ascent; G keeps its negative value from the search
  // before. No evaluation is made, hence numf = 0.
  TNLineSearch(1, f1, small, eps, reltol, abstol, 1e-17, 0.25, 10.0, p, 6.0, X, f, alpha, G, numf, status, W);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(numf, 0);
  EXPECT_EQ(X[0], 0.0);

  // A flat function: no lower point.
  TNObjective flat = [](int, double*, double& ff, double* gg) {
    ff = 1.0;
    gg[0] = -1e-3;
  };
  f = 1.0;
  alpha = 1.0;
  reltol = 1e-8;
  abstol = 1e-12;
  TNLineSearch(1, flat, small, eps, reltol, abstol, 1e-17, 0.25, 10.0, p, -1e-3, X, f, alpha, G, numf, status, W);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(X[0], 0.0);
  EXPECT_EQ(f, 1.0);
}

TEST(TruncNewtonLineSearch, DiagnosticReport) {
  ReportFile rep;
  TNStepState s;
  s.tol = 1e-3;
  s.xmin = 0.5;
  s.a = -0.5;
  s.b = 1.0;
  s.itest = 1;
  s.first = false;
  TNLineSearchReport(s, 0.25, 1e-17);
  const auto lines = rep.Lines();
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[3], " OUTPUT FROM LINEAR SEARCH");
  EXPECT_EQ(lines[4], "  TOL AND EPS");
  EXPECT_EQ(lines[5], "     1.00000000000000D-03     1.00000000000000D-17");
  // The report shows interval ends as positions, with xmin added: -0.5 + 0.5 = 0 and 1.0 + 0.5 =
  // 1.5. The step 0.25 likewise appears below as 0.75.
  EXPECT_EQ(lines[7], "     0.00000000000000D+00     1.50000000000000D+00");
  EXPECT_EQ(lines[15], "     7.50000000000000D-01");
  EXPECT_EQ(lines[17], "  2  1");
}

TEST(TruncNewtonKernels, StridesNormAndEmptyVectors) {
  double x[5] = {1, 2, 3, 4, 5}, y[5] = {10, 20, 30, 40, 50};
  EXPECT_EQ(DotStrided(0, x, 1, y, 1), 0.0);
  EXPECT_EQ(Norm2Scaled(0, x, 1), 0.0);
  double yy[5] = {10, 20, 30, 40, 50};
  AxpyStrided(0, 2.0, x, 1, yy, 1);
  CopyStrided(0, x, 1, yy, 1);
  AddStrided(0, x, 1, yy, 1);
  // Length 0 must leave the target of the three routines above untouched.
  EXPECT_EQ(yy[0], 10.0);
  EXPECT_EQ(DotStrided(5, x, 1, y, 1), 550.0);
  // A negative stride starts at the last of the three elements used, y[2], and walks back to y[0];
  // it does not start at y[4].
  EXPECT_EQ(DotStrided(3, x, 2, y, -1), 1 * 30 + 3 * 20 + 5 * 10.0);  // y from the far end
  AxpyStrided(5, 2.0, x, 1, yy, 1);
  EXPECT_EQ(yy[4], 60.0);
  AddStrided(2, x, 1, yy, 2);
  // The earlier update left 12 and 36 here; stride 2 in the target adds 1 and 2 to elements 0 and
  // 2.
  EXPECT_EQ(yy[0], 13.0);
  EXPECT_EQ(yy[2], 38.0);
  double z[7];
  CopyStrided(5, x, 1, z, 1);
  EXPECT_EQ(z[4], 5.0);
  CopyStrided(3, x, -1, z, 1);
  EXPECT_EQ(z[0], 3.0);
  EXPECT_EQ(Norm2Scaled(2, y + 2, 1), 50.0);
  // Scaled sums keep tiny and huge elements finite and accurate.
  const double tiny[3] = {3e-200, 0.0, 4e-200}, huge[2] = {3e200, 4e200};
  EXPECT_NEAR(Norm2Scaled(3, tiny, 1) / 5e-200, 1.0, 1e-15);
  EXPECT_NEAR(Norm2Scaled(2, huge, 1) / 5e200, 1.0, 1e-15);
  // The two small elements vanish beside 1e25, so the norm is 1e25 times the square root of 1 +
  // 16.
  const double mixed[4] = {1e-12, 3.0, 1e25, 4e25};
  EXPECT_NEAR(Norm2Scaled(4, mixed, 1) / std::sqrt(17.0) / 1e25, 1.0, 1e-15);
  EXPECT_EQ(MachineEps(), 1e-17);
}
