// Conjugate-gradient minimiser and its line minimisation: bracketing and
// Brent's method with derivatives on analytic functions, then whole runs on
// built-in potentials.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "localopt/cg.h"
#include "localopt/state.h"

namespace torvan {
namespace {

// ---------------------------------------------------------------- line tools

struct Counted {
  std::function<double(double)> f;
  int calls = 0;
  double operator()(double t) {
    ++calls;
    return f(t);
  }
};

TEST(LineSearch, BracketAndBrentOnAParabola) {
  Counted f{[](double t) { return (t - 3.0) * (t - 3.0) + 1.0; }};
  Counted df{[](double t) { return 2.0 * (t - 3.0); }};
  double ax = 0.0, bx = 0.01, cx = 0.0, fa, fb, fc;
  BracketMinimum(ax, bx, cx, fa, fb, fc, std::ref(f));
  EXPECT_LT(std::min(ax, cx), 3.0);
  EXPECT_GT(std::max(ax, cx), 3.0);
  EXPECT_LE(fb, fa);
  EXPECT_LE(fb, fc);
  EXPECT_GT((bx - ax) * (cx - bx), 0.0);  // bx between ax and cx
  double xmin = 0.0;
  double fmin = dbrent(ax, bx, cx, std::ref(f), std::ref(df), xmin);
  EXPECT_NEAR(xmin, 3.0, 2.0 * (1e-8 * 3.0 + 1e-16));
  EXPECT_DOUBLE_EQ(fmin, f.f(xmin));
  EXPECT_NEAR(fmin, 1.0, 1e-14);
}

TEST(LineSearch, UphillFirstStepSwapsAndExpandsToNegativeSteps) {
  Counted f{[](double t) { return (t + 2.0) * (t + 2.0); }};
  Counted df{[](double t) { return 2.0 * (t + 2.0); }};
  double ax = 0.0, bx = 0.01, cx = 0.0, fa, fb, fc;
  BracketMinimum(ax, bx, cx, fa, fb, fc, std::ref(f));
  EXPECT_LT(cx, 0.0);
  EXPECT_LT(std::min(ax, cx), -2.0);
  EXPECT_GT(std::max(ax, cx), -2.0);
  double xmin = 0.0;
  dbrent(ax, bx, cx, std::ref(f), std::ref(df), xmin);
  EXPECT_NEAR(xmin, -2.0, 1e-7);
}

TEST(LineSearch, RosenbrockAlongALineEndsWhereTheSlopeVanishes) {
  // Rosenbrock function on the line (-1.2, 1) + t*(1, 0.3).
  auto point = [](double t, double& x, double& y) {
    x = -1.2 + t;
    y = 1.0 + 0.3 * t;
  };
  Counted f{[&](double t) {
    double x, y;
    point(t, x, y);
    return 100.0 * (y - x * x) * (y - x * x) + (1.0 - x) * (1.0 - x);
  }};
  Counted df{[&](double t) {
    double x, y;
    point(t, x, y);
    double gx = -400.0 * x * (y - x * x) - 2.0 * (1.0 - x), gy = 200.0 * (y - x * x);
    return gx + 0.3 * gy;
  }};
  double ax = 0.0, bx = 0.01, cx = 0.0, fa, fb, fc;
  BracketMinimum(ax, bx, cx, fa, fb, fc, std::ref(f));
  double xmin = 0.0;
  double fmin = dbrent(ax, bx, cx, std::ref(f), std::ref(df), xmin);
  EXPECT_LT(fmin, f.f(0.0));
  EXPECT_LE(fmin, f.f(xmin - 1e-5));
  EXPECT_LE(fmin, f.f(xmin + 1e-5));
  // The step is located to 1e-8 relative: the slope there is of the order of
  // the curvature times that width.
  EXPECT_LT(std::fabs(df.f(xmin)), 1e-4);
}

TEST(LineSearch, ConstantFunctionCollapsesTheBracket) {
  // A zero direction: every step gives the same energy.
  Counted f{[](double) { return -7.5; }};
  Counted df{[](double) { return 0.0; }};
  double ax = 0.0, bx = 0.01, cx = 0.0, fa, fb, fc;
  BracketMinimum(ax, bx, cx, fa, fb, fc, std::ref(f));
  EXPECT_EQ(f.calls, 3);
  EXPECT_EQ(ax, bx);
  EXPECT_EQ(cx, bx);
  double xmin = -1.0;
  double fmin = dbrent(ax, bx, cx, std::ref(f), std::ref(df), xmin);
  EXPECT_EQ(xmin, bx);
  EXPECT_EQ(fmin, -7.5);
  EXPECT_EQ(f.calls, 4);
  EXPECT_EQ(df.calls, 1);
}

TEST(LineSearch, UnboundedLineStopsExpandingAndBrentReturnsItsBestPoint) {
  Counted f{[](double t) { return -t; }};
  Counted df{[](double) { return -1.0; }};
  double ax = 0.0, bx = 0.01, cx = 0.0, fa, fb, fc;
  testing::internal::CaptureStdout();
  BracketMinimum(ax, bx, cx, fa, fb, fc, std::ref(f));
  double xmin = 0.0;
  double fmin = dbrent(ax, bx, cx, std::ref(f), std::ref(df), xmin);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" WARNING! Line minimum not bracketed after  100 steps"), std::string::npos) << out;
  EXPECT_TRUE(std::isfinite(cx));
  EXPECT_LE(f.calls, 3 + 2 * kMaxBracketIter);
  EXPECT_TRUE(std::isfinite(xmin));
  EXPECT_GT(xmin, bx);
  EXPECT_EQ(fmin, -xmin);
}

