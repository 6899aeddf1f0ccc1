// Limited-memory BFGS and the Moré-Thuente line search.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/units.h"
#include "line_pattern.h"
#include "localopt/lbfgs.h"
#include "localopt/state.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

// Captures everything written on one unit into a file of a private directory.
class UnitCapture {
 public:
  // Opens the unit on out.txt in a folder named after the process id, the suite and the test, so
  // tests run in parallel processes don't share a file. current_test_info() is null outside a
  // running test, so construct this inside a test body. Two captures alive in one test would share
  // the same file.
  explicit UnitCapture(int unit) : unit_(unit) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("torvan_lbfgs_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "out.txt").string();
    OpenUnit(unit_, path_);
  }
  ~UnitCapture() {
    // The unit is closed before its folder is deleted. remove_all gets an error_code because an
    // exception thrown from a destructor would end the program.
    CloseUnit(unit_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Text() {
    // Closing the unit brings buffered output into the file before it is read. The unit is then
    // reopened for appending, so a later Text() returns the earlier output as well: the tests
    // compare with everything written so far, not with what is new since the last call.
    CloseUnit(unit_);
    const std::string text = testing_files::ReadFile(path_);
    OpenUnit(unit_, path_, true);
    return text;
  }

 private:
  int unit_;
  fs::path dir_;
  std::string path_;
};

using testing_files::Lines;

// gLoc.lsp is global: the tests write tolerances, step bounds and units into it, and
// LimitedMemoryBFGS itself may rewrite GTOL. It is reset to its defaults on both sides of a test
// so that no setting leaks into the next one.
class LbfgsTest : public ::testing::Test {
 protected:
  void SetUp() override { gLoc.lsp = LineSearchParams{}; }
  void TearDown() override { gLoc.lsp = LineSearchParams{}; }
};

// ---------------------------------------------------------------------------
// Line search on the test functions of Moré and Thuente (1994).

using Phi = std::function<void(double a, double& f, double& g)>;

// Minimum where a * a = b, at a = 1.414. The slope at 0 is -2 / 4 = -0.5, the value that the
// curvature test scales by gtol.
Phi Phi1() {
  return [](double a, double& f, double& g) {
    const double b = 2.0;
    f = -a / (a * a + b);
    g = (a * a - b) / ((a * a + b) * (a * a + b));
  };
}

// With t = a + 0.004 the slope is t^3 * (5t - 8), zero at t = 1.6, so the minimiser is a = 1.596.
// The slope at 0 is only about -5.1e-7, which makes the curvature condition very tight.
Phi Phi2() {
  return [](double a, double& f, double& g) {
    const double t = a + 0.004;
    f = std::pow(t, 5) - 2.0 * std::pow(t, 4);
    g = 5.0 * std::pow(t, 4) - 8.0 * std::pow(t, 3);
  };
}

Phi Phi3() {
  return [](double a, double& f, double& g) {
    const double b = 0.01, l = 39.0, pi = 3.14159265358979323846;
    double f0, g0;
    if (a <= 1.0 - b) {
      f0 = 1.0 - a;
      g0 = -1.0;
    } else if (a >= 1.0 + b) {
      f0 = a - 1.0;
      g0 = 1.0;
    } else {
      f0 = (a - 1.0) * (a - 1.0) / (2.0 * b) + b / 2.0;
      g0 = (a - 1.0) / b;
    }
    f = f0 + 2.0 * (1.0 - b) / (l * pi) * std::sin(l * pi * a / 2.0);
    g = g0 + (1.0 - b) * std::cos(l * pi * a / 2.0);
  };
}

// Yanai, Ozawa and Kaneko functions.
Phi Yanai(double b1, double b2) {
  // b1 and b2 are captured by value because the returned function outlives this call. The weights
  // are crossed: gam(b1) multiplies the root that contains b2, and gam(b2) the root that contains
  // b1.
  return [b1, b2](double a, double& f, double& g) {
    auto gam = [](double b) { return std::sqrt(1.0 + b * b) - b; };
    const double r1 = std::sqrt((1.0 - a) * (1.0 - a) + b2 * b2), r2 = std::sqrt(a * a + b1 * b1);
    f = gam(b1) * r1 + gam(b2) * r2;
    g = -gam(b1) * (1.0 - a) / r1 + gam(b2) * a / r2;
  };
}

// nfev is the count MCSRCH reports and calls the count of evaluations RunSearch really made; the
// tests require them to agree.
struct SearchResult {
  int info = 0;
  int nfev = 0;
  int calls = 0;
  double stp = 0.0;
  double f = 0.0, g = 0.0;
  double f0 = 0.0, g0 = 0.0;
  double stx = 0.0;  // best step of the search
};

// Runs one line search by reverse communication. MCSRCH evaluates nothing itself: it returns info
// -1 with a new trial point in x, the loop supplies f and g there and calls again, and any other
// info ends the search. Starting at x = 0 along s = 1 makes x equal to the step. maxfev bounds the
// loop.
SearchResult RunSearch(const Phi& phi, double a0, double ftol, double gtol, int maxfev = 20) {
  gLoc.lsp.GTOL = gtol;
  gLoc.lsp.StepMin = 0.0;
  gLoc.lsp.StepMax = 1e10;
  SearchResult r;
  double x = 0.0, s = 1.0, wa = 0.0;
  phi(x, r.f, r.g);
  r.f0 = r.f;
  r.g0 = r.g;
  r.stp = a0;
  // info 0 tells MCSRCH to start a new search; -1 on entry would mean that f and g answer an
  // earlier request.
  r.info = 0;
  MoreThuenteSearch search;
  for (;;) {
    // The same search object, wa and nfev must go into each call of one search, since they carry
    // its state between the evaluations.
    MCSRCH(1, &x, r.f, &r.g, &s, r.stp, ftol, 1e-16, maxfev, r.info, r.nfev, &wa, search, gLoc.lsp);
    // Copied before the exit test, so that stx also holds the best step of the call that ended the
    // search.
    r.stx = search.stx;
    if (r.info != -1) break;
    ++r.calls;
    EXPECT_EQ(x, r.stp);
    phi(x, r.f, r.g);
  }
  return r;
}

// The entries of nfev and stp are in the order of the a0s array in the test; change both together.
struct PublishedCase {
  const char* name;
  int fn;  // 1..3 phi1..phi3, 4..6 Yanai (b1, b2) = (1e-3,1e-3), (1e-2,1e-3), (1e-3,1e-2)
  double ftol, gtol;
  int nfev[4];    // for a0 = 1e-3, 1e-1, 1e1, 1e3
  double stp[4];  // final step, two digits as published
};

Phi PublishedFunction(int fn) {
  switch (fn) {
    case 1:
      return Phi1();
    case 2:
      return Phi2();
    case 3:
      return Phi3();
    case 4:
      return Yanai(1e-3, 1e-3);
    case 5:
      return Yanai(1e-2, 1e-3);
    default:
      return Yanai(1e-3, 1e-2);
  }
}

// The counts are compared exactly, so a change in step selection shows even when the search still
// converges. Example: phi1 from a0 = 10 has the slope 98 / 102^2 = 0.0094, below 0.1 * 0.5 = 0.05,
// and f = -0.098 is far below -0.005, so the first trial is accepted: one evaluation, step 10.
TEST_F(LbfgsTest, McsrchReproducesPublishedEvaluationCounts) {
  const PublishedCase cases[] = {
      {"phi1", 1, 1e-3, 0.1, {6, 3, 1, 4}, {1.4, 1.4, 10, 37}},
      {"phi2", 2, 0.1, 0.1, {12, 8, 8, 11}, {1.6, 1.6, 1.6, 1.6}},
      {"phi3", 3, 0.1, 0.1, {12, 12, 10, 13}, {1.0, 1.0, 1.0, 1.0}},
      {"yanai-1", 4, 1e-3, 1e-3, {4, 1, 3, 4}, {0.085, 0.10, 0.35, 0.83}},
      {"yanai-2", 5, 1e-3, 1e-3, {6, 3, 7, 8}, {0.075, 0.078, 0.073, 0.076}},
      {"yanai-3", 6, 1e-3, 1e-3, {13, 11, 8, 11}, {0.93, 0.93, 0.92, 0.92}},
  };
  const double a0s[4] = {1e-3, 1e-1, 1e1, 1e3};
  for (const auto& c : cases) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(std::string(c.name) + " a0=" + std::to_string(a0s[k]));
      const SearchResult r = RunSearch(PublishedFunction(c.fn), a0s[k], c.ftol, c.gtol);
      EXPECT_EQ(r.info, 1);
      EXPECT_EQ(r.nfev, c.nfev[k]);
      EXPECT_EQ(r.calls, r.nfev);
      // A value rounded to two digits is off by at most 5 percent, the worst case being 1.0 for
      // 0.95 to 1.05; 0.051 leaves a little room above that.
      EXPECT_NEAR(r.stp, c.stp[k], 0.051 * c.stp[k]);
      // Strong Wolfe conditions at the returned step.
      EXPECT_LE(r.f, r.f0 + c.ftol * r.stp * r.g0);
      EXPECT_LE(std::fabs(r.g), c.gtol * std::fabs(r.g0));
    }
  }
}

