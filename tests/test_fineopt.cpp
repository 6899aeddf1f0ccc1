// Fine optimisation by Newton steps on a numerical Hessian: known minima and
// frequencies, each way its cycles end with its monitor-file lines, and the
// numerical Hessian against finite differences of the energy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "lj_cluster.h"
#include "localopt/fineopt.h"
#include "localopt/state.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::Lines;
using testing_files::ReadFile;

// The monitor file (unit 2) in a directory of the test's own.
class Monitor {
 public:
  Monitor() {
    dir_ = fs::temp_directory_path() / ("torvan_fineopt_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    OpenUnit(kAnalysisMonitor, (dir_ / "monitor.opt").string());
  }
  ~Monitor() {
    CloseUnit(kAnalysisMonitor);
    fs::remove_all(dir_);
  }
  std::vector<std::string> Lines() {
    Unit(kAnalysisMonitor).flush();
    return testing_files::Lines(ReadFile(dir_ / "monitor.opt"));
  }

 private:
  fs::path dir_;
};

// LJ (epsilon = sigma = 1) argon atoms at xyz; rCut > 0 truncates the pair
// energy there.
void SetUpLJ(const std::vector<double>& xyz, double rCut = 0.0) {
  testing_lj::LoadLJCluster(static_cast<int>(xyz.size() / 3), xyz);
  gEn.pot.PotCut[0][0] = rCut;
}

struct FineRun {
  double E = 0.0, Gnorm = 0.0;
  std::vector<double> X;
  std::vector<std::string> log;
};

FineRun Fine(std::vector<double> xyz, int iFreq, double rCut = 0.0) {
  SetUpLJ(xyz, rCut);
  Monitor mon;
  FineRun r;
  r.X = xyz;
  FineOpt(static_cast<int>(xyz.size() / 3), iFreq, r.E, r.Gnorm, r.X.data());
  r.log = mon.Lines();
  return r;
}

// The icosahedron of radius 1.1 with every coordinate k moved by
// 0.05 sin(m (k + 1)).
std::vector<double> PerturbedLJ13(double m) {
  std::vector<double> x = testing_lj::Icosahedron13(1.1);
  for (size_t k = 0; k < x.size(); ++k) x[k] += 0.05 * std::sin(m * (k + 1.0));
  return x;
}

// Energy and gradient norm of the current structure at X.
void EvalAt(std::vector<double> X, double& E, double& Gnorm) {
  std::vector<double> g(X.size());
  CalcEnergyGrad(static_cast<int>(X.size()), X.data(), E, g.data());
  double s = 0.0;
  for (double c : g) s += c * c;
  Gnorm = std::sqrt(s);
}

// Centre of mass of equal masses.
std::vector<double> Centre(const std::vector<double>& X) {
  std::vector<double> c(3, 0.0);
  for (size_t i = 0; i < X.size(); ++i) c[i % 3] += X[i] / (X.size() / 3);
  return c;
}

constexpr const char* kHeader =
    "  OptCyc          E                        Gnorm                    Grms                     Gmax";
constexpr const char* kConverged =
    " (Gnorm & Grms & Gmax) criterion is satisfied. Thresholds: 0.10000E-05 0.10000E-04 0.10000E-03";

double Column(const std::string& line, int k) { return std::stod(line.substr(5 + 25 * (k - 1), 25)); }

TEST(FineOpt, LJ13ReachesTheIcosahedronWithItsFrequencies) {
  FineRun r = Fine(PerturbedLJ13(7.0), 1);
  EXPECT_NEAR(r.E, -44.326801, 5e-7);
  EXPECT_LT(r.Gnorm, 3.9e-9);  // Grms < 1e-5 with 39 variables
  ASSERT_GE(r.log.size(), 4u);
  EXPECT_EQ(r.log.front(), kHeader);
  EXPECT_EQ(r.log[r.log.size() - 2], kConverged);
  EXPECT_EQ(r.log.back(), "");
  // One line per cycle with its number; the last one is the result.
  const size_t ncyc = r.log.size() - 3;
  for (size_t c = 1; c <= ncyc; ++c) EXPECT_EQ(std::stoi(r.log[c].substr(0, 5)), static_cast<int>(c));
  EXPECT_NEAR(Column(r.log[ncyc], 1), r.E, 1e-12);
  EXPECT_NEAR(Column(r.log[ncyc], 2), r.Gnorm, 1e-12);

  // Icosahedral frequencies (argon masses): six rigid motions, then the
  // fivefold 112.13 up to the threefold 418.00 cm-1.
  const auto& f = gLoc.vib.Freq;
  ASSERT_EQ(f.size(), 39u);
  for (int k = 0; k < 6; ++k) EXPECT_LT(std::fabs(f[k]), 1.0) << k;
  for (int k = 6; k < 11; ++k) EXPECT_NEAR(f[k], 112.13, 0.005) << k;
  EXPECT_GT(f[11], 112.2);
  for (int k = 36; k < 39; ++k) EXPECT_NEAR(f[k], 418.00, 0.005) << k;
  EXPECT_LT(f[35], 417.0);

  // X: the end point at its centre of mass, also the current structure.
  for (double c : Centre(r.X)) EXPECT_NEAR(c, 0.0, 1e-12);
  for (size_t i = 0; i < r.X.size(); ++i) EXPECT_EQ(gCtl.cur.Xyz[i], r.X[i]);

  // A minimum that already meets the thresholds ends in its first cycle.
  FineRun again = Fine(r.X, 0);
  ASSERT_EQ(again.log.size(), 4u);
  EXPECT_EQ(std::stoi(again.log[1].substr(0, 5)), 1);
  EXPECT_EQ(again.log[2], kConverged);
  for (size_t i = 0; i < r.X.size(); ++i) EXPECT_NEAR(again.X[i], r.X[i], 1e-12);
}

// Perturbed minima reach the gradient test, Gnorm < min(1e-6, n 1e-10), also
// where the last Newton steps change the energy by less than its rounding.
TEST(FineOpt, PerturbedMinimaReachTheGradientTest) {
  struct Case {
    const char* what;
    std::vector<double> xyz;
    double E;  // the minimum
  };
  std::vector<Case> cases;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    cases.push_back({"LJ7", testing_lj::Perturbed(testing_lj::Bipyramid7(1.1), seed, 0.05), -16.505384});
    cases.push_back({"LJ13", testing_lj::Perturbed(testing_lj::Icosahedron13(1.1), seed + 3, 0.05), -44.326801});
    cases.push_back({"LJ38", testing_lj::Perturbed(testing_lj::TruncatedOctahedron38(1.1), seed, 0.05), -173.928427});
  }
  for (double m : {1.0, 2.0, 6.0}) cases.push_back({"LJ13 sine", PerturbedLJ13(m), -44.326801});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FineRun r = Fine(c.xyz, 0);
    const double n = static_cast<double>(c.xyz.size());
    ASSERT_GE(r.log.size(), 4u);
    EXPECT_EQ(r.log[r.log.size() - 2], kConverged);
    EXPECT_LT(r.Gnorm, std::min(1e-6, n * 1e-10));
    EXPECT_NEAR(r.E, c.E, 5e-7);
    EXPECT_LT(r.log.size() - 3, 25u);  // Newton cycles
  }
}