TEST(LineSearch, NotANumberAtTheMiddleStepReturnsItAtOnce) {
  // No trial can replace a middle value that is not a number: dbrent reports
  // and returns bx after its first value and derivative, not after 10000
  // iterations.
  Counted f{[](double t) { return t > 0.005 && t < 0.02 ? std::nan("") : t * t; }};
  Counted df{[](double t) { return 2.0 * t; }};
  double ax = 0.0, bx = 0.01, cx = 0.0, fa, fb, fc;
  BracketMinimum(ax, bx, cx, fa, fb, fc, std::ref(f));
  EXPECT_EQ(f.calls, 3);
  EXPECT_TRUE(std::isnan(fb));
  testing::internal::CaptureStdout();
  double xmin = -1.0;
  double fmin = dbrent(ax, bx, cx, std::ref(f), std::ref(df), xmin);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "dbrent exceeded maximum iterations\n");
  EXPECT_TRUE(std::isnan(fmin));
  EXPECT_EQ(xmin, bx);
  EXPECT_EQ(f.calls, 4);
  EXPECT_EQ(df.calls, 1);
}

TEST(LineSearch, TolerantBrentUsesItsOwnTolerance) {
  Counted f{[](double t) { return std::cosh(t - 1.0); }};
  Counted df{[](double t) { return std::sinh(t - 1.0); }};
  double xmin = 0.0;
  dbrentTol(0.0, 0.5, 4.0, std::ref(f), std::ref(df), 1e-3, xmin);
  int coarse = f.calls;
  EXPECT_NEAR(xmin, 1.0, 2e-3);
  f.calls = 0;
  dbrent(0.0, 0.5, 4.0, std::ref(f), std::ref(df), xmin);
  EXPECT_NEAR(xmin, 1.0, 1e-7);
  EXPECT_LE(coarse, f.calls);
}

// ------------------------------------------------------------ whole runs

constexpr double kArMass = 39.948;

// A cluster of nat atoms of the atomic numbers z with one entry per potential
// (type, Z1, Z2, parameters); Cartesian variables, nothing frozen.
struct Pot {
  int type;
  int z1, z2;
  std::vector<double> par;
};

void SetUpCluster(const std::vector<int>& z, const std::vector<double>& xyz, const std::vector<Pot>& pots) {
  ResetRunState();
  const int nat = static_cast<int>(z.size());
  auto& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  auto& cs = gCtl.cur;
  cs.Resize(nat);
  cs.NAtCell = nat;
  for (int i = 0; i < nat; ++i) {
    cs.iZ[i] = z[i];
    cs.Mass[i] = kArMass;
    cs.AtomLbl[i] = "Ar" + std::to_string(i + 1);
  }
  std::copy(xyz.begin(), xyz.end(), cs.Xyz.begin());
  std::fill(cs.Fix.begin(), cs.Fix.end(), 0);
  cs.iOptCoord = Coord::Cartesian;
  cs.iCoordType = Coord::Cartesian;
  auto& pt = gEn.pot;
  pt.NPot = static_cast<int>(pots.size());
  for (size_t ip = 0; ip < pots.size(); ++ip) {
    pt.PotDef_[ip].iPotType = pots[ip].type;
    pt.PotDef_[ip].iPotAtoms = {pots[ip].z1, pots[ip].z2, 0, 0};
    pt.PotDef_[ip].NumPar = static_cast<int>(pots[ip].par.size());
    pt.Par[ip] = pots[ip].par;
    pt.ParOpt[ip].assign(pots[ip].par.size(), 0);
    pt.PotCut[ip] = {0.0, 0.0, 0.0, 0.0};
  }
  gEn.es.iServer = Server::BuiltIn;
  gEn.es.iNumer = 0;
  gCtl.run.iOutMode = 0;
}

