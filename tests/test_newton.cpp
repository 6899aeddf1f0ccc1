// Newton minimiser along the eigenvectors of the numerical Hessian, and the
// numerical Hessian against the one of the vibrational analysis.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "lj_cluster.h"
#include "localopt/localopt.h"
#include "localopt/newton.h"
#include "localopt/state.h"
#include "test_files.h"

namespace torvan {
namespace {

// A trigonal bipyramid of LJ atoms off its minimum: apexes at +-0.95 on z,
// the triangle of radius 0.6 in the plane, every coordinate moved by
// 0.03 sin(k + 1).
std::vector<double> PerturbedLJ5() {
  std::vector<double> x = {0.0, 0.0, 0.95, 0.0, 0.0, -0.95};
  for (int k = 0; k < 3; ++k) {
    const double a = 2.0 * M_PI * k / 3.0;
    x.insert(x.end(), {0.6 * std::cos(a), 0.6 * std::sin(a), 0.0});
  }
  for (size_t k = 0; k < x.size(); ++k) x[k] += 0.03 * std::sin(k + 1.0);
  return x;
}

TEST(NewtonHessianMin, PerturbedLJ5ReachesTheTrigonalBipyramid) {
  std::vector<double> x = PerturbedLJ5();
  testing_lj::LoadLJCluster(5, x);
  OpenUnit(kStructureReport, "/dev/null");
  int iter = 0;
  double F = 0.0, gnorm = 0.0;
  std::vector<double> G(15);
  NewtonHessianMin(15, x.data(), iter, F, G.data(), gnorm);
  CloseUnit(kStructureReport);
  EXPECT_NEAR(F, -9.103852, 1e-6);
  EXPECT_LT(gnorm, 1e-3);  // the squared norm
  EXPECT_LE(iter, 10);
  double s = 0.0;
  for (double g : G) s += g * g;
  EXPECT_DOUBLE_EQ(s, gnorm);
}

TEST(NumericalHessian, EqualsTheMatrixOfTheVibrationalAnalysis) {
  // Unit masses, so the weighted matrix of HessianFreq is the symmetric part
  // of the Hessian itself, whose rows are the columns here. A periodic axis
  // far longer than the cluster keeps its rigid motions in the analysis.
  std::vector<double> x = PerturbedLJ5();
  testing_lj::LoadLJCluster(5, x, 1.0, 1.0);
  gCtl.box.Set({{{-500.0, 500.0}, {0.0, 0.0}, {0.0, 0.0}}});
  gCtl.box.lPbc[0] = true;
  OpenUnit(kStructureReport, "/dev/null");
  const int n = 15;
  std::vector<double> H(n * n), Freq(n, -7.0), V(n * n), x0 = x;
  NumericalHessian(0, n, x.data(), H.data(), Freq.data(), V.data());
  EXPECT_EQ(x, x0);
  EXPECT_EQ(Freq, std::vector<double>(n, -7.0));  // iflag 0: the matrix only
  HessianFreq(n, x.data());
  const auto& W = gLoc.vib.HessW;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) EXPECT_EQ(0.5 * (H[k + j * n] + H[j + k * n]), W[j + k * n]) << j << "," << k;

  // The rough frequencies: for equal masses those of the vibrational
  // analysis (in the eigen-solver's order), up to the asymmetry of the
  // difference Hessian, which the analysis averages and the Newton step reads
  // from one triangle.
  NumericalHessian(1, n, x.data(), H.data(), Freq.data(), V.data());
  CloseUnit(kStructureReport);
  std::sort(Freq.begin(), Freq.end());
  for (int k = 0; k < n; ++k) EXPECT_NEAR(Freq[k], gLoc.vib.Freq[k], 2e-5 * std::fabs(Freq[k]) + 2.0) << k;
  EXPECT_LT(Freq[0], -700.0);  // off the minimum: unstable directions
  // Normalised eigenvectors.
  for (int k = 0; k < n; ++k) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += V[i + k * n] * V[i + k * n];
    EXPECT_NEAR(s, 1.0, 1e-12);
  }
}

}  // namespace
}  // namespace torvan