TEST_F(LbfgsTest, McsrchPublishedDerivativesForPhi1) {
  // Final derivatives of the published table for phi1.
  const double dphi[4] = {-9.2e-3, 4.7e-3, 9.4e-3, 7.3e-4};
  const double a0s[4] = {1e-3, 1e-1, 1e1, 1e3};
  // The signs matter too: from 1e-3 the search stops short of the minimiser 1.414 with a negative
  // slope, from the other three starts beyond it with a positive one.
  for (int k = 0; k < 4; ++k) {
    const SearchResult r = RunSearch(Phi1(), a0s[k], 1e-3, 0.1);
    EXPECT_NEAR(r.g, dphi[k], 0.051 * std::fabs(dphi[k])) << "a0=" << a0s[k];
  }
}

TEST_F(LbfgsTest, McsrchMaxfevMakesLastEvaluationAtBestStep) {
  // phi1 from 1e-3 needs 6 evaluations; with fewer allowed the last one is
  // made at the best step so far and INFO is 3.
  for (int maxfev : {1, 2, 3, 5}) {
    const SearchResult r = RunSearch(Phi1(), 1e-3, 1e-3, 0.1, maxfev);
    EXPECT_EQ(r.info, 3);
    EXPECT_EQ(r.nfev, maxfev);
    // With a limit of 1 the only trial is the start step itself, so there is no earlier trial to
    // go back to and the comparison with stx is left out.
    if (maxfev > 1) {
      EXPECT_EQ(r.stp, r.stx);
      EXPECT_GE(r.stp, 1e-3);
    }
  }
}

TEST_F(LbfgsTest, McsrchRejectsNonDescentDirectionWithoutEvaluation) {
  MoreThuenteSearch search;
  UnitCapture cap(41);
  gLoc.lsp.iErrUnit = 41;
  double x[2] = {1.0, 2.0}, g[2] = {1.0, 0.0}, wa[2] = {0, 0};
  // nfev starts at 7 as a marker: a rejected direction must not reset or raise it.
  int info = 0, nfev = 7;
  double stp = 1.0;
  // The slopes g.s are 1, 0 and 0. A zero slope is refused like a rising one, and the zero vector
  // falls under the same rule.
  for (auto s : {std::vector<double>{1.0, 0.0}, std::vector<double>{0.0, 5.0}, std::vector<double>{0.0, 0.0}}) {
    MCSRCH(2, x, 3.0, g, s.data(), stp, 1e-4, 1e-12, 20, info, nfev, wa, search, gLoc.lsp);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(nfev, 7);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 2.0);
  }
  const std::string msg = "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\n";
  EXPECT_EQ(cap.Text(), msg + msg + msg);

  // Silent with the channel switched off.
  gLoc.lsp.iErrUnit = 0;
  double s[2] = {1.0, 0.0};
  MCSRCH(2, x, 3.0, g, s, stp, 1e-4, 1e-12, 20, info, nfev, wa, search, gLoc.lsp);
  EXPECT_EQ(cap.Text(), msg + msg + msg);
}