// Harmonic springs: the generalized pair-wise potential with exponent -2 is
// E_ij = 2*P1*(r/P2)^2.
Pot Springs(int z1, int z2, double k) { return {16, z1, z2, {k / 4.0, 1.0, -2.0}}; }

class CgRun : public ::testing::Test {
 protected:
  void TearDown() override { CloseUnit(6); }
  // Runs CG_Minimize with unit 6 in a file and returns its text.
  std::string Run(int imode, std::vector<double>& x, int& iter, double& F, std::vector<double>& g, double& gnorm) {
    auto dir = std::filesystem::temp_directory_path() /
               ("torvan_cg_" + std::to_string(getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "unit6.txt").string();
    EXPECT_TRUE(OpenUnit(6, path));
    g.assign(x.size(), 0.0);
    CG_Minimize(imode, x.data(), static_cast<int>(x.size()), iter, F, g.data(), gnorm);
    CloseUnit(6);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove_all(dir);
    return ss.str();
  }
};

TEST_F(CgRun, EqualSpringsNeedOneExactLineSearch) {
  // Equal springs between all pairs: every non-zero eigenvalue of the Hessian
  // is the same, so the first steepest-descent line search lands on the
  // minimum (all atoms at the centroid).
  std::vector<double> x = {0.3, -0.2, 0.1, 1.4, 0.5, -0.7, -0.6, 1.1, 0.9, 0.2, -1.3, 0.4};
  SetUpCluster({18, 18, 18, 18}, x, {Springs(18, 18, 2.0)});
  double cen[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) cen[k] += x[3 * i + k] / 4.0;
  int iter = 0;
  double F = 0, gnorm = 0;
  std::vector<double> g;
  int func0 = gLoc.lms.nLineFunc;
  std::string out = Run(-1, x, iter, F, g, gnorm);
  EXPECT_EQ(iter, 1);
  EXPECT_NEAR(F, 0.0, 1e-12);
  EXPECT_LT(gnorm, 1e-3);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[3 * i + k], cen[k], 1e-7);
  EXPECT_NE(out.find(" Iter:     1  FCN ="), std::string::npos) << out;
  EXPECT_NE(out.find(" Stopping criteria on Gnorm satisfied in CG program. Gnorm ="), std::string::npos) << out;
  EXPECT_GT(gLoc.lms.nLineFunc, func0);
  // The geometry is that of the returned point.
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(gCtl.cur.Xyz[i], x[i]);
}

TEST_F(CgRun, StiffAndSoftSpringsHitTheIterationLimit) {
  // A chain of a strong and a weak spring: steepest descent zigzags and needs
  // far more than 200 line searches.
  std::vector<double> x = {0.0, 0.0, 0.0, 1.0, 0.3, -0.2, 2.5, 2.2, 1.4, 3.1, -0.7, 2.0, 4.4, 0.9, 3.3};
  SetUpCluster({18, 10, 2, 36, 54}, x,
               {Springs(18, 10, 100.0), Springs(10, 2, 3.0), Springs(2, 36, 0.2), Springs(36, 54, 0.01)});
  int iter = 0;
  double F = 0, gnorm = 0;
  std::vector<double> g;
  std::string out = Run(-1, x, iter, F, g, gnorm);
  EXPECT_EQ(iter, 201) << out;
  EXPECT_NE(out.find("CG maximum iterations exceeded:      200"), std::string::npos);
  EXPECT_EQ(out.find("Stopping criteria"), std::string::npos);
  EXPECT_TRUE(gLoc.lms.LineOrigin.empty());
  EXPECT_TRUE(gLoc.lms.LineDir.empty());
  // G is the negative gradient at the returned point; Gnorm its norm.
  std::vector<double> gg(x.size());
  double E = 0;
  CalcEnergyGrad(static_cast<int>(x.size()), x.data(), E, gg.data());
  for (size_t i = 0; i < x.size(); ++i) EXPECT_DOUBLE_EQ(g[i], -gg[i]);
  double n2 = 0;
  for (double v : gg) n2 += v * v;
  EXPECT_DOUBLE_EQ(gnorm, std::sqrt(n2));
}