TEST(FineOpt, StretchedDimerReachesThePairMinimumAndItsStretch) {
  FineRun r = Fine({0.0, 0.0, 0.0, 1.3, 0.1, -0.05}, 1);
  EXPECT_DOUBLE_EQ(r.E, -1.0);
  const double dx = r.X[3] - r.X[0], dy = r.X[4] - r.X[1], dz = r.X[5] - r.X[2];
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), std::pow(2.0, 1.0 / 6.0), 1e-9);
  // 108.516 sqrt(k / mu), k = 72 / 2^(1/3) the pair curvature at its minimum.
  const auto& f = gLoc.vib.Freq;
  ASSERT_EQ(f.size(), 6u);
  EXPECT_NEAR(f[5], 108.516 * std::sqrt(72.0 * std::pow(2.0, -1.0 / 3.0) / (testing_lj::kArMass / 2.0)), 5e-3);
  for (int k = 0; k < 5; ++k) EXPECT_LT(std::fabs(f[k]), 1.0) << k;
}

TEST(FineOpt, EndsOfTheCyclesWithTheirMonitorLines) {
  struct Case {
    const char* what;
    std::vector<double> xyz;
    double rCut;
    const char* last;  // the line before the closing empty line
    size_t ncyc;       // cycle lines, 0: not checked
  };
  // Random start of 38 atoms: far from any minimum after 300 Newton cycles.
  std::vector<double> lj38(3 * 38);
  unsigned st = 99u + 4u * 7919u + 38u;
  for (double& c : lj38) {
    st = st * 1103515245u + 12345u;
    c = std::cbrt(38.0) * 1.1 * (((st >> 8) & 0xffff) / 65535.0 - 0.5);
  }
  const Case cases[] = {
      // Truncated at 1.15, the icosahedron's outer bonds are pinned at the
      // cut-off, where the energy jumps and the gradient never vanishes.
      {"stall", testing_lj::Perturbed(testing_lj::Icosahedron13(1.05), 1, 0.01), 1.15,
       " F & Gnorm can not be decreased. Optimization is finished.", 0},
      // Two atoms at one point: no finite energy to start from.
      {"not finite",
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.1, 0.0, 0.0},
       0.0,
       " Energy or gradient norm is not finite. Optimization is finished.",
       1},
      // The third atom is beyond the cut-off of both others: its rows vanish.
      {"zero row",
       {0.0, 0.0, 0.0, 1.2, 0.0, 0.0, 10.0, 0.0, 0.0},
       2.5,
       " Hessian row     7 is zero (no potential term reaches atom     3). Optimization is finished.",
       1},
      {"limit", lj38, 0.0, " Number of opt cycles in FineOpt exceeded     300", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FineRun r = Fine(c.xyz, 0, c.rCut);
    ASSERT_GE(r.log.size(), 4u);
    EXPECT_EQ(r.log.front(), kHeader);
    EXPECT_EQ(r.log[r.log.size() - 2], c.last);
    EXPECT_EQ(r.log.back(), "");
    const size_t ncyc = r.log.size() - 3;
    if (c.ncyc > 0) {
      EXPECT_EQ(ncyc, c.ncyc);
    }
    if (std::string(c.what) == "not finite") {
      EXPECT_FALSE(std::isfinite(r.E) && std::isfinite(r.Gnorm));
      EXPECT_EQ(r.log[1].find("NaN"), 5u + 25u - 3u);  // E in its column
      continue;
    }
    // E, Gnorm and X describe one point, the current structure's.
    double E = 0.0, Gnorm = 0.0;
    EvalAt(r.X, E, Gnorm);
    EXPECT_NEAR(r.E, E, 1e-9 * std::fabs(E));
    EXPECT_NEAR(r.Gnorm, Gnorm, 1e-7 * Gnorm + 1e-12);
    for (size_t i = 0; i < r.X.size(); ++i) EXPECT_EQ(gCtl.cur.Xyz[i], r.X[i]);
    for (double x : Centre(r.X)) EXPECT_NEAR(x, 0.0, 1e-9);
    if (std::string(c.what) == "stall") {
      // Pinned: a bond within the stencil step 0.01 below the cut-off, the
      // gradient far from 0.
      double longest = 0.0;
      for (size_t i = 0; i < r.X.size(); i += 3)
        for (size_t j = 0; j < i; j += 3) {
          const double dx = r.X[i] - r.X[j], dy = r.X[i + 1] - r.X[j + 1], dz = r.X[i + 2] - r.X[j + 2];
          const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
          if (d < c.rCut) longest = std::max(longest, d);
        }
      EXPECT_GT(longest, c.rCut - 0.01);
      EXPECT_GT(r.Gnorm, 1e-3);
      // Eleven cycles without a 0.1 % change of Gnorm, six without a
      // relative fall of E by 1e-5.
      for (size_t k = ncyc - 10; k <= ncyc; ++k)
        EXPECT_LT(std::fabs(Column(r.log[k], 2) / Column(r.log[k - 1], 2) - 1.0), 1e-3) << k;
      for (size_t k = ncyc - 5; k <= ncyc; ++k)
        EXPECT_LT(std::fabs(Column(r.log[k], 1) / Column(r.log[k - 1], 1) - 1.0), 1e-5) << k;
    }
    if (std::string(c.what) == "limit") {
      // The limit line follows the cycle-300 line, whose point the last line
      // minimisation has left.
      EXPECT_NE(Column(r.log[300], 1), r.E);
      EXPECT_LT(r.E, Column(r.log[300], 1));
    }
    if (std::string(c.what) == "zero row") {
      EXPECT_NEAR(Column(r.log[1], 1), r.E, 1e-11);
      EXPECT_NEAR(r.X[6] - r.X[3], 10.0 - 1.2, 1e-12);  // nothing moved
    }
  }
}

TEST(NumHessian, DimerAgainstTheAnalyticHessianAndRestoresX) {
  // Pair along x at r off the minimum: the xx block is the curvature E''(r),
  // the transverse blocks E'(r)/r, the two atoms' blocks opposite.
  const double r = 1.3;
  std::vector<double> x = {0.1, -0.2, 0.3, 0.1 + r, -0.2, 0.3};
  SetUpLJ(x);
  const double e1 = 24.0 * (std::pow(r, -7) - 2.0 * std::pow(r, -13));
  const double e2 = 24.0 * (26.0 * std::pow(r, -14) - 7.0 * std::pow(r, -8));
  std::vector<double> H(36), x0 = x;
  NumHessian(6, x.data(), H.data());
  EXPECT_EQ(x, x0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gCtl.cur.Xyz[i], x0[i]);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) {
      const double block = (j % 3 != i % 3) ? 0.0 : (j % 3 == 0 ? e2 : e1 / r);
      const double want = (j / 3 == i / 3) ? block : -block;
      EXPECT_NEAR(H[j + 6 * i], want, 2e-5 * std::fabs(want) + 1e-9) << j << "," << i;  // O(h^4)
    }
}

}  // namespace
}  // namespace torvan