TEST_F(LbfgsTest, McsrchImproperInputLeavesInfoUnchanged) {
  MoreThuenteSearch search;
  double x = 0.0, g = -1.0, s = 1.0, wa = 0.0;
  struct Bad {
    double stp, ftol, xtol, gtol, smin, smax;
    int maxfev, n;
  };
  // Each row breaks one rule: stp 0, then ftol, xtol, gtol and StepMin negative, StepMax 1 below
  // StepMin 2, maxfev 0, n 0. The other values of a row are acceptable, so a failure points to one
  // check.
  const Bad bad[] = {
      {0.0, 1e-4, 0, 0.9, 0, 1, 20, 1},  {1.0, -1e-4, 0, 0.9, 0, 1, 20, 1}, {1.0, 1e-4, -1, 0.9, 0, 1, 20, 1},
      {1.0, 1e-4, 0, -0.1, 0, 1, 20, 1}, {1.0, 1e-4, 0, 0.9, -1, 1, 20, 1}, {1.0, 1e-4, 0, 0.9, 2, 1, 20, 1},
      {1.0, 1e-4, 0, 0.9, 0, 1, 0, 1},   {1.0, 1e-4, 0, 0.9, 0, 1, 20, 0},
  };
  for (const auto& b : bad) {
    gLoc.lsp.GTOL = b.gtol;
    gLoc.lsp.StepMin = b.smin;
    gLoc.lsp.StepMax = b.smax;
    // 17 and 5 are markers. Improper input is reported by leaving info as it was, so a caller that
    // enters with info 0 gets 0 back.
    int info = 17, nfev = 5;
    double stp = b.stp;
    MCSRCH(b.n, &x, 0.0, &g, &s, stp, b.ftol, b.xtol, b.maxfev, info, nfev, &wa, search, gLoc.lsp);
    EXPECT_EQ(info, 17);
    EXPECT_EQ(nfev, 5);
    EXPECT_EQ(x, 0.0);
  }
}

TEST_F(LbfgsTest, McsrchClampsFirstStepAndEndsAtOnceWhenFirstTrialIsGood) {
  MoreThuenteSearch search;
  gLoc.lsp.StepMin = 1e-12;
  gLoc.lsp.StepMax = 2.0;
  // f = (a-1)^2 along s = 1 from 0: the first trial at the clamped step 2
  // is symmetric to the start, so the curvature condition fails there.
  double x = 0.0, f = 1.0, g = -2.0, s = 1.0, wa = 0.0, stp = 50.0;
  int info = 0, nfev = 0;
  // The step 50 is cut to StepMax = 2 before the first trial point is set, so x moves to 2 and not
  // to 50.
  MCSRCH(1, &x, f, &g, &s, stp, 1e-4, 1e-12, 20, info, nfev, &wa, search, gLoc.lsp);
  EXPECT_EQ(info, -1);
  EXPECT_EQ(stp, 2.0);
  EXPECT_EQ(x, 2.0);

  // First trial at the minimiser: INFO 1 after one evaluation.
  x = 0.0;
  f = 1.0;
  g = -2.0;
  stp = 1.0;
  info = 0;
  MCSRCH(1, &x, f, &g, &s, stp, 1e-4, 1e-12, 20, info, nfev, &wa, search, gLoc.lsp);
  ASSERT_EQ(info, -1);
  // At x = 1 both f and g are 0, which meets both conditions whatever the tolerances, so the
  // second call ends the search without moving the step.
  f = (x - 1.0) * (x - 1.0);
  g = 2.0 * (x - 1.0);
  MCSRCH(1, &x, f, &g, &s, stp, 1e-4, 1e-12, 20, info, nfev, &wa, search, gLoc.lsp);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(nfev, 1);
  EXPECT_EQ(stp, 1.0);
}

TEST(MoreThuenteStep, BracketedSafeguardUsesSinglePrecision066) {
  // Case 3 inside a bracket [1, 2]: the step is cut back to stx + 0.66*(sty-stx)
  // with 0.66 in single precision.
  double stx = 0, fx = 0, dx = -1, sty = 2, fy = 1, dy = 1, stp = 1;
  bool brackt = true;
  int info = -7;
  MoreThuenteStep(stx, fx, dx, sty, fy, dy, stp, -0.9, -0.9, brackt, 0.0, 2.0, info);
  EXPECT_EQ(info, 3);
  EXPECT_EQ(stx, 1.0);
  EXPECT_EQ(fx, -0.9);
  EXPECT_EQ(dx, -0.9);
  EXPECT_EQ(sty, 2.0);
  // The two constants differ by about 2.6e-8, far above double rounding, so exact comparison shows
  // which precision was used. Widening the constant would shift steps and could change the
  // evaluation counts tested above.
  EXPECT_EQ(stp, 1.0 + 0.6600000262260437);
  EXPECT_NE(stp, 1.0 + 0.66);
}