TEST_F(CgRun, NotANumberEnergyEndsAtTheIterationLimitWithoutSearching) {
  // Two atoms on top of each other: every LJ energy along every line is not a
  // number. Each line costs its three bracketing energies and one dbrent
  // start, and the run ends at the iteration limit.
  std::vector<double> x = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.2, 0.0, 0.0};
  SetUpCluster({18, 18, 18}, x, {{3, 18, 18, {1.0, 1.0}}});
  int iter = 0;
  double F = 0, gnorm = 0;
  std::vector<double> g;
  const int func0 = gLoc.lms.nLineFunc, grad0 = gLoc.lms.nLineGrad;
  std::string out = Run(-1, x, iter, F, g, gnorm);
  EXPECT_EQ(iter, 201);
  EXPECT_TRUE(std::isnan(F));
  EXPECT_EQ(gLoc.lms.nLineFunc - func0, 1 + 200 * 4);
  EXPECT_EQ(gLoc.lms.nLineGrad - grad0, 1 + 200 * 2);
  EXPECT_NE(out.find("CG maximum iterations exceeded:      200"), std::string::npos);
}

TEST_F(CgRun, DeltaFStopsBeforeTheGradientTest) {
  // LJ dimer near its minimum: the energy change of the first line search is
  // far below 1e-6 relative while the gradient is still above 1e-3.
  const double r0 = std::pow(2.0, 1.0 / 6.0);
  std::vector<double> x = {0.0, 0.0, 0.0, r0 + 1e-4, 0.0, 0.0};
  SetUpCluster({18, 18}, x, {{3, 18, 18, {1.0, 1.0}}});
  int iter = 0;
  double F = 0, gnorm = 0;
  std::vector<double> g;
  std::string out = Run(-1, x, iter, F, g, gnorm);
  EXPECT_EQ(iter, 1);
  EXPECT_NE(out.find(" Stopping criteria on Delta-F satisfied in CG program: Relative-Delta-F ="), std::string::npos)
      << out;
  EXPECT_NEAR(F, -1.0, 1e-9);
  // Returned without the sign reversal: G is the gradient itself.
  std::vector<double> gg(6);
  double E = 0;
  CalcEnergyGrad(6, x.data(), E, gg.data());
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(g[i], gg[i]);
}

TEST_F(CgRun, ConjugateModesOnSprings) {
  // Polak-Ribiere and Fletcher-Reeves reach the spring minimum too.
  for (int mode : {0, 1, 7}) {
    std::vector<double> x = {0.0, 0.0, 0.0, 3.0, 0.5, 0.0, 0.2, 2.0, 0.1, 2.5, 2.2, -0.4};
    SetUpCluster({18, 18, 10, 10}, x, {Springs(18, 10, 1.0), Springs(18, 18, 0.3), Springs(10, 10, 0.5)});
    int iter = 0;
    double F = 0, gnorm = 0;
    std::vector<double> g;
    Run(mode, x, iter, F, g, gnorm);
    EXPECT_LT(iter, 201) << mode;
    EXPECT_NEAR(F, 0.0, 1e-5) << mode;
  }
}

TEST_F(CgRun, LineMinimizeMovesAlongTheGivenDirection) {
  std::vector<double> x = {0.0, 0.0, 0.0, 2.0, 0.0, 0.0};
  SetUpCluster({18, 18}, x, {{3, 18, 18, {1.0, 1.0}}});
  gLoc.lms.nLineVar = 6;
  gLoc.lms.LineOrigin.resize(6);
  gLoc.lms.LineDir.resize(6);
  std::vector<double> dir = {0.0, 0.0, 0.0, -1.0, 0.0, 0.0};
  double F = 0, t = 0;
  LineMinimize(x.data(), dir.data(), 6, F, t);
  const double r0 = std::pow(2.0, 1.0 / 6.0);
  EXPECT_NEAR(x[3], r0, 1e-7);
  EXPECT_NEAR(t, 2.0 - r0, 1e-7);
  EXPECT_DOUBLE_EQ(dir[3], -t);
  EXPECT_NEAR(F, -1.0, 1e-12);
}

}  // namespace
}  // namespace torvan