TEST(MoreThuenteStep, CasesAndRejection) {
  // Case 3 with a negative expression under the root: gamma 0, the cubic step
  // is the bound in the direction of the step.
  {
    // In the usual cubic formula theta = 3 * (0 + 0.5) - 1 - 0.5 = 0, so theta^2 - dx * dp = -0.5
    // and there is no real root. Without a bracket the step goes to the upper bound, 10.
    double stx = 0, fx = 0, dx = -1, sty = 0, fy = 0, dy = -1, stp = 1;
    bool brackt = false;
    int info = 0;
    MoreThuenteStep(stx, fx, dx, sty, fy, dy, stp, -0.5, -0.5, brackt, 0.0, 10.0, info);
    EXPECT_EQ(info, 3);
    EXPECT_FALSE(brackt);
    EXPECT_EQ(stp, 10.0);
  }
  // Case 1: higher value brackets; new sty is the trial.
  {
    // The trial value 1 is above fx = 0, so stx stays the best point and the minimum lies between
    // 0 and the trial at 1; the next step must fall strictly inside.
    double stx = 0, fx = 0, dx = -1, sty = 0, fy = 0, dy = -1, stp = 1;
    bool brackt = false;
    int info = 0;
    MoreThuenteStep(stx, fx, dx, sty, fy, dy, stp, 1.0, 3.0, brackt, 0.0, 5.0, info);
    EXPECT_EQ(info, 1);
    EXPECT_TRUE(brackt);
    EXPECT_EQ(stx, 0.0);
    EXPECT_EQ(sty, 1.0);
    EXPECT_GT(stp, 0.0);
    EXPECT_LT(stp, 1.0);
  }
  // Case 2: lower value, derivative changes sign; old stx becomes sty.
  {
    // The trial is lower but its slope is +0.5 against -1 at stx, so the minimum has been passed.
    // The trial becomes the best point and the old one the other end of the bracket.
    double stx = 0, fx = 0, dx = -1, sty = 0, fy = 0, dy = -1, stp = 1;
    bool brackt = false;
    int info = 0;
    MoreThuenteStep(stx, fx, dx, sty, fy, dy, stp, -0.6, 0.5, brackt, 0.0, 5.0, info);
    EXPECT_EQ(info, 2);
    EXPECT_TRUE(brackt);
    EXPECT_EQ(stx, 1.0);
    EXPECT_EQ(sty, 0.0);
    EXPECT_GT(stp, 0.0);
    EXPECT_LT(stp, 1.0);
  }
  // Case 4 unbracketed: extrapolate to stpmax.
  {
    // The value falls and the slope grows steeper, from -1 to -2, so nothing bounds the minimum
    // yet and the step runs to the limit.
    double stx = 0, fx = 0, dx = -1, sty = 0, fy = 0, dy = -1, stp = 1;
    bool brackt = false;
    int info = 0;
    MoreThuenteStep(stx, fx, dx, sty, fy, dy, stp, -2.0, -2.0, brackt, 0.0, 5.0, info);
    EXPECT_EQ(info, 4);
    EXPECT_EQ(stp, 5.0);
  }
  // Rejected input: a step on the wrong side of stx changes nothing.
  {
    // dx * (stp - stx) = -1 * (0.5 - 1) = 0.5 is not negative: the trial lies uphill of stx. info
    // goes from the marker 9 to 0, which is how the caller learns of the refusal.
    double stx = 1, fx = 0, dx = -1, sty = 2, fy = 0, dy = 1, stp = 0.5;
    bool brackt = false;
    int info = 9;
    MoreThuenteStep(stx, fx, dx, sty, fy, dy, stp, -1.0, -1.0, brackt, 0.0, 5.0, info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(stp, 0.5);
    EXPECT_EQ(stx, 1.0);
    EXPECT_EQ(sty, 2.0);
  }
}

TEST(Kernels, DotProductAndAxpy) {
  const double x[3] = {1, 2, 3};
  double y[3] = {10, 20, 30};
  EXPECT_EQ(DotProduct(3, x, y), 140.0);
  // A length of zero or below gives 0 instead of reading the arrays.
  EXPECT_EQ(DotProduct(0, x, y), 0.0);
  EXPECT_EQ(DotProduct(-2, x, y), 0.0);
  Axpy(3, 2.0, x, 1, y, 1);
  EXPECT_EQ(y[0], 12.0);
  EXPECT_EQ(y[2], 36.0);
  // Negative stride: x is taken from its far end.
  double z[3] = {0, 0, 0};
  Axpy(3, 1.0, x, -1, z, 1);
  EXPECT_EQ(z[0], 3.0);
  EXPECT_EQ(z[1], 2.0);
  EXPECT_EQ(z[2], 1.0);
  // Stride 2 and a zero factor.
  double w[4] = {0, 0, 0, 0};
  Axpy(2, 1.0, x, 1, w, 2);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[2], 2.0);
  EXPECT_EQ(w[1], 0.0);
  Axpy(2, 0.0, x, 1, w, 2);
  Axpy(0, 1.0, x, 1, w, 2);
  EXPECT_EQ(w[0], 1.0);
}

// ---------------------------------------------------------------------------
// L-BFGS driven as the local optimiser drives it.

using Objective = std::function<double(int n, const double* x, double* g)>;

// Gradient terms are added up, since an inner variable occurs in two neighbouring terms; hence g
// is cleared first. At (-1.2, 1), a = -0.44 and b = 2.2, so f = 24.2 and g = (-215.6, -88), the
// numbers the printing tests expect.
double Rosenbrock(int n, const double* x, double* g) {
  double f = 0.0;
  for (int i = 0; i < n; ++i) g[i] = 0.0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
    f += 100.0 * a * a + b * b;
    g[i] += -400.0 * x[i] * a - 2.0 * b;
    g[i + 1] += 200.0 * a;
  }
  return f;
}

struct RunResult {
  int iflag = 99;
  int icall = 0;
  std::vector<double> x;
  double f = 0.0;
  std::vector<double> g;
  LbfgsMethod method;  // the state as the run left it
};

// The loop of the local optimiser: evaluate, call, count, stop on IFLAG <= 0
// or when the count exceeds maxcyc.
RunResult Minimise(const Objective& fn, std::vector<double> x, const int iprint[2], int maxcyc = 10000, int m = 5) {
  const int n = static_cast<int>(x.size());
  // L-BFGS needs n * (2m + 1) + 2m work values, which is 15n + 14 for m = 7, the largest m used in
  // these tests. A larger m needs a larger w.
  std::vector<double> w(15 * n + 14), diag(n), g(n);
  // These settings replace whatever the calling test put into GTOL and the step bounds; only the
  // output units are left to the test.
  gLoc.lsp.GTOL = 0.5;
  gLoc.lsp.StepMin = 1e-12;
  gLoc.lsp.StepMax = 1e12;
  RunResult r;
  r.icall = 1;
  // IFLAG 0 on entry starts a new minimisation, while 0 on return means convergence. The 99 of
  // RunResult must therefore be replaced before the first call.
  r.iflag = 0;
  while (r.icall <= maxcyc) {
    // f and g must belong to the x left by the previous call, because LimitedMemoryBFGS moves x in
    // place to its next trial point.
    r.f = fn(n, x.data(), g.data());
    LimitedMemoryBFGS(n, m, x.data(), r.f, g.data(), false, diag.data(), iprint, 1e-6, 1e-12, w.data(), r.iflag,
                      r.method);
    // Leaving before the increment keeps icall equal to the number of evaluations. When the limit
    // ends the loop instead, icall is maxcyc + 1.
    if (r.iflag <= 0) break;
    ++r.icall;
  }
  r.x = x;
  r.g = g;
  return r;
}

TEST_F(LbfgsTest, RosenbrockWithLocalOptSettingsConverges) {
  // Unit 6 is captured although the channels are set to -1, to show that a silent run doesn't fall
  // back to it.
  UnitCapture cap(6);
  gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = -1;
  const int iprint[2] = {-1, 0};
  const RunResult r = Minimise(Rosenbrock, {-1.2, 1.0}, iprint);
  EXPECT_EQ(r.iflag, 0);
  EXPECT_NEAR(r.x[0], 1.0, 1e-5);
  EXPECT_NEAR(r.x[1], 1.0, 1e-5);
  EXPECT_LT(r.f, 1e-10);
  // Converged by the test |G|/max(1,|X|) <= EPS on the last evaluation.
  const double gn = std::hypot(r.g[0], r.g[1]), xn = std::hypot(r.x[0], r.x[1]);
  EXPECT_LE(gn / std::max(1.0, xn), 1e-6);
  EXPECT_GT(r.icall, 20);
  EXPECT_LT(r.icall, 200);
  // The optimiser's own count includes the evaluation at the start point, as icall does by
  // starting at 1.
  EXPECT_EQ(r.method.NFUN, r.icall);
  EXPECT_EQ(gLoc.lsp.GTOL, 0.5);
  EXPECT_EQ(cap.Text(), "");
}

TEST_F(LbfgsTest, ExtendedRosenbrockWrapsTheCorrectionPairs) {
  const int iprint[2] = {-1, 0};
  gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = -1;
  std::vector<double> x0(10);
  for (int i = 0; i < 10; ++i) x0[i] = i % 2 == 0 ? -1.2 : 1.0;
  for (int m : {1, 3, 5, 7}) {
    const RunResult r = Minimise(Rosenbrock, x0, iprint, 10000, m);
    EXPECT_EQ(r.iflag, 0) << "M=" << m;
    for (double xi : r.x) EXPECT_NEAR(xi, 1.0, 1e-5) << "M=" << m;
    // More iterations than stored pairs means that old pairs have been overwritten, and BOUND, the
    // number of pairs in use, has stopped at m. With fewer iterations the wrap-around would not be
    // tested.
    EXPECT_GT(r.method.ITER, m + 1);
    EXPECT_EQ(r.method.BOUND, m);
  }
}

TEST_F(LbfgsTest, CycleLimitStopsTheLoop) {
  gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = -1;
  const int iprint[2] = {-1, 0};
  const RunResult r = Minimise(Rosenbrock, {-1.2, 1.0}, iprint, 5);
  EXPECT_EQ(r.iflag, 1);
  // Five evaluations are made, each answered with IFLAG 1, and the sixth count ends the loop
  // before another evaluation.
  EXPECT_EQ(r.icall, 6);
}

TEST_F(LbfgsTest, FirstTrialIsUnitStepAlongSteepestDescent) {
  LbfgsMethod lb;
  double x[2] = {3.0, -4.0}, g[2] = {6.0, 8.0};
  std::vector<double> w(15 * 2 + 14), diag(2);
  const int iprint[2] = {-1, 0};
  int iflag = 0;
  LimitedMemoryBFGS(2, 5, x, 10.0, g, false, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag, lb);
  EXPECT_EQ(iflag, 1);
  // |g| = 10, so the first step is 1 / 10 along -g = (-6, -8), which moves x by (-0.6, -0.8). The
  // scale of the function therefore has no effect on the length of the first trial.
  EXPECT_DOUBLE_EQ(x[0], 3.0 - 0.6);
  EXPECT_DOUBLE_EQ(x[1], -4.0 - 0.8);
  // DIAG holds the start point of the line search.
  EXPECT_EQ(diag[0], 3.0);
  EXPECT_EQ(diag[1], -4.0);
}

TEST_F(LbfgsTest, SmallGradientStillMakesOneLineSearch) {
  gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = -1;
  const int iprint[2] = {-1, 0};
  // f = 0.5*|x|^2 near the origin with |g| far below EPS.
  auto quad = [](int n, const double* x, double* g) {
    double f = 0;
    for (int i = 0; i < n; ++i) {
      g[i] = x[i];
      f += 0.5 * x[i] * x[i];
    }
    return f;
  };
  // |G| / max(1, |X|) is about 1.4e-9 here, below EPS = 1e-6, and yet the first call asks for an
  // evaluation: the convergence test comes only after a line search.
  const RunResult one = Minimise(quad, {1e-9, -1e-9}, iprint, 1);
  EXPECT_EQ(one.iflag, 1);
  const RunResult r = Minimise(quad, {1e-9, -1e-9}, iprint);
  EXPECT_EQ(r.iflag, 0);
  EXPECT_EQ(r.method.ITER, 1);
  EXPECT_GE(r.icall, 2);
}

TEST_F(LbfgsTest, DiagcoAsksForTheDiagonal) {
  LbfgsMethod lb;
  gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = -1;
  gLoc.lsp.GTOL = 0.5;
  const int iprint[2] = {-1, 0};
  std::vector<double> x = {-1.2, 1.0}, g(2), w(15 * 2 + 14), diag = {1.0, 1.0};
  int iflag = 0, n2 = 0, nev = 1;
  double f = Rosenbrock(2, x.data(), g.data());
  // The guard only keeps a broken optimiser from looping without end; IFLAG 0 or an error leaves
  // the loop much earlier.
  for (int guard = 0; guard < 1000; ++guard) {
    LimitedMemoryBFGS(2, 5, x.data(), f, g.data(), true, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag, lb);
    if (iflag == 1) {
      f = Rosenbrock(2, x.data(), g.data());
      // IFLAG 1 asks for f and g at the new x, IFLAG 2 for the diagonal alone; on 2 the values of
      // x, f and g must stay as they are.
      ++nev;
    } else if (iflag == 2) {
      ++n2;
      // DIAG has to be filled again at each request, because the line search keeps its start point
      // in the same array.
      diag = {0.01, 0.01};
    } else {
      break;
    }
  }
  EXPECT_EQ(iflag, 0);
  EXPECT_GT(n2, 0);
  EXPECT_NEAR(x[0], 1.0, 1e-4);
  EXPECT_NEAR(x[1], 1.0, 1e-4);
}

// ---------------------------------------------------------------------------
// Messages.

TEST_F(LbfgsTest, ImproperInputMessage) {
  LbfgsMethod lb;
  UnitCapture cap(42);
  gLoc.lsp.iErrUnit = 42;
  gLoc.lsp.iPrintUnit = 42;
  double x = 1, g = 1, diag = 5, w[16] = {};
  const int iprint[2] = {1, 0};
  const std::string msg = "\n IFLAG= -3\n IMPROPER INPUT PARAMETERS (N OR M ARE NOT POSITIVE)\n";
  // N alone, M alone and both are not positive. IFLAG is set back to 0 for each call, since the
  // refused call leaves -3 in it.
  for (auto [n, m] : {std::pair{0, 5}, std::pair{1, 0}, std::pair{-1, -1}}) {
    int iflag = 0;
    LimitedMemoryBFGS(n, m, &x, 1.0, &g, false, &diag, iprint, 1e-6, 1e-12, w, iflag, lb);
    EXPECT_EQ(iflag, -3);
  }
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(diag, 5.0);
  EXPECT_EQ(cap.Text(), msg + msg + msg);

  // Switching the channel off silences the message only; the caller still gets IFLAG -3.
  gLoc.lsp.iErrUnit = -1;
  int iflag = 0;
  LimitedMemoryBFGS(0, 5, &x, 1.0, &g, false, &diag, iprint, 1e-6, 1e-12, w, iflag, lb);
  EXPECT_EQ(iflag, -3);
  EXPECT_EQ(cap.Text(), msg + msg + msg);
}

TEST_F(LbfgsTest, DiagonalNotPositiveMessage) {
  LbfgsMethod lb;
  UnitCapture cap(43);
  gLoc.lsp.iErrUnit = 43;
  // Zero counts as not positive, and the check stops at the first such element: the message names
  // the 3rd, counted from 1, and says nothing of the -1 in the 4th place.
  std::vector<double> x(4, 1.0), g(4, 1.0), w(15 * 4 + 14), diag = {1.0, 2.0, 0.0, -1.0};
  const int iprint[2] = {-1, 0};
  int iflag = 0;
  LimitedMemoryBFGS(4, 5, x.data(), 1.0, g.data(), true, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag, lb);
  EXPECT_EQ(iflag, -2);
  const std::string msg3 =
      "\n IFLAG= -2\n THE    3-TH DIAGONAL ELEMENT OF THE\n INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE\n";
  EXPECT_EQ(cap.Text(), msg3);

  // The same test on the call that hands DIAG back (IFLAG 2).
  gLoc.lsp.GTOL = 0.5;
  std::vector<double> y = {-1.2, 1.0}, gy(2), wy(15 * 2 + 14), dy = {1.0, 1.0};
  double f = Rosenbrock(2, y.data(), gy.data());
  iflag = 0;
  for (int guard = 0; guard < 100 && iflag >= 0; ++guard) {
    LimitedMemoryBFGS(2, 5, y.data(), f, gy.data(), true, dy.data(), iprint, 1e-6, 1e-12, wy.data(), iflag, lb);
    if (iflag == 1) f = Rosenbrock(2, y.data(), gy.data());
    // The first diagonal (1, 1) passes, so the run goes through a line search before it asks for
    // DIAG. The bad second element is then found on re-entry with IFLAG 2.
    if (iflag == 2) dy = {1.0, -0.5};
  }
  EXPECT_EQ(iflag, -2);
  EXPECT_EQ(
      cap.Text(),
      msg3 + "\n IFLAG= -2\n THE    2-TH DIAGONAL ELEMENT OF THE\n INVERSE HESSIAN APPROXIMATION IS NOT POSITIVE\n");
}

TEST_F(LbfgsTest, ZeroGradientFailsTheLineSearchWithInfo0) {
  LbfgsMethod lb;
  UnitCapture cap(44);
  gLoc.lsp.iErrUnit = 44;
  double x[2] = {0.5, -0.25}, g[2] = {0.0, 0.0};
  std::vector<double> w(15 * 2 + 14), diag(2);
  const int iprint[2] = {-1, 0};
  int iflag = 0;
  // With a zero gradient the direction has slope 0, so MCSRCH refuses it before making a trial and
  // INFO stays 0. Its own message comes first, then that of the optimiser, and x is not moved.
  LimitedMemoryBFGS(2, 5, x, 1.0, g, false, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag, lb);
  EXPECT_EQ(iflag, -1);
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(x[1], -0.25);
  EXPECT_EQ(cap.Text(),
            "\n  THE SEARCH DIRECTION IS NOT A DESCENT DIRECTION\n"
            "\n IFLAG= -1 \n LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\n"
            " ERROR RETURN OF LINE SEARCH: INFO=  0\n"
            " POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\n OR INCORRECT TOLERANCES\n");
}

TEST_F(LbfgsTest, LineSearchOutOfEvaluationsGivesInfo3) {
  UnitCapture cap(45);
  gLoc.lsp.iErrUnit = 45;
  gLoc.lsp.iPrintUnit = -1;
  // Unbounded linear descent: no step meets the curvature condition.
  auto linear = [](int, const double* x, double* g) {
    g[0] = -1.0;
    return -x[0];
  };
  const int iprint[2] = {-1, 0};
  const RunResult r = Minimise(linear, {0.0}, iprint);
  EXPECT_EQ(r.iflag, -1);
  // One evaluation at the start plus the 20 allowed in a line search.
  EXPECT_EQ(r.icall, 21);
  EXPECT_EQ(r.method.INFO, 3);
  EXPECT_EQ(r.method.NFEV, 20);
  // X is the last trial point: the best step so far.
  EXPECT_EQ(r.x[0], r.method.STP);
  EXPECT_EQ(cap.Text(),
            "\n IFLAG= -1 \n LINE SEARCH FAILED. SEE DOCUMENTATION OF ROUTINE MCSRCH\n"
            " ERROR RETURN OF LINE SEARCH: INFO=  3\n"
            " POSSIBLE CAUSES: FUNCTION OR GRADIENT ARE INCORRECT\n OR INCORRECT TOLERANCES\n");
}

TEST_F(LbfgsTest, SmallGtolIsResetWithMessage) {
  LbfgsMethod lb;
  UnitCapture cap(46);
  gLoc.lsp.iErrUnit = 46;
  gLoc.lsp.iPrintUnit = -1;
  std::vector<double> x = {-1.2, 1.0}, g(2), w(15 * 2 + 14), diag(2);
  const int iprint[2] = {-1, 0};
  const double f = Rosenbrock(2, x.data(), g.data());
  // The limit itself counts as too small, so 1e-4 is reset like 1e-6. The new value 0.9 is written
  // to the global parameters and stays there after the call.
  for (double gtol : {1e-4, 1e-6}) {
    gLoc.lsp.GTOL = gtol;
    int iflag = 0;
    LimitedMemoryBFGS(2, 5, x.data(), f, g.data(), false, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag, lb);
    EXPECT_EQ(iflag, 1);
    EXPECT_EQ(gLoc.lsp.GTOL, 0.9);
    // The call has already moved x to its first trial point, while f and g still belong to the
    // start, so x is put back.
    x = {-1.2, 1.0};
  }
  const std::string msg = "\n  GTOL IS LESS THAN OR EQUAL TO 1.D-04\n IT HAS BEEN RESET TO 9.D-01\n";
  EXPECT_EQ(cap.Text(), msg + msg);

  gLoc.lsp.GTOL = 0.5;
  int iflag = 0;
  LimitedMemoryBFGS(2, 5, x.data(), f, g.data(), false, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag, lb);
  EXPECT_EQ(gLoc.lsp.GTOL, 0.5);
  EXPECT_EQ(cap.Text(), msg + msg);
}

// ---------------------------------------------------------------------------
// Printing rules.

using testing_files::Pattern;

// Groups: iteration, evaluations, function value, gradient norm, step length. Numbers carry a
// Fortran D exponent, which std::stod doesn't read, so they go through ParseD. Each keeps a place
// for its sign, blank when positive.
const Pattern kIterLine(
    R"(^ *(\d+) +(\d+)    ([ -]\d\.\d{3}D[+-]\d\d)  ([ -]\d\.\d{3}D[+-]\d\d)  ([ -]\d\.\d{3}D[+-]\d\d)$)");

using testing_files::ParseD;

// The count must match exactly, so a line with one value too many fails as well.
bool IsVectorLine(const std::string& s, int count) {
  std::string pat = "^(  [ -]\\d\\.\\d{3}D[+-]\\d\\d){" + std::to_string(count) + "}$";
  return Pattern(pat).Matches(s);
}

struct PrintRun {
  std::vector<std::string> lines;
  int iters = 0;
  int nfun = 0;
};

// Both channels go to the one unit, so an unexpected error message would show up among the report
// lines. The lines are copied out before the capture closes and deletes its file.
PrintRun RunPrinted(int p1, int p2, int unit) {
  UnitCapture cap(unit);
  gLoc.lsp.iPrintUnit = unit;
  gLoc.lsp.iErrUnit = unit;
  const int iprint[2] = {p1, p2};
  const RunResult r = Minimise(Rosenbrock, {-1.2, 1.0}, iprint);
  EXPECT_EQ(r.iflag, 0);
  PrintRun out;
  out.lines = Lines(cap.Text());
  out.iters = r.method.ITER;
  out.nfun = r.method.NFUN;
  return out;
}

const char* kHeader = "     I     NFN    FUNC        GNORM       STEPLENGTH";
const char* kClosing1 = " THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.";
const char* kClosing2 = " IFLAG = 0";

TEST_F(LbfgsTest, PrintingLocalOptSettingOnlyClosingLines) {
  const PrintRun r = RunPrinted(1, 0, 47);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"", kClosing1, kClosing2}));
  const PrintRun q = RunPrinted(-1, 3, 47);
  EXPECT_TRUE(q.lines.empty());
  // A silent channel prints nothing even when IPRINT asks for everything.
  UnitCapture cap(6);
  gLoc.lsp.iPrintUnit = 0;
  const int iprint[2] = {0, 3};
  Minimise(Rosenbrock, {-1.2, 1.0}, iprint);
  EXPECT_EQ(cap.Text(), "");
}

TEST_F(LbfgsTest, PrintingIprint0And2) {
  const PrintRun r = RunPrinted(0, 2, 48);
  const auto& L = r.lines;
  ASSERT_EQ(L.size(), 16u);
  EXPECT_EQ(L[0], " VECTOR X= ");
  EXPECT_EQ(L[1], "  -1.200D+00   1.000D+00");
  EXPECT_EQ(L[2], " GRADIENT VECTOR G= ");
  EXPECT_EQ(L[3], "  -2.156D+02  -8.800D+01");
  // Iteration 1 is printed without a column header above it; the header comes only before the last
  // iteration line, at L[8].
  auto m = kIterLine.Match(L[4]);
  ASSERT_TRUE(m.has_value()) << L[4];
  EXPECT_EQ((*m)[1], "1");
  EXPECT_EQ(L[4].substr(0, 6), "     1");
  EXPECT_EQ(L[5], " VECTOR X= ");
  EXPECT_TRUE(IsVectorLine(L[6], 2));
  EXPECT_EQ(L[7], "");
  EXPECT_EQ(L[8], kHeader);
  EXPECT_EQ(L[9], "");
  m = kIterLine.Match(L[10]);
  ASSERT_TRUE(m.has_value()) << L[10];
  EXPECT_EQ(std::stoi((*m)[1]), r.iters);
  EXPECT_EQ(std::stoi((*m)[2]), r.nfun);
  EXPECT_NEAR(ParseD((*m)[3]), 0.0, 1e-10);
  EXPECT_EQ(L[11], " FINAL POINT X= ");
  EXPECT_EQ(L[12], "   1.000D+00   1.000D+00");
  EXPECT_EQ(L[13], "");
  EXPECT_EQ(L[14], kClosing1);
  EXPECT_EQ(L[15], kClosing2);
}

TEST_F(LbfgsTest, PrintingEveryPthIteration) {
  const int p = 4;
  const PrintRun r = RunPrinted(p, 3, 49);
  const auto& L = r.lines;
  // Start: X and G; no column header anywhere.
  ASSERT_GE(L.size(), 4u);
  EXPECT_EQ(L[0], " VECTOR X= ");
  EXPECT_EQ(L[2], " GRADIENT VECTOR G= ");
  std::vector<int> reported;
  // The first four lines are the start vectors. What follows is read in groups: an optional
  // iteration line, then X with its values and G with its values, until the empty line before the
  // closing lines.
  size_t i = 4;
  int finals = 0;
  while (i < L.size() && L[i] != "") {
    int iter = -1;
    if (const auto m = kIterLine.Match(L[i])) {
      iter = std::stoi((*m)[1]);
      EXPECT_GT(iter, 1);
      ++i;
    } else {
      iter = reported.empty() ? 1 : -1;  // ITER 1 has no line
    }
    // Stops the test before the reads up to L[i + 3] when the report ends in the middle of a
    // group.
    ASSERT_LT(i + 3, L.size());
    const bool fin = L[i] == " FINAL POINT X= ";
    EXPECT_TRUE(fin || L[i] == " VECTOR X= ") << L[i];
    EXPECT_TRUE(IsVectorLine(L[i + 1], 2));
    EXPECT_EQ(L[i + 2], " GRADIENT VECTOR G= ");
    EXPECT_TRUE(IsVectorLine(L[i + 3], 2));
    i += 4;
    if (fin) {
      ++finals;
      EXPECT_EQ(iter, r.iters);
    } else if (iter > 0) {
      EXPECT_EQ((iter - 1) % p, 0) << iter;
    }
    reported.push_back(iter);
  }
  EXPECT_EQ(finals, 1);
  // Iterations 1, 1+p, 1+2p, ... and the final one.
  EXPECT_EQ(static_cast<int>(reported.size()), (r.iters - 1) / p + 1 + ((r.iters - 1) % p != 0 ? 1 : 0));
  for (const auto& l : L) EXPECT_NE(l, kHeader);
  ASSERT_EQ(i + 3, L.size());
  EXPECT_EQ(L[i + 1], kClosing1);
  EXPECT_EQ(L[i + 2], kClosing2);
}

TEST_F(LbfgsTest, PrintingIprint1And1ShowsStartVectorsOnly) {
  const PrintRun r = RunPrinted(1, 1, 50);
  EXPECT_EQ(r.lines, (std::vector<std::string>{" VECTOR X= ", "  -1.200D+00   1.000D+00", " GRADIENT VECTOR G= ",
                                               "  -2.156D+02  -8.800D+01", "", kClosing1, kClosing2}));
}

// One token per report line: "I<iter>" an iteration line, "X", "FX", "G" the
// vector titles, "v" a line of values, "H" the column header, "-" an empty
// line, "C1" and "C2" the closing lines.
std::string ReportTokens(const std::vector<std::string>& lines) {
  // Accepts any number of values in a line, so the tokens show the order of a report but not the
  // lengths of its vectors. A line of no known kind becomes "?" with its text, which makes a
  // failed comparison readable.
  static const Pattern values(R"(^(  [ -]\d\.\d{3}D[+-]\d\d)+$)");
  std::string t;
  for (const auto& s : lines) {
    std::string k;
    if (s.empty())
      k = "-";
    else if (s == " VECTOR X= ")
      k = "X";
    else if (s == " FINAL POINT X= ")
      k = "FX";
    else if (s == " GRADIENT VECTOR G= ")
      k = "G";
    else if (s == kHeader)
      k = "H";
    else if (s == kClosing1)
      k = "C1";
    else if (s == kClosing2)
      k = "C2";
    else if (values.Matches(s))
      k = "v";
    else if (const auto m = kIterLine.Match(s))
      k = "I" + (*m)[1];
    else
      k = "?" + s;
    t += (t.empty() ? "" : " ") + k;
  }
  return t;
}

TEST_F(LbfgsTest, PrintingTableOfIprintSettings) {
  // f = x^2 + 4y^2 + x^4/2 from (1, 1) converges in 8 iterations. Each row is
  // the report the printing rules give for that run: ITER 0 shows X and G
  // when IPRINT(2) >= 1; IPRINT(1) = 0 reports iterations 1 and 8 (the column
  // header before the last), IPRINT(1) = p reports 1, 1+p, ... and 8 with an
  // iteration line from ITER 2 on only when IPRINT(2) > 1; IPRINT(2) = 2, 3
  // add X (the final point at the end), 3 also G.
  struct Row {
    int p1, p2;
    const char* report;
  };
  // Two rows show the end rule. With p = 3 the reports fall on 1, 4 and 7, and 8 is added as the
  // final one. With p = 7 iteration 8 = 1 + 7 is due anyway and appears once, as the final point.
  const Row rows[] = {
      {-1, 3, ""},
      {0, 0, "I1 I8 - C1 C2"},
      {0, 1, "X v G v I1 I8 - C1 C2"},
      {0, 3, "X v G v I1 X v G v - H - I8 FX v G v - C1 C2"},
      {1, 0, "- C1 C2"},
      {1, 2, "X v G v X v I2 X v I3 X v I4 X v I5 X v I6 X v I7 X v I8 FX v - C1 C2"},
      {3, 1, "X v G v - C1 C2"},
      {3, 3, "X v G v X v G v I4 X v G v I7 X v G v I8 FX v G v - C1 C2"},
      {7, 2, "X v G v X v I8 FX v - C1 C2"},
  };
  auto fn = [](int, const double* x, double* g) {
    g[0] = 2.0 * x[0] + 2.0 * x[0] * x[0] * x[0];
    g[1] = 8.0 * x[1];
    return x[0] * x[0] + 4.0 * x[1] * x[1] + 0.5 * x[0] * x[0] * x[0] * x[0];
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("IPRINT = (" + std::to_string(row.p1) + ", " + std::to_string(row.p2) + ")");
    UnitCapture cap(52);
    gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = 52;
    const int iprint[2] = {row.p1, row.p2};
    const RunResult r = Minimise(fn, {1.0, 1.0}, iprint);
    ASSERT_EQ(r.iflag, 0);
    // The rows are written for exactly 8 iterations, so with another count the comparison would
    // say nothing about the printing rules.
    ASSERT_EQ(r.method.ITER, 8);
    EXPECT_EQ(ReportTokens(Lines(cap.Text())), row.report);
  }
}

TEST_F(LbfgsTest, ReportVectorsSixToALine) {
  UnitCapture cap(51);
  gLoc.lsp.iPrintUnit = 51;
  const int iprint[2] = {0, 1};
  std::vector<double> x(8), g(8);
  for (int i = 0; i < 8; ++i) {
    x[i] = i + 1;
    g[i] = -(i + 1) * 0.5;
  }
  // Calls the report directly for iteration 0, where IPRINT = (0, 1) prints only the start
  // vectors. Eight values show the break: six on the first line and two on the next.
  LBFGSReport(iprint, 0, 1, 1.0, 8, 5, x.data(), 1.0, g.data(), 1.0, false);
  EXPECT_EQ(cap.Text(),
            " VECTOR X= \n"
            "   1.000D+00   2.000D+00   3.000D+00   4.000D+00   5.000D+00   6.000D+00\n"
            "   7.000D+00   8.000D+00\n"
            " GRADIENT VECTOR G= \n"
            "  -5.000D-01  -1.000D+00  -1.500D+00  -2.000D+00  -2.500D+00  -3.000D+00\n"
            "  -3.500D+00  -4.000D+00\n");
}

}  // namespace
}  // namespace torvan
